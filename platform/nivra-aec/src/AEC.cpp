#include "nivra-aec/AEC.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "DelayEstimator.h"
#include "EchoFilter.h"

namespace nivra_aec {
namespace {

// The engine runs its echo canceller only; noise suppression, gain control and the
// high-pass filter stay off so that the near end keeps its own character. Its own
// filter is short and, on a steady far end, lets the echo back over a minute (26 dB
// after 2 s, 11 dB after 60 s on a simulated room), so a long filter of ours removes
// the room's echo first; the engine takes what is left at low suppression, which
// keeps the near end in double talk while our filter holds still. For the first
// seconds of a call, while both filters still learn the room and bands the far end
// has not yet sounded come back unfiltered, the engine runs its extended filter and,
// from the moment the echo's lag is found, high suppression.
//
// The media layer reports no delay, and its two sides arrive on two threads, so the
// engine's own reading of the far end's arrival is both late to find a long echo
// path and shaken by every late far-end chunk. Instead the far end is kept here,
// sample by sample, and a delay estimator finds where its echo comes back; before
// each near-end chunk the engine is given the far-end chunk that lines up with it,
// a few milliseconds early, so that its filter only has to cover the room.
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
        if (!sameFormat(input_config, m_nearConfig)) {
            // The first near-end chunk keeps the far end that came before it.
            if (m_nearConfig.sample_rate_hz != 0) {
                restartAlignment();
            }
            m_nearConfig = input_config;
        }
        const webrtc::StreamConfig config = toWebRtc(input_config);
        deinterleave(src, input_config, m_near);
        m_nearReducer.reduce(src, input_config, m_reduced);
        m_estimator.addNear(m_reduced.data());
        if (m_farWritten > 0) {
            if (const std::int32_t err = analyseLinedUpFar(); err != kNoError) {
                return err;
            }
        }
        if (m_appliedLag && m_farConfig.sample_rate_hz == input_config.sample_rate_hz) {
            removeLinearEcho(input_config);
        }
        if (const std::int32_t err = followSchedule(); err != kNoError) {
            return err;
        }
        ++m_nearChunks;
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

