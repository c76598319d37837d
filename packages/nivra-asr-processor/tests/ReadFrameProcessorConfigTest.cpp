// The speech configuration reader on the template: the values of every group, the
// conversions per member type, and the messages of wrong types, missing keys and
// groups that are not objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SpeechConfigTemplate.h"
#include "nivra-asr-processor/ReadFrameProcessorConfig.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::ASR::AsrParams;
using NIVRA::ASR::readFrameProcessorConfig;
using NIVRA::ASR::Testing::speechConfigTemplate;
using nlohmann::json;

// Failing cases compare the whole message, this prefix plus the error text, so a change to either
// half of the wording shows up as a failure.
const std::string kPrefix = "ASR::readFrameProcessorConfig: Error reading frame processor config: ";

// Value-initialising params gives members that the reader leaves alone a defined value instead of
// garbage. Exceptions pass through to the caller; failure() turns the expected type into text.
AsrParams read(const json& config) {
    AsrParams params{};
    readFrameProcessorConfig(config, params);
    return params;
}

// The text of the failure of reading config, or "" when it reads.
std::string failure(const json& config) {
    try {
        // The params are dropped here, since only whether the reading throws matters. An exception
        // of another type is not caught below and fails the test by itself, which pins the
        // exception type as well as its text.
        read(config);
    } catch (const NIVRA::COMMON::VmsFileReadFailureException& e) {
        return e.what();
    }
    return "";
}

// Picks values from each group and from the nested objects, so a member filled from the wrong key
// or skipped is likely to show as a wrong value. Float members are compared with a tolerance of a
// few units in the last place, because numbers such as 0.01 have no exact binary form.
TEST(ReadFrameProcessorConfig, ReadsEveryGroupOfTheTemplate) {
    const AsrParams params = read(speechConfigTemplate());

    EXPECT_FLOAT_EQ(params.general.chunkLen, 1.0f);
    EXPECT_EQ(params.general.modelStride, 4u);
    EXPECT_DOUBLE_EQ(params.general.tokenDurationInSec, 0.04);
    EXPECT_EQ(params.general.itnSpanMaxLen, 8u);
    EXPECT_EQ(params.audioModel.sampleRate, 16000);
    EXPECT_FLOAT_EQ(params.audioModel.windowStride, 0.01f);
    EXPECT_EQ(params.audioModel.nFft, 512);
    EXPECT_TRUE(params.audioModel.log);
    EXPECT_EQ(params.mfcc.nMels, 80);
    EXPECT_FLOAT_EQ(params.mfcc.preemph, 0.97f);
    EXPECT_EQ(params.mfcc.normalization, "per_feature");
    // Vector equality also checks the order of the labels, so a list read in another order would
    // fail.
    EXPECT_EQ(params.pc.punctIdsToLabels, (std::vector<std::string>{"O", ",", ".", "?"}));
    EXPECT_EQ(params.pc.eosTokens, ".?");
    EXPECT_FLOAT_EQ(params.itn.wfstThreshold, 0.5f);
    EXPECT_FALSE(params.wfst.enableWfst);
    EXPECT_EQ(params.vad.maxK, 10);
    EXPECT_EQ(params.vad.vadModelFpCfg.step, 240);
    EXPECT_EQ(params.vad.vadModelFpCfg.normalizationParams.weight_SD, std::vector<float>{1.0f});
    EXPECT_EQ(params.vad.vadModelFpCfg.rescaleRange.filterRangeEnd, 241u);
    EXPECT_FLOAT_EQ(params.vad.vadModelFpCfg.energyThresholdCut.cutRefEn, 0.5f);
    EXPECT_EQ(params.lm.offlineBeamSize, 32u);
    EXPECT_EQ(params.lm.logInput, 1);  // true in the template
    EXPECT_EQ(params.diarization.vadCfgDiariz.sad, "asr+vad");
    EXPECT_FLOAT_EQ(params.diarization.embExt.shiftLengthInSec, 0.75f);
    EXPECT_EQ(params.diarization.realignment.maxNumberOfWords, 8u);
    EXPECT_EQ(params.diarization.spectralClusterer.iterLimit, 300u);
    // The merger settings are nested inside the clusterer group, in the document as in the struct:
    // the key path is "spectralClustererCfg", then "shortSegmentMergerCfg", then "delta".
    EXPECT_FLOAT_EQ(params.diarization.spectralClusterer.shortSegmentMerger.delta, 0.1f);
    EXPECT_FLOAT_EQ(params.diarization.spectralClusterer.shortSegmentMerger.mergeThreshold, 0.5f);
    EXPECT_FLOAT_EQ(params.diarization.spectralClusterer.nonSpeechClustering.energyThreshold, 0.001f);
    EXPECT_EQ(params.diarization.audioModelDiariz.nSkip, 2u);
    EXPECT_EQ(params.diarization.mfccDiarizAuxiliary.nMels, 64);
    EXPECT_EQ(params.diarization.embeddingRefinement.contextSize, 5u);
    EXPECT_EQ(params.cv.cutoffTopN, 40u);
    EXPECT_DOUBLE_EQ(params.cv.cutoffProb, 0.999);
    EXPECT_EQ(params.cv.eosId, 2);
    EXPECT_EQ(params.beautification.wordsNumberThreshold, 3u);
    EXPECT_EQ(params.sed.maxMergeDistance, 2u);
}

