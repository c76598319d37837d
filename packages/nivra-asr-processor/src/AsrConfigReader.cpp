/*
 * Loads the speech model's settings, word lists, grammars and network descriptions out of one
 * container, opened from memory or from a path. The constructor only opens the container and its
 * index; read() then fetches the files that the enabled options call for and keeps them in
 * members. The getters hand these out and throw for an item that was not loaded, so read() must
 * come first and a caller should ask only for what its options enable. Files are found by name in
 * the index, which gives the identifier their bytes are fetched by.
 */
#include "nivra-asr-processor/AsrConfigReader.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/ReadFrameProcessorConfig.h"
#include "nivra-common/StrictJson.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/FillExecutableNetworkConfiguration.h"

namespace NIVRA::ASR {

namespace {

using COMMON::VmsFileReadFailureException;
using nlohmann::json;

// Prefixes of the error texts; they tell which stage of the reading failed.
const std::string kFpConfigsError = "Error reading frame processor configs: ";
const std::string kBlobError = "AsrConfigReader::readFileAsBlob: Error reading file as blob: ";
const std::string kJsonError = "AsrConfigReader::readFileAsJson: Error reading file config: ";
const std::string kLinesError = "Error reading file as vector: ";
const std::string kInferConfigError = "AsrConfigReader::readInferConfig: Error reading inference config: ";
const std::string kInferConfigsError = "AsrConfigReader::readInferConfigs: Error reading inference config: ";

// Runs step; a standard exception leaves it as VmsFileReadFailureException with
// prefix in front of its text.
template <typename Step>
auto wrapped(const std::string& prefix, Step&& step) {
    // Calls nest: a blob read inside readFrameProcessorConfigs passes two of these, so a standard
    // exception gains a prefix at each level, the outermost first. The auto return type drops
    // references, so a step's result leaves by value.
    try {
        return step();
    } catch (const std::exception& e) {
        throw VmsFileReadFailureException(prefix + e.what());
    }
}

// Memory takes precedence: modelPath is used only when blob is null. A size of zero is reported as
// a configuration error, and as this runs in the constructor, outside wrapped, it gets no prefix.
std::unique_ptr<QefReader::QefBlobLoader> openContainer(const AsrConfig& config) {
    if (config.blob != nullptr) {
        if (config.blobSize == 0) {
            throw COMMON::VmsInvalidConfigurationException("AsrConfigReader::AsrConfigReader: Invalid config blob size.");
        }
        return std::make_unique<QefReader::QefBlobLoader>(config.blob, config.blobSize, true);
    }
    return std::make_unique<QefReader::QefBlobLoader>(config.modelPath, true);
}

// White space as the C library's isspace sees it in the "C" locale.
bool isSpace(char c) {
    // The bytes of a multi-byte UTF-8 character match none of these, so trimming cannot cut into
    // one. Comparing directly also avoids passing a negative char to isspace, which is undefined.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits at '\n'; every line is trimmed, an empty one kept as an empty string; the
// newline at the very end of the text adds no line.
template <typename Add>
void forEachLine(const std::vector<unsigned char>& bytes, Add&& add) {
    const std::string text(bytes.begin(), bytes.end());
    std::size_t start = 0;
    // The text "a \r\n\nb\n" gives "a", "" and "b". Keeping the empty line preserves the index of
    // each line after it, which matters for lists looked up by position.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && isSpace(text[first])) {
            ++first;
        }
        // The bound on first stops a line of white space only at an empty string.
        while (last > first && isSpace(text[last - 1])) {
            --last;
        }
        add(text.substr(first, last - first));
        // Without a final newline this is one past the size, which ends the loop just as well.
        start = end + 1;
    }
}

// Turns an item that was not loaded into an exception at the getter, rather than a null pointer
// met later. The holder is returned by value.
template <typename Holder>
Holder stored(const Holder& holder) {
    if (!holder) {
        throw VmsFileReadFailureException("AsrConfigReader: config is null");
    }
    return holder;
}

// A map has no null state, so being empty stands for not loaded; a file that holds an empty map is
// therefore refused here too. The reference points into the reader and is valid only while the
// reader lives.
template <typename Map>
const Map& storedMap(const Map& map) {
    if (map.empty()) {
        throw VmsFileReadFailureException("AsrConfigReader: config is empty");
    }
    return map;
}

}  // namespace

