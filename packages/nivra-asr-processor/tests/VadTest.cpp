// Voice activity over the window classifier: decisions per input length, the silence
// shortcut, the threshold, the smoothing, resampling, and a real native network.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FakeNetwork.h"
#include "RecurrentScorer.h"
#include "nivra-asr-processor/Vad.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"

namespace {

using NIVRA::ASR::Vad;
using NIVRA::ASR::VadCfg;
using NIVRA::Audio::RingtoneDetection::Testing::FakeNetwork;
using NIVRA::INFER::ExecutableNetworkConfiguration;
using Decisions = std::vector<std::int16_t>;

// The processor's settings: 16 kHz, 15 ms decisions; the classifier scores 30 ms
// windows every 240 samples at the working rate, one band per spectrum bin.
VadCfg vadCfg(std::int32_t workingRate = 16000) {
    VadCfg cfg{};
    cfg.sampleRate = 16000;
    cfg.frameDurationMs = 15;
    cfg.probThreshold = 0.5f;
    auto& model = cfg.vadModelFpCfg;
    model.workingSampleRate = workingRate;
    model.workingFrameDuration = 30;
    // 15 ms gives 240 samples at 16 kHz and 120 at 8 kHz, which is half of the 30 ms window.
    model.step = workingRate * 15 / 1000;
    model.compressRate = 0;
    model.lpsEps = 1e-3f;
    model.frameCount = 1;
    model.normalizationParams = {{0.0f}, {1.0f}};
    // A window is two steps long, so its spectrum has step + 1 bins: 480 samples give 241. The
    // range therefore follows the working rate.
    model.rescaleRange = {0, static_cast<std::uint64_t>(model.step) + 1, model.step + 1, 0.0f, 1.0f, false};
    model.energyThresholdCut = {0.5f, false};
    return cfg;
}

// A Vad over a recording network whose scores the test scripts, window by window.
struct Detector {
    // The lambdas hold this, so a Detector must stay where it was built; a copied or moved one
    // would still use the first object's network and scores.
    explicit Detector(const VadCfg& cfg = vadCfg())
        : network(std::make_shared<FakeNetwork>()),
          vad(cfg, std::make_shared<ExecutableNetworkConfiguration>(), [this](const auto&) { return network; }) {
        network->score = [this](const std::vector<float>&) {
            // The index relies on the network recording a run before it asks for the score: the
            // first window sees a size of 1 and reads scores[0]. Windows beyond the script score
            // 1.0, so an empty script means speech throughout.
            const std::size_t window = network->runs.size() - 1;
            return window < scores.size() ? scores[window] : 1.0f;
        };
    }

    // Members are initialised in declaration order, so network and scores must stay above vad,
    // whose constructor receives a factory that reads network.
    std::shared_ptr<FakeNetwork> network;
    std::vector<float> scores;
    Vad vad;
};

// Speech-like audio in the 16-bit scale.
std::vector<float> speech(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The two sines add up to at most 1.3, so the peak stays below 32768 x 0.2 x 1.3, about
        // 8520, well inside the 16-bit range.
        x[i] =
            32768.0f * 0.2f *
            static_cast<float>(std::sin(0.07 * static_cast<double>(i)) + 0.3 * std::sin(0.31 * static_cast<double>(i)));
    }
    return x;
}

TEST(Vad, TheProcessorSettingsGiveTwoFramesOf240SamplesPerCall) {
    Detector d;
    // At 16 kHz a 15 ms decision covers 240 samples, and a call takes two of them.
    EXPECT_EQ(d.vad.callSamples(), 480u);
    EXPECT_EQ(d.vad.frameSamples(), 240u);
    EXPECT_FALSE(d.vad.resamples());
}

