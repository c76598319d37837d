#include "SpeexSuppressor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace NIVRA::Bench {

namespace {

class SpeexSuppressor : public Suppressor {
public:
    SpeexSuppressor() : m_state(speex_preprocess_state_init(kFrameSize, kSampleRate)) {
        if (m_state == nullptr) {
            throw std::runtime_error("speexdsp: cannot create the preprocessor");
        }
        spx_int32_t on = 1, off = 0;
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    }
    ~SpeexSuppressor() override { speex_preprocess_state_destroy(m_state); }

    SpeexSuppressor(const SpeexSuppressor&) = delete;
    SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

    // The preprocessor works on 16-bit samples.
    void process(std::span<float> frame) override {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            m_samples[i] = static_cast<spx_int16_t>(std::clamp(std::lround(frame[i] * 32768.0f), -32768L, 32767L));
        }
        speex_preprocess_run(m_state, m_samples.data());
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<float>(m_samples[i]) / 32768.0f;
        }
    }

private:
    SpeexPreprocessState* m_state;
    std::array<spx_int16_t, kFrameSize> m_samples{};
};

}  // namespace

std::unique_ptr<Suppressor> SpeexSuppressorFactory::make() const {
    return std::make_unique<SpeexSuppressor>();
}

}  // namespace NIVRA::Bench
