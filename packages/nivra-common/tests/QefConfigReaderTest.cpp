/*
 * Checks how QefConfigReader finds sections, configurations and file entries by name in a JSON
 * configuration, and the exact text when it fails. Each row of the table holds a configuration and
 * a Lookup, a function that calls one getter, so that one loop can run getters with different
 * parameters. The order of elements matters throughout, because the first match wins. A separate
 * test takes the configuration from a real loader and destroys that loader before the first
 * lookup.
 */
#include <gtest/gtest.h>

#include <functional>

#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::QefReader::QefConfigReader;
using nlohmann::json;

// The entries are arranged to expose a wrong search. A numeric name stands before the real ones
// and must be passed over without an error; "fpConfig" occurs twice and the first must win; the
// first "inferConfigNc" lacks the native model, so a file lookup has to go on to the second. The
// files of "inferConfigVad" form an object whose keys are written b, a but are walked as a, b,
// which makes v1 the first match.
const json kConfig = json::parse(R"({
  "frameProcessorConfig": {
    "isDeepFilterNet": true,
    "files": [
      {"name": 7, "fileUid": "numbered"},
      {"name": "fpConfig", "fileUid": "first"},
      {"name": "fpConfig", "fileUid": "second"}
    ]
  },
  "inferConfigs": [
    {"name": "inferConfigNc", "files": [{"name": "other", "fileUid": "o"}]},
    {"name": "inferConfigNc", "engine": "NATIVE", "files": [{"name": "nativeModelNc", "fileUid": "nc"}]},
    {"name": "inferConfigVad", "files": {"b": {"name": "vad", "fileUid": "v2"}, "a": {"name": "vad", "fileUid": "v1"}}}
  ]
})");

using Lookup = std::function<json(const QefConfigReader&)>;

// A row without an error text expects a value; a row with one expects the lookup to throw, and its
// expected value is not compared.
struct Case {
    std::string name;
    json config;
    Lookup lookup;
    json expected;      // when error is empty
    std::string error;  // the exact text otherwise
};

Lookup fp() {
    return [](const QefConfigReader& r) { return r.getFrameProcessorConfig(); };
}
// The name is captured by value because the lookup runs long after this function has returned and
// its parameter is gone.
Lookup fpFile(std::string n) {
    return [n](const QefConfigReader& r) { return r.getFpFileConfigByName(n); };
}
Lookup infer(std::string n) {
    return [n](const QefConfigReader& r) { return r.getInferenceConfigByName(n); };
}
Lookup inferFile(std::string c, std::string f) {
    return [c, f](const QefConfigReader& r) { return r.getInferenceFileConfigByName(c, f); };
}

// A failure inside a lookup is reported behind the getter's own prefix. For a name that is not
// found, the inner text names the getter again, so it appears twice in the expected message.
const std::string kFpFile = "QefConfigReader::getFpFileConfigByName: Failed to get config by name: ";
const std::string kInfer = "QefConfigReader::getInferenceConfigByName: Failed to get config by name: ";
const std::string kInferFile = "QefConfigReader::getInferenceFileConfigByName: Failed to get config by name: ";

