/*
 * Wraps webrtc's audio processing module as a Suppressor. The factory builds one wrapper per call,
 * whose constructor configures the module before process sends frames through it.
 */
#include "WebrtcSuppressor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <stdexcept>

namespace NIVRA::Bench {

namespace {

class WebrtcSuppressor : public Suppressor {
public:
    explicit WebrtcSuppressor(int sampleRate) : m_apm(webrtc::AudioProcessing::Create()), m_config(sampleRate, 1) {
        // The chain stops at the first step that fails, so a null module is caught before the
        // calls that would dereference it.
        if (!m_apm || m_apm->high_pass_filter()->Enable(false) != webrtc::AudioProcessing::kNoError ||
            m_apm->gain_control()->Enable(false) != webrtc::AudioProcessing::kNoError ||
            m_apm->echo_cancellation()->Enable(false) != webrtc::AudioProcessing::kNoError ||
            m_apm->voice_detection()->Enable(false) != webrtc::AudioProcessing::kNoError ||
            m_apm->level_estimator()->Enable(false) != webrtc::AudioProcessing::kNoError ||
            m_apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh) !=
                webrtc::AudioProcessing::kNoError ||
            m_apm->noise_suppression()->Enable(true) != webrtc::AudioProcessing::kNoError) {
            throw std::runtime_error("webrtc-ns: cannot set up the noise suppressor");
        }
    }

    void process(std::span<float> frame) override {
        // The module takes one pointer per channel. Both arrays hold the same single pointer,
        // which makes the cleaning happen in place. No length is passed: the config implies 10 ms,
        // so at 16 kHz the span must hold 160 samples.
        const float* in[] = {frame.data()};
        float* out[] = {frame.data()};
        if (m_apm->ProcessStream(in, m_config, m_config, out) != webrtc::AudioProcessing::kNoError) {
            throw std::runtime_error("webrtc-ns: ProcessStream failed");
        }
    }

private:
    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    webrtc::StreamConfig m_config;
};

}  // namespace

std::unique_ptr<Suppressor> WebrtcSuppressorFactory::make(int sampleRate) const {
    return std::make_unique<WebrtcSuppressor>(sampleRate);
}

}  // namespace NIVRA::Bench
