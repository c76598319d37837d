/*
 * Runs DfProcessor from container to output samples against FakeDfNetwork, which records its calls
 * in seen and by default lets the signal pass. makeEngine() builds container, network and
 * processor, run() feeds the signal in frames, and expectDelayed() compares the output with the
 * input shifted by the prefill. Tests that need another mask replace the respond function of the
 * network. The others check what the constructor, validateFraming() and process() refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "DfTestSupport.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/DfProcessor.h"
#include "nivra-nc-processor/EngineSignalUtils.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace COMMON = NIVRA::COMMON;
namespace INFER = NIVRA::INFER;
using NIVRA::Audio::StreamDescriptor;
using Options = NC::DfProcessor::Options;

// Options are filled by position. Swapping two of its bool fields would still compile and silently
// change what these constants mean, so adapt both when the struct changes.
constexpr Options kFull{false, false, false, true, 100.0f};
constexpr Options kBypass{true, true, false, false, 100.0f};

// The model configuration points into the blob, so the blob is kept with the processor. As the
// first member it is destroyed last, and moving an Engine keeps the pointer valid, since a moved
// vector hands over its buffer.
struct Engine {
    std::vector<unsigned char> blob;
    std::shared_ptr<DfTest::FakeDfNetwork> network;
    std::unique_ptr<NC::DfProcessor> processor;
};

// A test that needs special answers passes its own network; otherwise one that fits the
// configuration is made. The stream is a by-value parameter and its address is handed on, so the
// processor may use that pointer only during construction.
Engine makeEngine(StreamDescriptor stream, const NC::DfConfig& config = DfTest::smallConfig(),
                  std::shared_ptr<DfTest::FakeDfNetwork> network = nullptr) {
    Engine engine;
    DfTest::DfContainer contents;
    contents.fpJson = DfTest::fpConfigJson(config);
    engine.blob = DfTest::buildContainer(contents);
    engine.network = network ? network : DfTest::FakeDfNetwork::forConfig(config);
    // A lambda cannot capture a member by its plain name, hence the local copy. The lambda then
    // shares ownership of the network with the Engine, which lets tests inspect the calls
    // afterwards.
    auto fake = engine.network;
    engine.processor = std::make_unique<NC::DfProcessor>(
        &stream, NC::NcModelConfig{stream.samplingRate, L"", engine.blob.data(), engine.blob.size()},
        [fake](const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration)
            -> std::shared_ptr<INFER::IExecutableNetwork> {
            EXPECT_EQ(configuration->name, "df-net");
            return fake;
        });
    return engine;
}

// The fixed seed makes a failure repeatable. The range stays well inside -32768 to 32767, so
// clamping of the input does not disturb the sample comparisons.
std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-8000.0f, 8000.0f);
    std::vector<float> samples(count);
    for (float& x : samples) {
        x = distribution(generator);
    }
    return samples;
}

// Runs the signal through frame by frame and returns the output.
std::vector<float> run(NC::DfProcessor& processor, const std::vector<float>& signal, std::size_t frameSize,
                       const Options& options) {
    std::vector<float> output;
    // Samples after the last whole frame are left out, and the output is then shorter than the
    // signal. Signals should be whole multiples of the frame size, or expectDelayed() fails on the
    // sizes.
    for (std::size_t start = 0; start + frameSize <= signal.size(); start += frameSize) {
        const std::vector<float> frame(signal.begin() + static_cast<std::ptrdiff_t>(start),
                                       signal.begin() + static_cast<std::ptrdiff_t>(start + frameSize));
        const std::vector<float> out = processor.process(frame, options);
        EXPECT_EQ(out.size(), frameSize);
        output.insert(output.end(), out.begin(), out.end());
    }
    return output;
}

// The first delay samples have to be silence, and from then on each sample is the input from delay
// samples earlier, times the gain. The tolerance of 0.05 is tiny next to noise of up to 8000, and
// the ASSERT stops at the first bad sample instead of reporting thousands.
void expectDelayed(const std::vector<float>& output, const std::vector<float>& input, std::size_t delay,
                   float gain = 1.0f) {
    ASSERT_EQ(output.size(), input.size());
    for (std::size_t n = 0; n < output.size(); ++n) {
        const float expected = n < delay ? 0.0f : gain * input[n - delay];
        ASSERT_NEAR(output[n], expected, 0.05f) << "sample " << n;
    }
}

TEST(DfProcessorTest, OutputIsTheInputDelayedByThePrefill) {
    // The Vorbis window is power-complementary at a hop of half its length, so
    // windows that come back unchanged overlap-add to the input itself.
    for (int duration : {10, 20}) {
        // The call count below holds for both option sets, so the network is run in bypass too,
        // once for each hop.
        for (const Options& options : {kBypass, kFull}) {
            SCOPED_TRACE(std::to_string(duration) + " ms, bypass " + std::to_string(options.bypass));
            Engine engine = makeEngine({duration, 16000});
            // The prefill is one hop and does not depend on the frame duration: frames of 20 ms
            // hold 320 samples, which is two hops, yet the delay remains 160.
            EXPECT_EQ(engine.processor->prefill(), 160u);
            const std::size_t frameSize = engine.processor->inputFrameSize();
            const std::vector<float> input = noise(frameSize * 12, 5);
            expectDelayed(run(*engine.processor, input, frameSize, options), input, 160);
            // One hop of 160 samples per 10 ms.
            EXPECT_EQ(engine.network->seen.size(), static_cast<std::size_t>(12 * duration / 10));
        }
    }
}

TEST(DfProcessorTest, InputIsClampedBeforeAnalysisAndOutputIsNot) {
    Engine engine = makeEngine({10, 16000});
    // The signal alternates between two values beyond the 16-bit range, so both limits are tested.
    std::vector<float> input(160 * 6, 40000.0f);
    for (std::size_t n = 1; n < input.size(); n += 2) {
        input[n] = -40000.0f;
    }
    std::vector<float> clamped = input;
    for (float& x : clamped) {
        x = std::clamp(x, -32768.0f, 32767.0f);
    }
    // The comparison is with the clamped signal, 32767 and -32768; without clamping each delayed
    // sample would be off by more than 7000.
    expectDelayed(run(*engine.processor, input, 160, kBypass), clamped, 160);
}

TEST(DfProcessorTest, TheFramesLevelScalesTheSuppression) {
    // A mask of 0.2 at level L lets (1 - L / 100) of the input through besides:
    // 0.2 L / 100 + (100 - L) / 100 of the delayed input.
    const struct {
        float level;
        float gain;
    } cases[] = {{100.0f, 0.2f}, {50.0f, 0.6f}, {0.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const NC::DfConfig config = DfTest::smallConfig();
        auto network = DfTest::FakeDfNetwork::forConfig(config);
        // The default response is copied before it is replaced, because the new one calls it to
        // fill the coefficients and then overwrites only the mask in out[0]. Calling
        // network->respond from inside the new function would recurse without end.
        auto passThrough = network->respond;
        network->respond = [passThrough](const DfTest::FakeDfNetwork::Buffers& in,
                                         DfTest::FakeDfNetwork::Buffers& out) {
            passThrough(in, out);
            std::fill(out[0].begin(), out[0].end(), 0.2f);
        };
        Engine engine = makeEngine({10, 16000}, config, network);
        Options options = kFull;
        options.level = c.level;
        const std::vector<float> input = noise(160 * 12, 11);
        expectDelayed(run(*engine.processor, input, 160, options), input, 160, c.gain);
    }
}

TEST(DfProcessorTest, VoiceAndNoiseLevelsComeFromTheFullStrengthPass) {
    struct Case {
        float mask;
        bool voice;
    };
    // A mask of 1 lets the whole signal through, so it counts as voice; a mask of 0 removes
    // everything, so it counts as noise.
    for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.mask);
        const NC::DfConfig config = DfTest::smallConfig();
        auto network = DfTest::FakeDfNetwork::forConfig(config);
        auto passThrough = network->respond;
        network->respond = [passThrough, c](const DfTest::FakeDfNetwork::Buffers& in,
                                            DfTest::FakeDfNetwork::Buffers& out) {
            passThrough(in, out);
            std::fill(out[0].begin(), out[0].end(), c.mask);
        };
        Engine engine = makeEngine({10, 16000}, config, network);
        const std::vector<float> input = noise(160 * 40, 9);
        // A low level does not change what the statistics measure.
        Options options = kFull;
        // At level 10 and mask 0 the audible output still carries 0.9 of the input. Statistics
        // taken from it would show a clear voice level, and the check for exactly 0 below would
        // fail.
        options.level = 10.0f;
        run(*engine.processor, input, 160, options);
        const NC::NvStats::Stats stats = engine.processor->getStats();
        EXPECT_EQ(stats.secondarySpeechProbability, -1.0);
        if (c.voice) {
            EXPECT_GT(stats.voiceLevel, 50.0);
            EXPECT_LT(stats.noiseLevel, 5.0);
        } else {
            EXPECT_EQ(stats.voiceLevel, 0.0);
            EXPECT_GT(stats.noiseLevel, 50.0);
        }
    }
}

TEST(DfProcessorTest, SkippedStatisticsLeaveTheRecordAlone) {
    Engine engine = makeEngine({10, 16000});
    const NC::NvStats::Stats before = engine.processor->getStats();
    Options options = kFull;
    options.skipStats = true;
    // The same kind of noise lifts the voice level above 50 in the last line of this test, so an
    // unchanged record here really comes from the skipping and not from a signal that is too
    // quiet.
    run(*engine.processor, noise(160 * 30, 3), 160, options);
    const NC::NvStats::Stats after = engine.processor->getStats();
    EXPECT_EQ(after.voiceLevel, before.voiceLevel);
    EXPECT_EQ(after.noiseLevel, before.noiseLevel);
    EXPECT_EQ(after.secondarySpeechProbability, before.secondarySpeechProbability);
    EXPECT_EQ(after.counters.talkTimeMs, before.counters.talkTimeMs);
    // Statistics may come back later: the queues stayed aligned meanwhile.
    run(*engine.processor, noise(160 * 30, 4), 160, kFull);
    EXPECT_GT(engine.processor->getStats().voiceLevel, 50.0);
}

TEST(DfProcessorTest, ResamplesOtherStreamRatesToTheWorkingRateAndBack) {
    for (int rate : {48000, 8000}) {
        SCOPED_TRACE(rate);
        Engine engine = makeEngine({10, rate});
        const std::size_t frameSize = engine.processor->inputFrameSize();
        // Frames follow the stream, 480 samples at 48 kHz and 80 at 8 kHz, while the working frame
        // remains at 160 in both cases.
        EXPECT_EQ(frameSize, static_cast<std::size_t>(rate / 100));
        EXPECT_EQ(engine.processor->workingFrameSize(), 160u);
        std::vector<float> tone(frameSize * 50);
        for (std::size_t n = 0; n < tone.size(); ++n) {
            // Dividing by the stream rate keeps the tone at 440 Hz in both cases, far below the 4
            // kHz limit of the 8 kHz stream.
            tone[n] = 10000.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * n / rate));
        }
        const std::vector<float> out = run(*engine.processor, tone, frameSize, kBypass);
        // Only the last ten frames are measured, which leaves out the prefill and the settling of
        // the resamplers. They last 100 ms and hold 44 whole periods, so the mean square of a
        // sine, amplitude squared over 2, applies; the tolerance is a tenth of that.
        const std::vector<float> tail(out.end() - static_cast<std::ptrdiff_t>(frameSize * 10), out.end());
        // The tone survives at its level.
        EXPECT_NEAR(NIVRA::Audio::calcEnergy(tail, 1.0f), 10000.0 * 10000.0 / 2.0, 10000.0 * 10000.0 / 20.0);
        EXPECT_EQ(engine.network->seen.size(), 50u);
    }
}

// Builds a processor that lives only inside the try block, so the local blob outlasts it. The
// sample rate is passed apart from the stream so that the two can disagree. Exceptions of another
// type are not caught and fail the test.
template <typename Exception>
std::string constructionError(StreamDescriptor stream, const NC::DfConfig& config, std::int32_t sampleRate,
                              std::shared_ptr<DfTest::FakeDfNetwork> network = nullptr) {
    DfTest::DfContainer contents;
    contents.fpJson = DfTest::fpConfigJson(config);
    const std::vector<unsigned char> blob = DfTest::buildContainer(contents);
    if (!network) {
        network = DfTest::FakeDfNetwork::forConfig(config);
    }
    try {
        NC::DfProcessor processor(
            &stream, {sampleRate, L"", blob.data(), blob.size()},
            [network](const auto&) -> std::shared_ptr<INFER::IExecutableNetwork> { return network; });
    } catch (const Exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

TEST(DfProcessorTest, AcceptsOnly10And20MsFramesAtTheOutputRate) {
    // 30 and 40 are whole multiples of 10 ms and still refused, so the rule is a fixed list and
    // not divisibility; 0 covers an unset duration.
    for (int duration : {15, 30, 32, 40, 0}) {
        SCOPED_TRACE(duration);
        EXPECT_EQ(constructionError<COMMON::VmsInvalidConfigurationException>({duration, 16000}, DfTest::smallConfig(),
                                                                              16000),
                  "DfProcessor::initProcessor(): Only 10ms and 20ms frame durations are supported.");
    }
    EXPECT_EQ(constructionError<COMMON::VmsInvalidConfigurationException>({10, 16000}, DfTest::smallConfig(), 48000),
              "DfProcessor::readAndInitParams(): Input and output sample rates must be equal");
    // The duration is checked after the container was read.
    NC::DfConfig broken = DfTest::smallConfig();
    DfTest::DfContainer contents;
    contents.fpJson = DfTest::fpConfigJson(broken);
    // This container lacks a key while the stream asks for 15 ms, so there are two faults at once,
    // and the exception type tells which check comes first.
    contents.fpJson["dfGeneralParams"].erase("step");
    const std::vector<unsigned char> blob = DfTest::buildContainer(contents);
    const StreamDescriptor stream{15, 16000};
    EXPECT_THROW(NC::DfProcessor(&stream, {16000, L"", blob.data(), blob.size()}), COMMON::VmsFileReadFailureException);
}

TEST(DfProcessorTest, RefusesFramingsThatWouldOverrunItsQueues) {
    struct Case {
        const char* name;
        StreamDescriptor stream;
        NC::DfGeneralParams general;
    };
    // The three numbers of the general parameters are the rate in Hz, the window in milliseconds
    // and the hop in samples, so {16000, 20, 160} is a window of 320 samples moved by half its
    // length.
    const std::vector<Case> cases = {
        // No latency is known for a 25 ms window, so the prefill is 0.
        {"window without a prefill", {10, 16000}, {16000, 25, 200}},
        // 22050 Hz frames of 10 ms are 220 samples, 159.6 at 16 kHz.
        {"frame that is no whole working frame", {10, 22050}, {16000, 20, 160}},
        // Frames of 20 ms are 160 samples at 8 kHz, hops of 8 samples: 20 hops a frame.
        {"frame of more than the queues hold", {20, 8000}, {8000, 2, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(NC::DfProcessor::validateFraming(c.general, c.stream.samplingRate, c.stream.frameDurationMs),
                     COMMON::VmsInvalidConfigurationException);
    }
    for (int duration : {10, 20}) {
        // 44100 Hz passes although 22050 Hz does not: 10 ms are exactly 441 samples, which make
        // 160 at 16 kHz, with no half sample cut off.
        for (int rate : {8000, 16000, 24000, 32000, 44100, 48000}) {
            SCOPED_TRACE(std::to_string(duration) + " ms at " + std::to_string(rate));
            EXPECT_NO_THROW(NC::DfProcessor::validateFraming({16000, 20, 160}, rate, duration));
            // Here the window has 1536 samples and the hop 768, while 10 ms frames bring 480.
            // Frames and hops need not line up, as long as the prefill covers the gap.
            EXPECT_NO_THROW(NC::DfProcessor::validateFraming({48000, 32, 768}, rate, duration));
        }
    }
}

TEST(DfProcessorTest, ChecksTheNetworkAgainstTheConfigurationWhenItLoads) {
    // The sizes this demands: 161 spectral features and 2 * 8 = 16 complex ones go in, a mask of
    // 161 and 2 * 2 * 8 = 32 coefficient values come out, real and imaginary parts counted
    // separately. Further inputs are recurrent state, and each needs an output of the same size at
    // the same position.
    const NC::DfConfig config = DfTest::smallConfig();  // 161 bins, ndDf 8, 2 x 8 coefficients
    struct Case {
        const char* name;
        std::vector<std::int64_t> inputs;
        std::vector<std::int64_t> outputs;
        INFER::InferElementType type = INFER::InferElementType::FP32;
        bool dynamic = false;
    };
    // Each row misses one of these demands. The coefficients row has 16 values, as if real and
    // imaginary parts were one, and in the row on state sizes the first pair, 4 and 4, matches
    // while the second, 6 and 5, does not.
    const std::vector<Case> cases = {
        {"one input", {161}, {161, 32}},
        {"spectral features", {160, 16}, {161, 32}},
        {"complex features", {161, 8}, {161, 32}},
        {"mask", {161, 16}, {81, 32}},
        {"coefficients", {161, 16}, {161, 16}},
        {"fewer outputs than inputs", {161, 16, 4}, {161, 32}},
        {"state of another size", {161, 16, 4, 6}, {161, 32, 4, 5}},
        {"integer tensors", {161, 16}, {161, 32}, INFER::InferElementType::I32},
        {"dynamic shape", {161, 16}, {161, 32}, INFER::InferElementType::FP32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto network = std::make_shared<DfTest::FakeDfNetwork>(c.inputs, c.outputs);
        network->inputs.back().elementType = c.type;
        if (c.dynamic) {
            // The known dimension is still right, so the refusal must come from the open one,
            // marked by -1.
            network->inputs[0].shape = {-1, 161};
        }
        const std::string message =
            constructionError<COMMON::VmsModelLoadingException>({10, 16000}, config, 16000, network);
        EXPECT_EQ(message.rfind("DfProcessor::initInferEngine(): Network does not match the configuration: ", 0), 0u)
            << message;
        // The check works on the tensor descriptions alone; a network that does not fit must never
        // be run.
        EXPECT_TRUE(network->seen.empty());
    }
    // Extra outputs beyond the recurrent ones are allowed.
    auto network = std::make_shared<DfTest::FakeDfNetwork>(std::vector<std::int64_t>{161, 16, 4},
                                                           std::vector<std::int64_t>{161, 32, 4, 9});
    EXPECT_EQ(constructionError<COMMON::VmsException>({10, 16000}, config, 16000, network), "nothing thrown");
}

TEST(DfProcessorTest, LoadingErrorsAndFramesOfTheWrongSize) {
    DfTest::DfContainer contents;
    const std::vector<unsigned char> blob = DfTest::buildContainer(contents);
    const StreamDescriptor stream{10, 16000};
    try {
        NC::DfProcessor processor(&stream, {16000, L"", blob.data(), blob.size()},
                                  [](const auto&) -> std::shared_ptr<INFER::IExecutableNetwork> {
                                      // The cause is thrown as a different type, so the test shows
                                      // that the constructor turns it into a
                                      // VmsModelLoadingException and keeps its text after the
                                      // prefix.
                                      throw COMMON::VmsRuntimeErrorException("no session");
                                  });
        ADD_FAILURE() << "built";
    } catch (const COMMON::VmsModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "DfProcessor::initInferEngine(): Failed to load network: no session");
    }

    Engine engine = makeEngine(stream);
    // A 10 ms frame at 16 kHz has 160 samples. One fewer, one more and none at all are refused;
    // the processor neither pads nor cuts.
    for (std::size_t size : {159u, 161u, 0u}) {
        SCOPED_TRACE(size);
        try {
            engine.processor->process(std::vector<float>(size), kFull);
            ADD_FAILURE() << "accepted";
        } catch (const COMMON::VmsInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "DfProcessor::process(): Invalid frame size.");
        }
    }
}

}  // namespace
