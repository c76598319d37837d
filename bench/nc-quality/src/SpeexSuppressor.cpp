/*
 * Runs the speex preprocessor as a frame-by-frame Suppressor, with denoising switched on and the
 * other stages set here switched off. Each instance owns one preprocessor state, which lives from
 * constructor to destructor and carries over from frame to frame, so frames must arrive in signal
 * order.
 */
#include "SpeexSuppressor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace NIVRA::Bench {

namespace {

class SpeexSuppressor : public Suppressor {
public:
    explicit SpeexSuppressor(int sampleRate)
        : m_state(speex_preprocess_state_init(static_cast<int>(frameSizeOf(sampleRate)), sampleRate)),
          m_samples(frameSizeOf(sampleRate)) {
        if (m_state == nullptr) {
            throw std::runtime_error("speexdsp: cannot create the preprocessor");
        }
        spx_int32_t on = 1, off = 0;
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    }
    ~SpeexSuppressor() override { speex_preprocess_state_destroy(m_state); }

    // The state is a raw pointer freed in the destructor, so a copy would free it twice.
    SpeexSuppressor(const SpeexSuppressor&) = delete;
    SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

    // The preprocessor works on 16-bit samples.
    void process(std::span<float> frame) override {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Full scale does not fit in 16 bits: 1.0 becomes 32768 and is clamped to 32767, which
            // returns as about 0.99997.
            m_samples[i] = static_cast<spx_int16_t>(std::clamp(std::lround(frame[i] * 32768.0f), -32768L, 32767L));
        }
        speex_preprocess_run(m_state, m_samples.data());
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<float>(m_samples[i]) / 32768.0f;
        }
    }

private:
    SpeexPreprocessState* m_state;
    std::vector<spx_int16_t> m_samples;
};

}  // namespace

std::unique_ptr<Suppressor> SpeexSuppressorFactory::make(int sampleRate) const {
    return std::make_unique<SpeexSuppressor>(sampleRate);
}

}  // namespace NIVRA::Bench
