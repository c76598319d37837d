// The ringtone processor over containers built in the test and a recording network:
// the model it reads, the formats it derives, its scores per frame, the input stage
// in front of the classifier and every error of construction and of process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeNetwork.h"
#include "RecurrentScorer.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"
#include "qef-pack/QefWriter.h"

namespace {

namespace RD = NIVRA::Audio::RingtoneDetection;
using NIVRA::Audio::StreamDescriptor;
using NIVRA::INFER::ExecutableNetworkConfiguration;
using nlohmann::json;
using RD::Testing::FakeNetwork;
using Bytes = std::vector<unsigned char>;

// Five arbitrary bytes serve as the model, because the tests that keep them inject their own
// loader or expect a refusal before the network could run. Only the byte-for-byte copy into
// modelBlob is checked.
const Bytes kModelBytes = {1, 2, 3, 4, 5};

// 32 ms windows at 16 kHz every 256 samples; 128 bins grouped at rate 1 into 96
// bands; 2 windows stacked.
json fpConfigJson() {
    // The numbers depend on each other. At 16 kHz, 32 ms gives 512 samples, which is exactly 2 *
    // step and so the longest window that is accepted. Bins 1 up to but not including 129 make 128
    // bins. Grouping gives 64 single bins plus 32 pairs, or 96 bands, and two stacked windows give
    // the 192 features that the reshape test and the real network rely on.
    return {
        {"skipFrame", {{"threshold", 30000.0}, {"skip", false}}},
        {"energyThresholdCut", {{"cutRefEn", 0.5}, {"enable", false}}},
        {"rescaleRange",
         {{"filterRangeStart", 1},
          {"filterRangeEnd", 129},
          {"coefficientNumber", 257},
          {"en", 1000.0},
          {"ampl", 3000.0},
          {"rescale", true}}},
        {"normalizationParams", {{"weight_MU", {-2.0, 0.5}}, {"weight_SD", {3.0, 1.5}}}},
        {"workingSampleRate", 16000},
        {"workingFrameDuration", 32},
        {"step", 256},
        {"compressRate", 1},
        {"lpsEps", 1e-5},
        {"frameCount", 2},
        {"windowFuncName", 3},
    };
}

json inferConfigJson() {
    // The fileUid has to equal the name under which Container::build() stores the model, and it is
    // also what the network configuration reports as its name. The extra braces around the file
    // entry make "files" an array of one object, which the refusal cases index with [0].
    return {{"name", "inferConfig"},
            {"engType", "NATIVE"},
            {"deviceToRun", "GPU_CPU"},
            {"files", {{{"name", "ringtoneModel"}, {"fileUid", "ringtone-net"}}}}};
}

// Describes a model container that a test can alter before it is serialised. The defaults give a
// readable model, so a test changes just the field it is about and then calls build().
struct Container {
    json fpConfig = fpConfigJson();
    json inferConfig = inferConfigJson();
    Bytes model = kModelBytes;
    // The fpConfig payload; empty means the JSON above.
    std::string fpConfigText;
    // The two flags break different steps of the lookup. Without the entry, the config no longer
    // names an fpConfig file. Without the file, the entry still points to rt-fp but the container
    // holds no such payload. The refusal table expects a different message for each.
    bool withFpConfigEntry = true;
    bool withFpConfigFile = true;

