// Damaged copies of every kind of entry of the speech fixture container, read the way a
// host reads them: through the container loader and the speech processor's
// construction (the grammars through the inverse normaliser, which the processor builds
// only with punctuation). Seeded, so a failure repeats.
//
// A damaged entry under its old name must be refused by the loader's digest check with
// one line. The same damage re-packed under a name that matches it reaches the readers
// behind the digest, which must refuse it with an exception, never crash. For the
// language model (KenLM's binary loader trusts its file and crashes on damage) the
// digest is the only defence: NIVRA_FUZZ_UNGUARDED=1 runs damage into that reader too;
// NIVRA_FUZZ_COPIES sets the copies per kind (default 24).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-asr-processor/WfstInverseNormalizer.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-common/VmsException.h"
#include "qef-pack/QefWriter.h"

namespace {

namespace STT = NIVRA::SpeechToText::ASR;
using Bytes = std::vector<unsigned char>;
using nlohmann::json;
using NIVRA::QefReader::QefBlobLoader;

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes& fixture() {
    static const Bytes bytes = readFile(NIVRA_SPEECH_FIXTURE_CONTAINER);
    return bytes;
}

// The container's files by entry name (the "name" the configuration gives them).
struct Container {
    json config;
    std::string headerId;
    std::vector<std::pair<std::string, Bytes>> files;  // uid and bytes, in file-map order

    explicit Container(const Bytes& blob) {
        const QefBlobLoader loader(blob.data(), blob.size(), true);
        config = loader.getConfig();
        headerId = loader.getHeaderId();
        headerId.erase(headerId.find_last_not_of('\0') + 1);
        for (const json& entry : loader.getFileMap()) {
            const std::string uid = entry.at("fileUid").get<std::string>();
            files.emplace_back(uid, *loader.getFileContent(uid));
        }
    }

    // The uid of the entry called name in the configuration.
    std::string uidOf(const std::string& name) const {
        std::string uid;
        const std::function<void(const json&)> find = [&](const json& value) {
            if (value.is_object() && value.contains("name") && value["name"] == name && value.contains("fileUid"))
                uid = value["fileUid"].get<std::string>();
            if (value.is_structured())
                for (const json& child : value)
                    find(child);
        };
        find(config);
        return uid;
    }

    // The container with the file of uid replaced; renamed by its new digest when
    // rename is set, else under its old name.
    Bytes with(const std::string& uid, const Bytes& content, bool rename) const {
        const std::string newUid =
            rename ? uid.substr(0, uid.rfind('-')) + "-" + NIVRA::QefReader::fileDigest(content) : uid;
        json renamed = config;
        const std::function<void(json&)> replace = [&](json& value) {
            if (value.is_string() && value.get<std::string>() == uid)
                value = newUid;
            if (value.is_structured())
                for (json& child : value)
                    replace(child);
        };
        replace(renamed);
        NIVRA::QefReader::QefWriter writer(renamed, headerId);
        for (const auto& [fileUid, bytes] : files)
            writer.addFile(fileUid == uid ? newUid : fileUid, fileUid == uid ? content : bytes);
        return writer.build();
    }
};

const Container& parsed() {
    static const Container container(fixture());
    return container;
}

// Builds a processor over the container; any exception is the reader's answer.
void buildProcessor(const Bytes& blob, NIVRA::ASR::AsrConfig config) {
    config.blob = blob.data();
    config.blobSize = blob.size();
    auto supplierLambda = [] { return STT::PerFrameConfigurationSupplier::value_type{false, false}; };
    auto handlerLambda = [](const STT::ResultHandler::value_type&) {};
    NIVRA::ASR::makeAsrProcessor(
        {}, {10, 10, 16000, 16000}, config,
        std::make_shared<NIVRA::InheritedLambdaForSupplier<STT::PerFrameConfigurationSupplier,
                                                           decltype(supplierLambda)>>(supplierLambda),
        std::make_shared<NIVRA::InheritedLambdaForHandler<STT::ResultHandler, const STT::ResultHandler::value_type&,
                                                          decltype(handlerLambda)>>(handlerLambda));
}

// The grammars are read by the inverse normaliser, which then runs a text through both.
void buildNormalizer(const Bytes& blob) {
    const QefBlobLoader loader(blob.data(), blob.size(), true);
    const NIVRA::QefReader::QefConfigReader entries(loader.getConfig());
    const auto entry = [&](const char* name) -> NIVRA::ASR::WfstInverseNormalizer::Blob {
        return loader.getFileContent(entries.getFpFileConfigByName(name).at("fileUid").get<std::string>());
    };
    const NIVRA::ASR::WfstInverseNormalizer normalizer(entry("wfstTagger"), entry("wfstVerbalizer"), false, false);
    (void)normalizer.inverseNormalize("twenty one dollars", "PLAIN");
}

NIVRA::ASR::AsrConfig plain() {
    return {};
}
NIVRA::ASR::AsrConfig withSpeller() {
    NIVRA::ASR::AsrConfig config;
    config.customVocabulary = {"nivra"};
    return config;
}
NIVRA::ASR::AsrConfig withVad() {
    NIVRA::ASR::AsrConfig config;
    config.enableVad = true;
    return config;
}

// Every kind of entry, the reader that takes it, and whether damage behind the digest
// is run into it by default.
struct Kind {
    const char* entry;
    std::function<void(const Bytes&)> read;
    bool behindDigest;
};

std::vector<Kind> kinds() {
    const bool unguarded = std::getenv("NIVRA_FUZZ_UNGUARDED") != nullptr;
    const auto processor = [](NIVRA::ASR::AsrConfig (*config)()) {
        return [config](const Bytes& blob) { buildProcessor(blob, config()); };
    };
    return {
        {"fpConfig", processor(plain), true},
        {"lmAsrVocab", processor(plain), true},
        {"acousticModel", processor(plain), true},
        {"vadModel", processor(withVad), true},
        {"lmAsr", processor(plain), unguarded},
        {"wfstTagger", buildNormalizer, true},
        {"wfstVerbalizer", buildNormalizer, true},
        {"cvAspTokenizer", processor(withSpeller), true},
        {"cvAspEmbeddingModel", processor(withSpeller), true},
        {"cvAspEncoderModel", processor(withSpeller), true},
        {"cvAspDecoderModel", processor(withSpeller), true},
    };
}

// One of: a few flipped bits, a run of 16 random bytes, a cut at a random length, a
// range taken out.
Bytes damage(Bytes bytes, std::mt19937& random) {
    if (bytes.empty())
        return {0};
    const auto at = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    switch (random() % 4) {
        case 0:
            for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i)
                bytes[at(bytes.size())] ^= static_cast<unsigned char>(1U << (random() % 8));
            break;
        case 1:
            for (std::size_t i = at(bytes.size()), end = std::min(bytes.size(), i + 16); i < end; ++i)
                bytes[i] = static_cast<unsigned char>(random());
            break;
        case 2:
            bytes.resize(at(bytes.size()));
            break;
        default: {
            const std::size_t first = at(bytes.size());
            const std::size_t count = 1 + at(std::min<std::size_t>(bytes.size() - first, 4096));
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                        bytes.begin() + static_cast<std::ptrdiff_t>(first + count));
        }
    }
    return bytes;
}

