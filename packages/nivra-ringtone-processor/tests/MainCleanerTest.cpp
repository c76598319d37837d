// The window classifier on a recording network: window counts, kept scores, the
// skip-frame test, the features of known windows and the refusals of configurations
// and networks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "FakeNetwork.h"
#include "nivra-common/VmsException.h"
#include "nivra-ringtone-processor/MainCleaner.h"

namespace {

using NIVRA::Audio::RingtoneDetection::FpConfig;
using NIVRA::Audio::RingtoneDetection::FrameFormat;
using NIVRA::Audio::RingtoneDetection::Manipulators::MainCleaner;
using NIVRA::Audio::RingtoneDetection::Testing::FakeNetwork;
using NIVRA::INFER::ExecutableNetworkConfiguration;

// Windows of N = 8 samples every 4, all 5 spectrum bins as bands, 2 windows stacked.
constexpr std::size_t kWindow = 8;
// The input FIFO starts with one hop of zeros, so the first 4 samples already complete a window of
// 8.
constexpr std::size_t kStep = 4;
// Added inside the logarithm, it keeps silence finite: ln(0.001) is about -6.908.
constexpr float kEps = 1e-3f;

// The baseline that the tests alter. With skip and rescale off, a mean of 0 and a deviation of 1,
// a network input equals the raw log features. The one-element lists serve all the bands.
FpConfig smallConfig() {
    FpConfig config{};
    config.threshold = 100.0f;
    config.skip = false;
    config.filterRangeStart = 0;
    // The end is exclusive: 0 to 5 takes all N / 2 + 1 = 5 bins of an 8-sample window.
    config.filterRangeEnd = 5;
    config.coefficientNumber = 5;
    config.en = 0.0f;
    config.ampl = 1.0f;
    config.rescale = false;
    config.weight_MU = {0.0f};
    config.weight_SD = {1.0f};
    config.workingSampleRate = 16000;
    // The classifier takes its window length from the FrameFormat, so a zero duration passes here,
    // whereas Processor::initProcessor refuses it.
    config.workingFrameDuration = 0;
    config.step = static_cast<std::int32_t>(kStep);
    config.compressRate = 0;
    config.lpsEps = kEps;
    config.frameCount = 2;
    return config;
}

const FrameFormat kWorking{16000, kWindow, 0};

// The member order matters: the cleaner's constructor calls the loader, which reads network and
// writes loaderSaw, so both must be initialised before cleaner. Declared after it, loaderSaw would
// be reset and lose the recorded pointer.
struct Classifier {
    explicit Classifier(const FpConfig& config = smallConfig(), FrameFormat working = kWorking)
        : network(std::make_shared<FakeNetwork>()),
          networkConfig(std::make_shared<ExecutableNetworkConfiguration>()),
          cleaner(working, working, config, networkConfig, [this](const auto& given) {
              loaderSaw = given;
              return network;
          }) {}

    std::shared_ptr<FakeNetwork> network;
    std::shared_ptr<ExecutableNetworkConfiguration> networkConfig;
    std::shared_ptr<ExecutableNetworkConfiguration> loaderSaw;
    MainCleaner cleaner;
};

// A frame of 4 samples that completes the first window [0 0 0 0 x0 x1 x2 x3] with
// an impulse of height a at window position 5.
std::vector<float> impulseHop(float a) {
    return {0.0f, a, 0.0f, 0.0f};
}

// The spectrum of an impulse is flat: every bin has magnitude a * w[5].
float impulseFeature(float a, float w5, float gain = 1.0f) {
    const float magnitude = a * w5 * gain;
    // For a = 3 and the Hann weight 0.611 the magnitude is about 1.834, and the feature ln(3.363 +
    // 0.001) is about 1.213.
    return std::log(magnitude * magnitude + kEps);
}

float hann5() {
    // The divisor is N - 1 = 7, the symmetric form of the window, which gives about 0.611. The
    // periodic form with 8 would give about 0.854.
    return static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 5.0 / 7.0));
}

