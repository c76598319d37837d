#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ResamplerLibresample.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/Resampler.h"

namespace {

using NIVRA::DSP::Resampler;
using NIVRA::DSP::ResamplerChannels;
using NIVRA::DSP::ResamplerLibresample;
using NIVRA::DSP::ResamplerQuality;

struct RatePair {
    std::uint64_t inputRate;
    std::uint64_t outputRate;
    std::size_t frame;
    std::size_t nominal;
};

std::string describe(const RatePair& p) {
    return std::to_string(p.inputRate) + " Hz to " + std::to_string(p.outputRate) + " Hz, frames of " +
           std::to_string(p.frame);
}

// 10 ms frames at the rates the streams and processors use.
const RatePair kPairs[] = {
    {16000, 48000, 160, 480}, {48000, 16000, 480, 160}, {44100, 16000, 441, 160}, {16000, 8000, 160, 80},
    {8000, 16000, 80, 160},   {48000, 44100, 480, 441}, {16000, 24000, 160, 240}, {24000, 16000, 240, 160},
};

// Frames of a continuous sine, one after the other.
class SineSource {
public:
    SineSource(double frequency, double rate, double amplitude)
        : m_step(2.0 * std::numbers::pi * frequency / rate), m_amplitude(amplitude) {}

    std::vector<float> next(std::size_t count) {
        std::vector<float> frame(count);
        for (float& x : frame) {
            x = static_cast<float>(m_amplitude * std::sin(m_step * static_cast<double>(m_index++)));
        }
        return frame;
    }

private:
    double m_step;
    double m_amplitude;
    std::size_t m_index = 0;
};

// Least-squares fit of a sine of known frequency to y[from..]; returns the largest
// residual and stores the fitted amplitude.
double sineFitResidual(const std::vector<float>& y, std::size_t from, double step, double& amplitude) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t t = from; t < y.size(); ++t) {
        const double s = std::sin(step * t), c = std::cos(step * t);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[t] * s;
        yc += y[t] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    amplitude = std::hypot(a, b);
    double worst = 0.0;
    for (std::size_t t = from; t < y.size(); ++t) {
        worst = std::max(worst, std::abs(y[t] - (a * std::sin(step * t) + b * std::cos(step * t))));
    }
    return worst;
}

TEST(ResamplerTest, EveryCallReturnsTheNominalNumberOfSamples) {
    for (const RatePair& pair : kPairs) {
        SCOPED_TRACE(describe(pair));
        Resampler resampler(pair.inputRate, pair.outputRate, ResamplerChannels::Mono, ResamplerQuality::Medium);
        SineSource source(1000.0, static_cast<double>(pair.inputRate), 0.5);
        std::vector<float> output;
        std::int64_t produced = 0;
        for (int call = 0; call < 200; ++call) {
            const std::vector<float> input = source.next(pair.frame);
            const std::int64_t result = resampler.resample(input, output);
            ASSERT_EQ(output.size(), pair.nominal) << "call " << call;
            if (call == 0) {
                // The start-up delay: fewer samples than a block, right-aligned behind
                // zeros that cover that delay plus the one sample held back.
                ASSERT_GT(result, 0);
                ASSERT_LT(result, static_cast<std::int64_t>(pair.nominal));
                const std::size_t zeros = pair.nominal - static_cast<std::size_t>(result) + 1;
                for (std::size_t i = 0; i < zeros; ++i) {
                    ASSERT_EQ(output[i], 0.0f) << "sample " << i;
                }
            } else {
                ASSERT_GT(result, 0) << "call " << call;
            }
            produced += result;
        }
        // Nothing accumulates: what was produced was emitted, bar the start-up delay
        // and the sample or two the delay line holds.
        const std::int64_t emitted = 200 * static_cast<std::int64_t>(pair.nominal);
        EXPECT_LE(produced, emitted + 3);
        EXPECT_GE(produced, emitted - 200);
    }
}