// The reader's answer to a container: "" when it was accepted, else what was thrown.
std::string answer(const std::function<void(const Bytes&)>& read, const Bytes& blob) {
    try {
        read(blob);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const NIVRA::COMMON::VmsAssertException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(DamagedEntries, TheUndamagedFixtureIsReadByEveryReader) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.entry);
        ASSERT_FALSE(parsed().uidOf(kind.entry).empty());
        EXPECT_EQ(answer(kind.read, fixture()), "");
    }
}

TEST(DamagedEntries, OneFlippedByteInEachKindIsRefusedByItsDigestInOneLine) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.entry);
        const std::string uid = parsed().uidOf(kind.entry);
        for (const auto& [fileUid, bytes] : parsed().files) {
            if (fileUid != uid)
                continue;
            Bytes flipped = bytes;
            flipped[flipped.size() / 2] ^= 0x01;
            const std::string refusal = answer(kind.read, parsed().with(uid, flipped, false));
            EXPECT_EQ(refusal, "QefBlobLoader::readFiles: Failed to get file content: QefBlobLoader::readFiles: the file \"" +
                                   uid + "\" does not match the digest in its name");
        }
    }
}

TEST(DamagedEntries, SeededDamageEndsInAnErrorNeverACrash) {
    const char* copies = std::getenv("NIVRA_FUZZ_COPIES");
    const int kCopies = copies != nullptr ? std::atoi(copies) : 24;
    std::mt19937 random(20261229);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.entry);
        const std::string uid = parsed().uidOf(kind.entry);
        const Bytes* original = nullptr;
        for (const auto& [fileUid, bytes] : parsed().files)
            if (fileUid == uid)
                original = &bytes;
        ASSERT_NE(original, nullptr);
        int refused = 0;
        for (int copy = 0; copy < kCopies; ++copy) {
            const Bytes damaged = damage(*original, random);
            // Under its old name the loader refuses it, whatever the damage.
            const std::string stale = answer(kind.read, parsed().with(uid, damaged, false));
            EXPECT_NE(stale.find("does not match the digest in its name"), std::string::npos) << stale;
            if (kind.behindDigest)
                refused += !answer(kind.read, parsed().with(uid, damaged, true)).empty();
        }
        // Most damage is refused by the reader itself; some (a flipped weight) is not
        // visible to any reader, which is what the digest is for.
        if (kind.behindDigest)
            RecordProperty(std::string(kind.entry) + "_refused", refused);
    }
}