    // Leaves the members untouched and returns the container by value. Callers keep that vector in
    // a named variable, since ModelConfig receives just a pointer and a size.
    Bytes build() const {
        json config = {{"inferConfigs", {inferConfig}}, {"frameProcessorConfig", {{"files", json::array()}}}};
        if (withFpConfigEntry) {
            config["frameProcessorConfig"]["files"].push_back({{"name", "fpConfig"}, {"fileUid", "rt-fp"}});
        }
        NIVRA::QefReader::QefWriter writer(config, "ringtone-test");
        if (withFpConfigFile) {
            // The raw text replaces the dumped JSON as a whole. This lets a test store a payload
            // that does not parse, which a json object could not express.
            const std::string text = fpConfigText.empty() ? fpConfig.dump() : fpConfigText;
            writer.addFile("rt-fp", Bytes(text.begin(), text.end()));
        }
        writer.addFile("ringtone-net", model);
        return writer.build();
    }
};

// Appends scores in the order of the calls, so the length of the vector shows how often the
// processor reported and its content shows what it reported for each frame.
class RecordingHandler : public RD::ResultHandler {
public:
    void operator()(float score) override { scores.push_back(score); }
    std::vector<float> scores;
};

// Ties together a processor, the handler that collects its scores and the network that its loader
// hands out, so that a test can look at both ends. The handler has to be declared before the
// processor, as members are initialised in declaration order and the processor is built from the
// handler.
struct Detector {
    Detector(const Bytes& blob, StreamDescriptor descriptor)
        : handler(std::make_shared<RecordingHandler>()),
          network(std::make_shared<FakeNetwork>()),
          processor(std::make_shared<RD::Processor<float>>(descriptor, handler)) {
        // Runs in the constructor body, when every member already exists, so the loader can store
        // into networkConfig during this call. An exception from here leaves no Detector behind,
        // which is why the refusal tests build a Processor directly.
        processor->initProcessor(descriptor, RD::ModelConfig{L"", blob.data(), blob.size()}, loader());
    }

    // The returned function captures this and writes to the Detector, so it must not be called
    // after the Detector is gone or has been moved elsewhere. It hands out the same network on
    // each call.
    RD::NetworkLoader loader() {
        return [this](const std::shared_ptr<ExecutableNetworkConfiguration>& config) {
            networkConfig = config;
            return network;
        };
    }

    std::shared_ptr<RecordingHandler> handler;
    std::shared_ptr<FakeNetwork> network;
    std::shared_ptr<ExecutableNetworkConfiguration> networkConfig;
    std::shared_ptr<RD::Processor<float>> processor;
};

// Writes the bytes in binary mode to a file in the temporary directory. The caller removes the
// file. The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns a path.
std::filesystem::path writeContainer(const Bytes& bytes, const char* name) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// With 10 ms at 48 kHz a stream frame has 480 samples, while the same 10 ms at the working rate of
// 16 kHz gives 160, the workingFrameSize(). The working format's own frameSize is the 512-sample
// analysis window, so the two must not be confused.
TEST(RingtoneDetectionProcessor, ReadsTheNetworkAndSizesTheFormatsFromTheModel) {
    const Bytes blob = Container{}.build();
    Detector detector(blob, {10, 48000});

    ASSERT_NE(detector.networkConfig, nullptr);
    EXPECT_EQ(detector.networkConfig->engineType, NIVRA::INFER::InferEngineType::NATIVE);
    EXPECT_EQ(detector.networkConfig->deviceToRun, NIVRA::INFER::InferEngineDeviceType::GPU_CPU);
    EXPECT_EQ(detector.networkConfig->name, "ringtone-net");
    ASSERT_NE(detector.networkConfig->modelBlob, nullptr);
    // Compares the contents and not the pointers, so it holds whether or not the blob was copied.
    EXPECT_EQ(*detector.networkConfig->modelBlob, kModelBytes);
    EXPECT_EQ(detector.networkConfig->threadCount, 1);
    EXPECT_EQ(detector.networkConfig->modelXml, nullptr);

    const RD::Processor<float>& processor = *detector.processor;
    EXPECT_EQ(processor.inputFormat().sampleRate, 48000);
    EXPECT_EQ(processor.inputFormat().frameSize, 480u);
    EXPECT_EQ(processor.inputFormat().frameDurationMs, 10);
    EXPECT_EQ(processor.workingFormat().sampleRate, 16000);
    EXPECT_EQ(processor.workingFormat().frameSize, 512u);
    EXPECT_EQ(processor.workingFormat().frameDurationMs, 32);
    EXPECT_EQ(processor.workingFrameSize(), 160u);
    EXPECT_FALSE(processor.isEnabled());

    // The formats stay those of construction.
    detector.processor->setStreamDescriptor({20, 16000});
    // The new descriptor would mean 320 samples per frame. A frame of 480 is still accepted and
    // scored, which shows that process() goes on checking against the format set by
    // initProcessor().
    std::vector<float> frame(480, 0.0f);
    detector.processor->process(frame);
    EXPECT_EQ(detector.handler->scores.size(), 1u);
}

TEST(RingtoneDetectionProcessor, ReadsAContainerFileWhenNoBlobIsGiven) {
    const std::filesystem::path path = writeContainer(Container{}.build(), "ringtone-processor-test.qef");
    auto handler = std::make_shared<RecordingHandler>();
    auto network = std::make_shared<FakeNetwork>();
    std::shared_ptr<ExecutableNetworkConfiguration> seen;
    RD::Processor<float> processor({10, 16000}, handler);
    // A null blob selects the path whatever the size says.
    processor.initProcessor({10, 16000}, RD::ModelConfig{path.wstring(), nullptr, 12345}, [&](const auto& config) {
        seen = config;
        return network;
    });
    // The file is removed before the first assertion, so that a failing ASSERT, which leaves the
    // test at once, does not leave it in the temporary directory.
    std::filesystem::remove(path);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->name, "ringtone-net");
    EXPECT_EQ(processor.inputFormat().frameSize, 160u);
}