TEST(Vad, SilenceGivesZerosWithoutRunningTheClassifier) {
    for (const std::size_t n : {0u, 239u, 480u, 850u}) {
        SCOPED_TRACE(n);
        Detector d;
        // The number of decisions still follows the length, rounded down: 239 samples give none
        // and 850 give three.
        EXPECT_EQ(d.vad.process(std::vector<float>(n, 0.0f)), Decisions(n / 240, 0));
        EXPECT_TRUE(d.network->runs.empty());
    }
}

TEST(Vad, OneDecisionPerWholeFrameOfTheInput) {
    struct Case {
        std::size_t samples;
        std::size_t decisions;
        // Two windows per call, the remainder's call included.
        std::size_t windows;
    };
    // 720: two from the whole call, one from the 240-sample remainder; 850: the
    // 370-sample remainder adds two, and the last is dropped to keep 850 / 240 = 3.
    for (const Case c :
         {Case{480, 2, 2}, Case{720, 3, 4}, Case{850, 3, 4}, Case{960, 4, 4}, Case{100, 0, 2}, Case{1000, 4, 6}}) {
        SCOPED_TRACE(c.samples);
        Detector d;
        // 100 samples run two windows but fill no frame, so both decisions are dropped. 1000
        // samples make two whole calls and a remainder of 40: six windows, trimmed to 1000 / 240 =
        // 4 decisions.
        EXPECT_EQ(d.vad.process(speech(c.samples)), Decisions(c.decisions, 1));
        EXPECT_EQ(d.network->runs.size(), c.windows);
    }
}

TEST(Vad, AScoreEqualToTheThresholdIsSilence) {
    Detector d;
    // nextafter gives the smallest float above 0.5, so the first two scores pin the comparison as
    // strictly greater.
    d.scores = {0.5f, std::nextafter(0.5f, 1.0f), 0.0f, 0.9f};
    EXPECT_EQ(d.vad.process(speech(960)), (Decisions{0, 1, 0, 1}));
}