    // The chunk is kept for the near end that will carry its echo; the engine sees
    // it when that near-end chunk comes.
    std::int32_t analyze_reverse_stream(const float* data, const StreamConfig& config) override {
        if (data == nullptr) {
            return kNullPointerError;
        }
        if (const std::int32_t err = check(config, config); err != kNoError) {
            return err;
        }
        if (!sameFormat(config, m_farConfig)) {
            m_farHistory.channels.assign(config.num_channels,
                                         std::vector<float>(static_cast<std::size_t>(kFarHistoryChunks) *
                                                            static_cast<std::size_t>(config.samples_per_channel)));
            m_farHistory.pointers.resize(config.num_channels);
            if (m_farConfig.sample_rate_hz != 0) {
                restartAlignment();
            }
            m_farConfig = config;
        }
        const auto frames = static_cast<std::size_t>(config.samples_per_channel);
        const std::size_t capacity = m_farHistory.channels[0].size();
        for (std::size_t c = 0; c < config.num_channels; ++c) {
            std::vector<float>& channel = m_farHistory.channels[c];
            for (std::size_t i = 0; i < frames; ++i) {
                channel[(static_cast<std::size_t>(m_farWritten) + i) % capacity] = data[i * config.num_channels + c];
            }
        }
        m_farWritten += static_cast<std::int64_t>(frames);
        m_farReducer.reduce(data, config, m_reduced);
        m_estimator.addFar(m_reduced.data());
        return kNoError;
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

    // Far-end history in 10 ms chunks: the longest echo path plus the far end's lead.
    static constexpr std::int64_t kFarHistoryChunks = 200;
    // The far end reaches the engine this much ahead of its echo (in estimator
    // samples), inside the engine's filter.
    static constexpr std::int64_t kLeadIntoFilter = DelayEstimator::kRate * 10 / 1000;
    // Near-end chunks at the start of a call, and after each restart of the
    // alignment, before our filter is trusted; its estimate is faded in from
    // kFadeInFrom to their end.
    static constexpr std::int64_t kLearningChunks = 300;
    static constexpr std::int64_t kFadeInFrom = 150;
    // A lag that moves by less than this stays as it is: the filter follows it.
    static constexpr std::int64_t kRealign = DelayEstimator::kRate * 4 / 1000;
    // Our filter's length in chunks: the lead and the room's tail until it has
    // fallen well below what the engine removes.
    static constexpr std::size_t kFilterChunks = 16;
    // Our filter's far end leads the echo by this much, and is realigned once the
    // lag has moved by more than kFilterRealign (in estimator samples).
    static constexpr std::int64_t kFilterLead = DelayEstimator::kRate * 20 / 1000;
    static constexpr std::int64_t kFilterRealign = DelayEstimator::kRate * 12 / 1000;

    static bool sameFormat(const StreamConfig& a, const StreamConfig& b) {
        return a.sample_rate_hz == b.sample_rate_hz && a.num_channels == b.num_channels &&
               a.samples_per_channel == b.samples_per_channel;
    }

    // Both sides count their samples anew.
    void restartAlignment() {
        m_estimator.reset();
        m_farWritten = 0;
        m_nearChunks = 0;
        m_appliedLag.reset();
        m_filterLag.reset();
        m_filters.clear();
        m_stage.reset();
    }

    // The room's tail outlasts the engine's filter: a long filter of our own takes
    // the far end's echo out of each near-end channel first, and the engine takes
    // what is left. It keeps its own alignment, moved only when the lag leaves its
    // reach, since every move costs it all it has learnt.
    void removeLinearEcho(const StreamConfig& config) {
        const std::int64_t lag = *m_appliedLag;
        if (m_filters.size() != config.num_channels || !m_filterLag ||
            std::llabs(lag - *m_filterLag) > kFilterRealign) {
            m_filterLag = lag;
            m_filters.clear();
            for (std::size_t c = 0; c < config.num_channels; ++c) {
                m_filters.push_back(
                    std::make_unique<EchoFilter>(config.sample_rate_hz,
                                                 static_cast<std::size_t>(config.samples_per_channel), kFilterChunks));
            }
        }
        readFar(*m_filterLag - kFilterLead, m_filterFar);
        const std::size_t frames = m_filterFar.channels[0].size();
        m_farMono.assign(frames, 0.0f);
        for (std::size_t c = 0; c < m_farConfig.num_channels; ++c) {
            for (std::size_t i = 0; i < frames; ++i) {
                m_farMono[i] += m_filterFar.channels[c][i] / static_cast<float>(m_farConfig.num_channels);
            }
        }
        // Early in a call the engine's filter learns the echo as it is; ours is faded
        // in after that, slowly enough for the engine's to follow the echo it leaves.
        const float share = std::clamp(static_cast<float>(m_nearChunks - kFadeInFrom) /
                                           static_cast<float>(kLearningChunks - kFadeInFrom),
                                       0.0f, 1.0f);
        for (std::size_t c = 0; c < config.num_channels; ++c) {
            float* near = m_near.channels[c].data();
            m_raw.assign(near, near + frames);
            m_filters[c]->process(m_farMono.data(), near);
            for (std::size_t i = 0; i < frames; ++i) {
                near[i] = m_raw[i] + share * (near[i] - m_raw[i]);
            }
        }
    }

    // Where the engine is in a call: looking for the echo's lag; the lag found, both
    // filters learning the room; our filter trusted.
    enum class Stage { Searching, Learning, Settled };

    // The engine's extended filter covers what our filter does not yet remove while
    // that one learns; afterwards its short filter follows what ours leaves, faster
    // and deeper. High suppression holds back what both filters still let through,
    // but only once the lag is found: before then it would take the near end's
    // first words away with the echo.
    std::int32_t followSchedule() {
        const Stage stage = m_nearChunks >= kLearningChunks ? Stage::Settled
                            : m_appliedLag                   ? Stage::Learning
                                                             : Stage::Searching;
        if (stage == m_stage) {
            return kNoError;
        }
        m_stage = stage;
        webrtc::Config config;
        config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(stage != Stage::Settled));
        config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(false));
        m_apm->SetExtraOptions(config);
        return m_apm->echo_cancellation()->set_suppression_level(stage == Stage::Learning
                                                                     ? webrtc::EchoCancellation::kHighSuppression
                                                                     : webrtc::EchoCancellation::kLowSuppression);
    }

    // Hands the engine the far-end chunk that lines up with the next near-end chunk:
    // once the lag is known, the far end played kLeadIntoFilter before that chunk's
    // echo; before then, the latest far-end chunk.
    std::int32_t analyseLinedUpFar() {
        const std::optional<std::int64_t> lag = m_estimator.lag();
        if (lag && (!m_appliedLag || std::llabs(*lag - *m_appliedLag) > kRealign)) {
            m_appliedLag = lag;
        }
        if (m_appliedLag) {
            readFar(*m_appliedLag - kLeadIntoFilter, m_farChunk);
        } else {
            readFar(std::nullopt, m_farChunk);
        }
        const webrtc::StreamConfig config = toWebRtc(m_farConfig);
        return m_apm->ProcessReverseStream(m_farChunk.pointers.data(), config, config, m_farChunk.pointers.data());
    }