TEST(RingtoneDetectionProcessor, ScoresEachFrameWithItsLastCompletedWindow) {
    const Bytes blob = Container{}.build();
    Detector detector(blob, {10, 48000});
    std::vector<float> frame(480);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = 0.25f * static_cast<float>((i % 7) - 3) / 3.0f;
    }
    // The copy lets the test prove that process() does not alter the caller's buffer.
    const std::vector<float> original = frame;
    // 160 working-rate samples per frame: windows complete at 256, 512 and 768 samples.
    for (int i = 0; i < 6; ++i) {
        detector.processor->process(frame);
    }
    EXPECT_EQ(frame, original);
    // After the six frames 160, 320, 480, 640, 800 and 960 samples have arrived, so 0, 1, 1, 2, 3
    // and 3 windows are complete. The expected scores follow that count: 0 before the first
    // window, and the previous score again when a frame completes none.
    EXPECT_EQ(detector.handler->scores, (std::vector<float>{0, 1, 1, 2, 3, 3}));
    // An ASSERT, since the next check indexes the vector. One reshape is expected for each of the
    // three windows.
    ASSERT_EQ(detector.network->reshapes.size(), 3u);
    // 128 bins at rate 1: 64 single bins and 32 pairs, 2 windows stacked.
    EXPECT_EQ(detector.network->reshapes[0], (std::vector<std::int64_t>{1, 192}));
}