TEST(Vad, ErosionThenDilationSmoothTheDecisions) {
    struct Case {
        const char* name;
        // minK and maxK reach back over earlier decisions, minH and maxH ahead over later ones.
        // Erosion keeps a 1 only if its whole reach is 1, and dilation sets a 1 if its reach holds
        // one; the reach is cut off at the ends of the list.
        std::uint16_t minK, minH, maxK, maxH;
        std::vector<float> scores;
        Decisions expected;
    };
    // In "erosion first", {0,1,1,1,0,1} erodes to {0,0,1,0,0,0} and dilates to {0,1,1,1,0,0}. The
    // other order would first fill the list with ones and leave it so.
    const Case cases[] = {
        {"no smoothing", 0, 0, 0, 0, {0, 1, 0, 1, 1, 0}, {0, 1, 0, 1, 1, 0}},
        {"isolated speech removed", 1, 1, 0, 0, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"erosion shrinks a run", 1, 1, 0, 0, {1, 1, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0}},
        {"single silence filled", 0, 0, 1, 1, {1, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0}},
        {"erosion first", 1, 1, 1, 1, {0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 0}},
        {"look-ahead erosion", 0, 2, 0, 0, {1, 1, 1, 0, 1, 1}, {1, 0, 0, 0, 1, 1}},
        {"dilation backwards", 0, 0, 2, 0, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 0}},
        {"reach beyond the list", 9, 9, 0, 0, {1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VadCfg cfg = vadCfg();
        cfg.minK = c.minK;
        cfg.minH = c.minH;
        cfg.maxK = c.maxK;
        cfg.maxH = c.maxH;
        Detector d(cfg);
        d.scores = c.scores;
        // 1440 samples are three whole calls, giving six decisions with nothing trimmed, so the
        // expected lists show the smoothing alone.
        EXPECT_EQ(d.vad.process(speech(1440)), c.expected);
    }
}

// The dropped decision of a remainder still takes part in the smoothing.
TEST(Vad, TheDecisionsOfTheWholeCallAreSmoothedBeforeTheTrim) {
    VadCfg cfg = vadCfg();
    cfg.maxK = 1;
    Detector d(cfg);
    // 850 samples give four decisions, of which the last is dropped. Looking back, the final 1
    // reaches no earlier entry, so the three that remain are silent.
    d.scores = {0, 0, 0, 1};
    EXPECT_EQ(d.vad.process(speech(850)), (Decisions{0, 0, 0}));
    Detector ahead([] {
        VadCfg c = vadCfg();
        c.maxH = 1;
        return c;
    }());
    ahead.scores = {0, 0, 0, 1};
    // Looking ahead, the third decision sees the fourth before it is dropped and becomes 1;
    // trimming first would give {0, 0, 0}.
    EXPECT_EQ(ahead.vad.process(speech(850)), (Decisions{0, 0, 1}));
}

TEST(Vad, ConsecutiveCallsCarryTheClassifierBuffer) {
    Detector d;
    d.scores = {0, 1, 1, 0};
    EXPECT_EQ(d.vad.process(speech(480)), (Decisions{0, 1}));
    // The script goes on where the first call stopped, because the window index counts runs since
    // the Detector was built: this call reads scores 2 and 3.
    EXPECT_EQ(d.vad.process(speech(480)), (Decisions{1, 0}));
    EXPECT_EQ(d.network->runs.size(), 4u);
}

TEST(Vad, AnotherWorkingRateIsReachedThroughTheResampler) {
    Detector d(vadCfg(8000));
    EXPECT_TRUE(d.vad.resamples());
    // Three calls still give two decisions each: the 480 input samples become 240 at 8 kHz, which
    // is two steps of 120.
    EXPECT_EQ(d.vad.process(speech(1440)), Decisions(6, 1));
    // Two windows of 240 samples at 8 kHz per call of 480 at 16 kHz.
    EXPECT_EQ(d.network->runs.size(), 6u);
}

TEST(Vad, AClassifierThatDoesNotScoreTwoWindowsPerCallFailsTheAssertion) {
    VadCfg cfg = vadCfg();
    // A step of 480 samples is as long as the whole call, so a call no longer yields the two
    // scores that its two decisions need.
    cfg.vadModelFpCfg.step = 480;
    cfg.vadModelFpCfg.rescaleRange.filterRangeEnd = 241;
    Detector d(cfg);
    try {
        d.vad.process(speech(480));
        // Reached only if process returns normally, which would otherwise let the test pass
        // without any check.
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsAssertException& e) {
        EXPECT_NE(std::string(e.what()).find("VAD should return 2 values"), std::string::npos) << e.what();
    }
}

// The default path loads the network through the inference engine.
TEST(Vad, ScoresThroughARealNativeNetwork) {
    VadCfg cfg = vadCfg();
    // The range from 1 to 33 spans 32, and 32 times the frameCount of 2 gives the 64 passed to
    // recurrentScorer.
    cfg.vadModelFpCfg.rescaleRange.filterRangeStart = 1;
    cfg.vadModelFpCfg.rescaleRange.filterRangeEnd = 33;
    cfg.vadModelFpCfg.frameCount = 2;
    auto network = std::make_shared<ExecutableNetworkConfiguration>();
    network->name = "vad-test-scorer";
    network->modelBlob =
        std::make_shared<std::vector<unsigned char>>(NIVRA::Audio::RingtoneDetection::Testing::recurrentScorer(64));
    // The scores of the real network are not pinned. A threshold below them must make every
    // decision speech, and one above them must make every decision silence.
    cfg.probThreshold = -1.0f;
    Vad everything(cfg, network);
    // 16000 / 240 is 66 whole frames; the 160 samples left over add no decision.
    EXPECT_EQ(everything.process(speech(16000)), Decisions(66, 1));
    cfg.probThreshold = 2.0f;
    Vad nothing(cfg, network);
    EXPECT_EQ(nothing.process(speech(16000)), Decisions(66, 0));
}

}  // namespace