// m_configReader is built from m_loader, and members are initialised in the order of their
// declaration, so the class must declare m_loader first.
AsrConfigReader::AsrConfigReader(const AsrConfig& config)
    : m_loader(openContainer(config)),
      m_configReader(std::make_unique<QefReader::QefConfigReader>(m_loader->getConfig())),
      m_config(config) {}

// Defined here, where the loader and index reader are complete types, as deleting them requires.
AsrConfigReader::~AsrConfigReader() = default;

// The order matters: readInferConfigs looks at m_params.cv.applyAsp, which the first step fills.
// If a step throws, members set before it keep their values.
void AsrConfigReader::read() {
    readFrameProcessorConfigs();
    readInferConfigs();
}

void AsrConfigReader::readFrameProcessorConfigs() {
    wrapped(kFpConfigsError, [this] {
        // Read before the rest because m_params.wfst.enableWfst decides below whether the grammars
        // are loaded.
        readFrameProcessorConfig(readFileAsJson("fpConfig"), m_params);
        m_lmAsrVocab = readFileAsVector("lmAsrVocab");
        // The tokens become the words' text.
        for (std::size_t line = 0; line < m_lmAsrVocab->size(); ++line) {
            try {
                utf8ToWide((*m_lmAsrVocab)[line]);
            } catch (const COMMON::VmsRuntimeErrorException&) {
                // Thrown as a standard exception so that the surrounding wrapped adds its prefix.
                throw std::runtime_error("the vocabulary \"lmAsrVocab\" is not UTF-8 (line " +
                                         std::to_string(line + 1) + ")");
            }
        }
        m_lmAsr = readFileAsBlob("lmAsr");
        // Number normalisation is nested in punctuation: enableItn without enablePc loads nothing,
        // and the grammars need enableWfst as well.
        if (m_config.enablePc) {
            m_pcAdditionalWords = readFileAsSet("pcAdditionalWords");
            m_pcTokenizer = readFileAsBlob("pcTokenizer");
            // The conversion runs after readFileAsJson has returned, so a value of the wrong shape
            // carries only the outer prefix, not the JSON one.
            m_pcSpecialWords = readFileAsJson("pcSpecialWords").get<SpecialWords>();
            if (m_config.enableItn) {
                m_pcAbbs = readFileAsJson("pcAbbs").get<Abbreviations>();
                m_itnLabelMap = readFileAsVector("itnLabelMap");
                m_itnSemioticClasses = readFileAsVector("itnSemioticClasses");
                if (m_params.wfst.enableWfst) {
                    m_wfstTagger = readFileAsBlob("wfstTagger");
                    m_wfstVerbalizer = readFileAsBlob("wfstVerbalizer");
                }
            }
        }
        if (m_config.diarizeInbound || m_config.diarizeOutbound) {
            m_diarLm = readFileAsBlob("diarLm");
        }
        // The tokenizer is loaded for any custom vocabulary, whatever applyAsp says; only the
        // three networks in readInferConfigs depend on that flag.
        if (!m_config.customVocabulary.empty()) {
            m_cvStopWords = readFileAsSet("cvStopWords");
            m_cvAspCommonWords = readFileAsSet("cvAspCommonWords");
            m_cvAspTokenizer = readFileAsBlob("cvAspTokenizer");
        }
        if (m_config.enableBeautification) {
            m_beautificationTransitionWords = readFileAsVector("beautificationTransitionWords");
            m_beautificationFillerWords = readFileAsVector("beautificationFillerWords");
        }
    });
}