// The test on the threshold works on the magnitude and is strict. A sample of 0.5 scales to 16384,
// is above 16000 and skips the network. The clamp is asymmetric: 2.0 becomes 32767, which does not
// exceed a threshold of 32767, while -2.0 becomes -32768, whose magnitude does.
TEST(RingtoneDetectionProcessor, SkipTestSeesSamplesScaledAndClampedTo16Bits) {
    struct Case {
        float sample;
        double threshold;
        bool networkRuns;
    };
    const Case cases[] = {
        {0.5f, 16000.0, false},   // 16384
        {0.48f, 16000.0, true},   // 15728.64
        {2.0f, 32767.0, true},    // clamped to 32767, not above
        {-2.0f, 32767.0, false},  // clamped to -32768
        {-2.0f, 32768.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sample " + std::to_string(c.sample) + " threshold " + std::to_string(c.threshold));
        Container container;
        container.fpConfig["skipFrame"] = {{"threshold", c.threshold}, {"skip", true}};
        const Bytes blob = container.build();
        // 20 ms at 16 kHz: no resampler, one window per frame.
        Detector detector(blob, {20, 16000});
        std::vector<float> frame(320, 0.0f);
        // One loud sample among zeros is enough to decide the case, so the test covers the peak of
        // the window and not an average.
        frame[100] = c.sample;
        detector.processor->process(frame);
        EXPECT_EQ(detector.network->runs.size(), c.networkRuns ? 1u : 0u);
        // A skipped window still produces a score of 0, so the handler is called once for the
        // frame in either case.
        EXPECT_EQ(detector.handler->scores, (std::vector<float>{c.networkRuns ? 1.0f : 0.0f}));
    }
}

// Both processors get two valid frames, and one of them gets a frame of 161 samples in between.
// Two valid frames make 320 samples and pass the first window end at 256, so the comparison covers
// a network run as well as the initial score of 0.
TEST(RingtoneDetectionProcessor, WrongFrameSizeIsRefusedAndChangesNothing) {
    const Bytes blob = Container{}.build();
    Detector refused(blob, {10, 16000});
    Detector reference(blob, {10, 16000});
    std::vector<float> frame(160, 0.1f);
    std::vector<float> wrong(161, 0.1f);
    refused.processor->process(frame);
    try {
        refused.processor->process(wrong);
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Ringtone: Processor<StreamDataType>::process: Invalid input frame size.");
    }
    refused.processor->process(frame);
    reference.processor->process(frame);
    reference.processor->process(frame);
    EXPECT_EQ(refused.handler->scores, reference.handler->scores);
    EXPECT_EQ(refused.network->runs, reference.network->runs);
}

// A processor whose chain yields no score, as when the resampler produces nothing.
class ScorelessProcessor : public RD::Processor<float> {
public:
    // Sets the inherited members directly in place of calling initProcessor(), so no model or
    // network is involved. The input format has to say 160 samples, or process() would refuse the
    // frame for its size before reaching the chain. Its fields run rate, size, duration, whereas
    // StreamDescriptor starts with the duration.
    explicit ScorelessProcessor(std::shared_ptr<RD::ResultHandler> handler) : Processor(StreamDescriptor{10, 16000}) {
        m_handler = std::move(handler);
        m_inputFormat = {16000, 160, 10};
        m_chain = std::make_shared<Chain>([](const std::vector<float>&) { return std::optional<float>{}; });
    }
};

TEST(RingtoneDetectionProcessor, ChainWithoutAScoreFailsTheManipulatorCheck) {
    auto handler = std::make_shared<RecordingHandler>();
    ScorelessProcessor processor(handler);
    std::vector<float> frame(160, 0.0f);
    try {
        processor.process(frame);
        ADD_FAILURE() << "no assertion";
    } catch (const NIVRA::COMMON::VmsAssertException& e) {
        const std::string report = e.what();
        EXPECT_NE(report.find("Assertion failed: Ringtone: Processor<StreamDataType>::process: Invalid manipulator.\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("File: audio/frame_processors/ringtone/src/nivra_ringtonedetectionprocessor\nLine: 77\n"),
                  std::string::npos)
            << report;
    }
    // The check comes before the handler is called, so a frame without a score reports nothing to
    // it.
    EXPECT_TRUE(handler->scores.empty());
}

// What construction throws, by kind and text.
struct Refusal {
    const char* name;
    // Applied to a fresh default container before build(), so each case differs from a readable
    // model by just what this function does.
    std::function<void(Container&)> change;
    StreamDescriptor descriptor;
    // One of the names returned by kindOf(). The message is compared in full, including the text
    // that wraps an inner cause.
    const char* kind;
    std::string message;
};

// Failures inside this reader, from a missing file to a wrong JSON type, are expected as one
// exception kind with the cause appended. The cause is therefore what tells the cases apart.
std::string fpPrefix(const std::string& cause) {
    return "RingtoneConfigLoader::readFpConfig(): Error reading frame processor config: " + cause;
}

std::string inferPrefix(const std::string& cause) {
    return "RingtoneConfigLoader::readInferConfig(): Error reading inference config: " + cause;
}

// The first matching cast decides, so a type derived from another one listed here would have to be
// tested before its base. "other" equals no expected kind, which makes an unforeseen exception
// fail the comparison while its message is still shown.
const char* kindOf(const std::exception& e) {
    if (dynamic_cast<const NIVRA::COMMON::VmsInvalidConfigurationException*>(&e)) {
        return "configuration";
    }
    if (dynamic_cast<const NIVRA::COMMON::VmsFileReadFailureException*>(&e)) {
        return "file read";
    }
    if (dynamic_cast<const NIVRA::COMMON::VmsInvalidParameterException*>(&e)) {
        return "parameter";
    }
    if (dynamic_cast<const NIVRA::COMMON::VmsModelLoadingException*>(&e)) {
        return "model loading";
    }
    return "other";
}

TEST(RingtoneDetectionProcessor, ConstructionRefusesModelsItCannotRead) {
    // Builds a change that erases one key, either at the top level, when the section string has no
    // characters, or inside the named section. Just the pointers are captured, which holds for the
    // string literals passed here. Erasing an absent key does nothing, so a misspelt one shows up
    // as "accepted".
    const auto remove = [](const char* section, const char* key) {
        return [section, key](Container& c) {
            if (*section == '\0') {
                c.fpConfig.erase(key);
            } else {
                c.fpConfig[section].erase(key);
            }
        };
    };
    // Some values sit right at a limit. The step 4294967552 is 2^32 + 256 and would turn into the
    // valid 256 if it were cut to 32 bits before the range check. A step of 255 allows windows of
    // 510 samples, two fewer than the 512 in use. The broken JSON text has 9 characters, hence the
    // parse error at column 10.
    const Refusal refusals[] = {
        {"no fpConfig entry",
         [](Container& c) { c.withFpConfigEntry = false; },
         {10, 16000},
         "file read",
         fpPrefix("QefConfigReader::getFpFileConfigByName: Failed to get config by name: "
                  "QefConfigReader::getFpFileConfigByName: No config with name: fpConfig")},
        {"no fpConfig file",
         [](Container& c) { c.withFpConfigFile = false; },
         {10, 16000},
         "file read",
         fpPrefix("QefBlobLoader::getFileContent: File not found")},
        {"fpConfig not JSON",
         [](Container& c) { c.fpConfigText = "{\"step\": "; },
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.parse_error.101] parse error at line 1, column 10: syntax error while parsing "
                  "value - unexpected end of input; expected '[', '{', or a literal")},
        {"no step",
         remove("", "step"),
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.out_of_range.403] key 'step' not found")},
        {"no skip",
         remove("skipFrame", "skip"),
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.out_of_range.403] key 'skip' not found")},
        {"no coefficientNumber",
         remove("rescaleRange", "coefficientNumber"),
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.out_of_range.403] key 'coefficientNumber' not found")},
        {"no energyThresholdCut",
         remove("", "energyThresholdCut"),
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.out_of_range.403] key 'energyThresholdCut' not found")},
        {"skip not a boolean",
         [](Container& c) { c.fpConfig["skipFrame"]["skip"] = 1; },
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.type_error.302] type must be boolean, but is number")},
        {"ampl not a number",
         [](Container& c) { c.fpConfig["rescaleRange"]["ampl"] = "loud"; },
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.type_error.302] type must be number, but is string")},
        {"means not numbers",
         [](Container& c) {
             // The first mean is valid, so the error has to come from the second element and shows
             // that the list is checked beyond its start.
             c.fpConfig["normalizationParams"]["weight_MU"] = {1.0, "x"};
         },
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.type_error.302] type must be number, but is string")},
        {"windowFuncName not a number",
         [](Container& c) { c.fpConfig["windowFuncName"] = "3"; },
         {10, 16000},
         "file read",
         fpPrefix("[json.exception.type_error.302] type must be number, but is string")},
        {"step beyond 32 bits",
         [](Container& c) { c.fpConfig["step"] = 4294967552.0; },
         {10, 16000},
         "file read",
         fpPrefix("value of step is out of range")},
        {"negative band start",
         [](Container& c) { c.fpConfig["rescaleRange"]["filterRangeStart"] = -1; },
         {10, 16000},
         "file read",
         fpPrefix("value of filterRangeStart is out of range")},
        {"eps beyond float",
         [](Container& c) { c.fpConfig["lpsEps"] = 1e300; },
         {10, 16000},
         "file read",
         fpPrefix("value of lpsEps is out of range")},
        {"lower-case engine",
         [](Container& c) { c.inferConfig["engType"] = "onnx"; },
         {10, 16000},
         "file read",
         inferPrefix("Unknown engine type: onnx")},
        {"unknown device",
         [](Container& c) { c.inferConfig["deviceToRun"] = "GPU"; },
         {10, 16000},
         "file read",
         inferPrefix("Unknown infer device: GPU")},
        {"no model file entry",
         [](Container& c) { c.inferConfig["files"][0]["name"] = "other"; },
         {10, 16000},
         "file read",
         inferPrefix("QefConfigReader::getInferenceFileConfigByName: Failed to get config by name: "
                     "QefConfigReader::getInferenceFileConfigByName: No config with name: ringtoneModel")},
        {"zero working rate",
         [](Container& c) { c.fpConfig["workingSampleRate"] = 0; },
         {10, 16000},
         "configuration",
         "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config: the working sample rate and frame "
         "duration must be positive."},
        {"window over two hops",
         [](Container& c) { c.fpConfig["step"] = 255; },
         {10, 16000},
         "configuration",
         "Ringtone: MainCleaner::validate: Invalid config: the window length must be between 1 and 2 * step."},
        {"stream frame over eight hops",
         [](Container& c) {
             // A window of 4 ms is 64 samples, exactly 2 * 32, so the window rule still holds. The
             // 20 ms stream frame has 320 samples at the working rate, more than 8 * 32 = 256, and
             // that is the limit the case breaks. The band end drops to 33 because a real
             // transform of 64 samples has just 33 distinct values.
             c.fpConfig["workingFrameDuration"] = 4;
             c.fpConfig["step"] = 32;
             c.fpConfig["rescaleRange"]["filterRangeEnd"] = 33;
         },
         {20, 16000},
         "configuration",
         "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config: a stream frame at the working rate must "
         "hold between 1 and 8 * step samples."},
        {"bad descriptor",
         [](Container&) {},
         {0, 16000},
         "parameter",
         "Ringtone: Processor<StreamDataType>::initProcessor: Invalid stream descriptor."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Container container;
        r.change(container);
        const Bytes blob = container.build();
        // Records whether the loader was reached. Each case has to fail during reading or
        // validation, before a network is requested.
        bool loaded = false;
        try {
            RD::Processor<float> processor(r.descriptor, std::make_shared<RecordingHandler>());
            processor.initProcessor(r.descriptor, RD::ModelConfig{L"", blob.data(), blob.size()}, [&](const auto&) {
                loaded = true;
                return std::make_shared<FakeNetwork>();
            });
            // Adds a failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ(kindOf(e), r.kind);
            // One side is a std::string, so the texts are compared and not the pointers.
            EXPECT_EQ(e.what(), r.message);
        }
        EXPECT_FALSE(loaded);
    }
}

// A maker without a descriptor or a processor without a handler is refused before
// the model is read.
TEST(RingtoneDetectionProcessor, RefusesAMissingDescriptorOrHandler) {
    const StreamDescriptor descriptor{10, 16000};
    // The path does not exist on purpose. If the model were read first, a file read failure would
    // be thrown, which the lambda below does not catch, and the test would fail.
    const RD::ModelConfig model{L"/no/such/ringtone.qef", nullptr, 0};
    const auto refusal = [](const std::function<void()>& make) {
        try {
            make();
        } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
            return std::string(e.what());
        }
        return std::string("not refused");
    };
    EXPECT_EQ(refusal([&] {
                  RD::createProcessor({L"", 1}, nullptr, model, std::make_shared<RecordingHandler>());
              }),
              "RingtoneDetection::createProcessor: No stream descriptor.");
    EXPECT_EQ(refusal([&] {
                  RD::createProcessor({L"", 1}, &descriptor, model, nullptr);
              }),
              "Ringtone: Processor<StreamDataType>::Processor: No result handler.");
}

