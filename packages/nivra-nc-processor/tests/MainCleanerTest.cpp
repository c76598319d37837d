/*
 * Drives the whole cleaner over scripted networks and checks gain, latency, statistics and
 * refusals. Rig builds the stream formats and fake networks, hands their loader to a MainCleaner
 * and feeds it frames; the tests then compare output with input and count how often each network
 * was called. Because the fake mask is one constant, an expected gain can be worked out by hand.
 * Samples are in the 16-bit scale. The refusal tests break a setting or a tensor, before or after
 * construction, and look for the reason in the exception text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-nc-processor/MainCleaner.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
using NC::Manipulators::MainCleaner;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsInvalidConfigurationException;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsRuntimeErrorException;
using Options = NC::PerFrameConfigurationSupplier::value_type;

// Bypass is off and the level, the last value, is 100, so the mask acts in full. The second flag
// would skip the statistics.
constexpr Options kFull{false, false, false, false, 100.0f};

// One cleaner over fake networks: "nc" answers the mask value, "vad" and "csd" a
// score, whenever their classifier is enabled.
struct Rig {
    // The parameter hides the member of the same name, so the body reads the caller's
    // configuration while the member keeps a copy. All three networks are registered in any case,
    // but a classifier that is off gets a null configuration. The voice network answers 1 by
    // default, so enabling it alone silences nothing.
    Rig(const NC::NcFpConfig& config, int streamMs, float maskValue = 1.0f) : config(config) {
        formats = NcTest::formatsFor(streamMs, config.workingSampleRate, config);
        mask = networks.add("nc", NcTest::maskBands(config.rescaleRange, config.compressRate), maskValue);
        vad = networks.add("vad", 1, 1.0f);
        csd = networks.add("csd", 1, 0.0f);
        cleaner = std::make_unique<MainCleaner>(
            formats, config, NcTest::networkConfig("nc"), config.vadEnabled ? NcTest::networkConfig("vad") : nullptr,
            config.csdEnabled ? NcTest::networkConfig("csd") : nullptr, networks.loader());
    }

    std::vector<float> frame(NcTest::SineSource& source, const Options& options = kFull) {
        cleaner->setPerFrameConfiguration(options);
        std::optional<std::vector<float>> out = cleaner->cleanNoise(source.next(formats.workingSamplesPerStreamFrame));
        EXPECT_TRUE(out.has_value());
        return out.value_or(std::vector<float>{});
    }

    // Input and output of frames frames, back to back.
    std::pair<std::vector<float>, std::vector<float>> run(const std::function<std::vector<float>(std::size_t)>& source,
                                                          int frames, const Options& options = kFull) {
        // Both sides are collected without removing the latency, so in[t] and out[t] stand for the
        // same stream position and a test has to allow for the delay itself.
        std::vector<float> in;
        std::vector<float> out;
        for (int i = 0; i < frames; ++i) {
            std::vector<float> x = source(formats.workingSamplesPerStreamFrame);
            in.insert(in.end(), x.begin(), x.end());
            cleaner->setPerFrameConfiguration(options);
            // value() throws if the cleaner hands out no frame, which ends the test instead of
            // comparing against nothing.
            std::vector<float> y = cleaner->cleanNoise(x).value();
            EXPECT_EQ(y.size(), x.size());
            out.insert(out.end(), y.begin(), y.end());
        }
        return {in, out};
    }

    NC::NcFpConfig config;
    NC::NcStreamFormats formats;
    NcTest::FakeNetworks networks;
    std::shared_ptr<NcTest::FakeNetwork> mask;
    std::shared_ptr<NcTest::FakeNetwork> vad;
    std::shared_ptr<NcTest::FakeNetwork> csd;
    // Declared last, so it is destroyed first, while the networks it was built with still exist.
    std::unique_ptr<MainCleaner> cleaner;
};

// The generator sits behind a shared pointer, so its state moves on from call to call, even across
// copies of the returned function. The fixed seed makes a run repeatable.
std::function<std::vector<float>(std::size_t)> noise(unsigned seed, float amplitude) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine, amplitude](std::size_t count) {
        std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
        std::vector<float> frame(count);
        for (float& x : frame) {
            x = uniform(*engine);
        }
        return frame;
    };
}

// Copies of the returned function share one source, so successive frames come from the same
// object.
std::function<std::vector<float>(std::size_t)> sines(std::vector<double> frequencies, double amplitude, double rate) {
    auto source = std::make_shared<NcTest::SineSource>(std::move(frequencies), amplitude, rate);
    return [source](std::size_t count) { return source->next(count); };
}

// Covers samples from up to but not including to. The range must not be empty, since the sum is
// divided by its length. Callers start late to leave out the latency and the first windows.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// With the mask out of the way (bypass, or level 0 turning every mask value into 1),
// the output is the input delayed by exactly the prefill: analysis and synthesis
// windows add up to one over the overlapping hops.
TEST(MainCleanerTest, BypassAndLevelZeroDelayTheInputByExactlyThePrefill) {
    for (int rate : {8000, 16000, 48000}) {
        for (int working : {20, 30, 32}) {
            for (int stream : {10, 15, 20, 30, 32, 40}) {
                for (const Options& options :
                     {Options{true, false, false, false, 100.0f}, Options{false, true, false, false, 0.0f}}) {
                    SCOPED_TRACE(std::to_string(rate) + " Hz, window " + std::to_string(working) + " ms, frame " +
                                 std::to_string(stream) + " ms, " + (options.bypass ? "bypass" : "level 0"));
                    if (working == 32 && stream == 15) {
                        // The latency of this pair is a hop short of the window: every
                        // window would be added partly over samples already handed out.
                        EXPECT_THROW(Rig(NcTest::baseConfig(rate, working), stream, 0.0f),
                                     VmsInvalidConfigurationException);
                        continue;
                    }
                    // The network's mask is 0 here, so a signal that comes through proves that the
                    // mask was not applied.
                    Rig rig(NcTest::baseConfig(rate, working), stream, 0.0f);
                    const std::size_t prefill = rig.formats.prefillSamples;
                    ASSERT_EQ(prefill, NIVRA::Audio::computePrefill(stream, working, rate));
                    // Enough frames to go well past the latency: at 16 kHz with a 32 ms window and
                    // 10 ms frames, 3 * 496 / 160 gives 9, plus 20 makes 29 frames.
                    const int frames = static_cast<int>(3 * prefill / rig.formats.workingSamplesPerStreamFrame) + 20;
                    const auto [in, out] = rig.run(noise(7, 1000.0f), frames, options);
                    double worst = 0.0;
                    for (std::size_t t = 0; t < out.size(); ++t) {
                        // The first prefill samples must be silence; from there on out[t] has to
                        // repeat in[t - prefill]. The limit below leaves room for rounding at an
                        // amplitude of 1000.
                        const float expected = t < prefill ? 0.0f : in[t - prefill];
                        worst = std::max(worst, static_cast<double>(std::fabs(out[t] - expected)));
                    }
                    EXPECT_LT(worst, 0.05);
                }
            }
        }
    }
}

TEST(MainCleanerTest, RunsOneWindowPerHopAndNoneOnTheFirstTenMsFrame) {
    // The window is 512 samples and the hop 256. A 10 ms frame brings 160, less than a hop, so no
    // single frame can complete more than one window.
    Rig rig(NcTest::baseConfig(), 10);
    ASSERT_EQ(rig.formats.prefillSamples, 496u);
    auto source = noise(3, 1000.0f);
    // The latency of 496 samples covers this frame entirely, hence 160 zeros. With the initial hop
    // the input holds 416 samples, too few for a window.
    const std::vector<float> first = rig.cleaner->cleanNoise(source(160)).value();
    EXPECT_EQ(first, std::vector<float>(160, 0.0f));
    EXPECT_EQ(rig.mask->calls, 0);
    // Frame 2 brings the total to 576 samples and runs the first window, frame 3 reaches 736 and
    // runs none, frame 4 reaches 896 and runs the second.
    for (int n = 2; n <= 40; ++n) {
        const int before = rig.mask->calls;
        rig.cleaner->cleanNoise(source(160));
        EXPECT_LE(rig.mask->calls - before, 1);
        // The input FIFO starts with one hop of zeros; a window runs per two hops.
        EXPECT_EQ(rig.mask->calls, (160 * n + 256) / 256 - 1) << "frame " << n;
    }
}

// The mask network's answer, shaped, reaches the bins of the analysed range only.
TEST(MainCleanerTest, AppliesTheShapedMaskToTheAnalysedBins) {
    // Each row sends one sine through a changed base configuration; gain is the expected ratio of
    // output to input level at that frequency.
    struct Case {
        const char* name;
        double frequency;
        float maskValue;
        float level;
        std::function<void(NC::NcFpConfig&)> change;
        double gain;
    };
    // Bins of 31.25 Hz: 1000 Hz is bin 32, 4000 Hz bin 128, 5000 Hz bin 160.
    const auto bandFrom64 = [](NC::NcFpConfig& c) {
        // Bins 64 to 255 are 192 bins. Rate 1 turns them into 96 single bins and 48 pairs, 144
        // bands, so both statistics need 144 values. Mean 0 and deviation 1 leave the features as
        // they are.
        c.rescaleRange.filterRangeStart = 64;
        c.compressRate = 1;
        c.normalizationParams.weight_MU.assign(144, 0.0f);
        c.normalizationParams.weight_SD.assign(144, 1.0f);
    };
    // The network's 0.5 is squared to 0.25. Level 50 mixes that half and half with the input: 0.5
    // + 0.5 * 0.25 = 0.625; outside the range, where the mask is 0, just 0.5 remains. The smooth
    // curve gives 0.02625, the mean of 0.05 and its square 0.0025. highFreqSmooth squares the 0.25
    // at bin 160 once more to 0.0625 and leaves bin 32 alone.
    const std::vector<Case> cases = {
        {"mask squared", 4000, 0.5f, 100.0f, bandFrom64, 0.25},
        {"bins below the range removed", 1000, 0.5f, 100.0f, bandFrom64, 0.0},
        {"level 50 inside the range", 4000, 0.5f, 50.0f, bandFrom64, 0.625},
        {"level 50 outside the range", 1000, 0.5f, 50.0f, bandFrom64, 0.5},
        {"smooth shaping curve", 4000, 0.05f, 100.0f, [](NC::NcFpConfig& c) { c.smoothRmModify = true; }, 0.02625},
        {"upper half squared again", 5000, 0.5f, 100.0f, [](NC::NcFpConfig& c) { c.highFreqSmooth = true; }, 0.0625},
        {"lower half not squared again", 1000, 0.5f, 100.0f, [](NC::NcFpConfig& c) { c.highFreqSmooth = true; }, 0.25},
        {"soft threshold", 4000, 0.5f, 100.0f,
         [](NC::NcFpConfig& c) {
             c.enableRmThreshold = true;
             // The mask value sits exactly on the threshold, and the gain is half of the plain
             // 0.25.
             c.rmThreshold = 0.5f;
         },
         0.125},
        {"volume up", 4000, 1.0f, 100.0f,
         [](NC::NcFpConfig& c) {
             c.volumeUp.apply = true;
             // 50 percent on top of a mask of 1 gives the gain of 1.5.
             c.volumeUp.perc = 50.0f;
         },
         1.5},
        {"smoothing from the first window on", 4000, 0.5f, 100.0f, [](NC::NcFpConfig& c) { c.smoothCoef = 0.5f; },
         0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NC::NcFpConfig config = NcTest::baseConfig();
        c.change(config);
        Rig rig(config, 10, c.maskValue);
        const auto [in, out] =
            rig.run(sines({c.frequency}, 1000.0, 16000.0), 100, {false, false, false, false, c.level});
        // The 100 frames hold 16000 samples, and the first 4000 are left out so that the latency
        // of 496 samples and the start do not count. Comparing levels rather than samples makes
        // the delay irrelevant.
        EXPECT_NEAR(rms(out, 4000, out.size()) / rms(in, 4000, in.size()), c.gain, 0.01);
    }
}

// A frame whose peak is strictly above the threshold does not reach the network: its
// windows pass with a mask of ones.
TEST(MainCleanerTest, SkipsTheNetworkForFramesAboveThePeakThreshold) {
    NC::NcFpConfig config = NcTest::baseConfig();
    config.skipFrame = {20000.0f, true};
    struct Case {
        float peak;
        bool networkRuns;
    };
    // The comparison is strict and uses the magnitude: exactly 20000 still reaches the network,
    // while -20000.5 is skipped just like a positive peak.
    for (const Case& c : {Case{25000.0f, false}, Case{20000.0f, true}, Case{-20000.5f, false}}) {
        SCOPED_TRACE(c.peak);
        Rig rig(config, 32, 0.0f);
        auto source = sines({4000}, 1000.0, 16000.0);
        const auto [in, out] = rig.run(
            [&](std::size_t count) {
                std::vector<float> frame = source(count);
                // The spike goes into every frame, so there is no quieter frame in between that
                // would let the network run.
                frame[7] = c.peak;
                return frame;
            },
            30);
        EXPECT_EQ(rig.mask->calls > 0, c.networkRuns);
        // The network answers 0, so a run shows up as silence and a skipped run as a gain of 1.
        const double gain = rms(out, 2048, out.size()) / rms(in, 2048, in.size());
        EXPECT_NEAR(gain, c.networkRuns ? 0.0 : 1.0, 0.01);
    }
}

// Quiet windows freeze: a zero mask, no network run, no feature history. The state
// leaves only at the high threshold and enters only at the low one.
TEST(MainCleanerTest, FreezesQuietWindowsWithHysteresis) {
    NC::NcFpConfig config = NcTest::baseConfig();
    // Mean squares in the 16-bit scale: amplitude 5 gives 12.5, 50 gives 1250, 500 gives 125000.
    config.pnc = {100.0f, 10000.0f, 0.0f};
    struct Segment {
        float amplitude;
        float level;
        bool frozen;
        double gain;
    };
    // Amplitude 50 appears on both sides of the loud segment: still frozen after 5, still running
    // after 500. At level 50 a frozen window lets half of the input through, so its gain is 0.5
    // and not 0.
    const std::vector<Segment> segments = {
        {5.0f, 100.0f, true, 0.0},    {50.0f, 100.0f, true, 0.0},  {50.0f, 50.0f, true, 0.5},
        {500.0f, 100.0f, false, 1.0}, {50.0f, 100.0f, false, 1.0}, {5.0f, 100.0f, true, 0.0},
    };
    // One rig serves all segments, because the state carried over from the segment before is what
    // this test is about; the order of the list matters.
    Rig rig(config, 32, 1.0f);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const Segment& s = segments[i];
        const Options options{false, false, false, false, s.level};
        // Two frames to let the windows and the latency pass the segment boundary.
        rig.run(sines({1000}, s.amplitude, 16000.0), 2, options);
        // Counted after the two settling frames, so windows that mix two segments do not enter the
        // comparison.
        const int before = rig.mask->calls;
        const auto [in, out] = rig.run(sines({1000}, s.amplitude, 16000.0), 8, options);
        EXPECT_EQ(rig.mask->calls == before, s.frozen);
        EXPECT_NEAR(rms(out, 512, out.size()) / rms(in, 512, in.size()), s.gain, 0.02);
    }
}

// Windows without voice come out silent and count their whole energy as noise.
TEST(MainCleanerTest, VoiceActivityGateSilencesWindowsWithoutVoice) {
    for (int vadRate : {16000, 8000}) {
        // The two scores lie on either side of the decision: 0.5 already counts as voice, 0.49
        // does not.
        for (float score : {0.49f, 0.5f}) {
            SCOPED_TRACE(std::to_string(vadRate) + " Hz, score " + std::to_string(score));
            NC::NcFpConfig config = NcTest::baseConfig();
            config.vadEnabled = true;
            config.vadConfig = NcTest::classifierSection(vadRate, 32);
            Rig rig(config, 10, 1.0f);
            rig.vad->value = score;
            const auto [in, out] = rig.run([](std::size_t count) { return std::vector<float>(count, 1000.0f); }, 60);
            // 60 frames of 160 samples and the initial hop make (9600 + 256) / 256 - 1 = 37
            // windows, so the bound of 30 leaves some room.
            EXPECT_GT(rig.vad->calls, 30);
            // The gate comes before the mask network: a window without voice costs no mask run, a
            // window with voice exactly one.
            EXPECT_EQ(rig.mask->calls, score < 0.5f ? 0 : rig.vad->calls);
            EXPECT_NEAR(rms(out, 2000, out.size()), score < 0.5f ? 0.0 : 1000.0, 1.0);

            // A frame with one window: its energies are the statistics' sums.
            int windows = 0;
            // Some 10 ms frames complete a window and others none. Two in a row bring 320 samples,
            // more than a hop of 256, so the loop soon meets a frame with one window.
            while (windows != 1) {
                const int before = rig.vad->calls;
                rig.run([](std::size_t count) { return std::vector<float>(count, 1000.0f); }, 1);
                windows = rig.vad->calls - before;
            }
            const NIVRA::Audio::NoiseCancellation::NvStats::Stats& sums = rig.cleaner->statistics().accumulated();
            // The statistics use samples divided by 32768. The constant 1000 becomes about 0.0305,
            // and its square, about 9.3e-4, is the energy of the window.
            const double energy = (1000.0 / 32768.0) * (1000.0 / 32768.0);
            if (score < 0.5f) {
                EXPECT_NEAR(sums.noiseLevel, energy, 1e-9);
                EXPECT_EQ(sums.voiceLevel, 0.0);
            } else {
                // A mask of ones keeps everything: the removed part is silent.
                EXPECT_NEAR(sums.noiseLevel, 0.0, 1e-9);
                EXPECT_GT(sums.voiceLevel, 0.0);
            }
        }
    }
}

// The frame's probability is the mean of its windows' scores; without the classifier
// it is -1, and with statistics skipped the classifier does not run.
TEST(MainCleanerTest, SecondarySpeechProbabilityIsTheMeanOverTheFramesWindows) {
    for (int csdRate : {16000, 8000}) {
        SCOPED_TRACE(csdRate);
        NC::NcFpConfig config = NcTest::baseConfig();
        config.csdEnabled = true;
        config.csdConfig = NcTest::classifierSection(csdRate, 32);
        // A 40 ms frame is 640 samples, two and a half hops, so in steady running it holds two or
        // three windows to average over.
        Rig rig(config, 40, 0.5f);
        rig.csd->value = 0.3f;
        rig.run(noise(5, 1000.0f), 1);
        // The first window only fills the classifier's buffer.
        EXPECT_EQ(rig.csd->calls, rig.mask->calls - 1);
        rig.run(noise(6, 1000.0f), 3);
        // Every window scores the same 0.3, so the mean has to come out as that very float.
        EXPECT_EQ(rig.cleaner->statistics().current().secondarySpeechProbability, 0.3f);

        const int before = rig.csd->calls;
        const int maskBefore = rig.mask->calls;
        // With the second flag set, the classifier's count must stand still while the mask network
        // goes on working.
        rig.run(noise(8, 1000.0f), 3, {false, true, false, false, 100.0f});
        EXPECT_EQ(rig.csd->calls, before);
        EXPECT_GT(rig.mask->calls, maskBefore);
    }
    Rig plain(NcTest::baseConfig(), 40);
    plain.run(noise(5, 1000.0f), 2);
    // -1 lies outside the range of a probability, so a reader of the statistics can tell "not
    // measured" from a low score.
    EXPECT_EQ(plain.cleaner->statistics().current().secondarySpeechProbability, -1.0);
}

TEST(MainCleanerTest, StatisticsDoNotDependOnTheLevel) {
    // Both cleaners get the same frames and the same mask of 0.5 and differ just in the level, 100
    // against 0.
    Rig full(NcTest::baseConfig(), 10, 0.5f);
    Rig none(NcTest::baseConfig(), 10, 0.5f);
    for (int i = 0; i < 30; ++i) {
        const std::vector<float> x = noise(static_cast<unsigned>(i), 1000.0f)(160);
        full.cleaner->setPerFrameConfiguration(kFull);
        none.cleaner->setPerFrameConfiguration({false, false, false, false, 0.0f});
        const std::vector<float> a = full.cleaner->cleanNoise(x).value();
        const std::vector<float> b = none.cleaner->cleanNoise(x).value();
        // The comparison is exact, without a tolerance, which calls for the level to stay out of
        // the arithmetic behind these sums.
        EXPECT_EQ(full.cleaner->statistics().accumulated().voiceLevel,
                  none.cleaner->statistics().accumulated().voiceLevel);
        EXPECT_EQ(full.cleaner->statistics().accumulated().noiseLevel,
                  none.cleaner->statistics().accumulated().noiseLevel);
    }
    // A mask of 0.5 keeps part of the signal and removes part, so both sums must be above 0.
    // Without these two checks, sums stuck at 0 would pass the loop.
    EXPECT_GT(full.cleaner->statistics().accumulated().voiceLevel, 0.0);
    EXPECT_GT(full.cleaner->statistics().accumulated().noiseLevel, 0.0);
}

// The clip limit looks at the largest sample, not the largest magnitude.
TEST(MainCleanerTest, ClipFixReactsToPositivePeaksOnly) {
    NC::NcFpConfig config = NcTest::baseConfig();
    config.clipFix = {true, 1000.0f};
    for (float offset : {3000.0f, -3000.0f}) {
        SCOPED_TRACE(offset);
        Rig rig(config, 10, 1.0f);
        const auto [in, out] = rig.run([&](std::size_t count) { return std::vector<float>(count, offset); }, 40);
        // Leaves out the first 2000 samples: the zeros of the latency would otherwise be the
        // largest value of the negative run.
        const auto [low, high] = std::minmax_element(out.begin() + 2000, out.end());
        if (offset > 0.0f) {
            // Two overlapping windows, each limited to the point.
            EXPECT_LE(*high, 2000.0f);
        } else {
            // The largest sample here is -3000, far below the limit of 1000, so the input passes
            // unchanged although its magnitude is three times the limit.
            EXPECT_NEAR(*low, offset, 0.05);
            EXPECT_NEAR(*high, offset, 0.05);
        }
    }
}

TEST(MainCleanerTest, BothClassifiersFailForWantOfTheSecondNetwork) {
    NC::NcFpConfig config = NcTest::baseConfig();
    config.vadEnabled = true;
    config.vadConfig = NcTest::classifierSection(16000, 32);
    config.csdEnabled = true;
    config.csdConfig = NcTest::classifierSection(16000, 32);
    // As the configuration reader leaves it: no network for the second classifier.
    NcTest::FakeNetworks networks;
    networks.add("nc", 256);
    networks.add("vad", 1);
    try {
        // The null in place of the second classifier's configuration meets csdEnabled set to true,
        // the combination under test.
        MainCleaner cleaner(NcTest::formatsFor(10, 16000, config), config, NcTest::networkConfig("nc"),
                            NcTest::networkConfig("vad"), nullptr, networks.loader());
        FAIL() << "built";
    } catch (const VmsInvalidParameterException& e) {
        // The text comes from loading a network and not from MainCleaner::validate, so having both
        // classifiers on passes validation and fails just afterwards.
        EXPECT_STREQ(e.what(), "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
    }
}

TEST(MainCleanerTest, RefusesConfigurationsItCannotRunSafely) {
    // reason is a piece of the expected message. It tells which check fired, which matters because
    // a changed setting can break more than one rule.
    struct Case {
        const char* name;
        std::function<void(NC::NcFpConfig&)> change;
        int streamMs;
        std::string reason;
    };
    const auto vad = [](NC::NcFpConfig& c) {
        c.vadEnabled = true;
        c.vadConfig = NcTest::classifierSection(16000, 32);
    };
    const auto csd = [](NC::NcFpConfig& c) {
        c.csdEnabled = true;
        c.csdConfig = NcTest::classifierSection(16000, 32);
    };
    // Each entry changes a base setup of 16 kHz, a window of 512 samples and a hop of 256, which
    // has 257 bins. The reasons also fix the order of checks: a rate of 0 is called not positive
    // before its range is judged, and 4000 Hz fails on its range before its window of 128 samples
    // is held against two hops. 626 hops of 16 ms last 10.016 s, while 625 would be exactly 10 s.
    const std::vector<Case> cases = {
        {"no rate", [](NC::NcFpConfig& c) { c.workingSampleRate = 0; }, 10, "must be positive"},
        {"window not two hops", [](NC::NcFpConfig& c) { c.step = 200; }, 10, "two steps long"},
        {"no step", [](NC::NcFpConfig& c) { c.step = -256; }, 10, "step must be positive"},
        {"window outside the latency table",
         [](NC::NcFpConfig& c) {
             // 25 ms at 16 kHz is 400 samples, two steps of 200, so the window rule holds and what
             // remains is a window length that the latency table lacks.
             c.workingFrameDuration = 25;
             c.step = 200;
         },
         10, "no output latency"},
        {"band range past the spectrum", [](NC::NcFpConfig& c) { c.rescaleRange.filterRangeEnd = 258; }, 10,
         "inside the spectrum"},
        {"empty band range", [](NC::NcFpConfig& c) { c.rescaleRange.filterRangeStart = 256; }, 10,
         "inside the spectrum"},
        {"bands do not tile", [](NC::NcFpConfig& c) { c.compressRate = 8; }, 10, "fit compressRate"},
        {"negative compression", [](NC::NcFpConfig& c) { c.compressRate = -1; }, 10, "fit compressRate"},
        {"mask shorter than the spectrum", [](NC::NcFpConfig& c) { c.rescaleRange.coefficientNumber = 256; }, 10,
         "coefficientNumber"},
        {"frozen mask past the spectrum",
         [](NC::NcFpConfig& c) {
             c.pnc = {1.0f, 2.0f, 0.0f};
             c.rescaleRange.filterRangeStart = 64;
             // From bin 64 to the range's end at 256 there are 192 bands without compression.
             // Statistics of that length keep the rule of one value per band satisfied, so the
             // freeze check is the one to report.
             c.normalizationParams.weight_MU.assign(192, 0.0f);
             c.normalizationParams.weight_SD.assign(192, 1.0f);
         },
         10, "frozen window"},
        {"no history", [](NC::NcFpConfig& c) { c.frameCount = 0; }, 10, "frameCount must be positive"},
        {"endless history", [](NC::NcFpConfig& c) { c.frameCount = 1000000; }, 10, "at most 10 s"},
        // 626 hops of 16 ms.
        {"history just over 10 s", [](NC::NcFpConfig& c) { c.frameCount = 626; }, 10, "at most 10 s"},
        {"a rate no stream carries", [](NC::NcFpConfig& c) { c.workingSampleRate = 419424000; }, 10,
         "from 8000 to 96000 Hz"},
        {"a rate below every stream's", [](NC::NcFpConfig& c) { c.workingSampleRate = 4000; }, 10,
         "from 8000 to 96000 Hz"},
        {"statistics per band", [](NC::NcFpConfig& c) { c.normalizationParams.weight_MU.pop_back(); }, 10,
         "one value per band"},
        {"zero deviation", [](NC::NcFpConfig& c) { c.normalizationParams.weight_SD[9] = 0.0f; }, 10,
         "positive normal numbers"},
        {"subnormal deviation", [](NC::NcFpConfig& c) { c.normalizationParams.weight_SD[3] = 1e-40f; }, 10,
         "positive normal numbers"},
        {"negative deviation", [](NC::NcFpConfig& c) { c.normalizationParams.weight_SD[0] = -1.0f; }, 10,
         "positive normal numbers"},
        {"infinite mean",
         [](NC::NcFpConfig& c) { c.normalizationParams.weight_MU[1] = std::numeric_limits<float>::infinity(); }, 10,
         "means must be finite"},
        {"no log floor", [](NC::NcFpConfig& c) { c.lpsEps = 0.0f; }, 10, "lpsEps"},
        {"no level history", [](NC::NcFpConfig& c) { c.backgroundSpeakerFix.runFrameCount = 0.5f; }, 10,
         "runFrameCount"},
        {"level history over 10 s", [](NC::NcFpConfig& c) { c.backgroundSpeakerFix.runFrameCount = 626.5f; }, 10,
         "level history of runFrameCount windows must span at most 10 s"},
        {"level history shrinking to nothing",
         [](NC::NcFpConfig& c) {
             // With varWindMode on, runMinLen is the length the history may shrink to, so a value
             // of 0 could leave no entry in it.
             c.backgroundSpeakerFix.varWindMode = true;
             c.backgroundSpeakerFix.runMinLen = 0;
         },
         10, "runMinLen"},
        {"no utterance", [](NC::NcFpConfig& c) { c.backgroundSpeakerFix.utteranceLen = 0.0f; }, 10, "utteranceLen"},
        {"subnormal utterance", [](NC::NcFpConfig& c) { c.backgroundSpeakerFix.utteranceLen = 1e-40f; }, 10,
         "utteranceLen"},
        {"attenuation without a span", [](NC::NcFpConfig& c) { c.backgroundSpeakerFix.cutEndDB = 10.0f; }, 10,
         "must differ"},
        {"clip at zero",
         [](NC::NcFpConfig& c) {
             c.clipFix = {true, 0.0f};
         },
         10, "clipFix"},
        {"subnormal clip", [](NC::NcFpConfig& c) { c.clipFix = {true, 1e-45f}; }, 10, "clipFix"},
        {"threshold of zero", [](NC::NcFpConfig& c) { c.enableRmThreshold = true; }, 10, "rmThreshold"},
        {"voice hop of another time",
         [&](NC::NcFpConfig& c) {
             vad(c);
             // 200 samples at 16 kHz are 12.5 ms, while the main hop of 256 samples is 16 ms; the
             // two would drift apart.
             c.vadConfig.step = 200;
         },
         10, "same time as step"},
        {"voice rate leaving fractions",
         [&](NC::NcFpConfig& c) {
             vad(c);
             // 130 samples per hop, but 81.25 per 10 ms frame.
             c.vadConfig.workingSampleRate = 8125;
             // 130 / 8125 is 16 ms, so the hop itself agrees with the main one and the fraction
             // per frame is the rule that is broken.
             c.vadConfig.step = 130;
         },
         10, "whole number of VAD samples"},
        {"voice window past two hops",
         [&](NC::NcFpConfig& c) {
             vad(c);
             // 40 ms at 16 kHz is 640 samples, more than the 512 that two hops hold.
             c.vadConfig.workingFrameDuration = 40;
         },
         10, "VAD window"},
        {"voice rate no stream carries",
         [&](NC::NcFpConfig& c) {
             vad(c);
             c.vadConfig.workingSampleRate = 192000;
             // 3072 / 192000 is again 16 ms, so the hop stays in step and the rate is what gets
             // reported.
             c.vadConfig.step = 3072;
         },
         10, "VAD working sample rate must be from 8000 to 96000 Hz"},
        {"voice deviation subnormal",
         [&](NC::NcFpConfig& c) {
             vad(c);
             // Positive, yet below the smallest normal float of about 1.2e-38. Dividing by so
             // small a number can overflow to infinity, so a check for "greater than zero" would
             // not be enough.
             c.vadConfig.normalizationParams.weight_SD.back() = 1e-45f;
         },
         10, "VAD normalization deviations"},
        {"voice section without a step",
         [&](NC::NcFpConfig& c) {
             vad(c);
             c.vadConfig.step = 0;
         },
         10, "VAD rate, frame duration and step"},
        {"secondary hops not one window",
         [&](NC::NcFpConfig& c) {
             csd(c);
             // Two steps of 200 make 400 samples, not the 512 of the classifier's 32 ms window.
             c.csdConfig.step = 200;
         },
         10, "two CSD steps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NC::NcFpConfig config = NcTest::baseConfig();
        c.change(config);
        // The refusal has to come from the constructor. An exception of another type is not caught
        // here and fails the whole test, while ADD_FAILURE lets the remaining cases run.
        try {
            Rig rig(config, c.streamMs);
            ADD_FAILURE() << "built";
        } catch (const VmsInvalidConfigurationException& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // Searching backwards from position 0 can match at the start alone, so this tests that
            // the message begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("MainCleaner::validate: Invalid config: ", 0), 0u) << e.what();
        }
    }
}

// What the mask network must offer is checked once it is loaded.
TEST(MainCleanerTest, RefusesMaskNetworksWithoutTheExpectedTensors) {
    struct Case {
        const char* name;
        std::function<void(NcTest::FakeNetwork&)> change;
        std::string reason;
    };
    // Each entry alters a single property of the tensor records. The last two fix a size that does
    // not match the 256 bands: 255 input values, and 2 * 256 = 512 output values.
    const std::vector<Case> cases = {
        {"input name", [](NcTest::FakeNetwork& n) { n.inputs[0].name = "input"; }, "named \"Input\""},
        {"output name", [](NcTest::FakeNetwork& n) { n.outputs[0].name = "Out"; }, "named \"Output\""},
        {"counts", [](NcTest::FakeNetwork& n) { n.inputs.push_back(n.inputs[0]); }, "two of each"},
        {"fixed input size",
         [](NcTest::FakeNetwork& n) {
             n.inputs[0].shape = {1, 255};
         },
         "256 features"},
        {"fixed output size",
         [](NcTest::FakeNetwork& n) {
             n.outputs[0].shape = {2, 256};
         },
         "256 mask values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NC::NcFpConfig config = NcTest::baseConfig();
        NcTest::FakeNetworks networks;
        // The change is made before the cleaner loads the network, so the constructor already sees
        // the altered tensors.
        c.change(*networks.add("nc", 256));
        try {
            MainCleaner cleaner(NcTest::formatsFor(10, 16000, config), config, NcTest::networkConfig("nc"), nullptr,
                                nullptr, networks.loader());
            ADD_FAILURE() << "built";
        } catch (const VmsInvalidConfigurationException& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// A network that changes its records after loading meets the checks of every run.
TEST(MainCleanerTest, ChecksTheNetworkAtEveryInference) {
    struct Case {
        const char* name;
        std::function<void(NcTest::FakeNetwork&)> change;
        std::string text;
        bool assertion;
    };
    const std::string source = "File: audio/frame_processors/nc/src/nivra_nc_maincleaner\nLine: ";
    // Wrong counts and names end in an assertion, whose message is searched for the text; wrong
    // element types and sizes end in a runtime error, whose message must match as a whole.
    const std::vector<Case> cases = {
        {"sizes", [](NcTest::FakeNetwork& n) { n.outputs.push_back(n.outputs[0]); },
         "Assertion failed: Invalid input sizes.\n" + source + "583\n", true},
        {"input name", [](NcTest::FakeNetwork& n) { n.inputs[0].name = "x"; },
         "Assertion failed: Invalid input name.\n" + source + "584\n", true},
        {"output name", [](NcTest::FakeNetwork& n) { n.outputs[0].name = "y"; },
         "Assertion failed: Invalid output name.\n" + source + "585\n", true},
        {"half-precision input",
         [](NcTest::FakeNetwork& n) { n.inputs[0].elementType = NIVRA::INFER::InferElementType::FP16; },
         "FP16 models are not supported on this platform.", false},
        {"integer output",
         [](NcTest::FakeNetwork& n) { n.outputs[0].elementType = NIVRA::INFER::InferElementType::I32; },
         "Noise cancelling networks only support float32 and float16 precisions.", false},
        {"output longer than the mask",
         [](NcTest::FakeNetwork& n) {
             n.outputs[0].shape = {1, 300};
         },
         "MainCleaner::infer: The network output does not hold the mask.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(NcTest::baseConfig(), 32);
        // Made after construction, so the checks done at loading have already passed and just
        // those of the run can notice it.
        c.change(*rig.mask);
        auto frame = noise(1, 100.0f);
        try {
            // A 32 ms frame is 512 samples, a full window, so the very first call already reaches
            // the network.
            rig.cleaner->cleanNoise(frame(512));
            ADD_FAILURE() << "ran";
        } catch (const VmsAssertException& e) {
            // Two handlers keep the kinds apart: the right text in the wrong type of exception
            // still fails the case.
            EXPECT_TRUE(c.assertion);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        } catch (const VmsRuntimeErrorException& e) {
            EXPECT_FALSE(c.assertion);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    // A frame of another length changes nothing.
    Rig rig(NcTest::baseConfig(), 10);
    // 10 ms at 16 kHz is 160 samples, and a single sample more is refused rather than cut off or
    // buffered.
    EXPECT_THROW(rig.cleaner->cleanNoise(std::vector<float>(161)), VmsInvalidParameterException);
}

}  // namespace