// One member set to a value, and what reading makes of it.
struct Conversion {
    const char* name;
    // Keys from the document root down to the member: two for a member of a plain group, four for
    // the lists nested inside the voice activity group.
    std::vector<const char*> path;
    // Replaces the template's value whatever its JSON type, which is how a string or an object
    // gets into a numeric member.
    json value;
    // Checks the member; unset when the read must fail.
    std::function<void(const AsrParams&)> check;
    std::string error;  // after the prefix
};

// The rules differ by member type, so a shared conversion for all numbers would break some cases.
// A JSON true becomes 1 for f32, i32 and the elements of an f32 list, but is refused for u64, i64
// and f64.
TEST(ReadFrameProcessorConfig, ConvertsEachValueByItsMemberType) {
    // Equals 2^64 - 1, which is what -1 becomes modulo 2^64. The value -2.5 is first cut to -2 and
    // then wraps to one less than this.
    constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
    // Fractions are cut toward zero, and the narrower integers keep only their low bits:
    // 4294967376 is 2^32 + 80 and reads as 80 in 32 bits, 65537 is 2^16 + 1 and reads as 1 in 16
    // bits. Values too large for 64 bits are refused instead: 1e20 exceeds 2^64, and
    // 18446744073709551615 exceeds the largest signed value.
    const std::vector<Conversion> cases = {
        {"f32 from an integer", {"generalCfg", "chunkLen"}, 2,
         [](const AsrParams& p) { EXPECT_FLOAT_EQ(p.general.chunkLen, 2.0f); }, ""},
        {"f32 from true", {"generalCfg", "chunkLen"}, true,
         [](const AsrParams& p) { EXPECT_FLOAT_EQ(p.general.chunkLen, 1.0f); }, ""},
        {"f32 from a string", {"generalCfg", "chunkLen"}, "1", nullptr,
         "[json.exception.type_error.302] type must be number, but is string"},
        {"f32 beyond the float range", {"generalCfg", "chunkLen"}, 1e300, nullptr,
         "value of \"chunkLen\" cannot be represented: 1e+300"},
        {"bool from a number", {"mfccCfg", "center"}, 1, nullptr,
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {"bool from true", {"mfccCfg", "center"}, true, [](const AsrParams& p) { EXPECT_TRUE(p.mfcc.center); }, ""},
        {"u64 from true", {"generalCfg", "modelStride"}, true, nullptr,
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"u64 from -1 wraps", {"lmCfg", "offlineBeamSize"}, -1,
         [=](const AsrParams& p) { EXPECT_EQ(p.lm.offlineBeamSize, kAllOnes); }, ""},
        {"u64 from -2.5 truncates and wraps", {"lmCfg", "offlineBeamSize"}, -2.5,
         [=](const AsrParams& p) { EXPECT_EQ(p.lm.offlineBeamSize, kAllOnes - 1); }, ""},
        {"u64 from 10.7 truncates", {"lmCfg", "offlineBeamSize"}, 10.7,
         [](const AsrParams& p) { EXPECT_EQ(p.lm.offlineBeamSize, 10u); }, ""},
        {"u64 from 1e20 is refused", {"lmCfg", "offlineBeamSize"}, 1e20, nullptr,
         "value of \"offlineBeamSize\" cannot be represented: 1e+20"},
        {"i32 from true", {"mfccCfg", "nMels"}, true, [](const AsrParams& p) { EXPECT_EQ(p.mfcc.nMels, 1); }, ""},
        {"i32 from 512.9 truncates", {"audioModelCfg", "nFft"}, 512.9,
         [](const AsrParams& p) { EXPECT_EQ(p.audioModel.nFft, 512); }, ""},
        {"i32 from -3.9 truncates toward zero", {"mfccCfg", "padTo"}, -3.9,
         [](const AsrParams& p) { EXPECT_EQ(p.mfcc.padTo, -3); }, ""},
        {"i32 keeps the low 32 bits", {"mfccCfg", "nMels"}, 4294967376LL,
         [](const AsrParams& p) { EXPECT_EQ(p.mfcc.nMels, 80); }, ""},
        {"u16 keeps the low 16 bits", {"vadCfg", "minK"}, 65537,
         [](const AsrParams& p) { EXPECT_EQ(p.vad.minK, 1); }, ""},
        {"i64 takes a negative number", {"cvCfg", "sosId"}, -5,
         [](const AsrParams& p) { EXPECT_EQ(p.cv.sosId, -5); }, ""},
        {"i64 from true", {"cvCfg", "sosId"}, true, nullptr,
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"i64 beyond 63 bits is refused", {"cvCfg", "padId"}, 18446744073709551615ULL, nullptr,
         "value of \"padId\" cannot be represented: 18446744073709551615"},
        {"f64 from true", {"lmCfg", "offlineLongMemAlpha"}, true, nullptr,
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"f32 list with a boolean element",
         {"vadCfg", "vadModelFpCfg", "normalizationParams", "weight_MU"},
         json::array({1, 2.5, true}),
         [](const AsrParams& p) {
             // The mixed list of integer, fraction and boolean must become floats element by
             // element. All three results are exact in binary, so plain equality works here.
             EXPECT_EQ(p.vad.vadModelFpCfg.normalizationParams.weight_MU, (std::vector<float>{1.0f, 2.5f, 1.0f}));
         },
         ""},
        {"empty f32 list", {"vadCfg", "vadModelFpCfg", "normalizationParams", "weight_MU"}, json::array(),
         [](const AsrParams& p) { EXPECT_TRUE(p.vad.vadModelFpCfg.normalizationParams.weight_MU.empty()); }, ""},
        {"f32 list from an object", {"vadCfg", "vadModelFpCfg", "normalizationParams", "weight_MU"},
         json::object(), nullptr, "[json.exception.type_error.302] type must be array, but is object"},
        {"f32 list with a string element", {"vadCfg", "vadModelFpCfg", "normalizationParams", "weight_SD"},
         json::array({1, "x"}), nullptr, "[json.exception.type_error.302] type must be number, but is string"},
        {"string list with a number", {"pcCfg", "capitIdsToLabels"}, json::array({"O", 1}), nullptr,
         "[json.exception.type_error.302] type must be string, but is number"},
        {"string from null", {"mfccCfg", "normalization"}, nullptr, nullptr,
         "[json.exception.type_error.302] type must be string, but is null"},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh template, so the change of one case cannot leak into the
        // next.
        json config = speechConfigTemplate();
        // The walk uses a pointer because assigning to a reference would overwrite the value it
        // refers to instead of moving on to the child.
        json* slot = &config;
        for (const char* key : c.path) {
            // On a mutable object, operator[] inserts a null for a key that does not exist. A
            // misspelt path therefore raises no error here; it adds a key that the reader ignores,
            // and the case then tests the unchanged template.
            slot = &(*slot)[key];
        }
        *slot = c.value;
        if (c.check) {
            // The document is read once for the error text and again for the values. A failed
            // ASSERT leaves the test function, so the later cases of the table do not run, whereas
            // the EXPECT in the other branch lets them go on.
            ASSERT_EQ(failure(config), "");
            c.check(read(config));
        } else {
            EXPECT_EQ(failure(config), kPrefix + c.error);
        }
    }
}

// These cases change the document through a function, because erasing a key or replacing the root
// cannot be written as a path and a value. A container of the wrong type gives error 305 and a
// missing key gives 403, so the two stay distinguishable in the message.
TEST(ReadFrameProcessorConfig, RefusesGroupsThatAreNotObjectsAndMissingKeys) {
    const struct {
        const char* name;
        // Takes the document by reference and edits it in place; assigning to the parameter itself
        // replaces the whole document, as the array case does.
        std::function<void(json&)> change;
        std::string error;
    } cases[] = {
        {"a nested object given as an array", [](json& c) { c["vadCfg"]["vadModelFpCfg"] = json::array(); },
         "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {"a sub-object given as a string", [](json& c) { c["vadCfg"]["vadModelFpCfg"]["rescaleRange"] = "x"; },
         "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
        {"a group given as a number", [](json& c) { c["sedCfg"] = 3; },
         "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
        {"a clusterer object given as null",
         [](json& c) { c["spectralClustererCfg"]["nonSpeechClusteringCfg"] = nullptr; },
         "[json.exception.type_error.305] cannot use operator[] with a string argument with null"},
        {"the document given as an array", [](json& c) { c = json::array({1}); },
         "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {"a missing member", [](json& c) { c["cvCfg"].erase("padId"); },
         "[json.exception.out_of_range.403] key 'padId' not found"},
        {"a missing group", [](json& c) { c.erase("embeddingRefinementCfg"); },
         "[json.exception.out_of_range.403] key 'embeddingRefinementCfg' not found"},
        {"a missing nested member", [](json& c) { c["spectralClustererCfg"]["shortSegmentMergerCfg"].erase("delta"); },
         "[json.exception.out_of_range.403] key 'delta' not found"},
        // The first bad key in reading order decides: "cutoffTopN" is read before
        // "cutoffProb", "nSkip" of the acoustic group before anything of the
        // diarization groups.
        {"two bad keys of one group",
         [](json& c) {
             // The two bad values have different types on purpose: had "cutoffProb" been read
             // first, the message would end in "is string" instead of "is boolean".
             c["cvCfg"]["cutoffProb"] = "a";
             c["cvCfg"]["cutoffTopN"] = true;
         },
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"two bad groups",
         [](json& c) {
             // The same trick across groups: the string sits in the group read later and the
             // boolean in the one read earlier, so "is boolean" proves which was reached first.
             // The order of the assignments here has no influence.
             c["audioModelCfgDiariz"]["nSkip"] = "a";
             c["audioModelCfg"]["nSkip"] = true;
         },
         "[json.exception.type_error.302] type must be number, but is boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json config = speechConfigTemplate();
        c.change(config);
        // Every case of this table must fail; a document that reads gives "" and cannot match the
        // prefix.
        EXPECT_EQ(failure(config), kPrefix + c.error);
    }
}

// Extra keys must not stop the reading, either inside a known group or at the top level.
TEST(ReadFrameProcessorConfig, IgnoresKeysItDoesNotKnow) {
    json config = speechConfigTemplate();
    config["generalCfg"]["comment"] = "one second chunks";
    // An array would be refused with error 305 if it were read as a group, so success shows that
    // the reader does not touch it.
    config["unknownGroup"] = json::array();
    EXPECT_EQ(failure(config), "");
}

}  // namespace