TEST(QefConfigReaderTest, Lookups) {
    // Written with "z" first, but nlohmann::json sorts object keys, so "a" is visited first and
    // the element with id 1 is the answer.
    const json withObject =
        json::parse(R"({"inferConfigs": {"z": {"name": "x", "id": 2}, "a": {"name": "x", "id": 1}}})");
    // The match stands second. The walk fails on the first element, which has no name, and does
    // not reach it.
    const json unnamedFirst = json::parse(R"({"inferConfigs": [{"id": 1}, {"name": "x"}]})");
    // Iterating over a JSON scalar yields the scalar itself once, so the walk asks a string for
    // its name and gets a type error. A null, as in the next value, yields no element and ends as
    // a plain "No config with name".
    const json scalarFiles = json::parse(R"({"frameProcessorConfig": {"files": "fpConfig"}})");
    const json nullFiles = json::parse(R"({"frameProcessorConfig": {"files": null}})");

    const std::vector<Case> cases = {
        {"frame-processor section", kConfig, fp(), kConfig["frameProcessorConfig"], ""},
        {"first of two fp files", kConfig, fpFile("fpConfig"), kConfig["frameProcessorConfig"]["files"][1], ""},
        {"inference configuration", kConfig, infer("inferConfigNc"), kConfig["inferConfigs"][0], ""},
        {"file in the second configuration of that name", kConfig, inferFile("inferConfigNc", "nativeModelNc"),
         json::parse(R"({"name": "nativeModelNc", "fileUid": "nc"})"), ""},
        {"files as an object walk in key order", kConfig, inferFile("inferConfigVad", "vad"),
         json::parse(R"({"name": "vad", "fileUid": "v1"})"), ""},
        {"configurations as an object walk in key order", withObject, infer("x"), withObject["inferConfigs"]["a"], ""},

        {"fp file missed",
         kConfig,
         fpFile("nope"),
         {},
         kFpFile + "QefConfigReader::getFpFileConfigByName: No config with name: nope"},
        {"a numeric name never matches",
         kConfig,
         fpFile("7"),
         {},
         kFpFile + "QefConfigReader::getFpFileConfigByName: No config with name: 7"},
        {"inference configuration missed",
         kConfig,
         infer("x"),
         {},
         kInfer + "QefConfigReader::getInferenceConfigByName: No config with name: x"},
        {"inference file missed names the file",
         kConfig,
         inferFile("inferConfigNc", "missing"),
         {},
         kInferFile + "QefConfigReader::getInferenceFileConfigByName: No config with name: missing"},
        {"file of an absent configuration",
         kConfig,
         inferFile("absent", "nativeModelNc"),
         {},
         kInferFile + "QefConfigReader::getInferenceFileConfigByName: No config with name: nativeModelNc"},
        {"null list gives nothing",
         nullFiles,
         fpFile("fpConfig"),
         {},
         kFpFile + "QefConfigReader::getFpFileConfigByName: No config with name: fpConfig"},

        {"no frame-processor section",
         json::object(),
         fp(),
         {},
         "QefConfigReader::getFrameProcessorConfig: Failed:[json.exception.out_of_range.403] key "
         "'frameProcessorConfig' not found"},
        {"configuration not an object",
         json::array(),
         fp(),
         {},
         "QefConfigReader::getFrameProcessorConfig: Failed:[json.exception.type_error.304] cannot use at() with array"},
        {"no inferConfigs",
         json::object(),
         infer("x"),
         {},
         kInfer + "[json.exception.out_of_range.403] key 'inferConfigs' not found"},
        {"no files in a matching configuration",
         json::parse(R"({"inferConfigs": [{"name": "c"}]})"),
         inferFile("c", "f"),
         {},
         kInferFile + "[json.exception.out_of_range.403] key 'files' not found"},
        {"an unnamed element ends the walk",
         unnamedFirst,
         infer("x"),
         {},
         kInfer + "[json.exception.out_of_range.403] key 'name' not found"},
        {"a scalar list is walked as itself",
         scalarFiles,
         fpFile("fpConfig"),
         {},
         kFpFile + "[json.exception.type_error.304] cannot use at() with string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made outside the try block: construction has to succeed even for a configuration that is
        // an array or lacks its sections, since those errors belong to the lookups.
        const QefConfigReader reader(c.config);
        try {
            const json found = c.lookup(reader);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(found, c.expected);
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(QefConfigReaderTest, KeepsItsOwnCopyOfTheLoadersConfiguration) {
    const std::string text = kConfig.dump();
    // A container made by hand: 52 header bytes, of which the offset at 40, the configuration
    // length at 44 and the file map length at 48 are filled in below, lowest byte first.
    std::vector<unsigned char> blob(52, 0);
    blob[40] = 52;
    // Two bytes carry the length, enough for 65535; a length of 300 would be stored as 44 and 1. A
    // larger kConfig would need the third byte as well.
    blob[44] = static_cast<unsigned char>(text.size());
    blob[45] = static_cast<unsigned char>(text.size() >> 8);
    blob[48] = 2;
    blob.insert(blob.end(), text.begin(), text.end());
    blob.push_back('[');
    blob.push_back(']');

    auto loader = std::make_unique<NIVRA::QefReader::QefBlobLoader>(blob.data(), blob.size(), false);
    const QefConfigReader reader(loader->getConfig());
    // Destroys the loader before the lookups, so a reader that kept only a reference to the
    // loader's configuration would read freed memory here.
    loader.reset();
    EXPECT_EQ(reader.getInferenceFileConfigByName("inferConfigNc", "nativeModelNc")["fileUid"], "nc");
    EXPECT_EQ(reader.getFrameProcessorConfig()["isDeepFilterNet"], true);
}

}  // namespace