TEST(RingtoneDetectionProcessor, MakerPassesContainerAndEngineErrorsUnchanged) {
    // createProcessor() takes no loader, so these calls go through the real inference engine,
    // unlike the tests that use FakeNetwork.
    const auto make = [](const RD::ModelConfig& model) {
        const StreamDescriptor descriptor{10, 16000};
        return RD::createProcessor({L"", 1}, &descriptor, model, std::make_shared<RecordingHandler>());
    };
    const Bytes blob = Container{}.build();
    // A blob of size 0 is refused before the path is looked at.
    try {
        // A non-null pointer selects the blob even at size 0. Falling back to the path would give
        // a file read failure in place of the configuration error caught here.
        make(RD::ModelConfig{L"/no/such/ringtone.qef", blob.data(), 0});
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        EXPECT_STREQ(e.what(), "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config blob size.");
    }
    try {
        make(RD::ModelConfig{L"/no/such/ringtone.qef", nullptr, 0});
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsFileReadFailureException& e) {
        EXPECT_STREQ(e.what(), "QefBlobLoader::QefBlobLoader: failed to open the qef file.");
    }
    // The engine reads CORE_ML and refuses to run it.
    Container coreMl;
    // CORE_ML is a known engine name, so reading the config succeeds, unlike "onnx" in the refusal
    // table. The error comes later, from loading, and arrives without a Ringtone prefix.
    coreMl.inferConfig["engType"] = "CORE_ML";
    const Bytes coreMlBlob = coreMl.build();
    try {
        make(RD::ModelConfig{L"", coreMlBlob.data(), coreMlBlob.size()});
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "Invalid InferEngineType");
    }
}

