// The speech container reader over containers built in the test: which entries each
// combination of features reads (on containers that hold nothing else), the lines,
// maps and network configurations it makes, and its chains of error prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "SpeechConfigTemplate.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-common/VmsException.h"
#include "qef-pack/QefWriter.h"

namespace {

using NIVRA::ASR::AsrConfig;
using NIVRA::ASR::AsrConfigReader;
using NIVRA::ASR::Testing::speechConfigTemplate;
using NIVRA::COMMON::VmsFileReadFailureException;
using NIVRA::INFER::InferEngineDeviceType;
using NIVRA::INFER::InferEngineType;
using nlohmann::json;
using Bytes = std::vector<unsigned char>;

// The features whose entries a container holds.
enum Feature { Pc, Itn, Wfst, Diar, Aux, Vad, Cv, Asp, Beaut };

// One model file and the inference configuration that lists it. Several of these may name the same
// configuration; build() then puts their files under one entry.
struct Network {
    std::string config;
    std::string file;
};

// A container described by plain members that a test may change before build() turns them into
// bytes. Changes made after build() don't reach bytes already made.
struct SpeechContainer {
    json fpConfig = speechConfigTemplate();
    // Frame-processor entries besides "fpConfig": name to content.
    std::map<std::string, std::string> entries = {{"lmAsrVocab", "a\nb\n"}, {"lmAsr", "lm-bytes"}};
    // The order matters to callers that change front(), which is the acoustic network whatever the
    // features are.
    std::vector<Network> networks = {{"acousticInferConfig", "acousticModel"}};
    // Per inference configuration: "engType" and "deviceToRun".
    std::map<std::string, std::pair<json, json>> engines;
    std::string fpConfigText;  // replaces fpConfig when not empty

    // Starts from the base entries and adds what each feature needs and nothing more. With an
    // empty set the container holds just what a reader with its switches off asks for, so a read
    // of any other entry fails.
    explicit SpeechContainer(const std::set<Feature>& features = {}) {
        const auto has = [&](Feature f) { return features.count(f) != 0; };
        if (has(Pc)) {
            entries["pcAdditionalWords"] = "um\nuh\n";
            entries["pcTokenizer"] = "pc-tokenizer";
            entries["pcSpecialWords"] = R"({"ok": "OK"})";
            networks.push_back({"pcInferConfig", "pcModel"});
        }
        if (has(Itn)) {
            // The abbreviations belong to Itn in spite of their "pc" prefix: a container with Pc
            // alone must be readable without them.
            entries["pcAbbs"] = R"({"doctor": ["dr", "doc"]})";
            entries["itnLabelMap"] = "KEEP\tx\n";
            entries["itnSemioticClasses"] = "CARDINAL\nDATE\n";
            networks.push_back({"itnInferConfig", "itnModel"});
        }
        if (has(Wfst)) {
            entries["wfstTagger"] = "tagger";
            entries["wfstVerbalizer"] = "verbalizer";
        }
        if (has(Diar)) {
            entries["diarLm"] = "diar-lm";
            networks.push_back({"diarEmbeddingsInferConfig", "diarEmbeddingsModel"});
        }
        // Kept apart from Diar, so that a container can show that diarization alone does not ask
        // for the auxiliary network.
        if (has(Aux)) {
            networks.push_back({"diarAuxiliaryEmbeddingsInferConfig", "diarAuxiliaryEmbeddingsModel"});
        }
        if (has(Vad)) {
            networks.push_back({"vadInferConfig", "vadModel"});
        }
        // The word lists and the tokenizer go with the custom vocabulary itself. The spelling
        // networks are a separate feature, because a vocabulary can be used without them.
        if (has(Cv)) {
            entries["cvStopWords"] = "the\na\n";
            entries["cvAspCommonWords"] = "hello\n";
            entries["cvAspTokenizer"] = "asp-tokenizer";
        }
        if (has(Asp)) {
            // Three networks under one configuration name, which build() merges into a single
            // entry with three files.
            for (const char* file : {"cvAspEmbeddingModel", "cvAspEncoderModel", "cvAspDecoderModel"}) {
                networks.push_back({"cvAspInferConfig", file});
            }
        }
        if (has(Beaut)) {
            entries["beautificationTransitionWords"] = "so\nthen\n";
            entries["beautificationFillerWords"] = "like\n";
        }
    }