TEST(MainCleaner, WindowsCompleteOncePerHopAfterTheFirstHop) {
    struct Case {
        std::size_t frameSize;
        std::vector<std::size_t> windowsPerCall;
    };
    // With 3 samples a call the FIFO goes 4 + 3 = 7, no window; 10, one window and 6 left; 9, one
    // and 5 left; 8, one and 4 left; then 7 again, so the fifth call yields none. With 10 samples
    // it goes to 14, two windows and 6 left, then to 16, three windows.
    const Case cases[] = {
        {3, {0, 1, 1, 1, 0, 1}},
        {4, {1, 1, 1}},
        {10, {2, 3, 2}},
        // The longest frame the input FIFO takes: 8 hops.
        {32, {8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("frame size " + std::to_string(c.frameSize));
        Classifier classifier;
        std::vector<std::size_t> counts;
        for (std::size_t i = 0; i < c.windowsPerCall.size(); ++i) {
            counts.push_back(classifier.cleaner.processAllHops(std::vector<float>(c.frameSize, 1.0f)).size());
        }
        EXPECT_EQ(counts, c.windowsPerCall);
        // The fake's input turns dynamic again after a run, so every window needs its own reshape.
        EXPECT_EQ(classifier.network->runs.size(), classifier.network->reshapes.size());
    }
}

// Networks with a fixed input refuse every reshape; the recurrent ones need one
// before every run.
TEST(MainCleaner, OnlyADynamicInputIsReshaped) {
    Classifier classifier;
    // The input keeps the shape {1, 10} after the first run, so there is no -1 left to resolve for
    // windows 2 and 3.
    classifier.network->dynamicAfterRun = false;
    EXPECT_EQ(classifier.cleaner.processAllHops(std::vector<float>(12, 1.0f)).size(), 3u);
    // Once, while the input was still dynamic.
    EXPECT_EQ(classifier.network->reshapes.size(), 1u);
    EXPECT_EQ(classifier.network->runs.size(), 3u);
}

// The fake scores each run with the run count, so a returned value tells which window it came
// from.
TEST(MainCleaner, ProcessKeepsTheLastScoreUntilTheNextWindow) {
    Classifier classifier;
    // Before the first window completes the score is the initial 0.
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(3, 1.0f)), 0.0f);
    // 6 samples: window 1; 10 samples: window 2 is the last of the call.
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(3, 1.0f)), 1.0f);
    // The FIFO held 6 samples after the previous call and now holds 7, one short of a window, so
    // the kept score is repeated.
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(1, 1.0f)), 1.0f);
    // These 6 samples bring the FIFO to 13, enough for two windows. They score 2 and 3, and the
    // call returns the later one.
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(6, 1.0f)), 3.0f);
    // An empty frame is valid input and simply repeats the kept score.
    EXPECT_EQ(classifier.cleaner.process({}), 3.0f);
}

TEST(MainCleaner, ProcessAllHopsReturnsEveryScoreAndLeavesTheKeptOne) {
    Classifier classifier;
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(4, 1.0f)), 1.0f);
    // The scores come oldest first, one for each of the three hops.
    EXPECT_EQ(classifier.cleaner.processAllHops(std::vector<float>(12, 1.0f)), (std::vector<float>{2, 3, 4}));
    EXPECT_TRUE(classifier.cleaner.processAllHops(std::vector<float>(2, 1.0f)).empty());
    // The FIFO holds 7 samples, so no window completes. The result is the 1 kept by process, not
    // the 4 that processAllHops returned last.
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(1, 1.0f)), 1.0f);
}

