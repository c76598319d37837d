/*
 * Checks how DfConfigLoader turns a container blob into a DfConfig and a network configuration,
 * and which exception and message a bad entry yields. The container tests edit a
 * DfTest::DfContainer, whose default contents load, and send it through loaded() or messageOf().
 * The range checks go straight to the static validate() with a changed smallConfig(), so they need
 * no container.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DfTestSupport.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/DfConfigLoader.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace COMMON = NIVRA::COMMON;
using nlohmann::json;

// The blob is a local that is gone once the loader is returned, so what callers read from the
// loader afterwards must not depend on those bytes.
NC::DfConfigLoader loaded(const DfTest::DfContainer& contents) {
    const std::vector<unsigned char> blob = DfTest::buildContainer(contents);
    NC::DfConfigLoader loader(blob.data(), blob.size());
    loader.load();
    return loader;
}

// Only the given exception type is caught. Another type escapes and fails the running test, so
// comparing the returned text checks the type and the message together.
template <typename Exception>
std::string messageOf(const DfTest::DfContainer& contents) {
    try {
        loaded(contents);
    } catch (const Exception& e) {
        return e.what();
    }
    // Matches none of the expected messages, so a container that loads by mistake fails the
    // comparison in the caller.
    return "nothing thrown";
}

TEST(DfConfigLoaderTest, ReadsEveryKeyIntoItsField) {
    DfTest::DfContainer contents;
    // Distinct values, so that a key read into the wrong field shows.
    contents.fpJson = json::parse(R"({
        "dfPreprocessingParams": {"rescaledCoeffParams": {"trainVolume": 1500.5, "initialBufferSize": 3,
            "maxBufferSize": 7, "energyThreshold": 0.25, "nCalculateSum": 11}, "frameLength": 999, "ndDf": 13},
        "dfPostprocessingParams": {"numFreqs": 17, "dfOrder": 5},
        "dfGeneralParams": {"workingSampleRate": 48000, "workingFrameDuration": 30, "step": 720}})");
    // Four unequal bytes in falling order, so that a reordered or shortened model shows in the
    // comparison below.
    contents.network = {9, 8, 7, 6};
    const NC::DfConfigLoader loader = loaded(contents);
    const NC::DfConfig config = loader.getConfig();
    EXPECT_FLOAT_EQ(config.preprocessing.trainVolume, 1500.5f);
    EXPECT_EQ(config.preprocessing.initialBufferSize, 3u);
    EXPECT_EQ(config.preprocessing.maxBufferSize, 7u);
    EXPECT_FLOAT_EQ(config.preprocessing.energyThreshold, 0.25f);
    EXPECT_EQ(config.preprocessing.nCalculateSum, 11u);
    EXPECT_EQ(config.preprocessing.frameLength, 999u);
    EXPECT_EQ(config.preprocessing.ndDf, 13u);
    // The JSON has a single frameLength, under dfPreprocessingParams, and the postprocessing
    // parameters take the same value from it.
    EXPECT_EQ(config.postprocessing.frameLength, 999u);
    EXPECT_EQ(config.postprocessing.numFreqs, 17u);
    EXPECT_EQ(config.postprocessing.dfOrder, 5u);
    EXPECT_EQ(config.general.workingSampleRate, 48000u);
    EXPECT_EQ(config.general.workingFrameDuration, 30u);
    EXPECT_EQ(config.general.step, 720u);

    const auto& network = loader.getNetworkConfig();
    // Has to be an ASSERT, because the lines below dereference the pointer.
    ASSERT_TRUE(network);
    EXPECT_EQ(network->engineType, NIVRA::INFER::InferEngineType::ONNX);
    EXPECT_EQ(network->deviceToRun, NIVRA::INFER::InferEngineDeviceType::CPU);
    EXPECT_EQ(network->name, "df-net");
    ASSERT_TRUE(network->modelBlob);
    EXPECT_EQ(*network->modelBlob, (std::vector<unsigned char>{9, 8, 7, 6}));
    EXPECT_EQ(network->threadCount, 0);
    EXPECT_FALSE(network->modelXml);
}

TEST(DfConfigLoaderTest, EveryKeyIsRequired) {
    const std::vector<json::json_pointer> keys = {
        json::json_pointer("/dfPreprocessingParams/rescaledCoeffParams/trainVolume"),
        json::json_pointer("/dfPreprocessingParams/rescaledCoeffParams/initialBufferSize"),
        json::json_pointer("/dfPreprocessingParams/rescaledCoeffParams/maxBufferSize"),
        json::json_pointer("/dfPreprocessingParams/rescaledCoeffParams/energyThreshold"),
        json::json_pointer("/dfPreprocessingParams/rescaledCoeffParams/nCalculateSum"),
        json::json_pointer("/dfPreprocessingParams/frameLength"),
        json::json_pointer("/dfPreprocessingParams/ndDf"),
        json::json_pointer("/dfPostprocessingParams/numFreqs"),
        json::json_pointer("/dfPostprocessingParams/dfOrder"),
        json::json_pointer("/dfGeneralParams/workingSampleRate"),
        json::json_pointer("/dfGeneralParams/workingFrameDuration"),
        json::json_pointer("/dfGeneralParams/step"),
    };
    for (const json::json_pointer& key : keys) {
        SCOPED_TRACE(key.to_string());
        DfTest::DfContainer contents;
        // The parent pointer reaches the enclosing object and back() names the key in it: for
        // /dfGeneralParams/step, "step" is erased from dfGeneralParams and the other keys stay.
        contents.fpJson[key.parent_pointer()].erase(key.back());
        const std::string message = messageOf<COMMON::VmsFileReadFailureException>(contents);
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means that the message starts with the prefix.
        EXPECT_EQ(message.rfind("Error reading frame processor config: ", 0), 0u) << message;
        // The message has to name the missing key, so that a broken container can be diagnosed
        // from the text alone.
        EXPECT_NE(message.find(key.back()), std::string::npos) << message;
    }
}

TEST(DfConfigLoaderTest, RefusesValuesOfTheWrongKindWithTheReadersPrefix) {
    struct Case {
        const char* key;
        json value;
        // Selects the exception type to expect: true for a number that the field cannot hold,
        // false for a value of the wrong JSON type.
        bool invalidConfiguration;
    };
    // The string "160" is refused although it spells a number, and nullptr becomes a JSON null,
    // which is a present key without a usable value. 1e40 is a valid double but lies beyond the
    // largest float, about 3.4e38.
    const std::vector<Case> cases = {
        {"/dfGeneralParams/step", "160", false},
        {"/dfPostprocessingParams/dfOrder", nullptr, false},
        // A negative or fractional size would wrap or be truncated into another size.
        {"/dfGeneralParams/step", -160, true},
        {"/dfPreprocessingParams/ndDf", 7.5, true},
        {"/dfPreprocessingParams/rescaledCoeffParams/trainVolume", 1e40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        DfTest::DfContainer contents;
        contents.fpJson[json::json_pointer(c.key)] = c.value;
        const std::string message = c.invalidConfiguration
                                        ? messageOf<COMMON::VmsInvalidConfigurationException>(contents)
                                        : messageOf<COMMON::VmsFileReadFailureException>(contents);
        EXPECT_EQ(message.rfind("Error reading frame processor config: ", 0), 0u) << message;
    }
}

TEST(DfConfigLoaderTest, InferenceEntryErrorsCarryTheirPrefix) {
    struct Case {
        const char* engType;
        const char* device;
        const char* expected;
    };
    // Each row has one bad name next to a good one, so the message shows which lookup failed. The
    // first row also pins that engine names are case-sensitive: "ONNX" is accepted where "onnx" is
    // not.
    const std::vector<Case> cases = {
        {"onnx", "CPU", "Error reading inference config: Unknown engine type: onnx"},
        {"ONNX", "GPU", "Error reading inference config: Unknown infer device: GPU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DfTest::DfContainer contents;
        contents.engType = c.engType;
        contents.deviceToRun = c.device;
        EXPECT_EQ(messageOf<COMMON::VmsFileReadFailureException>(contents), c.expected);
    }
}

TEST(DfConfigLoaderTest, ValidateRefusesSizesThatCannotSizeABufferOrDivide) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing and convert
        // to it.
        void (*change)(NC::DfConfig&);
    };
    // smallConfig() has a window of 320 samples, hence 161 bins: numFreqs 162 is one too many, and
    // a step of 106 fits three times into the window instead of twice. The huge values aim at
    // wrap-around: ~0ull / 4 times 8 filtered bins no longer fits into 64 bits. NaN has a row of
    // its own because ordered comparisons with it are false, so a check such as "x <= 0" alone
    // would let it through.
    const std::vector<Case> cases = {
        {"rate 0", [](NC::DfConfig& c) { c.general.workingSampleRate = 0; }},
        {"rate beyond 96 kHz", [](NC::DfConfig& c) { c.general.workingSampleRate = 1u << 30; }},
        {"step 0", [](NC::DfConfig& c) { c.general.step = 0; }},
        {"window of three hops", [](NC::DfConfig& c) { c.general.step = 106; }},
        {"duration 0", [](NC::DfConfig& c) { c.general.workingFrameDuration = 0; }},
        {"huge duration", [](NC::DfConfig& c) { c.general.workingFrameDuration = ~0ull; }},
        {"numFreqs 0", [](NC::DfConfig& c) { c.postprocessing.numFreqs = 0; }},
        {"numFreqs beyond the bins", [](NC::DfConfig& c) { c.postprocessing.numFreqs = 162; }},
        {"dfOrder 0", [](NC::DfConfig& c) { c.postprocessing.dfOrder = 0; }},
        {"huge dfOrder", [](NC::DfConfig& c) { c.postprocessing.dfOrder = ~0ull / 4; }},
        {"nCalculateSum 0", [](NC::DfConfig& c) { c.preprocessing.nCalculateSum = 0; }},
        {"huge maxBufferSize", [](NC::DfConfig& c) { c.preprocessing.maxBufferSize = ~0ull; }},
        {"huge initialBufferSize", [](NC::DfConfig& c) { c.preprocessing.initialBufferSize = ~0ull; }},
        {"trainVolume 0", [](NC::DfConfig& c) { c.preprocessing.trainVolume = 0.0f; }},
        {"trainVolume NaN", [](NC::DfConfig& c) { c.preprocessing.trainVolume = std::nanf(""); }},
        {"energyThreshold infinite",
         [](NC::DfConfig& c) { c.preprocessing.energyThreshold = std::numeric_limits<float>::infinity(); }},
    };
    // The unchanged configuration has to pass, otherwise the refusals below would not prove that
    // the single change caused them.
    EXPECT_NO_THROW(NC::DfConfigLoader::validate(DfTest::smallConfig()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that changes do not pile up.
        NC::DfConfig config = DfTest::smallConfig();
        c.change(config);
        EXPECT_THROW(NC::DfConfigLoader::validate(config), COMMON::VmsInvalidConfigurationException);
    }
}

}  // namespace