    // Writes the index first and the contents after it, tied together by uid. For example, "lmAsr"
    // is listed with uid "uid-lmAsr" and its bytes are added under that uid.
    Bytes build() const {
        // The nested braces make an array with one object in it, so the entries below can be
        // appended to it.
        json files = {{{"name", "fpConfig"}, {"fileUid", "fp"}}};
        for (const auto& [name, content] : entries) {
            files.push_back({{"name", name}, {"fileUid", "uid-" + name}});
        }
        json inferConfigs = json::array();
        for (const Network& network : networks) {
            // Looks for a configuration already made under this name. A second network such as
            // acousticModelXml then joins the files of acousticInferConfig and makes no duplicate
            // entry.
            auto it = std::find_if(inferConfigs.begin(), inferConfigs.end(),
                                   [&](const json& c) { return c["name"] == network.config; });
            if (it == inferConfigs.end()) {
                // The engine and device are plain json and are not checked here, so a test can put
                // in an unknown name or even a number.
                const auto engine = engines.count(network.config) ? engines.at(network.config)
                                                                  : std::pair<json, json>{"ONNX", "GPU_CPU"};
                inferConfigs.push_back({{"name", network.config},
                                        {"engType", engine.first},
                                        {"deviceToRun", engine.second},
                                        {"files", json::array()}});
                // Until now the iterator was the end, and push_back may have moved the array as
                // well, so it is taken afresh from the new last element.
                it = inferConfigs.end() - 1;
            }
            (*it)["files"].push_back({{"name", network.file}, {"fileUid", "net-" + network.file}});
        }
        NIVRA::QefReader::QefWriter writer(
            {{"frameProcessorConfig", {{"files", files}}}, {"inferConfigs", inferConfigs}}, "speech-test");
        // Raw text is needed for parameters that are not valid JSON, which a json value could not
        // hold.
        const std::string fp = fpConfigText.empty() ? fpConfig.dump() : fpConfigText;
        writer.addFile("fp", Bytes(fp.begin(), fp.end()));
        for (const auto& [name, content] : entries) {
            writer.addFile("uid-" + name, Bytes(content.begin(), content.end()));
        }
        for (const Network& network : networks) {
            // The content names its file, so a test can tell a model from its description by the
            // bytes alone.
            const std::string content = "model " + network.file;
            writer.addFile("net-" + network.file, Bytes(content.begin(), content.end()));
        }
        return writer.build();
    }
};

// Keeps the container bytes together with the reader that was given a pointer to them. The config
// is taken by value, so setting the pointer and size leaves the caller's copy unchanged.
struct Reader {
    Reader(const SpeechContainer& container, AsrConfig config) : blob(container.build()) {
        // The bytes must already be in the member here: a pointer into a local or temporary buffer
        // would dangle once the constructor returns.
        config.blob = blob.data();
        config.blobSize = blob.size();
        reader = std::make_unique<AsrConfigReader>(config);
    }