TEST(MainCleaner, NetworkSeesTheStackedNormalisedFeaturesOfEachWindow) {
    FpConfig config = smallConfig();
    // Every band has its own mean and deviation, so a shifted or swapped index changes the result.
    // For silence, band 2 gives (-6.908 - 2) / 4, about -2.227.
    config.weight_MU = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    config.weight_SD = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    Classifier classifier(config);
    classifier.cleaner.process(impulseHop(3.0f));
    // A window of zeros: every band is ln(eps).
    classifier.cleaner.process(std::vector<float>(4, 0.0f));
    // Window 2 still held the impulse in its older half; this hop pushes it out, so window 3 is
    // the first one that is all zeros.
    classifier.cleaner.process(std::vector<float>(4, 0.0f));

    ASSERT_EQ(classifier.network->runs.size(), 3u);
    // Two stacked windows of 5 bands make one row of 10 values.
    EXPECT_EQ(classifier.network->reshapes[0], (std::vector<std::int64_t>{1, 10}));
    // The history before the first window holds raw zeros, not ln(eps), and is normalised with the
    // rest: band 1 gives (0 - 1) / 2 = -0.5.
    const float impulse = impulseFeature(3.0f, hann5());
    const float silence = std::log(kEps);
    // Oldest first: the silent history, then window 1; window 1, then window 2 (the
    // impulse moved to position 1); windows 2 and 3.
    const std::vector<std::vector<float>> stacked = {
        {0, 0, 0, 0, 0, impulse, impulse, impulse, impulse, impulse},
        {impulse, impulse, impulse, impulse, impulse, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, silence, silence, silence, silence, silence},
    };
    // The Hann weight at position 1, about 0.188, much smaller than at position 5. The same
    // impulse therefore gives a feature near -1.14 in window 2 instead of 1.213.
    const float w1 = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi / 7.0));
    const float window2Impulse = impulseFeature(3.0f, w1);
    for (std::size_t run = 0; run < 3; ++run) {
        SCOPED_TRACE("window " + std::to_string(run + 1));
        std::vector<float> raw = stacked[run];
        if (run == 1) {
            // The zeros in the table's second row only hold the place of window 2, the newer half
            // of this run.
            std::fill(raw.begin() + 5, raw.end(), window2Impulse);
        }
        if (run == 2) {
            // One run later window 2 has moved to the older half.
            std::fill(raw.begin(), raw.begin() + 5, window2Impulse);
        }
        for (std::size_t j = 0; j < raw.size(); ++j) {
            // The statistics repeat for each stacked window: values 0 and 5 both use entry 0.
            const float expected = (raw[j] - config.weight_MU[j % 5]) / config.weight_SD[j % 5];
            EXPECT_NEAR(classifier.network->runs[run][j], expected, 1e-4f) << "value " << j;
        }
    }
}

TEST(MainCleaner, WindowFunctionThreeSelectsVorbisAndAnythingElseHann) {
    // The Vorbis window divides by N = 8 where the Hann window divides by 7. At position 5 it is
    // about 0.974 against 0.611, far enough apart for the tolerance to separate them.
    const float vorbis5 =
        static_cast<float>(std::sin(std::numbers::pi / 2.0 * std::pow(std::sin(std::numbers::pi * 5.0 / 8.0), 2.0)));
    struct Case {
        std::int32_t windowFuncName;
        float w5;
    };
    // 2 and 4 are the neighbours of 3, so a comparison by order instead of equality would fail.
    for (const Case& c : {Case{0, hann5()}, Case{2, hann5()}, Case{3, vorbis5}, Case{4, hann5()}}) {
        SCOPED_TRACE("window function " + std::to_string(c.windowFuncName));
        FpConfig config = smallConfig();
        config.windowFuncName = c.windowFuncName;
        Classifier classifier(config);
        classifier.cleaner.process(impulseHop(2.0f));
        ASSERT_EQ(classifier.network->runs.size(), 1u);
        // Index 5 is the first band of the newest window; indices 0 to 4 belong to the still empty
        // history.
        EXPECT_NEAR(classifier.network->runs[0][5], impulseFeature(2.0f, c.w5), 1e-4f);
    }
}