TEST(ResamplerTest, SineKeepsItsPhaseAcrossCalls) {
    const double frequency = 1000.0;
    for (const RatePair& pair : kPairs) {
        SCOPED_TRACE(describe(pair));
        Resampler resampler(pair.inputRate, pair.outputRate, ResamplerChannels::Mono, ResamplerQuality::Medium);
        SineSource source(frequency, static_cast<double>(pair.inputRate), 0.5);
        std::vector<float> stream;
        std::vector<float> output;
        for (int call = 0; call < 50; ++call) {
            resampler.resample(source.next(pair.frame), output);
            stream.insert(stream.end(), output.begin(), output.end());
        }
        // After the first 30 ms (start-up zeros and the filter's ramp) the output is one
        // sine; a lost or repeated sample at any call boundary would shift its phase by
        // 2 pi f / rate, a residual of about 0.06 or more.
        double amplitude = 0.0;
        const double step = 2.0 * std::numbers::pi * frequency / static_cast<double>(pair.outputRate);
        const double residual = sineFitResidual(stream, 3 * pair.nominal, step, amplitude);
        EXPECT_NEAR(amplitude, 0.5, 0.01);
        EXPECT_LT(residual, 0.01);
    }
}

TEST(ResamplerTest, FirstCallsThatProduceNothingStaySilentAndTheStreamStartsLater) {
    // Three samples at a time are less than libresample's start-up delay, so the first
    // calls produce nothing at all.
    Resampler resampler(16000, 48000, ResamplerChannels::Mono, ResamplerQuality::Medium);
    SineSource source(1000.0, 16000.0, 0.5);
    std::vector<float> stream;
    std::vector<float> output;
    int silentCalls = 0;
    for (int call = 0; call < 1000; ++call) {
        const std::int64_t result = resampler.resample(source.next(3), output);
        ASSERT_EQ(output.size(), 9u) << "call " << call;
        if (result == 0 && stream.empty()) {
            ++silentCalls;
            for (float x : output) {
                ASSERT_EQ(x, 0.0f);
            }
            continue;
        }
        stream.insert(stream.end(), output.begin(), output.end());
    }
    EXPECT_GT(silentCalls, 0);
    double amplitude = 0.0;
    const double residual = sineFitResidual(stream, 1440, 2.0 * std::numbers::pi * 1000.0 / 48000.0, amplitude);
    EXPECT_NEAR(amplitude, 0.5, 0.01);
    EXPECT_LT(residual, 0.01);
}

TEST(ResamplerTest, EqualRatesPassTheInputThrough) {
    Resampler resampler(16000, 16000, ResamplerChannels::Mono, ResamplerQuality::Medium);
    for (std::size_t size : {0u, 1u, 7u, 160u}) {
        SCOPED_TRACE(size);
        const std::vector<float> input = SineSource(440.0, 16000.0, 0.9).next(size);
        std::vector<float> output(3, 42.0f);
        EXPECT_EQ(resampler.resample(input, output), static_cast<std::int64_t>(size));
        EXPECT_EQ(output, input);
    }
    ResamplerLibresample impl(16000, 16000, 1, ResamplerQuality::Medium);
    EXPECT_FALSE(impl.isResamplingNeeded());
    EXPECT_TRUE(ResamplerLibresample(16000, 48000, 1, ResamplerQuality::Medium).isResamplingNeeded());
}

std::vector<float> convert(ResamplerChannels channels, ResamplerQuality quality) {
    Resampler resampler(16000, 48000, channels, quality);
    SineSource source(3000.0, 16000.0, 0.5);
    std::vector<float> all, output;
    for (int call = 0; call < 10; ++call) {
        resampler.resample(source.next(160), output);
        all.insert(all.end(), output.begin(), output.end());
    }
    return all;
}

TEST(ResamplerTest, QualitySelectionsShareTwoFiltersAndChannelsDoNotMatter) {
    using Q = ResamplerQuality;
    using C = ResamplerChannels;
    const std::vector<float> low = convert(C::Mono, Q::Lowest);
    const std::vector<float> high = convert(C::Mono, Q::Medium);
    EXPECT_NE(low, high);
    EXPECT_EQ(convert(C::Mono, Q::Low), low);
    EXPECT_EQ(convert(C::Mono, Q::High), high);
    EXPECT_EQ(convert(C::Mono, Q::Highest), high);
    EXPECT_EQ(convert(C::Stereo, Q::Medium), high);

    ResamplerLibresample impl(16000, 48000, 1, Q::Medium);
    EXPECT_EQ(impl.getQualityAsInt(Q::Lowest), 0);
    EXPECT_EQ(impl.getQualityAsInt(Q::Low), 0);
    EXPECT_EQ(impl.getQualityAsInt(Q::Medium), 1);
    EXPECT_EQ(impl.getQualityAsInt(Q::Highest), 1);
}