    // Declared before the reader so that it is built first and destroyed last.
    Bytes blob;
    std::unique_ptr<AsrConfigReader> reader;
};

// Reads and gives the failure text, or "" when read succeeds.
std::string readFailure(const SpeechContainer& container, const AsrConfig& config = {}) {
    try {
        // Both the constructor and read() run inside the try. An exception of another type is not
        // caught and fails the calling test.
        Reader(container, config).reader->read();
    } catch (const VmsFileReadFailureException& e) {
        // The text is copied into the returned string before the exception and its buffer go away.
        return e.what();
    }
    return "";
}

// Every getter, with the feature whose entry it serves (none for the base entries).
struct Getter {
    // More than a label: the name also decides which failure message is expected from a getter
    // whose entry was not read.
    const char* name;
    std::optional<Feature> feature;
    std::function<void(const AsrConfigReader&)> call;
};

const std::vector<Getter>& getters() {
    // Built once, on the first call, and shared by reference afterwards. A getter added to the
    // reader needs a row here with the feature that loads its entry, or the switch table below
    // won't cover it.
    static const std::vector<Getter> all = {
        {"acoustic", std::nullopt, [](const AsrConfigReader& r) { r.getAcousticInferConfig(); }},
        {"lmAsrVocab", std::nullopt, [](const AsrConfigReader& r) { r.getLmAsrVocab(); }},
        {"lmAsr", std::nullopt, [](const AsrConfigReader& r) { r.getLmAsr(); }},
        {"pc", Pc, [](const AsrConfigReader& r) { r.getPcInferConfig(); }},
        {"pcAdditionalWords", Pc, [](const AsrConfigReader& r) { r.getPcAdditionalWords(); }},
        {"pcTokenizer", Pc, [](const AsrConfigReader& r) { r.getPcTokenizer(); }},
        {"pcSpecialWords", Pc, [](const AsrConfigReader& r) { r.getPcSpecialWords(); }},
        {"pcAbbs", Itn, [](const AsrConfigReader& r) { r.getPcAbbs(); }},
        {"itn", Itn, [](const AsrConfigReader& r) { r.getItnInferConfig(); }},
        {"itnLabelMap", Itn, [](const AsrConfigReader& r) { r.getItnLabelMap(); }},
        {"itnSemioticClasses", Itn, [](const AsrConfigReader& r) { r.getItnSemioticClasses(); }},
        {"wfstTagger", Wfst, [](const AsrConfigReader& r) { r.getWfstTagger(); }},
        {"wfstVerbalizer", Wfst, [](const AsrConfigReader& r) { r.getWfstVerbalizer(); }},
        {"diarEmbeddings", Diar, [](const AsrConfigReader& r) { r.getDiarEmbeddingsInferConfig(); }},
        {"diarAuxiliaryEmbeddings", Aux, [](const AsrConfigReader& r) { r.getDiarAuxiliaryEmbeddingsInferConfig(); }},
        {"diarLm", Diar, [](const AsrConfigReader& r) { r.getDiarLm(); }},
        {"vad", Vad, [](const AsrConfigReader& r) { r.getVadInferConfig(); }},
        {"cvStopWords", Cv, [](const AsrConfigReader& r) { r.getCvStopWords(); }},
        {"cvAspCommonWords", Cv, [](const AsrConfigReader& r) { r.getCvAspCommonWords(); }},
        {"cvAspTokenizer", Cv, [](const AsrConfigReader& r) { r.getCvAspTokenizer(); }},
        {"cvAspEmbedding", Asp, [](const AsrConfigReader& r) { r.getCvAspEmbeddingInferConfig(); }},
        {"cvAspEncoder", Asp, [](const AsrConfigReader& r) { r.getCvAspEncoderInferConfig(); }},
        {"cvAspDecoder", Asp, [](const AsrConfigReader& r) { r.getCvAspDecoderInferConfig(); }},
        {"transitionWords", Beaut, [](const AsrConfigReader& r) { r.getBeautificationTransitionWords(); }},
        {"fillerWords", Beaut, [](const AsrConfigReader& r) { r.getBeautificationFillerWords(); }},
    };
    return all;
}

TEST(AsrConfigReader, ReadsOnlyTheEntriesOfEnabledFeatures) {
    // The set "reads" is used twice. It fills the container, so asking for one entry too many
    // makes read() throw, and it tells which getters must work, so an entry left out shows up as a
    // failing getter.
    const struct {
        const char* name;
        // Takes the parameters as well as the config, because grammars and spelling are switched
        // on inside the container and not in AsrConfig.
        std::function<void(AsrConfig&, json&)> set;
        std::set<Feature> reads;
    } cases[] = {
        {"every switch off", [](AsrConfig&, json&) {}, {}},
        {"ITN without punctuation", [](AsrConfig& c, json&) { c.enableItn = true; }, {}},
        {"punctuation", [](AsrConfig& c, json&) { c.enablePc = true; }, {Pc}},
        {"punctuation and ITN",
         [](AsrConfig& c, json&) {
             // ITN takes effect only with punctuation on; the row before, with enableItn alone,
             // expects no extra entries.
             c.enablePc = true;
             c.enableItn = true;
         },
         {Pc, Itn}},
        {"punctuation, ITN and grammars",
         [](AsrConfig& c, json& p) {
             c.enablePc = true;
             c.enableItn = true;
             // The grammars depend on ITN too. The next row sets the same parameter with ITN off
             // and expects the punctuation entries alone.
             p["wfstCfg"]["enableWfst"] = true;
         },
         {Pc, Itn, Wfst}},
        {"grammars with ITN off",
         [](AsrConfig& c, json& p) {
             c.enablePc = true;
             p["wfstCfg"]["enableWfst"] = true;
         },
         {Pc}},
        {"inbound diarization", [](AsrConfig& c, json&) { c.diarizeInbound = true; }, {Diar}},
        {"outbound diarization with auxiliary embeddings",
         [](AsrConfig& c, json&) {
             // Either direction is enough to load the diarization entries; the auxiliary network
             // needs its own switch on top.
             c.diarizeOutbound = true;
             c.enableAuxiliaryEmbeddings = true;
         },
         {Diar, Aux}},
        {"auxiliary embeddings without diarization", [](AsrConfig& c, json&) { c.enableAuxiliaryEmbeddings = true; },
         {}},
        {"voice activity", [](AsrConfig& c, json&) { c.enableVad = true; }, {Vad}},
        {"custom vocabulary without spelling", [](AsrConfig& c, json&) { c.customVocabulary = {"nivra"}; }, {Cv}},
        {"custom vocabulary with spelling",
         [](AsrConfig& c, json& p) {
             c.customVocabulary = {"nivra"};
             // This parameter counts only with a custom vocabulary. Set by itself, it must load
             // nothing.
             p["cvCfg"]["applyAsp"] = true;
         },
         {Cv, Asp}},
        {"spelling without custom vocabulary", [](AsrConfig&, json& p) { p["cvCfg"]["applyAsp"] = true; }, {}},
        {"beautification", [](AsrConfig& c, json&) { c.enableBeautification = true; }, {Beaut}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsrConfig config;
        SpeechContainer container(c.reads);
        // Must come before the Reader is made, since its constructor serializes the parameters.
        c.set(config, container.fpConfig);
        Reader reader(container, config);
        ASSERT_NO_THROW(reader.reader->read());
        for (const Getter& getter : getters()) {
            SCOPED_TRACE(getter.name);
            // Base entries have no feature and are expected in every row.
            const bool expected = !getter.feature || c.reads.count(*getter.feature) != 0;
            if (expected) {
                EXPECT_NO_THROW(getter.call(*reader.reader));
                continue;
            }
            // The two map getters report a missing entry as "empty", the others as "null".
            const bool isMap = std::string(getter.name) == "pcSpecialWords" || std::string(getter.name) == "pcAbbs";
            try {
                getter.call(*reader.reader);
                // Reached only when the getter returned although its entry was not read. The
                // failure is not fatal, so the remaining getters are still checked.
                ADD_FAILURE() << "served an entry that was not read";
            } catch (const VmsFileReadFailureException& e) {
                EXPECT_STREQ(e.what(), isMap ? "AsrConfigReader: config is empty" : "AsrConfigReader: config is null");
            }
        }
    }
}

TEST(AsrConfigReader, ReadsLinesTrimmedAndMapsAsTheyAre) {
    SpeechContainer container({Pc, Itn, Beaut});
    // Five lines come out of this. Blanks and the carriage return go from the ends, the inner tab
    // stays, and empty lines are kept, so later tokens hold their positions: "b\tc" is at index 2.
    // The last line has no newline and still counts, with its four-byte character whole.
    container.entries["lmAsrVocab"] = " a \r\n\r\nb\tc\n\nd\xf0\x9d\x84\x9e";
    // The two spellings of "um" become one set element only because the carriage return is trimmed
    // first.
    container.entries["pcAdditionalWords"] = "um\r\num\nuh\n";
    // A closing newline does not add an empty line, so one word is expected.
    container.entries["beautificationTransitionWords"] = "so\n";
    // An empty entry is a valid list of no words. Its getter must return that list and not report
    // a null config.
    container.entries["beautificationFillerWords"] = "";
    AsrConfig config;
    config.enablePc = config.enableItn = config.enableBeautification = true;
    Reader reader(container, config);
    reader.reader->read();

    EXPECT_EQ(*reader.reader->getLmAsrVocab(), (std::vector<std::string>{"a", "", "b\tc", "", "d\xf0\x9d\x84\x9e"}));
    EXPECT_EQ(*reader.reader->getPcAdditionalWords(), (std::unordered_set<std::string>{"um", "uh"}));
    EXPECT_EQ(*reader.reader->getBeautificationTransitionWords(), std::vector<std::string>{"so"});
    EXPECT_TRUE(reader.reader->getBeautificationFillerWords()->empty());
    // The language model is served byte for byte, with no splitting or trimming.
    EXPECT_EQ(*reader.reader->getLmAsr(), (Bytes{'l', 'm', '-', 'b', 'y', 't', 'e', 's'}));
    EXPECT_EQ(reader.reader->getPcSpecialWords().at("ok"), "OK");
    EXPECT_EQ(reader.reader->getPcAbbs().at("doctor"), (std::vector<std::string>{"dr", "doc"}));
    // The stride comes from the parameter template, which shows that "fpConfig" itself was parsed.
    EXPECT_EQ(reader.reader->getFpConfig().general.modelStride, 4u);
}

TEST(AsrConfigReader, MakesTheNetworkConfigurations) {
    SpeechContainer container({Pc, Vad});
    // This engine needs a second file, the description, which is added below under the same
    // configuration name.
    container.engines["acousticInferConfig"] = {"OPEN_VINO", "GPU_CPU"};
    container.engines["pcInferConfig"] = {"NATIVE", "ALL"};
    container.networks.push_back({"acousticInferConfig", "acousticModelXml"});
    // An engine other than OPEN_VINO never reads a description, even when one is there.
    container.networks.push_back({"vadInferConfig", "vadModelXml"});
    AsrConfig config;
    // punctuation and voice activity are switched on only to have further networks to compare with
    // the forced one.
    config.enablePc = config.enableVad = config.forceCpuInference = true;
    Reader reader(container, config);
    reader.reader->read();

    const auto acoustic = reader.reader->getAcousticInferConfig();
    EXPECT_EQ(acoustic->engineType, InferEngineType::OPEN_VINO);
    EXPECT_EQ(acoustic->deviceToRun, InferEngineDeviceType::CPU);  // forced
    // The name is the uid of the file, with its "net-" prefix, not the name it is listed under.
    EXPECT_EQ(acoustic->name, "net-acousticModel");
    EXPECT_EQ(std::string(acoustic->modelBlob->begin(), acoustic->modelBlob->end()), "model acousticModel");
    // Fatal on purpose: the next check dereferences the pointer.
    ASSERT_NE(acoustic->modelXml, nullptr);
    EXPECT_EQ(std::string(acoustic->modelXml->begin(), acoustic->modelXml->end()), "model acousticModelXml");
    EXPECT_EQ(acoustic->threadCount, 0);

    const auto pc = reader.reader->getPcInferConfig();
    EXPECT_EQ(pc->engineType, InferEngineType::NATIVE);
    EXPECT_EQ(pc->deviceToRun, InferEngineDeviceType::ALL);  // only the acoustic network is forced
    const auto vad = reader.reader->getVadInferConfig();
    EXPECT_EQ(vad->engineType, InferEngineType::ONNX);
    EXPECT_EQ(vad->deviceToRun, InferEngineDeviceType::GPU_CPU);
    // The container does list vadModelXml, so null here means it was passed over, not that it was
    // absent.
    EXPECT_EQ(vad->modelXml, nullptr);
}

TEST(AsrConfigReader, SpellingNetworksShareOneInferenceConfiguration) {
    SpeechContainer container({Cv, Asp});
    // Spelling needs this parameter as well as the vocabulary below; with one of them missing, the
    // three getters would throw.
    container.fpConfig["cvCfg"]["applyAsp"] = true;
    AsrConfig config;
    config.customVocabulary = {"nivra"};
    Reader reader(container, config);
    reader.reader->read();
    // The engine and device are shared, so the file name is what tells the three apart. Different
    // uids show that no getter serves another's model.
    EXPECT_EQ(reader.reader->getCvAspEmbeddingInferConfig()->name, "net-cvAspEmbeddingModel");
    EXPECT_EQ(reader.reader->getCvAspEncoderInferConfig()->name, "net-cvAspEncoderModel");
    EXPECT_EQ(reader.reader->getCvAspDecoderInferConfig()->name, "net-cvAspDecoderModel");
}

TEST(AsrConfigReader, ReportsEachFailureThroughItsChainOfPrefixes) {
    // The outermost prefix for failures in frame-processor entries. Failures in networks start
    // with the inference prefixes instead and do not carry this one.
    const std::string fp = "Error reading frame processor configs: ";
    const std::string blob = "AsrConfigReader::readFileAsBlob: Error reading file as blob: ";
    const std::string jsonFile = "AsrConfigReader::readFileAsJson: Error reading file config: ";
    const std::string params = "ASR::readFrameProcessorConfig: Error reading frame processor config: ";
    const std::string lines = "Error reading file as vector: ";
    const std::string infer = "AsrConfigReader::readInferConfigs: Error reading inference config: "
                              "AsrConfigReader::readInferConfig: Error reading inference config: ";
    // Each layer puts its text in front of the one it caught. A missing "lmAsr" therefore reads as
    // the frame-processor prefix, the blob prefix, these two lookup texts and then the name.
    const std::string lookup = "QefConfigReader::getFpFileConfigByName: Failed to get config by name: "
                               "QefConfigReader::getFpFileConfigByName: No config with name: ";
    // Special words are read with punctuation and abbreviations only with both switches, so rows
    // that spoil those entries need this config to reach the failure.
    AsrConfig pcItn;
    pcItn.enablePc = pcItn.enableItn = true;
    const struct {
        const char* name;
        // Spoils one thing in a container that is otherwise complete, so the expected text can
        // have one cause only.
        std::function<void(SpeechContainer&)> change;
        AsrConfig config;
        std::string error;
    } cases[] = {
        {"a missing language model", [](SpeechContainer& c) { c.entries.erase("lmAsr"); }, {},
         fp + blob + lookup + "lmAsr"},
        {"a missing vocabulary", [](SpeechContainer& c) { c.entries.erase("lmAsrVocab"); }, {},
         fp + lines + lookup + "lmAsrVocab"},
        {"a vocabulary that is not UTF-8",
         [](SpeechContainer& c) { c.entries["lmAsrVocab"] = "a\nb\nc\xff\n\xc0\xaf\n"; }, {},
         fp + "the vocabulary \"lmAsrVocab\" is not UTF-8 (line 3)"},
        {"a vocabulary with an overlong form",
         [](SpeechContainer& c) { c.entries["lmAsrVocab"] = "a\n\xc0\xaf\n"; }, {},
         fp + "the vocabulary \"lmAsrVocab\" is not UTF-8 (line 2)"},
        {"a vocabulary with a surrogate",
         [](SpeechContainer& c) { c.entries["lmAsrVocab"] = "\xed\xa0\x80\n"; }, {},
         fp + "the vocabulary \"lmAsrVocab\" is not UTF-8 (line 1)"},
        {"a vocabulary cut inside a character",
         [](SpeechContainer& c) { c.entries["lmAsrVocab"] = "a\n\xe2\x96"; }, {},
         fp + "the vocabulary \"lmAsrVocab\" is not UTF-8 (line 2)"},
        {"malformed parameters", [](SpeechContainer& c) { c.fpConfigText = "{"; }, {},
         fp + jsonFile +
             "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object "
             "key - unexpected end of input; expected string literal"},
        {"a comment in the parameters", [](SpeechContainer& c) { c.fpConfigText = "{} // none"; }, {},
         fp + jsonFile +
             "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - "
             "invalid literal; last read: '{} /'; expected end of input"},
        {"a parameter of the wrong type", [](SpeechContainer& c) { c.fpConfig["generalCfg"]["past"] = "1"; }, {},
         fp + params + "[json.exception.type_error.302] type must be number, but is string"},
        {"special words that are an array", [](SpeechContainer& c) { c.entries["pcSpecialWords"] = "[1]"; }, pcItn,
         fp + "[json.exception.type_error.302] type must be object, but is array"},
        {"special words with a number", [](SpeechContainer& c) { c.entries["pcSpecialWords"] = R"({"a": 1})"; },
         pcItn, fp + "[json.exception.type_error.302] type must be string, but is number"},
        {"abbreviations with a string", [](SpeechContainer& c) { c.entries["pcAbbs"] = R"({"dr": "doctor"})"; },
         pcItn, fp + "[json.exception.type_error.302] type must be array, but is string"},
        {"an unknown engine type", [](SpeechContainer& c) { c.engines["acousticInferConfig"] = {"onnx", "CPU"}; }, {},
         infer + "Unknown engine type: onnx"},
        {"an unknown device", [](SpeechContainer& c) { c.engines["acousticInferConfig"] = {"ONNX", "NPU"}; }, {},
         infer + "Unknown infer device: NPU"},
        {"an engine type that is no string",
         [](SpeechContainer& c) { c.engines["acousticInferConfig"] = {2, "CPU"}; }, {},
         infer + "[json.exception.type_error.302] type must be string, but is number"},
        {"an OPEN_VINO network without its description",
         [](SpeechContainer& c) { c.engines["acousticInferConfig"] = {"OPEN_VINO", "CPU"}; }, {},
         infer +
             "QefConfigReader::getInferenceFileConfigByName: Failed to get config by name: "
             "QefConfigReader::getInferenceFileConfigByName: No config with name: acousticModelXml"},
        {"a missing network file",
         [](SpeechContainer& c) { c.networks.front().file = "otherModel"; }, {},
         infer +
             "QefConfigReader::getInferenceFileConfigByName: Failed to get config by name: "
             "QefConfigReader::getInferenceFileConfigByName: No config with name: acousticModel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The features follow the config of the row; otherwise a missing punctuation entry would
        // fail first and hide the intended error.
        SpeechContainer container(c.config.enablePc ? std::set<Feature>{Pc, Itn} : std::set<Feature>{});
        // Runs after the constructor has filled the entries, so that it can overwrite or erase
        // them.
        c.change(container);
        // A read that succeeds gives "", which differs from each expected text and so fails the
        // row.
        EXPECT_EQ(readFailure(container, c.config), c.error);
    }
}

// A "fileUid" that is missing or not a string, in an entry found by name.
TEST(AsrConfigReader, RefusesEntriesWithoutAStringFileUid) {
    SpeechContainer container;
    Bytes blob = container.build();
    // The index is taken back out of a finished container, which keeps its layout the same as the
    // one build() makes.
    const NIVRA::QefReader::QefBlobLoader loader(blob.data(), blob.size(), true);
    json config = loader.getConfig();
    for (const auto& [uid, error] : std::vector<std::pair<json, std::string>>{
             {nullptr, "[json.exception.type_error.302] type must be string, but is null"},
             {json::array(), "[json.exception.type_error.302] type must be string, but is array"}}) {
        SCOPED_TRACE(error);
        // A fresh copy for each round, so that one bad uid does not carry over into the next.
        json changed = config;
        // By reference, since the change has to land in the copied index.
        for (json& file : changed["frameProcessorConfig"]["files"]) {
            if (file["name"] == "lmAsr") {
                file["fileUid"] = uid;
            }
        }
        // The container is put together by hand here because build() always writes string uids.
        // The contents must go under the same uids as there, or another entry would fail first.
        NIVRA::QefReader::QefWriter writer(changed, "speech-test");
        for (const auto& [name, content] : container.entries) {
            writer.addFile("uid-" + name, Bytes(content.begin(), content.end()));
        }
        const std::string fp = container.fpConfig.dump();
        writer.addFile("fp", Bytes(fp.begin(), fp.end()));
        // A single byte will do: no expectation here looks at the model.
        writer.addFile("net-acousticModel", {1});
        const Bytes changedBlob = writer.build();
        AsrConfig settings;
        // The reader gets a bare pointer, so the bytes are declared before it and outlive it
        // within the round.
        settings.blob = changedBlob.data();
        settings.blobSize = changedBlob.size();
        AsrConfigReader reader(settings);
        try {
            reader.read();
            ADD_FAILURE() << "read";
        } catch (const VmsFileReadFailureException& e) {
            // The lookup texts are absent from this chain: the entry is found by its name, and the
            // failure comes when its uid is taken as a string.
            EXPECT_EQ(std::string(e.what()), "Error reading frame processor configs: "
                                             "AsrConfigReader::readFileAsBlob: Error reading file as blob: " +
                                                 error);
        }
    }
}

TEST(AsrConfigReader, OpensTheBlobOrTheFile) {
    const Bytes blob = SpeechContainer().build();
    AsrConfig empty;
    // A pointer that is not null with a size of 0 is refused by the constructor, with an exception
    // for invalid configuration and not the one for failed reads.
    empty.blob = blob.data();
    empty.blobSize = 0;
    try {
        AsrConfigReader reader(empty);
        ADD_FAILURE() << "accepted a blob of size 0";
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        EXPECT_STREQ(e.what(), "AsrConfigReader::AsrConfigReader: Invalid config blob size.");
    }

    const std::filesystem::path path = std::filesystem::temp_directory_path() / "asr-config-reader-test.qef";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(blob.data(), 1, blob.size(), file);
        // Closing flushes the buffered bytes, so the reader opens a complete file.
        std::fclose(file);
    }
    AsrConfig fromFile;
    // No blob is set, so the container is opened from the path.
    fromFile.modelPath = path.wstring();
    AsrConfigReader reader(fromFile);
    reader.read();
    // The base vocabulary "a\nb\n" has two lines.
    EXPECT_EQ(reader.getLmAsrVocab()->size(), 2u);
    std::filesystem::remove(path);

    AsrConfig missing;
    missing.modelPath = (std::filesystem::temp_directory_path() / "no-such-speech-container.qef").wstring();
    try {
        // The constructor already opens the file, so the failure comes before any call to read().
        AsrConfigReader unopened(missing);
        ADD_FAILURE() << "opened a missing file";
    } catch (const VmsFileReadFailureException& e) {
        EXPECT_STREQ(e.what(), "QefBlobLoader::QefBlobLoader: failed to open the qef file.");
    }
}

// After read, the network-loading thread and the constructing thread take entries
// at the same time.
TEST(AsrConfigReader, ServesGettersToSeveralThreads) {
    AsrConfig config;
    config.enablePc = true;
    // The temporary container may go at once, since its bytes were built into the Reader's own
    // buffer.
    Reader reader(SpeechContainer({Pc}), config);
    // Must finish before the thread starts: the getters are shared between threads only after
    // loading is done.
    reader.reader->read();
    // One slot for each thread. They write to different elements and the vector is never resized,
    // so the test itself adds no data race.
    std::vector<std::shared_ptr<NIVRA::INFER::ExecutableNetworkConfiguration>> seen(2);
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i) {
            seen[0] = reader.reader->getAcousticInferConfig();
        }
    });
    for (int i = 0; i < 200; ++i) {
        seen[1] = reader.reader->getAcousticInferConfig();
        // These checks are not fatal, so the join below is always reached after a mismatch.
        // Returning early with the thread still joinable would end the whole program.
        EXPECT_EQ(reader.reader->getPcSpecialWords().size(), 1u);
        EXPECT_EQ(reader.reader->getLmAsrVocab()->size(), 2u);
    }
    // The other thread writes its slot until it ends, so the slot may be read only after the join.
    loader.join();
    // Compares pointers, not contents: repeated calls from either thread must hand out the same
    // configuration object.
    EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