TEST(MainCleaner, RescaleNormalisesTheWindowAgainstTheLevelHistory) {
    // A height of 40 gives a mean square of 1600 / 8 = 200, twice the initial level of 10^2 = 100,
    // so joining the history moves the gain clearly away from 1.
    const float a = 40.0f;
    struct Case {
        const char* name;
        bool rescale;
        float ampl;
        float en;
        float gain;
    };
    // The history starts with ampl^2; a window with energy of at least en joins it.
    // The impulse window's mean square is a^2 / 8.
    const float joined = 10.0f / std::sqrt((100.0f + a * a / 8.0f) / 2.0f);
    // The joined history averages (100 + 200) / 2 = 150, so the gain is 10 / 12.25, about 0.816. A
    // window that stays out leaves 10 / sqrt(100) = 1, the same as with rescale off.
    const Case cases[] = {
        {"rescale off", false, 10.0f, 0.0f, 1.0f},
        {"window joins the history", true, 10.0f, 0.0f, joined},
        {"window too quiet to join", true, 10.0f, 1e9f, 1.0f},
        // A history energy of at most 1e-6 keeps the gain at 1 instead of 0 / 0.
        {"silent history", true, 0.0f, 1e9f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FpConfig config = smallConfig();
        config.rescale = c.rescale;
        config.ampl = c.ampl;
        config.en = c.en;
        Classifier classifier(config);
        classifier.cleaner.process(impulseHop(a));
        ASSERT_EQ(classifier.network->runs.size(), 1u);
        // The gain acts before the logarithm: 0.816 lowers the feature by about 0.41, well beyond
        // the tolerance.
        EXPECT_NEAR(classifier.network->runs[0][5], impulseFeature(a, hann5(), c.gain), 1e-4f);
    }
}

TEST(MainCleaner, BandCompressionAndStackingSizeTheNetworkInput) {
    struct Case {
        std::uint64_t first;
        std::uint64_t end;
        std::int32_t compressRate;
        std::int32_t frameCount;
        std::int64_t featureCount;
    };
    // 4 bins at rate 1 form 3 bands (2 single bins and one pair).
    for (const Case& c : {Case{0, 5, 0, 1, 5}, Case{0, 5, 0, 3, 15}, Case{1, 5, 1, 1, 3}, Case{1, 5, 1, 4, 12}}) {
        SCOPED_TRACE("bins " + std::to_string(c.first) + ".." + std::to_string(c.end) + " rate " +
                     std::to_string(c.compressRate) + " frames " + std::to_string(c.frameCount));
        FpConfig config = smallConfig();
        config.filterRangeStart = c.first;
        config.filterRangeEnd = c.end;
        config.compressRate = c.compressRate;
        config.frameCount = c.frameCount;
        Classifier classifier(config);
        EXPECT_EQ(classifier.cleaner.featureCount(), static_cast<std::size_t>(c.featureCount));
        // 8 samples complete two windows. The second one is checked below, as its input had to be
        // sized again after the first run.
        classifier.cleaner.process(std::vector<float>(8, 1.0f));
        ASSERT_EQ(classifier.network->runs.size(), 2u);
        EXPECT_EQ(classifier.network->reshapes[1], (std::vector<std::int64_t>{1, c.featureCount}));
        // The fake allocates its buffer from the reshaped extents, so the recorded run has exactly
        // the size that was asked for.
        EXPECT_EQ(classifier.network->runs[1].size(), static_cast<std::size_t>(c.featureCount));
    }
}

TEST(MainCleaner, PeakAboveTheThresholdScoresZeroWithoutTheNetwork) {
    FpConfig config = smallConfig();
    config.skip = true;
    Classifier classifier(config);
    // The peak is the larger magnitude of the extremes; equal to the threshold runs.
    EXPECT_EQ(classifier.cleaner.process({0.0f, 100.0f, -50.0f, 0.0f}), 1.0f);
    // Two windows complete in this call and both score 0. The negative extreme counts by its
    // magnitude, 100.5, just over the threshold of 100.
    EXPECT_EQ(classifier.cleaner.processAllHops({0.0f, -100.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}),
              (std::vector<float>{0.0f, 0.0f}));
    // Only the first call reached the network, so skipped windows do not advance the fake's run
    // count.
    EXPECT_EQ(classifier.network->runs.size(), 1u);
    // A frame that completes no window keeps the skipped 0.
    EXPECT_EQ(classifier.cleaner.process({500.0f}), 1.0f);
    EXPECT_EQ(classifier.cleaner.process({0.0f, 0.0f, 0.0f}), 2.0f);
    // The skipped windows still entered the history: the run after them stacks the
    // last skipped window, [0 -100.5 0 0 0 0 0 0], in front of its own.
    ASSERT_EQ(classifier.network->runs.size(), 2u);
    // The impulse sits at position 1 of the stacked older window, so its Hann weight is the one
    // for 1, not 5.
    const float w1 = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi / 7.0));
    EXPECT_NEAR(classifier.network->runs[1][0], impulseFeature(100.5f, w1), 1e-4f);

    FpConfig off = smallConfig();
    off.skip = false;
    Classifier unskipped(off);
    // A peak of 1e6 is far above the threshold of 100, yet the network runs because skip is off.
    EXPECT_EQ(unskipped.cleaner.process({0.0f, 1e6f, 0.0f, 0.0f}), 1.0f);
}