void AsrConfigReader::readInferConfigs() {
    wrapped(kInferConfigsError, [this] {
        m_acousticInferConfig = readInferConfig("acousticInferConfig", "acousticModel");
        // Overrides the device from the container for the acoustic network alone; the other
        // networks keep theirs.
        if (m_config.forceCpuInference) {
            m_acousticInferConfig->deviceToRun = INFER::InferEngineDeviceType::CPU;
        }
        if (m_config.enablePc) {
            m_pcInferConfig = readInferConfig("pcInferConfig", "pcModel");
            if (m_config.enableItn) {
                m_itnInferConfig = readInferConfig("itnInferConfig", "itnModel");
            }
        }
        // One diarized direction is enough. The auxiliary network is loaded only along with the
        // main one.
        if (m_config.diarizeInbound || m_config.diarizeOutbound) {
            m_diarEmbeddingsInferConfig = readInferConfig("diarEmbeddingsInferConfig", "diarEmbeddingsModel");
            if (m_config.enableAuxiliaryEmbeddings) {
                m_diarAuxiliaryEmbeddingsInferConfig =
                    readInferConfig("diarAuxiliaryEmbeddingsInferConfig", "diarAuxiliaryEmbeddingsModel");
            }
        }
        if (m_config.enableVad) {
            m_vadInferConfig = readInferConfig("vadInferConfig", "vadModel");
        }
        // The three networks share one settings entry and differ only in their model file.
        if (!m_config.customVocabulary.empty() && m_params.cv.applyAsp) {
            m_cvAspEmbeddingInferConfig = readInferConfig("cvAspInferConfig", "cvAspEmbeddingModel");
            m_cvAspEncoderInferConfig = readInferConfig("cvAspInferConfig", "cvAspEncoderModel");
            m_cvAspDecoderInferConfig = readInferConfig("cvAspInferConfig", "cvAspDecoderModel");
        }
    });
}

// Two steps: the name gives an index entry, and its "fileUid" gives the bytes. An entry without
// that key throws, and the callers' wrapped adds the context.
IAsrConfigReader::Bytes AsrConfigReader::fileContent(const std::string& name) const {
    const json entry = m_configReader->getFpFileConfigByName(name);
    return m_loader->getFileContent(entry.at("fileUid").get<std::string>());
}

IAsrConfigReader::Bytes AsrConfigReader::readFileAsBlob(const std::string& name) const {
    return wrapped(kBlobError, [&] { return fileContent(name); });
}

json AsrConfigReader::readFileAsJson(const std::string& name) const {
    return wrapped(kJsonError, [&] {
        // Held in a local because the parser is given a raw pointer and length; the bytes must
        // outlive the parse.
        const Bytes bytes = fileContent(name);
        return COMMON::parseStrictJson(bytes->data(), bytes->size());
    });
}

IAsrConfigReader::Lines AsrConfigReader::readFileAsVector(const std::string& name) const {
    return wrapped(kLinesError, [&] {
        auto lines = std::make_shared<std::vector<std::string>>();
        forEachLine(*fileContent(name), [&](std::string line) { lines->push_back(std::move(line)); });
        return lines;
    });
}

// Duplicate lines collapse and the file's order is lost, so this suits membership tests only. A
// blank line puts the empty string into the set.
IAsrConfigReader::LineSet AsrConfigReader::readFileAsSet(const std::string& name) const {
    return wrapped(kLinesError, [&] {
        auto lines = std::make_shared<std::unordered_set<std::string>>();
        forEachLine(*fileContent(name), [&](std::string line) { lines->insert(std::move(line)); });
        return lines;
    });
}

IAsrConfigReader::NetworkConfig AsrConfigReader::readInferConfig(const std::string& configName,
                                                                 const std::string& fileName) const {
    return wrapped(kInferConfigError, [&] {
        // The thread count is not part of the speech container: it stays 0.
        auto network = std::make_shared<INFER::ExecutableNetworkConfiguration>();
        INFER::fillExecutableNetworkConfiguration(*network, *m_configReader, *m_loader, configName, fileName);
        // An OpenVINO model keeps its topology in an XML file beside the weights, so a second file
        // is fetched: "acousticModel" leads to the entry "acousticModelXml". The engine type is
        // known only after the fill above.
        if (network->engineType == INFER::InferEngineType::OPEN_VINO) {
            const json xml = m_configReader->getInferenceFileConfigByName(configName, fileName + "Xml");
            network->modelXml = m_loader->getFileContent(xml.at("fileUid").get<std::string>());
        }
        return network;
    });
}

// Unlike the other getters this one has no check: before read() it returns the parameters as they
// were initialised.
const AsrParams& AsrConfigReader::getFpConfig() const {
    return m_params;
}

