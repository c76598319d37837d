/*
 * Drives whole processors through their public calls and checks what reaches the result handler. A
 * test builds a container in memory or on disk, constructs a processor over it, pushes frames
 * through process and compares the handler's results with values computed by hand. The network
 * output is fixed by fakes in the tests that look at samples or statistics, so expected gains and
 * counters follow from the mask value and the frame count. Harness bundles this setup for the
 * main-cleaner path; the deep-filtering test wires its own network, supplier and handler. The
 * remaining tests check which exception comes out of construction, and so in which order the
 * checks run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DfTestSupport.h"
#include "NcProcessor.h"
#include "NcTestSupport.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/VmsException.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
using NC::NcProcessor;
using NIVRA::Audio::StreamDescriptor;
using NIVRA::COMMON::VmsException;
using Options = NC::PerFrameConfigurationSupplier::value_type;
using Result = NC::ResultHandlerWithStats<float>::value_type;

// A handler for processors whose results a test does not read.
std::shared_ptr<NC::ResultHandlerWithStats<float>> ignoreResults() {
    auto ignore = [](Result&) {};
    return std::make_shared<
        NIVRA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>, Result&, decltype(ignore)>>(ignore);
}

// A processor over a container of the given configuration and fake networks, with a
// supplier that counts its calls and a handler that keeps every result.
struct Harness {
    // The supplier and the handler capture this, so a Harness has to stay where it was
    // constructed; moving it would leave both lambdas pointing at the old object.
    explicit Harness(const NC::NcFpConfig& config, StreamDescriptor descriptor = {10, 16000}, bool withSupplier = true,
                     float maskValue = 1.0f) {
        NcTest::ContainerContents contents;
        contents.fpJson = NcTest::fpConfigJson(config);
        // The classifier's entry and model go into the container only when the configuration
        // enables it. The entry for nc-model is already among the default contents, so this one is
        // appended to it.
        if (config.csdEnabled) {
            contents.inferConfigs.push_back(NcTest::inferEntry("inferConfigCsd", "nativeModelCsd", "csd-model"));
            contents.models["csd-model"] = {9};
        }
        blob = NcTest::buildContainer(contents);
        // The mask width has to follow the band layout of the configuration: the range that is
        // analysed and the compression both change the number of values per window.
        networks.add("nc-model", NcTest::maskBands(config.rescaleRange, config.compressRate), maskValue);
        // Registered even when the classifier is off, so that csd is a usable pointer in each
        // harness. A test changes its score afterwards through csd->value.
        csd = networks.add("csd-model", 1, 0.0f);
        std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier;
        if (withSupplier) {
            // Options are read from the member at each call and not copied here, so a test can
            // change harness.options between two frames and the next process call sees the change.
            auto lambda = [this] {
                ++supplierCalls;
                return options;
            };
            supplier = std::make_shared<
                NIVRA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(lambda)>>(lambda);
        }
        // The result is copied into the vector during the call, which lets tests read
        // results.back() directly after process.
        auto keep = [this](Result& result) { results.push_back(result); };
        auto handler = std::make_shared<
            NIVRA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>, Result&, decltype(keep)>>(keep);
        processor = std::make_unique<NcProcessor>(
            descriptor, NC::NcModelConfig{descriptor.samplingRate, L"", blob.data(), blob.size()}, supplier, handler,
            networks.loader());
    }

    // Held as a member because the processor receives only a pointer and a size; the bytes
    // therefore live at least as long as the processor.
    std::vector<unsigned char> blob;
    NcTest::FakeNetworks networks;
    std::shared_ptr<NcTest::FakeNetwork> csd;
    Options options{false, false, false, false, 100.0f};
    int supplierCalls = 0;
    std::vector<Result> results;
    // Declared last so that it is destroyed first, while the options, the counter and the results
    // its callbacks use still exist.
    std::unique_ptr<NcProcessor> processor;
};

TEST(NcProcessorTest, FormatsFollowTheStreamAndTheWorkingFormat) {
    const NC::NcFpConfig config = NcTest::baseConfig(16000, 32);
    // The stream has 10 ms frames at 48 kHz, 480 samples, while the engine works on 32 ms at 16
    // kHz, 512 samples. One stream frame is then 160 working samples.
    const NC::NcStreamFormats formats = NcProcessor::makeFormats({10, 48000}, 48000, config);
    EXPECT_EQ(formats.input.sampleRate, 48000u);
    EXPECT_EQ(formats.input.frameSize, 480u);
    EXPECT_EQ(formats.input.frameDurationMs, 10u);
    EXPECT_EQ(formats.working.sampleRate, 16000u);
    EXPECT_EQ(formats.working.frameSize, 512u);
    EXPECT_EQ(formats.working.frameDurationMs, 32u);
    EXPECT_EQ(formats.output.sampleRate, 48000u);
    EXPECT_EQ(formats.output.frameSize, 480u);
    EXPECT_EQ(formats.output.frameDurationMs, 10u);
    EXPECT_EQ(formats.workingSamplesPerStreamFrame, 160u);
    // Counted in samples of the working rate: 496 at 16 kHz is 31 ms. The 16 kHz stream in the
    // bypass test gets the same number.
    EXPECT_EQ(formats.prefillSamples, 496u);
}

TEST(NcProcessorTest, RefusesFramesOfAnotherSizeBeforeTheHandler) {
    Harness harness(NcTest::baseConfig(), {10, 32000});
    // 10 ms at 32 kHz is 320 samples, so this frame is one sample short.
    std::vector<float> frame(319, 0.1f);
    try {
        harness.processor->process(frame);
        FAIL() << "processed";
    } catch (const VmsException& e) {
        EXPECT_STREQ(e.what(),
                     "VMS exception was thrown in file audio/frame_processors/nc/src/"
                     "nivra_noisecancellationprocessor:199\nFunction: process\nMessage: ERROR input dataSize or "
                     "output dataSize is wrong \n input size must be 320");
    }
    // The supplier is asked for its options before the size is checked, so the refused frame still
    // costs one call. The handler sees nothing of it.
    EXPECT_EQ(harness.supplierCalls, 1);
    EXPECT_TRUE(harness.results.empty());
    // A descriptor change leaves the formats of construction.
    harness.processor->setStreamDescriptor({20, 32000});
    // 640 samples would be right for 20 ms at 32 kHz. They are still refused, and the 320 samples
    // of the original descriptor still pass.
    frame.assign(640, 0.1f);
    EXPECT_THROW(harness.processor->process(frame), VmsException);
    frame.assign(320, 0.1f);
    harness.processor->process(frame);
    EXPECT_EQ(harness.results.size(), 1u);
    EXPECT_EQ(harness.results[0].frame.size(), 320u);
}

// Without a supplier: full suppression, statistics skipped, every frame handled.
TEST(NcProcessorTest, WithoutSupplierEveryFrameIsHandledWithZeroStatistics) {
    Harness harness(NcTest::baseConfig(), {10, 48000}, false, 0.5f);
    NcTest::SineSource source({440.0}, 0.3, 48000.0);
    for (int i = 0; i < 50; ++i) {
        std::vector<float> frame = source.next(480);
        const std::vector<float> before = frame;
        harness.processor->process(frame);
        // The caller's buffer is left as it was; the cleaned samples come only through the
        // handler.
        EXPECT_EQ(frame, before);
    }
    ASSERT_EQ(harness.results.size(), 50u);
    double energy = 0.0;
    for (const Result& r : harness.results) {
        EXPECT_EQ(r.frame.size(), 480u);
        EXPECT_EQ(r.voiceLevel, 0);
        EXPECT_EQ(r.noiseLevel, 0);
        EXPECT_EQ(r.secondarySpeechState, 0);
        // One sum covers all eight time counters, which are expected to stay at zero without a
        // supplier.
        EXPECT_EQ(r.talkTimeMs + r.noNoiseMs + r.lowNoiseMs + r.mediumNoiseMs + r.highNoiseMs +
                      r.cleanedSecondarySpeechMs + r.noSecondarySpeechMs + r.undefinedSecondarySpeechMs,
                  0);
        for (float x : r.frame) {
            energy += static_cast<double>(x) * x;
        }
    }
    // A mask of 0.5, squared, at level 100: a quarter of the amplitude comes through.
    const double rms = std::sqrt(energy / (50 * 480));
    // The input's RMS is 0.3 / sqrt(2), about 0.212, and a quarter of it is 0.053. The bounds are
    // about 0.021 and 0.064, so a mask applied once instead of squared, giving 0.106, would fail.
    EXPECT_GT(rms, 0.2 * 0.3 / std::sqrt(2.0) * 0.5);
    EXPECT_LT(rms, 0.3 * 0.3 / std::sqrt(2.0));
}

// At the working rate, with the mask out of the way, the chain's scalings cancel and
// the output is the input delayed by the prefill.
TEST(NcProcessorTest, BypassDelaysTheStreamByThePrefill) {
    // A mask of zero makes the check strict: a window that went through the mask instead of the
    // bypass would come out silent and miss the expected samples.
    Harness harness(NcTest::baseConfig(), {10, 16000}, true, 0.0f);
    harness.options.bypass = true;
    NcTest::SineSource source({300.0, 1700.0}, 0.2, 16000.0);
    std::vector<float> in;
    std::vector<float> out;
    for (int i = 0; i < 40; ++i) {
        std::vector<float> frame = source.next(160);
        in.insert(in.end(), frame.begin(), frame.end());
        harness.processor->process(frame);
        out.insert(out.end(), harness.results.back().frame.begin(), harness.results.back().frame.end());
    }
    const std::size_t prefill = harness.processor->formats().prefillSamples;
    ASSERT_EQ(prefill, 496u);
    for (std::size_t t = 0; t < out.size(); ++t) {
        // The first 496 output samples, three whole frames and 16 samples, are zeros. The
        // condition also guards the index, since t - prefill is unsigned and would wrap for
        // smaller t.
        ASSERT_NEAR(out[t], t < prefill ? 0.0f : in[t - prefill], 2e-6f) << t;
    }
}

TEST(NcProcessorTest, ConvertsTheEnginesStatistics) {
    NC::NcFpConfig config = NcTest::baseConfig();
    Harness harness(config, {10, 16000}, true, 0.5f);
    NcTest::SineSource source({1000.0}, 0.5, 16000.0);
    for (int i = 0; i < 40; ++i) {
        std::vector<float> frame = source.next(160);
        // Fresh levels, but the counters of the last publication: none yet.
        harness.processor->process(frame);
    }
    // This reference is good only until the next process call: the handler then appends to
    // results, which may reallocate. That is why the published result below is fetched anew.
    const Result& unpublished = harness.results.back();
    EXPECT_GT(unpublished.voiceLevel, 0);
    EXPECT_GT(unpublished.noiseLevel, 0);
    // No secondary-speech classifier: the probability is -1.
    EXPECT_EQ(unpublished.secondarySpeechState, 0);
    EXPECT_EQ(unpublished.undefinedSecondarySpeechMs, 0);

    harness.options.publishStats = true;
    std::vector<float> frame = source.next(160);
    harness.processor->process(frame);
    const Result& published = harness.results.back();
    // Publication brings the whole running total, not just the current frame: 41 frames of 10 ms.
    EXPECT_EQ(published.undefinedSecondarySpeechMs, 410);
    // Noise classes are counted in complete windows of 20 frames. After 41 frames two windows are
    // full, 2 x 200 ms, and the last frame belongs to a third that is not yet counted.
    EXPECT_EQ(published.noNoiseMs + published.lowNoiseMs + published.mediumNoiseMs + published.highNoiseMs, 400);
    EXPECT_EQ(published.cleanedSecondarySpeechMs + published.noSecondarySpeechMs, 0);

    // With the classifier, its scores give the state: above 0.5 cleaned, else none.
    config.csdEnabled = true;
    config.csdConfig = NcTest::classifierSection(16000, 32);
    // The scores lie on either side of 0.5: 0.8 gives state 1 and 0.3 gives state 2. State 0 is
    // left for the case without a classifier.
    for (const auto& [score, state] : {std::pair{0.8f, 1}, std::pair{0.3f, 2}}) {
        SCOPED_TRACE(score);
        // A new harness per score keeps the classifier's history of one case out of the next. Its
        // options do not publish statistics, so the state, like the levels, is current without a
        // publication.
        Harness withCsd(config, {10, 16000}, true, 0.5f);
        withCsd.csd->value = score;
        // Ten frames are 100 ms, enough to fill several 32 ms windows so that the classifier has
        // run.
        for (int i = 0; i < 10; ++i) {
            std::vector<float> x = source.next(160);
            withCsd.processor->process(x);
        }
        EXPECT_EQ(withCsd.results.back().secondarySpeechState, state);
    }
}

// Every successful frame goes to the handler, so a processor without one is refused
// before its model is read.
TEST(NcProcessorTest, RefusesAMissingHandler) {
    const StreamDescriptor descriptor{10, 16000};
    for (const bool throughMaker : {false, true}) {
        SCOPED_TRACE(throughMaker ? "maker" : "constructor");
        try {
            if (throughMaker) {
                // The path does not exist, so reading the model first would end in a file error.
                // Getting the handler's message instead proves the order of the checks.
                NC::createProcessor({}, &descriptor, {16000, L"/nonexistent/nc.qef", nullptr, 0}, nullptr, nullptr);
            } else {
                NcProcessor processor(descriptor, {16000, L"/nonexistent/nc.qef", nullptr, 0}, nullptr, nullptr);
            }
            FAIL() << "built";
        } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "NoiseCancellation::Processor: No result handler.");
        }
    }
    // A handler is passed here so that the refusal can only come from the null descriptor.
    EXPECT_THROW(NC::createProcessor({}, nullptr, {16000, L"", nullptr, 0}, nullptr, ignoreResults()),
                 NIVRA::COMMON::VmsInvalidParameterException);
}

// A container that asks for the deep-filtering engine is read as that engine's: a
// main-cleaner configuration in it lacks the engine's keys.
TEST(NcProcessorTest, DeepFilterNetContainersTakeTheDeepFilteringEngine) {
    NcTest::ContainerContents contents;
    contents.fpJson = NcTest::fpConfigJson(NcTest::baseConfig());
    contents.isDeepFilterNet = true;
    const std::vector<unsigned char> blob = NcTest::buildContainer(contents);
    try {
        NcProcessor processor({10, 16000}, {16000, L"", blob.data(), blob.size()}, nullptr, ignoreResults());
        FAIL() << "built";
    } catch (const NIVRA::COMMON::VmsFileReadFailureException& e) {
        // A search backwards from position 0 can match only at the start, so this tests for the
        // prefix. The rest of the message depends on which key is found missing first.
        EXPECT_EQ(std::string(e.what()).rfind("Error reading frame processor config: ", 0), 0u) << e.what();
    }
}

// The deep-filtering path scales into the 16-bit range, and back with a clamp to
// [-1, 1]; the engine clamps its input. A mask of 1 passes the signal, 2 doubles it.
TEST(NcProcessorTest, DeepFilteringPathScalesClampsAndReportsItsStatistics) {
    struct Case {
        const char* name;
        float mask;
        float amplitude;
        float gain;
        float inputMax;
    };
    // In the first case a sample of 1.5 is cut to 32767/32768 before the network and passes with
    // gain 1. In the second, 0.7 doubles to 1.4 and is cut to 1 on the way out; its amplitude of
    // 0.8 stays below the input limit.
    for (const Case& c : {Case{"clamped input", 1.0f, 1.5f, 1.0f, 32767.0f / 32768.0f},
                          Case{"clamped output", 2.0f, 0.8f, 2.0f, 1.0f}}) {
        SCOPED_TRACE(c.name);
        const NC::DfConfig config = DfTest::smallConfig();
        DfTest::DfContainer contents;
        const std::vector<unsigned char> blob = DfTest::buildContainer(contents);
        auto network = DfTest::FakeDfNetwork::forConfig(config);
        // A copy of the fake's own response is taken before it is replaced. Calling
        // network->respond from inside the new function would call itself without end.
        auto passThrough = network->respond;
        network->respond = [passThrough, c](const DfTest::FakeDfNetwork::Buffers& in,
                                            DfTest::FakeDfNetwork::Buffers& out) {
            passThrough(in, out);
            // Only the first output, the mask, is overwritten; the others keep what the fake's own
            // response wrote.
            std::fill(out[0].begin(), out[0].end(), c.mask);
        };
        // Declared before the processor because the handler writes into it by reference.
        std::vector<Result> results;
        auto keep = [&results](Result& result) { results.push_back(result); };
        auto handler = std::make_shared<
            NIVRA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>, Result&, decltype(keep)>>(keep);
        auto options = [] { return Options{false, false, false, true, 100.0f}; };
        auto supplier =
            std::make_shared<NIVRA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(options)>>(
                options);
        // The loader ignores what it is asked for and returns the same fake each time.
        NcProcessor processor(
            {10, 16000}, {16000, L"", blob.data(), blob.size()}, supplier, handler,
            [network](const auto&) -> std::shared_ptr<NIVRA::INFER::IExecutableNetwork> { return network; });

        std::vector<float> input(160 * 30);
        for (std::size_t n = 0; n < input.size(); ++n) {
            input[n] = c.amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 250.0 * n / 16000.0));
        }
        for (std::size_t start = 0; start < input.size(); start += 160) {
            std::vector<float> frame(input.begin() + static_cast<std::ptrdiff_t>(start),
                                     input.begin() + static_cast<std::ptrdiff_t>(start + 160));
            const std::vector<float> original = frame;
            processor.process(frame);
            EXPECT_EQ(frame, original);
        }
        ASSERT_EQ(results.size(), 30u);
        // The output lags the input by one frame of 160 samples, so the comparison starts at the
        // second frame. Output sample 165 is results[1].frame[5] and is compared with input[5].
        for (std::size_t n = 160; n < input.size(); ++n) {
            const float expected = std::clamp(c.gain * std::clamp(input[n - 160], -1.0f, c.inputMax), -1.0f, 1.0f);
            // The tolerance of 1e-5 is smaller than the gap of about 3e-5 between 32767/32768 and
            // 1, so the test can tell the input clamp from the output clamp.
            ASSERT_NEAR(results[n / 160].frame[n % 160], expected, 1e-5f) << n;
        }
        const Result& last = results.back();
        EXPECT_GT(last.voiceLevel, 50);
        // No secondary-speech detector: the state is 0 and the time undefined.
        EXPECT_EQ(last.secondarySpeechState, 0);
        EXPECT_GT(last.undefinedSecondarySpeechMs, 0);
        EXPECT_EQ(last.cleanedSecondarySpeechMs, 0);
    }
}

TEST(NcProcessorTest, NeedsABooleanDeepFilterNetFlag) {
    struct Case {
        nlohmann::json flag;
        std::string text;
    };
    // A null flag means that the key is left out below, not that it is written as JSON null. The
    // texts are those of the JSON library, whose exceptions reach the caller unwrapped.
    for (const Case& c : {Case{nullptr, "[json.exception.out_of_range.403] key 'isDeepFilterNet' not found"},
                          Case{"no", "[json.exception.type_error.302] type must be boolean, but is string"}}) {
        SCOPED_TRACE(c.text);
        // The list of files can stay empty because the flag is read before any file is looked up.
        nlohmann::json config = {{"frameProcessorConfig", {{"files", nlohmann::json::array()}}}};
        if (!c.flag.is_null()) {
            config["frameProcessorConfig"]["isDeepFilterNet"] = c.flag;
        }
        const std::vector<unsigned char> blob = NIVRA::QefReader::QefWriter(config).build();
        try {
            NcProcessor processor({10, 16000}, {16000, L"", blob.data(), blob.size()}, nullptr, ignoreResults());
            FAIL() << "built";
        } catch (const nlohmann::json::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

// The blob is used only when both it and its size are set; otherwise the path.
TEST(NcProcessorTest, ReadsTheContainerFromThePathUnlessABlobIsGiven) {
    NcTest::ContainerContents contents;
    contents.fpJson = NcTest::fpConfigJson(NcTest::baseConfig());
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "nc-processor-test.qef";
    const nlohmann::json config = {
        {"frameProcessorConfig",
         {{"isDeepFilterNet", false}, {"files", nlohmann::json::array({{{"name", "fpConfig"}, {"fileUid", "fp"}}})}}},
        {"inferConfigs", contents.inferConfigs}};
    NIVRA::QefReader::QefWriter writer(config);
    const std::string text = contents.fpJson.dump();
    writer.addFile("fp", std::vector<unsigned char>(text.begin(), text.end()));
    writer.addFile("nc-model", {1});
    writer.write(path);

    NcTest::FakeNetworks networks;
    networks.add("nc-model", 256);
    const unsigned char junk[4] = {0, 1, 2, 3};
    // The second model has a blob pointer but a size of 0, so its junk bytes must be passed over
    // in favour of the path.
    for (const NC::NcModelConfig& model :
         {NC::NcModelConfig{16000, path.wstring(), nullptr, 0}, NC::NcModelConfig{16000, path.wstring(), junk, 0}}) {
        NcProcessor processor({10, 16000}, model, nullptr, ignoreResults(), networks.loader());
        EXPECT_EQ(processor.formats().prefillSamples, 496u);
    }
    // With the file gone the same arguments fail, which shows that the constructions above really
    // read it from disk.
    std::filesystem::remove(path);
    EXPECT_THROW(
        NcProcessor({10, 16000}, {16000, path.wstring(), nullptr, 0}, nullptr, ignoreResults(), networks.loader()),
        NIVRA::COMMON::VmsFileReadFailureException);
}

// The real factory loads through the inference engine, whose refusal of a damaged
// model reaches the caller.
TEST(NcProcessorTest, FactoryPassesTheEnginesErrors) {
    NcTest::ContainerContents contents;
    contents.fpJson = NcTest::fpConfigJson(NcTest::baseConfig());
    // The first entry is the mask network's. No fake loader is passed in this test, so the engine
    // type reaches the inference engine itself, and its message must arrive unchanged.
    contents.inferConfigs[0]["engType"] = "CORE_ML";
    const std::vector<unsigned char> blob = NcTest::buildContainer(contents);
    const StreamDescriptor descriptor{10, 16000};
    try {
        NC::createProcessor({}, &descriptor, {16000, L"", blob.data(), blob.size()}, nullptr, ignoreResults());
        FAIL() << "built";
    } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "Invalid InferEngineType");
    }
}

}  // namespace