TEST(MainCleaner, ScoreWindowLeavesTheInputFifoAndTheKeptScoreAlone) {
    Classifier classifier;
    std::vector<float> own(kWindow, 0.0f);
    // Position 5 matches impulseHop, so the same expected feature applies.
    own[5] = 3.0f;
    std::vector<float> features;
    // The caller supplies a whole window of 8 samples, and the features that went to the network
    // come back through the second argument.
    const auto [score, valid] = classifier.cleaner.scoreWindow(own.data(), features);
    EXPECT_EQ(score, 1.0f);
    EXPECT_TRUE(valid);
    // The features returned are the complete network input: both stacked windows, already
    // normalised.
    EXPECT_EQ(features, classifier.network->runs[0]);
    // The input FIFO still needs a whole hop for its first window, and the kept score
    // is still the initial 0.
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(3, 0.0f)), 0.0f);
    // The fourth sample completes the first window of the FIFO. It is the network's second run,
    // after the window scored directly, hence the score 2.
    EXPECT_EQ(classifier.cleaner.process(std::vector<float>(1, 0.0f)), 2.0f);
    // The window scored on its own moved the feature history on.
    EXPECT_NEAR(classifier.network->runs[1][0], impulseFeature(3.0f, hann5()), 1e-4f);
}

TEST(MainCleaner, FrameThatWouldOverrunTheInputFifoIsRefused) {
    // The FIFO holds 10 hops and starts with one hop of zeros.
    Classifier classifier;
    // 37 samples on top of the initial 4 zeros make 41, one more than the 40 the FIFO holds.
    EXPECT_THROW(classifier.cleaner.process(std::vector<float>(37, 0.0f)), NIVRA::COMMON::VmsException);
    // The refusal comes before any window is scored.
    EXPECT_TRUE(classifier.network->runs.empty());
    // 36 samples fill the FIFO to exactly 40, which gives (40 - 8) / 4 + 1 = 9 windows. They fit
    // only because the refused frame left nothing behind.
    EXPECT_EQ(classifier.cleaner.processAllHops(std::vector<float>(36, 0.0f)).size(), 9u);
}