TEST(ResamplerTest, InvalidSelectionsThrowBeforeAnythingIsCreated) {
    struct Row {
        const char* name;
        int channels;
        int quality;
        const char* expected;
    };
    const Row rows[] = {
        {"quality 5", 0, 5, "\nFunction: getQuality\nMessage: Invalid resampler quality selected"},
        {"quality -1", 0, -1, "\nFunction: getQuality\nMessage: Invalid resampler quality selected"},
        {"channels 2", 2, 2, "\nFunction: getChannels\nMessage: Invalid resampler channel selected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            Resampler(16000, 48000, static_cast<ResamplerChannels>(row.channels),
                      static_cast<ResamplerQuality>(row.quality));
            ADD_FAILURE() << "no exception";
        } catch (const NIVRA::COMMON::VmsException& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("VMS exception was thrown in file nivra_dsp_resampler:", 0), 0u) << what;
            EXPECT_NE(what.find(row.expected), std::string::npos) << what;
        }
    }
    try {
        ResamplerLibresample(16000, 48000, 1, static_cast<ResamplerQuality>(7));
        ADD_FAILURE() << "no exception";
    } catch (const NIVRA::COMMON::VmsException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("VMS exception was thrown in file nivra_dsp_resampler_libresample:", 0),
                  0u);
        EXPECT_NE(std::string(e.what()).find("\nFunction: getQualityAsInt\nMessage: Invalid resampler quality"),
                  std::string::npos);
    }
}

TEST(ResamplerTest, RawProcessEndsWhenTheOutputIsFull) {
    // libresample stops consuming once its output room is gone; the call loop must stop
    // too instead of asking again forever.
    ResamplerLibresample impl(16000, 48000, 1, ResamplerQuality::Medium);
    const std::vector<float> input = SineSource(1000.0, 16000.0, 0.5).next(100000);
    std::vector<float> output(10, 0.0f);
    EXPECT_EQ(impl.process(input.data(), static_cast<int>(input.size()), output.data(), 10), 10);
    EXPECT_EQ(impl.process(input.data(), static_cast<int>(input.size()), output.data(), 0), 0);
}

TEST(ResamplerTest, RawProcessHasNoDelayLine) {
    ResamplerLibresample impl(16000, 48000, 1, ResamplerQuality::Medium);
    SineSource source(1000.0, 16000.0, 0.5);
    std::vector<float> output(2000, 0.0f);
    int total = 0;
    for (int call = 0; call < 20; ++call) {
        const std::vector<float> input = source.next(160);
        const int produced = impl.process(input.data(), 160, output.data(), static_cast<int>(output.size()));
        EXPECT_GT(produced, 0);
        total += produced;
    }
    // Exactly what libresample made: 20 blocks of 480 less its start-up delay.
    EXPECT_LT(total, 20 * 480);
    EXPECT_GT(total, 19 * 480);
}

TEST(ResamplerTest, ResetStartsTheStreamAgain) {
    ResamplerLibresample impl(16000, 48000, 1, ResamplerQuality::Medium);
    SineSource source(1000.0, 16000.0, 0.5);
    std::vector<float> output;
    for (int call = 0; call < 5; ++call) {
        impl.process(source.next(160), output);
    }
    EXPECT_TRUE(impl.reset());
    const std::int64_t result = impl.process(source.next(160), output);
    ASSERT_EQ(output.size(), 480u);
    ASSERT_GT(result, 0);
    ASSERT_LT(result, 480);
    for (std::size_t i = 0; i < 480 - static_cast<std::size_t>(result) + 1; ++i) {
        ASSERT_EQ(output[i], 0.0f) << "sample " << i;
    }
}

TEST(ResamplerTest, ZeroRatesConvertNothing) {
    for (auto [in, out] : {std::pair<std::uint64_t, std::uint64_t>{0, 16000}, {16000, 0}}) {
        SCOPED_TRACE(std::to_string(in) + " to " + std::to_string(out));
        Resampler resampler(in, out, ResamplerChannels::Mono, ResamplerQuality::Medium);
        std::vector<float> output(5, 1.0f);
        EXPECT_EQ(resampler.resample(std::vector<float>(160, 0.5f), output), 0);
        EXPECT_TRUE(output.empty());
    }
}

}  // namespace