TEST(RingtoneDetectionProcessor, ScoresThroughARealNativeNetwork) {
    Container container;
    container.inferConfig["deviceToRun"] = "CPU";
    // The feature count has to match what the processor feeds in, 2 windows of 96 bands. The
    // scorer adds its 3 state values, so its recurrent matrices have 195 rows.
    container.model = RD::Testing::recurrentScorer(192);
    const Bytes blob = container.build();
    auto handler = std::make_shared<RecordingHandler>();
    const StreamDescriptor descriptor{20, 16000};
    auto processor =
        RD::createProcessor({L"", 1}, &descriptor, RD::ModelConfig{L"", blob.data(), blob.size()}, handler);
    std::vector<float> frame(320);
    for (int i = 0; i < 5; ++i) {
        for (std::size_t k = 0; k < frame.size(); ++k) {
            // The factor i + 1 raises the frequency with each frame, so successive windows carry
            // different spectra.
            frame[k] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(k * (i + 1))));
        }
        processor->process(frame);
    }
    // One window per frame of 320 samples, two in the fourth.
    ASSERT_EQ(handler->scores.size(), 5u);
    for (const float score : handler->scores) {
        EXPECT_TRUE(std::isfinite(score));
    }
    // No exact scores are fixed. It is enough that they are finite and that the output reacts to a
    // change of input and state.
    EXPECT_NE(handler->scores[0], handler->scores[1]);
}

}  // namespace