TEST(MainCleaner, RefusesNetworksThatCannotTakeTheFeaturesOrGiveAScore) {
    struct Case {
        const char* name;
        // Applied after the classifier is built, so the faults are found when a window is scored,
        // not when the network is loaded.
        std::function<void(FakeNetwork&)> damage;
        const char* message;
    };
    // Static, so the captureless lambda below can name it and the tensor's pointer stays valid
    // after the lambda returns.
    static float small[3];
    const Case cases[] = {
        {"no input", [](FakeNetwork& n) { n.inputs.clear(); }, "The network has no input."},
        {"input never bound", [](FakeNetwork& n) { n.bindOnReshape = false; },
         "The network input cannot hold the features."},
        {"input smaller than the features",
         [](FakeNetwork& n) {
             // The shape is fixed, so no reshape is due, and its 3 values are fewer than the 10
             // features.
             n.bindOnReshape = false;
             n.inputs[0].shape = {1, 3};
             n.inputs[0].data = small;
         },
         "The network input cannot hold the features."},
        {"half-precision input", [](FakeNetwork& n) { n.inputs[0].elementType = NIVRA::INFER::InferElementType::FP16; },
         "The network input cannot hold the features."},
        {"no output", [](FakeNetwork& n) { n.outputs.clear(); }, "The network output holds no score."},
        {"output without a buffer", [](FakeNetwork& n) { n.outputs[0].data = nullptr; },
         "The network output holds no score."},
        {"empty output",
         [](FakeNetwork& n) {
             // The data pointer is still set, but the shape has an extent of 0 and so holds no
             // element.
             n.outputs[0].shape = {1, 0};
         },
         "The network output holds no score."},
        {"half-precision output",
         [](FakeNetwork& n) { n.outputs[0].elementType = NIVRA::INFER::InferElementType::FP16; },
         "The network output holds no score."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Classifier classifier;
        c.damage(*classifier.network);
        try {
            // 4 samples complete exactly one window, which is enough to reach the network checks.
            classifier.cleaner.process(std::vector<float>(4, 1.0f));
            // Records a failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const NIVRA::COMMON::VmsRuntimeErrorException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Ringtone: MainCleaner::scoreWindow: ") + c.message);
        }
    }
    // Native networks that do not describe their buffers hold floats.
    Classifier undescribed;
    // A value-initialised element type stands for a buffer without a description, and both ends
    // accept it as float.
    undescribed.network->inputs[0].elementType = NIVRA::INFER::InferElementType{};
    undescribed.network->outputs[0].elementType = NIVRA::INFER::InferElementType{};
    EXPECT_EQ(undescribed.cleaner.process(std::vector<float>(4, 1.0f)), 1.0f);
}

TEST(MainCleaner, RefusesConfigurationsWhoseSizesCannotWorkBeforeLoadingTheNetwork) {
    struct Case {
        const char* name;
        std::function<void(FpConfig&, FrameFormat&)> change;
        const char* reason;
    };
    // Some rows break several rules, and the expected message then fixes which check comes first.
    // A rate of 0 is also below 8000 but reports that it must be positive, and 40001 frames also
    // exceed the 45 the history holds but report the ten-second limit.
    const Case cases[] = {
        {"zero rate", [](FpConfig&, FrameFormat& f) { f.sampleRate = 0; }, "the working sample rate must be positive."},
        {"zero step", [](FpConfig& c, FrameFormat&) { c.step = 0; }, "step must be positive."},
        {"negative step", [](FpConfig& c, FrameFormat&) { c.step = -4; }, "step must be positive."},
        {"huge step", [](FpConfig& c, FrameFormat&) { c.step = 1 << 30; }, "step is too large."},
        {"empty window", [](FpConfig&, FrameFormat& f) { f.frameSize = 0; },
         "the window length must be between 1 and 2 * step."},
        {"window over two hops", [](FpConfig&, FrameFormat& f) { f.frameSize = 9; },
         "the window length must be between 1 and 2 * step."},
        {"empty band range", [](FpConfig& c, FrameFormat&) { c.filterRangeStart = 5; },
         "the band range must be non-empty and inside the spectrum."},
        {"reversed band range", [](FpConfig& c, FrameFormat&) { c.filterRangeStart = 6; },
         "the band range must be non-empty and inside the spectrum."},
        {"band range past the spectrum", [](FpConfig& c, FrameFormat&) { c.filterRangeEnd = 6; },
         "the band range must be non-empty and inside the spectrum."},
        {"negative compress rate", [](FpConfig& c, FrameFormat&) { c.compressRate = -1; },
         "the band range does not fit compressRate."},
        {"bands not a multiple of 4", [](FpConfig& c, FrameFormat&) { c.compressRate = 1; },
         "the band range does not fit compressRate."},
        {"huge compress rate", [](FpConfig& c, FrameFormat&) { c.compressRate = 1000; },
         "the band range does not fit compressRate."},
        {"no frames", [](FpConfig& c, FrameFormat&) { c.frameCount = 0; }, "frameCount must be positive."},
        {"more frames than the history holds", [](FpConfig& c, FrameFormat&) { c.frameCount = 46; },
         "frameCount is too large for the feature history."},
        {"huge history",
         [](FpConfig& c, FrameFormat& f) {
             // These sizes satisfy the other limits, so only the history size can refuse them: the
             // step spans exactly 1 s at 16 kHz, the window is exactly 2 * step, and the band end
             // 16000 lies within the 16001 bins.
             c.step = 16000;
             f.frameSize = 32000;
             c.filterRangeEnd = 16000;
         },
         "the feature history is too large."},
        {"a rate no stream carries", [](FpConfig&, FrameFormat& f) { f.sampleRate = 419424000; },
         "the working sample rate must be from 8000 to 96000 Hz."},
        {"a rate below every stream's", [](FpConfig&, FrameFormat& f) { f.sampleRate = 7999; },
         "the working sample rate must be from 8000 to 96000 Hz."},
        {"a hop over one second",
         [](FpConfig& c, FrameFormat&) {
             // One sample more than the 16000 that make up 1 s at the working rate.
             c.step = 16001;
         },
         "step must span at most 1 s."},
        // 40001 hops of 4 samples at 16 kHz.
        {"a history over ten seconds", [](FpConfig& c, FrameFormat&) { c.frameCount = 40001; },
         "the feature history of frameCount windows must span at most 10 s."},
        {"no means", [](FpConfig& c, FrameFormat&) { c.weight_MU.clear(); },
         "the normalization parameters must not be empty."},
        {"no deviations", [](FpConfig& c, FrameFormat&) { c.weight_SD.clear(); },
         "the normalization parameters must not be empty."},
        {"zero deviation",
         [](FpConfig& c, FrameFormat&) {
             // The bad value is in second place, so testing only the first entry would miss it.
             c.weight_SD = {1.0f, 0.0f};
         },
         "the normalization deviations must be positive normal numbers."},
        {"subnormal deviation", [](FpConfig& c, FrameFormat&) { c.weight_SD = {1e-40f}; },
         "the normalization deviations must be positive normal numbers."},
        {"negative deviation", [](FpConfig& c, FrameFormat&) { c.weight_SD = {-2.0f}; },
         "the normalization deviations must be positive normal numbers."},
        {"infinite mean", [](FpConfig& c, FrameFormat&) { c.weight_MU = {-std::numeric_limits<float>::infinity()}; },
         "the normalization means must be finite."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FpConfig config = smallConfig();
        // A fresh copy for every case, so one row's change cannot leak into the next.
        FrameFormat working = kWorking;
        c.change(config, working);
        // Stays false only if validation finishes before the loader is called, which keeps a
        // refused configuration from costing a network load.
        bool loaded = false;
        try {
            MainCleaner cleaner(working, working, config, std::make_shared<ExecutableNetworkConfiguration>(),
                                [&loaded](const auto&) {
                                    loaded = true;
                                    return std::make_shared<FakeNetwork>();
                                });
            ADD_FAILURE() << "accepted";
        } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
            // The whole text is compared, so a refusal by a different check than the intended one
            // fails the case.
            EXPECT_EQ(std::string(e.what()),
                      std::string("Ringtone: MainCleaner::validate: Invalid config: ") + c.reason);
        }
        EXPECT_FALSE(loaded);
    }
    // The limits themselves are accepted: N = 2 * step, the band range up to N / 2 + 1,
    // and as many stacked frames as the history holds (5 (N + 1) = 45).
    FpConfig config = smallConfig();
    // One frame fewer than the 46 refused in the table above.
    config.frameCount = 45;
    Classifier classifier(config);
    // Pointers are compared: the loader receives the caller's own configuration object, not a copy
    // of it.
    EXPECT_EQ(classifier.loaderSaw, classifier.networkConfig);
}

}  // namespace
