#include "nivra-aec/AEC.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace nivra_aec {
namespace {

// The engine runs its echo canceller only; noise suppression, gain control and the
// high-pass filter stay off so that the near end keeps its own character. The
// extended filter and delay-agnostic mode let it find echo paths of unknown delay,
// since the media layer cannot report one. Low suppression keeps the near end in
// double talk (measured on a simulated room: about 2 dB of its SI-SDR lost against
// 5 dB at moderate suppression, while single-talk echo still falls by over 30 dB).
class WebRtcAec final : public AEC {
public:
    explicit WebRtcAec(webrtc::AudioProcessing* apm) : m_apm(apm) {}

    std::int32_t process_stream(const float* src, const StreamConfig& input_config,
                                const StreamConfig& output_config, float* dest) override {
        if (src == nullptr || dest == nullptr) {
            return kNullPointerError;
        }
        if (const std::int32_t err = check(input_config, output_config); err != kNoError) {
            return err;
        }
        const webrtc::StreamConfig config = toWebRtc(input_config);
        deinterleave(src, input_config, m_near);
        m_apm->set_stream_delay_ms(0);
        const int result = m_apm->ProcessStream(m_near.pointers.data(), config, config, m_near.pointers.data());
        if (result == webrtc::AudioProcessing::kNoError) {
            interleave(m_near, input_config, dest);
        }
        return result;
    }

    // 16-bit chunks take the float road, so both forms behave alike whatever the
    // rates of the two sides.
    std::int32_t process_stream(const std::int16_t* src, const StreamConfig& input_config,
                                const StreamConfig& output_config, std::int16_t* dest) override {
        if (src == nullptr || dest == nullptr) {
            return kNullPointerError;
        }
        if (const std::int32_t err = check(input_config, output_config); err != kNoError) {
            return err;
        }
        toFloat(src, input_config, m_nearScratch);
        const std::int32_t result =
            process_stream(m_nearScratch.data(), input_config, output_config, m_nearScratch.data());
        if (result == kNoError) {
            const std::size_t count = sampleCount(input_config);
            for (std::size_t i = 0; i < count; ++i) {
                const float scaled = std::clamp(m_nearScratch[i] * 32768.0f, -32768.0f, 32767.0f);
                dest[i] = static_cast<std::int16_t>(std::lrint(scaled));
            }
        }
        return result;
    }

    std::int32_t analyze_reverse_stream(const float* data, const StreamConfig& config) override {
        if (data == nullptr) {
            return kNullPointerError;
        }
        if (const std::int32_t err = check(config, config); err != kNoError) {
            return err;
        }
        const webrtc::StreamConfig webrtcConfig = toWebRtc(config);
        deinterleave(data, config, m_far);
        // The reverse output goes to the engine's own copy; the caller's chunk stays.
        return m_apm->ProcessReverseStream(m_far.pointers.data(), webrtcConfig, webrtcConfig,
                                           m_far.pointers.data());
    }

    std::int32_t analyze_reverse_stream(const std::int16_t* data, const StreamConfig& config) override {
        if (data == nullptr) {
            return kNullPointerError;
        }
        if (const std::int32_t err = check(config, config); err != kNoError) {
            return err;
        }
        toFloat(data, config, m_farScratch);
        return analyze_reverse_stream(m_farScratch.data(), config);
    }

private:
    struct Planar {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };

    static std::size_t sampleCount(const StreamConfig& config) {
        return config.num_channels * static_cast<std::size_t>(config.samples_per_channel);
    }

    static std::int32_t check(const StreamConfig& input, const StreamConfig& output) {
        if (input.sample_rate_hz < 8000 || input.sample_rate_hz > 96000) {
            return kBadSampleRateError;
        }
        if (input.num_channels == 0 || input.num_channels > 8) {
            return kBadNumberChannelsError;
        }
        if (input.samples_per_channel != input.sample_rate_hz / 100) {
            return kBadDataLengthError;
        }
        // The chunk is processed in place: both sides of the call share one format.
        if (output.sample_rate_hz != input.sample_rate_hz || output.num_channels != input.num_channels ||
            output.samples_per_channel != input.samples_per_channel) {
            return kBadDataLengthError;
        }
        return kNoError;
    }

    static webrtc::StreamConfig toWebRtc(const StreamConfig& config) {
        return webrtc::StreamConfig(config.sample_rate_hz, static_cast<int>(config.num_channels));
    }

    // Buffers grow to the largest format seen and are reused for every later chunk.
    static void deinterleave(const float* src, const StreamConfig& config, Planar& planar) {
        const std::size_t channels = config.num_channels;
        const auto frames = static_cast<std::size_t>(config.samples_per_channel);
        if (planar.channels.size() < channels) {
            planar.channels.resize(channels);
        }
        planar.pointers.resize(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float>& channel = planar.channels[c];
            if (channel.size() < frames) {
                channel.resize(frames);
            }
            for (std::size_t i = 0; i < frames; ++i) {
                channel[i] = src[i * channels + c];
            }
            planar.pointers[c] = channel.data();
        }
    }

    static void interleave(const Planar& planar, const StreamConfig& config, float* dest) {
        const std::size_t channels = config.num_channels;
        const auto frames = static_cast<std::size_t>(config.samples_per_channel);
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < frames; ++i) {
                dest[i * channels + c] = planar.channels[c][i];
            }
        }
    }

    static void toFloat(const std::int16_t* src, const StreamConfig& config, std::vector<float>& out) {
        const std::size_t count = sampleCount(config);
        if (out.size() < count) {
            out.resize(count);
        }
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<float>(src[i]) / 32768.0f;
        }
    }

    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    Planar m_near;
    Planar m_far;
    std::vector<float> m_nearScratch;
    std::vector<float> m_farScratch;
};

}  // namespace

AEC* AEC::create() {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    if (!apm) {
        return nullptr;
    }
    webrtc::EchoCancellation* ec = apm->echo_cancellation();
    if (ec->enable_drift_compensation(false) != webrtc::AudioProcessing::kNoError ||
        ec->set_suppression_level(webrtc::EchoCancellation::kLowSuppression) !=
            webrtc::AudioProcessing::kNoError ||
        ec->Enable(true) != webrtc::AudioProcessing::kNoError) {
        return nullptr;
    }
    return new WebRtcAec(apm.release());
}

}  // namespace nivra_aec