    // The far-end chunk played shift (in estimator samples) before the next
    // near-end chunk; without a shift, the latest one.
    void readFar(std::optional<std::int64_t> shift, Planar& chunk) const {
        const std::int64_t frames = m_farConfig.samples_per_channel;
        std::int64_t start = m_farWritten - frames;
        if (shift) {
            start = m_nearChunks * frames - *shift * m_farConfig.sample_rate_hz / DelayEstimator::kRate;
        }
        const auto capacity = static_cast<std::int64_t>(m_farHistory.channels[0].size());
        chunk.channels.resize(m_farConfig.num_channels);
        chunk.pointers.resize(m_farConfig.num_channels);
        for (std::size_t c = 0; c < m_farConfig.num_channels; ++c) {
            std::vector<float>& out = chunk.channels[c];
            out.resize(static_cast<std::size_t>(frames));
            const std::vector<float>& history = m_farHistory.channels[c];
            for (std::int64_t i = 0; i < frames; ++i) {
                const std::int64_t index = start + i;
                // Far end not yet come, or already gone: silence.
                const bool held = index < m_farWritten && index >= 0 && index >= m_farWritten - capacity;
                out[static_cast<std::size_t>(i)] = held ? history[static_cast<std::size_t>(index % capacity)] : 0.0f;
            }
            chunk.pointers[c] = out.data();
        }
    }

    // One side's chunks as DelayEstimator::kChunk mono samples each: low-passed below
    // the estimator's band first (fourth-order Butterworth), so that what lies above
    // it does not fold into it, then each the mean of its stretch.
    class Reducer {
    public:
        void reduce(const float* src, const StreamConfig& config, std::vector<float>& out) {
            if (config.sample_rate_hz != m_rate) {
                design(config.sample_rate_hz);
            }
            out.assign(DelayEstimator::kChunk, 0.0f);
            const auto frames = static_cast<std::size_t>(config.samples_per_channel);
            for (std::size_t j = 0; j < DelayEstimator::kChunk; ++j) {
                const std::size_t begin = j * frames / DelayEstimator::kChunk;
                const std::size_t end = (j + 1) * frames / DelayEstimator::kChunk;
                double sum = 0.0;
                for (std::size_t i = begin; i < end; ++i) {
                    double x = 0.0;
                    for (std::size_t c = 0; c < config.num_channels; ++c) {
                        x += src[i * config.num_channels + c];
                    }
                    for (Section& section : m_sections) {
                        x = section.run(x);
                    }
                    sum += x;
                }
                out[j] = static_cast<float>(sum / static_cast<double>((end - begin) * config.num_channels));
            }
        }

    private:
        struct Section {
            double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
            double run(double x) {
                const double y = b0 * x + z1;
                z1 = b1 * x - a1 * y + z2;
                z2 = b2 * x - a2 * y;
                return y;
            }
        };

        void design(int rate) {
            constexpr double kCutoffHz = 1600.0;
            constexpr double kPi = 3.14159265358979323846;
            constexpr double kQ[2] = {0.54119610, 1.30656296};
            m_rate = rate;
            const double w0 = 2.0 * kPi * kCutoffHz / rate;
            for (std::size_t s = 0; s < 2; ++s) {
                const double alpha = std::sin(w0) / (2.0 * kQ[s]);
                const double a0 = 1.0 + alpha;
                Section& section = m_sections[s];
                section = Section{};
                section.b0 = (1.0 - std::cos(w0)) / 2.0 / a0;
                section.b1 = (1.0 - std::cos(w0)) / a0;
                section.b2 = section.b0;
                section.a1 = -2.0 * std::cos(w0) / a0;
                section.a2 = (1.0 - alpha) / a0;
            }
        }

        int m_rate = 0;
        Section m_sections[2];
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
    std::vector<float> m_nearScratch;
    std::vector<float> m_farScratch;
    StreamConfig m_nearConfig;
    StreamConfig m_farConfig;
    Planar m_farHistory;
    Planar m_farChunk;
    Planar m_filterFar;
    std::int64_t m_farWritten = 0;
    std::int64_t m_nearChunks = 0;
    DelayEstimator m_estimator;
    std::optional<std::int64_t> m_appliedLag;
    std::optional<std::int64_t> m_filterLag;
    std::optional<Stage> m_stage;
    std::vector<float> m_farMono;
    std::vector<float> m_raw;
    std::vector<std::unique_ptr<EchoFilter>> m_filters;
    Reducer m_farReducer;
    Reducer m_nearReducer;
    std::vector<float> m_reduced;
};

}  // namespace

AEC* AEC::create() {
    // The far end comes lined up with its echo, so the engine's own delay search
    // would only move it off the line again. A call starts on the extended filter
    // (see followSchedule).
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(false));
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
