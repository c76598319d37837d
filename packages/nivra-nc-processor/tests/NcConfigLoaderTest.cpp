/*
 * Tests how a configuration loader turns an in-memory container into a frame-processor config and
 * network configs, and which exact error text it gives for input it refuses. A test starts from a
 * valid set of contents, edits its JSON, raw text, inference entries or model bytes, and packs the
 * result into a blob. The loader is built over that blob, and load() has to run before the getters
 * are read. Failure tests compare the whole message, prefix included, so rewording an error in the
 * loader breaks them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-nc-processor/NcConfigLoader.h"

namespace {

using NcTest::ContainerContents;
using NIVRA::COMMON::VmsFileReadFailureException;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::INFER::InferEngineDeviceType;
using NIVRA::INFER::InferEngineType;
using nlohmann::json;
namespace NC = NIVRA::Audio::NoiseCancellation;

// The two prefixes tell apart the stage that failed. In these tests the frame-processor stage is
// caught as VmsInvalidParameterException or VmsException, and the inference stage as
// VmsFileReadFailureException.
const std::string kFpPrefix = "NcConfigLoader::readFpConfig: Error reading frame processor config: ";
const std::string kInferPrefix = "NcConfigLoader::readInferConfig: Error reading inference config: ";

// Gives a fresh, loadable container by value, so a test can damage its own copy without affecting
// the next case. Only the frame-processor JSON is set here; the inference entries and models keep
// the defaults of ContainerContents.
ContainerContents baseContents() {
    ContainerContents contents;
    contents.fpJson = NcTest::fpConfigJson(NcTest::baseConfig());
    return contents;
}

// Packs the contents, loads them and hands back the loader. The blob is local and is gone after
// the return, so callers use the result only through getters for what load() has already stored,
// and do not load again.
NC::NcConfigLoader loaded(const ContainerContents& contents) {
    const std::vector<unsigned char> blob = NcTest::buildContainer(contents);
    NC::NcConfigLoader loader(blob.data(), blob.size());
    loader.load();
    return loader;
}

// Returns the message of the expected exception type. An exception of an unrelated type is not
// caught here and fails the running test, so the template argument checks the type while the
// caller's comparison checks the text.
template <typename Exception>
std::string failureOf(const ContainerContents& contents) {
    try {
        loaded(contents);
    } catch (const Exception& e) {
        return e.what();
    }
    // Reached when loading succeeds. The text matches none of the expected messages, so an input
    // that is wrongly accepted shows up as a plain mismatch.
    return "no failure";
}

// Writes a config to JSON, loads it back and compares field by field. The floats set here, such as
// 12.5 and 0.125, are exact in binary, so EXPECT_EQ can be used without a tolerance.
TEST(NcConfigLoaderTest, ReadsEveryKeyIntoItsField) {
    NC::NcFpConfig written = NcTest::baseConfig();
    // The braced values bind by member order, which differs between structs: perc comes before
    // apply in volumeUp, while clipFix takes apply first. Reordering members of these structs
    // would change what is written here.
    written.volumeUp = {12.5f, true};
    written.skipFrame = {30000.0f, true};
    written.energyThresholdCut = {0.25f, true};
    written.rescaleRange.rescale = true;
    written.rescaleRange.en = 3.0f;
    written.backgroundSpeakerFix = {-3.0f, 9.0f, 25.0f, 7, 2.5f, true};
    written.clipFix = {true, 32000.0f};
    written.pnc = {100.0f, 1000.0f, 0.5f};
    written.smoothRmModify = true;
    written.highFreqSmooth = true;
    written.smoothCoef = 0.75f;
    written.enableRmThreshold = true;
    written.rmThreshold = 0.125f;
    ContainerContents contents;
    contents.fpJson = NcTest::fpConfigJson(written);

    const NC::NcConfigLoader loader = loaded(contents);
    const NC::NcFpConfig& read = loader.getConfig();
    EXPECT_TRUE(read.volumeUp.apply);
    EXPECT_EQ(read.volumeUp.perc, 12.5f);
    EXPECT_TRUE(read.skipFrame.skip);
    EXPECT_EQ(read.skipFrame.threshold, 30000.0f);
    EXPECT_TRUE(read.energyThresholdCut.enable);
    EXPECT_EQ(read.energyThresholdCut.cutRefEn, 0.25f);
    EXPECT_TRUE(read.rescaleRange.rescale);
    // filterRangeEnd, coefficientNumber and ampl were not changed above, so these values come from
    // baseConfig() and show that untouched fields survive the round trip too.
    EXPECT_EQ(read.rescaleRange.filterRangeEnd, 256u);
    EXPECT_EQ(read.rescaleRange.coefficientNumber, 257);
    EXPECT_EQ(read.rescaleRange.en, 3.0f);
    EXPECT_EQ(read.rescaleRange.ampl, 1000.0f);
    // The means are checked by count only, the deviations by content as well: 256 values, all 1.
    EXPECT_EQ(read.normalizationParams.weight_MU.size(), 256u);
    EXPECT_EQ(read.normalizationParams.weight_SD, std::vector<float>(256, 1.0f));
    EXPECT_EQ(read.backgroundSpeakerFix.cutStartDB, -3.0f);
    EXPECT_EQ(read.backgroundSpeakerFix.cutEndDB, 9.0f);
    EXPECT_EQ(read.backgroundSpeakerFix.runFrameCount, 25.0f);
    EXPECT_EQ(read.backgroundSpeakerFix.runMinLen, 7);
    EXPECT_EQ(read.backgroundSpeakerFix.utteranceLen, 2.5f);
    EXPECT_TRUE(read.backgroundSpeakerFix.varWindMode);
    EXPECT_TRUE(read.clipFix.apply);
    EXPECT_EQ(read.clipFix.point, 32000.0f);
    EXPECT_EQ(read.pnc.freezeLowEnThr, 100.0f);
    EXPECT_EQ(read.pnc.freezeHighEnThr, 1000.0f);
    EXPECT_EQ(read.pnc.halfLifeInSec, 0.5f);
    EXPECT_EQ(read.workingSampleRate, 16000);
    EXPECT_EQ(read.workingFrameDuration, 32);
    EXPECT_EQ(read.step, 256);
    EXPECT_EQ(read.frameCount, 1);
    EXPECT_EQ(read.lpsEps, 1e-6f);
    EXPECT_TRUE(read.smoothRmModify);
    EXPECT_TRUE(read.highFreqSmooth);
    EXPECT_EQ(read.smoothCoef, 0.75f);
    EXPECT_TRUE(read.enableRmThreshold);
    EXPECT_EQ(read.rmThreshold, 0.125f);
    // Neither classifier: their sections are absent and not needed.
    EXPECT_FALSE(read.vadEnabled);
    EXPECT_FALSE(read.csdEnabled);
    // With no csdConfig section to supply rmPower, the value is 2.
    EXPECT_EQ(read.rmPower, 2.0f);
}

// Loads three variants of one container in turn: no classifier, both enabled, then the
// secondary-speech one alone. The edits build on each other, so the order of the blocks matters.
TEST(NcConfigLoaderTest, FillsTheMaskNetworkAndOnlyTheClassifierThatRuns) {
    ContainerContents contents = baseContents();
    contents.inferConfigs[0]["deviceToRun"] = "GPU_CPU";
    {
        const NC::NcConfigLoader loader = loaded(contents);
        const auto& mask = loader.getNcNetworkConfig();
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->engineType, InferEngineType::NATIVE);
        EXPECT_EQ(mask->deviceToRun, InferEngineDeviceType::GPU_CPU);
        EXPECT_EQ(mask->name, "nc-model");
        ASSERT_TRUE(mask->modelBlob);
        // The model bytes are matched to the network by name: these are the bytes held under
        // nc-model in the default contents.
        EXPECT_EQ(*mask->modelBlob, (std::vector<unsigned char>{1, 2, 3}));
        // Without the key the network gets one thread.
        EXPECT_EQ(mask->threadCount, 1);
        // Fields and networks that do not apply stay empty pointers, so code using these getters
        // has to test them before dereferencing.
        EXPECT_FALSE(mask->modelXml);
        EXPECT_FALSE(loader.getVadNetworkConfig());
        EXPECT_FALSE(loader.getCsdNetworkConfig());
    }

    // Both classifiers enabled: only the voice-activity network is configured.
    NC::NcFpConfig both = NcTest::baseConfig();
    both.vadEnabled = true;
    both.vadConfig = NcTest::classifierSection(16000, 32);
    both.csdEnabled = true;
    both.csdConfig = NcTest::classifierSection(16000, 32);
    contents.fpJson = NcTest::fpConfigJson(both);
    // Removes the exponent from a section that is present, which covers a different path from a
    // missing section. The value read below is still 2.
    contents.fpJson["csdConfig"].erase("rmPower");
    // Replaces the whole array, so the GPU_CPU device set earlier is gone. All three entries and
    // their models are present, which means a network left empty below is the loader's choice and
    // not a missing entry.
    contents.inferConfigs = json::array({NcTest::inferEntry("inferConfigNc", "nativeModelNc", "nc-model"),
                                         NcTest::inferEntry("inferConfigVad", "nativeModelVad", "vad-model"),
                                         NcTest::inferEntry("inferConfigCsd", "nativeModelCsd", "csd-model")});
    contents.inferConfigs[1]["threadCount"] = 4;
    contents.models["vad-model"] = {4};
    contents.models["csd-model"] = {5};
    {
        const NC::NcConfigLoader loader = loaded(contents);
        ASSERT_TRUE(loader.getVadNetworkConfig());
        EXPECT_EQ(loader.getVadNetworkConfig()->name, "vad-model");
        EXPECT_EQ(loader.getVadNetworkConfig()->threadCount, 4);
        EXPECT_FALSE(loader.getCsdNetworkConfig());
        // Both flags keep their values as read, although only one network is configured. The flags
        // alone therefore do not tell which classifier has a network.
        EXPECT_TRUE(loader.getConfig().vadEnabled);
        EXPECT_TRUE(loader.getConfig().csdEnabled);
        EXPECT_EQ(loader.getConfig().rmPower, 2.0f);
        EXPECT_EQ(loader.getConfig().vadConfig.step, 256);
    }

    // The secondary-speech network alone, with its own exponent.
    contents.fpJson.erase("vadEnabled");
    // vadEnabled is removed, not set to false, so this also shows that an absent flag counts as
    // off. The voice-activity entry and model stay in the container and are ignored.
    contents.fpJson.erase("vadConfig");
    contents.fpJson["csdConfig"]["rmPower"] = 3;
    {
        const NC::NcConfigLoader loader = loaded(contents);
        EXPECT_FALSE(loader.getVadNetworkConfig());
        ASSERT_TRUE(loader.getCsdNetworkConfig());
        EXPECT_EQ(loader.getCsdNetworkConfig()->name, "csd-model");
        EXPECT_EQ(loader.getConfig().rmPower, 3.0f);
    }
}

// Numbers into integer fields as the JSON library converts them, whole ones only.
TEST(NcConfigLoaderTest, ConvertsValuesAsTheJsonLibraryDoes) {
    struct Case {
        json step;
        int expected;
    };
    // A whole floating-point number, a boolean and an unsigned number are all accepted for step:
    // 256.0 gives 256 and true gives 1.
    for (const Case& c : {Case{256.0, 256}, Case{true, 1}, Case{256u, 256}}) {
        SCOPED_TRACE(c.step.dump());
        ContainerContents contents = baseContents();
        contents.fpJson["step"] = c.step;
        EXPECT_EQ(loaded(contents).getConfig().step, c.expected);
    }
    // Covers one key at the root and one inside rescaleRange. Plain truncation would turn 256.9
    // into 256, a believable size, so the fraction has to be refused and not dropped.
    for (const char* key : {"step", "filterRangeEnd"}) {
        SCOPED_TRACE(key);
        ContainerContents contents = baseContents();
        (std::string(key) == "step" ? contents.fpJson : contents.fpJson["rescaleRange"])[key] = 256.9;
        EXPECT_EQ(failureOf<VmsInvalidParameterException>(contents),
                  kFpPrefix + "value of \"" + key + "\" is not a whole number");
    }
}

// Each case breaks a valid container in one way and expects the frame-processor prefix followed by
// the reason. The reasons include text from the JSON library, so a change in its wording would
// also fail here.
TEST(NcConfigLoaderTest, RefusesWhatCannotBeRead) {
    // The change is applied to fresh contents, and the reason is the message without its prefix.
    struct Case {
        const char* name;
        std::function<void(ContainerContents&)> change;
        std::string reason;
    };
    // A missing key at the root or a missing section gives error 403, while a missing member
    // inside skipFrame is reported as a null of the wrong type. A boolean is refused for
    // filterRangeStart although step accepts one. The last three cases set fpText, because a
    // byte-order mark, a NUL between texts or a comment cannot be expressed as a JSON value. The
    // expected NUL offset is the length of the dumped base JSON, which is all that comes before
    // it.
    const std::vector<Case> cases = {
        {"string for a number", [](ContainerContents& s) { s.fpJson["step"] = "256"; },
         "[json.exception.type_error.302] type must be number, but is string"},
        {"missing member reads as null",
         [](ContainerContents& s) {
             // Replaces the section with one that has only skip, leaving threshold absent.
             s.fpJson["skipFrame"] = {{"skip", true}};
         },
         "[json.exception.type_error.302] type must be number, but is null"},
        {"number for a boolean", [](ContainerContents& s) { s.fpJson["volumeUp"]["apply"] = 1; },
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {"boolean for a band limit", [](ContainerContents& s) { s.fpJson["rescaleRange"]["filterRangeStart"] = true; },
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"string among the weights",
         [](ContainerContents& s) { s.fpJson["normalizationParams"]["weight_SD"][3] = "x"; },
         "[json.exception.type_error.302] type must be number, but is string"},
        {"missing top-level key", [](ContainerContents& s) { s.fpJson.erase("smoothCoef"); },
         "[json.exception.out_of_range.403] key 'smoothCoef' not found"},
        {"missing section", [](ContainerContents& s) { s.fpJson.erase("pnc"); },
         "[json.exception.out_of_range.403] key 'pnc' not found"},
        {"section of another type", [](ContainerContents& s) { s.fpJson["clipFix"] = 5; },
         "[json.exception.type_error.304] cannot use at() with number"},
        {"enabled classifier without its section", [](ContainerContents& s) { s.fpJson["vadEnabled"] = true; },
         "[json.exception.out_of_range.403] key 'vadConfig' not found"},
        {"byte-order mark", [](ContainerContents& s) { s.fpText = "\xEF\xBB\xBF" + s.fpJson.dump(); },
         "the JSON text starts with a byte-order mark"},
        {"NUL before more text",
         [](ContainerContents& s) { s.fpText = s.fpJson.dump() + std::string(1, '\0') + "{\"step\": 1}"; },
         "the JSON text holds a NUL byte at offset " + std::to_string(baseContents().fpJson.dump().size())},
        {"comments are not JSON", [](ContainerContents& s) { s.fpText = "// model\n" + s.fpJson.dump(); },
         "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "invalid literal; last read: '/'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerContents contents = baseContents();
        c.change(contents);
        EXPECT_EQ(failureOf<VmsInvalidParameterException>(contents), kFpPrefix + c.reason);
    }

    // The frame-processor file entry itself is missing.
    ContainerContents contents = baseContents();
    // Built directly with the writer, so that the list of frame-processor files can be empty. The
    // blob is a local of the test and stays alive through the load() call below.
    const std::vector<unsigned char> blob = [&] {
        const json config = {{"frameProcessorConfig", {{"files", json::array()}}},
                             {"inferConfigs", contents.inferConfigs}};
        NIVRA::QefReader::QefWriter writer(config);
        return writer.build();
    }();
    NC::NcConfigLoader loader(blob.data(), blob.size());
    try {
        loader.load();
        FAIL() << "no failure";
    } catch (const VmsInvalidParameterException& e) {
        // The lookup text appears twice because the outer error repeats the inner one, and the
        // loader's prefix goes in front of both.
        EXPECT_EQ(std::string(e.what()), kFpPrefix +
                                             "QefConfigReader::getFpFileConfigByName: Failed to get config by name: "
                                             "QefConfigReader::getFpFileConfigByName: No config with name: fpConfig");
    }
}

// A value that would wrap into a plausible size is refused as a reading error.
TEST(NcConfigLoaderTest, RefusesIntegersOutsideTheirField) {
    struct Case {
        const char* key;
        json value;
    };
    // 1e10 is beyond a 32-bit integer. 4294967552 is 2^32 + 256 and would wrap to 256, and
    // -3000000000 would wrap to the positive 1294967296. The last value rounds to -1e20 as a
    // double, since 0.5 is far below its precision, so it counts as whole and fails on range.
    for (const Case& c : {Case{"step", 1e10}, Case{"frameCount", 4294967552u}, Case{"compressRate", -3000000000LL},
                          Case{"filterRangeEnd", -1}, Case{"filterRangeStart", -0.5 - 1e20}}) {
        SCOPED_TRACE(c.key);
        ContainerContents contents = baseContents();
        // The filterRange keys sit inside rescaleRange and the others at the root; rfind with
        // position 0 works as a starts-with test.
        if (std::string(c.key).rfind("filterRange", 0) == 0) {
            contents.fpJson["rescaleRange"][c.key] = c.value;
        } else {
            contents.fpJson[c.key] = c.value;
        }
        EXPECT_EQ(failureOf<VmsInvalidParameterException>(contents),
                  kFpPrefix + "value of \"" + c.key + "\" is out of range");
    }
}

// A number beyond the float range would be read as an infinity.
TEST(NcConfigLoaderTest, RefusesFloatsOutsideTheFloatRange) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        const char* key;
    };
    // Covers both signs and floats at the root, in a section and inside the weight arrays. The
    // largest float is about 3.40282347e38; 3.4028236e38 lies more than half a step above it, so
    // it would round to infinity and not back to the maximum. For an array element the message
    // names the array, not the index.
    const std::vector<Case> cases = {
        {"a root float", [](json& fp) { fp["lpsEps"] = 1e39; }, "lpsEps"},
        {"a member float", [](json& fp) { fp["volumeUp"]["perc"] = -1e39; }, "perc"},
        {"just past the largest float", [](json& fp) { fp["smoothCoef"] = 3.4028236e38; }, "smoothCoef"},
        {"a deviation", [](json& fp) { fp["normalizationParams"]["weight_SD"][2] = 1e300; }, "weight_SD"},
        {"a mean", [](json& fp) { fp["normalizationParams"]["weight_MU"][0] = -1e39; }, "weight_MU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerContents contents = baseContents();
        c.change(contents.fpJson);
        EXPECT_EQ(failureOf<NIVRA::COMMON::VmsException>(contents),
                  kFpPrefix + "value of \"" + c.key + "\" is out of range");
    }
    // The limit itself is accepted. Widening the float to double is exact, so the same value has
    // to come back.
    ContainerContents largest = baseContents();
    largest.fpJson["smoothCoef"] = static_cast<double>(std::numeric_limits<float>::max());
    EXPECT_EQ(loaded(largest).getConfig().smoothCoef, std::numeric_limits<float>::max());
}

// The frame-processor JSON is valid in these cases, so the failure comes from the inference stage,
// with its own prefix and exception type.
TEST(NcConfigLoaderTest, RefusesInferenceEntriesThatCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void(ContainerContents&)> change;
        std::string reason;
    };
    // Engine names are case-sensitive, and entry names must match in full: inferConfig is not
    // taken for inferConfigNc. threadCount may be left out, but when present it follows the same
    // range and whole-number checks as the other integers.
    const std::vector<Case> cases = {
        {"engine in lower case", [](ContainerContents& s) { s.inferConfigs[0]["engType"] = "onnx"; },
         "Unknown engine type: onnx"},
        {"unknown device", [](ContainerContents& s) { s.inferConfigs[0]["deviceToRun"] = "GPU"; },
         "Unknown infer device: GPU"},
        {"engine not a string", [](ContainerContents& s) { s.inferConfigs[0]["engType"] = 2; },
         "[json.exception.type_error.302] type must be string, but is number"},
        {"missing device", [](ContainerContents& s) { s.inferConfigs[0].erase("deviceToRun"); },
         "[json.exception.out_of_range.403] key 'deviceToRun' not found"},
        {"negative thread count", [](ContainerContents& s) { s.inferConfigs[0]["threadCount"] = -5; },
         "value of \"threadCount\" is out of range"},
        {"fractional thread count", [](ContainerContents& s) { s.inferConfigs[0]["threadCount"] = 2.5; },
         "value of \"threadCount\" is not a whole number"},
        {"missing model payload", [](ContainerContents& s) { s.models.clear(); },
         "QefBlobLoader::getFileContent: File not found"},
        {"missing inference entry", [](ContainerContents& s) { s.inferConfigs[0]["name"] = "inferConfig"; },
         "QefConfigReader::getInferenceConfigByName: Failed to get config by name: "
         "QefConfigReader::getInferenceConfigByName: No config with name: inferConfigNc"},
        {"voice-activity entry missing",
         [](ContainerContents& s) {
             NC::NcFpConfig config = NcTest::baseConfig();
             // Enabling the classifier with a valid section gets past the frame-processor stage,
             // so what fails is the search for its inference entry.
             config.vadEnabled = true;
             config.vadConfig = NcTest::classifierSection(16000, 32);
             s.fpJson = NcTest::fpConfigJson(config);
         },
         "QefConfigReader::getInferenceConfigByName: Failed to get config by name: "
         "QefConfigReader::getInferenceConfigByName: No config with name: inferConfigVad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerContents contents = baseContents();
        c.change(contents);
        EXPECT_EQ(failureOf<VmsFileReadFailureException>(contents), kInferPrefix + c.reason);
    }
}

// CORE_ML is a known engine text; the engine refuses to load it.
TEST(NcConfigLoaderTest, ReadsCoreMlWhichTheEngineThenRefuses) {
    ContainerContents contents = baseContents();
    contents.inferConfigs[0]["engType"] = "CORE_ML";
    const NC::NcConfigLoader loader = loaded(contents);
    EXPECT_EQ(loader.getNcNetworkConfig()->engineType, InferEngineType::CORE_ML);
    try {
        // The loader only translates the engine text. Whether the engine can run is decided here,
        // so the error is a model-loading one and carries no loader prefix.
        NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(loader.getNcNetworkConfig(), {});
        FAIL() << "loaded";
    } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "Invalid InferEngineType");
    }
}

}  // namespace