// This getter and the next two need no option; after a successful read() their items are present.
IAsrConfigReader::NetworkConfig AsrConfigReader::getAcousticInferConfig() const {
    return stored(m_acousticInferConfig);
}
IAsrConfigReader::Lines AsrConfigReader::getLmAsrVocab() const {
    return stored(m_lmAsrVocab);
}
IAsrConfigReader::Bytes AsrConfigReader::getLmAsr() const {
    return stored(m_lmAsr);
}
// The punctuation items, this one to getPcSpecialWords, are present only with enablePc.
IAsrConfigReader::NetworkConfig AsrConfigReader::getPcInferConfig() const {
    return stored(m_pcInferConfig);
}
IAsrConfigReader::LineSet AsrConfigReader::getPcAdditionalWords() const {
    return stored(m_pcAdditionalWords);
}
IAsrConfigReader::Bytes AsrConfigReader::getPcTokenizer() const {
    return stored(m_pcTokenizer);
}
const IAsrConfigReader::SpecialWords& AsrConfigReader::getPcSpecialWords() const {
    return storedMap(m_pcSpecialWords);
}
// The abbreviations and the three getters after them need both enablePc and enableItn.
const IAsrConfigReader::Abbreviations& AsrConfigReader::getPcAbbs() const {
    return storedMap(m_pcAbbs);
}
IAsrConfigReader::NetworkConfig AsrConfigReader::getItnInferConfig() const {
    return stored(m_itnInferConfig);
}
IAsrConfigReader::Lines AsrConfigReader::getItnLabelMap() const {
    return stored(m_itnLabelMap);
}
IAsrConfigReader::Lines AsrConfigReader::getItnSemioticClasses() const {
    return stored(m_itnSemioticClasses);
}
// Both grammars also need enableWfst from the container's own settings, so the caller's options
// alone do not ensure them.
IAsrConfigReader::Bytes AsrConfigReader::getWfstTagger() const {
    return stored(m_wfstTagger);
}
IAsrConfigReader::Bytes AsrConfigReader::getWfstVerbalizer() const {
    return stored(m_wfstVerbalizer);
}
// Present when either direction is diarized; the auxiliary network below also needs
// enableAuxiliaryEmbeddings.
IAsrConfigReader::NetworkConfig AsrConfigReader::getDiarEmbeddingsInferConfig() const {
    return stored(m_diarEmbeddingsInferConfig);
}
IAsrConfigReader::NetworkConfig AsrConfigReader::getDiarAuxiliaryEmbeddingsInferConfig() const {
    return stored(m_diarAuxiliaryEmbeddingsInferConfig);
}
IAsrConfigReader::Bytes AsrConfigReader::getDiarLm() const {
    return stored(m_diarLm);
}
IAsrConfigReader::NetworkConfig AsrConfigReader::getVadInferConfig() const {
    return stored(m_vadInferConfig);
}
// The vocabulary items need a customVocabulary that is not empty.
IAsrConfigReader::LineSet AsrConfigReader::getCvStopWords() const {
    return stored(m_cvStopWords);
}
IAsrConfigReader::LineSet AsrConfigReader::getCvAspCommonWords() const {
    return stored(m_cvAspCommonWords);
}
IAsrConfigReader::Bytes AsrConfigReader::getCvAspTokenizer() const {
    return stored(m_cvAspTokenizer);
}
// This network and the next two additionally need applyAsp; check that flag in getFpConfig before
// asking for them.
IAsrConfigReader::NetworkConfig AsrConfigReader::getCvAspEmbeddingInferConfig() const {
    return stored(m_cvAspEmbeddingInferConfig);
}
IAsrConfigReader::NetworkConfig AsrConfigReader::getCvAspEncoderInferConfig() const {
    return stored(m_cvAspEncoderInferConfig);
}
IAsrConfigReader::NetworkConfig AsrConfigReader::getCvAspDecoderInferConfig() const {
    return stored(m_cvAspDecoderInferConfig);
}
// Present with enableBeautification. An empty file still gives a list, only without lines, so it
// does not throw as an empty map would.
IAsrConfigReader::Lines AsrConfigReader::getBeautificationTransitionWords() const {
    return stored(m_beautificationTransitionWords);
}
IAsrConfigReader::Lines AsrConfigReader::getBeautificationFillerWords() const {
    return stored(m_beautificationFillerWords);
}

}  // namespace NIVRA::ASR
