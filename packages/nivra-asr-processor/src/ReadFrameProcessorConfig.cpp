/*
 * Copies a parsed JSON configuration into an AsrParams structure, stopping at the first missing or
 * mistyped key. readFrameProcessorConfig is the entry point: it passes the groups of the document
 * to the group readers, which fetch values through short readers such as f32 and u64. Those look
 * the key up with member and convert the value with a matching conversion function. No defaults
 * are supplied, so a key read here must be present, while unknown keys are ignored. Failures
 * travel up as exceptions and leave the entry point as one exception type. Whether a number makes
 * sense is a separate question, which validateAsrParams asks of the filled structure.
 */
#include "nivra-asr-processor/ReadFrameProcessorConfig.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

using nlohmann::json;

// Put in front of the text of whatever error stopped the reading, so the log shows both the stage
// and the cause.
const std::string kReadError = "ASR::readFrameProcessorConfig: Error reading frame processor config: ";

// 2^63 and 2^64 as doubles: the bounds of the 64-bit integer conversions.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Uses the library's own type error, so a mismatch found here reads like one found by get(), for
// example "type must be number, but is string". The message does not name the key.
[[noreturn]] void wrongType(const json& value, const char* expected) {
    throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

// For numbers of the right type whose value does not fit the target. Unlike wrongType it names the
// key and prints the value as written by dump().
[[noreturn]] void unrepresentable(const char* key, const json& value) {
    throw std::out_of_range("value of \"" + std::string(key) + "\" cannot be represented: " + value.dump());
}

// A group or nested object. Anything else fails as the library's keyed access
// does (error 305).
const json& objectOf(const json& value) {
    // Checking first gives arrays, strings and null the same clear error as a keyed access. The
    // value is returned unchanged so that calls can be chained.
    if (!value.is_object()) {
        throw json::type_error::create(
            305, std::string("cannot use operator[] with a string argument with ") + value.type_name(), &value);
    }
    return value;
}

// A required key: at() names a missing one (error 403); the const operator[] would
// be undefined behaviour for it.
const json& member(const json& group, const char* key) {
    return objectOf(group).at(key);
}

// Checks two levels: the parent must be an object holding the key, and the value found must be an
// object too. The result refers into the document, so it is valid only while the document lives.
const json& groupOf(const json& parent, const char* key) {
    return objectOf(member(parent, key));
}

// Accepts booleans as 1 and 0, as toI32 and toU16 do, whereas toF64 refuses them.
float toF32(const json& value, const char* key) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0f : 0.0f;
    }
    if (!value.is_number()) {
        wrongType(value, "number");
    }
    // Converting a double beyond the float range is undefined behaviour, so 1e39 is refused before
    // get<float>(). Integers skip the test because even 2^64, about 1.8e19, is far below the float
    // maximum of about 3.4e38. Digits beyond float precision are rounded without an error.
    if (value.is_number_float() && std::fabs(value.get<double>()) > std::numeric_limits<float>::max()) {
        unrepresentable(key, value);
    }
    return value.get<float>();
}

// A whole number of the document as 64 bits, for the integer types that keep the low
// bits of it: a fraction is truncated toward zero, a negative value is kept in two's
// complement. Booleans are 1 and 0 where the type allows them.
std::uint64_t lowBits(const json& value, const char* key, bool allowBoolean) {
    if (allowBoolean && value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (!value.is_number()) {
        wrongType(value, "number");
    }
    // The library stores a parsed non-negative integer as unsigned, so values up to 2^64 - 1 pass
    // through here unchanged.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    // Reached by negative integers of a parsed document. The cast wraps modulo 2^64, so -1 becomes
    // 2^64 - 1.
    if (value.is_number_integer()) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    // From here on the value is floating point: 2.9 gives 2, and -2.9 gives -2, which is then kept
    // as 2^64 - 2.
    const double whole = std::trunc(value.get<double>());
    // Casting a negative double straight to an unsigned type is undefined, hence the step through
    // int64_t. The upper bound is exclusive because 2^63 itself does not fit int64_t; the next
    // branch takes it.
    if (whole >= -kTwo63 && whole < kTwo63) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(whole));
    }
    if (whole >= kTwo63 && whole < kTwo64) {
        return static_cast<std::uint64_t>(whole);
    }
    // Reached by values below -2^63, from 2^64 upwards, and by NaN, which fails both comparisons.
    unrepresentable(key, value);
}

// Keeps the low 32 bits: -1 stays -1, and 4294967295 also becomes -1. No range error is raised for
// larger integers.
std::int32_t toI32(const json& value, const char* key) {
    return static_cast<std::int32_t>(lowBits(value, key, true));
}

// Keeps the low 16 bits, so 65535 is the largest value stored as written: 70000 becomes 4464
// (70000 - 65536) and -1 becomes 65535.
std::uint16_t toU16(const json& value, const char* key) {
    return static_cast<std::uint16_t>(lowBits(value, key, true));
}

// Refuses true and false, unlike the narrower integer conversions. Negative numbers are accepted
// and wrap, so a later range check sees them as very large counts.
std::uint64_t toU64(const json& value, const char* key) {
    return lowBits(value, key, false);
}

// Never wraps, in contrast to toU64: a value outside the signed 64-bit range is an error, and -1
// remains -1.
std::int64_t toI64(const json& value, const char* key) {
    if (!value.is_number()) {
        wrongType(value, "number");
    }
    // Must come before the is_number_integer() test, which is also true for unsigned values and
    // would let 2^63 through without the bound check.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            unrepresentable(key, value);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    const double whole = std::trunc(value.get<double>());
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(whole >= -kTwo63 && whole < kTwo63)) {
        unrepresentable(key, value);
    }
    return static_cast<std::int64_t>(whole);
}

// Needs no key, since a JSON number always has a double to stand for it and unrepresentable is not
// called. Integers above 2^53 may lose their lowest digits.
double toF64(const json& value) {
    if (!value.is_number()) {
        wrongType(value, "number");
    }
    return value.get<double>();
}

// Readers of one member of a group.
float f32(const json& group, const char* key) {
    return toF32(member(group, key), key);
}
std::int32_t i32(const json& group, const char* key) {
    return toI32(member(group, key), key);
}
std::uint16_t u16(const json& group, const char* key) {
    return toU16(member(group, key), key);
}
std::uint64_t u64(const json& group, const char* key) {
    return toU64(member(group, key), key);
}
std::int64_t i64(const json& group, const char* key) {
    return toI64(member(group, key), key);
}
double f64(const json& group, const char* key) {
    return toF64(member(group, key));
}

// Accepts only true and false; 0 and 1 are type errors here, although the reverse conversion is
// allowed in toF32 and toI32.
bool boolean(const json& group, const char* key) {
    const json& value = member(group, key);
    if (!value.is_boolean()) {
        wrongType(value, "boolean");
    }
    return value.get<bool>();
}

// Numbers are not turned into text, and an empty string is accepted.
std::string string(const json& group, const char* key) {
    const json& value = member(group, key);
    if (!value.is_string()) {
        wrongType(value, "string");
    }
    return value.get<std::string>();
}

// Returns a reference into the document, which the list readers iterate over without copying the
// array.
const json& arrayOf(const json& group, const char* key) {
    const json& value = member(group, key);
    if (!value.is_array()) {
        wrongType(value, "array");
    }
    return value;
}

// Keeps the order of the document, and an empty array gives an empty list. An element that is out
// of range is reported under the key of the whole list, without its index.
std::vector<float> f32List(const json& group, const char* key) {
    std::vector<float> list;
    for (const json& element : arrayOf(group, key)) {
        list.push_back(toF32(element, key));
    }
    return list;
}

// One element that is not a string fails the whole list; nothing is skipped or converted.
std::vector<std::string> stringList(const json& group, const char* key) {
    std::vector<std::string> list;
    for (const json& element : arrayOf(group, key)) {
        if (!element.is_string()) {
            wrongType(element, "string");
        }
        list.push_back(element.get<std::string>());
    }
    return list;
}

// The fields are assigned one after another, so a failure halfway leaves the earlier ones changed.
// A decoderDelay of -1 arrives as 2^64 - 1; validateAsrParams rejects it and turns it back into -1
// for its message.
void readGeneralCfg(const json& group, GeneralCfg& cfg) {
    const json& g = objectOf(group);
    cfg.chunkLen = f32(g, "chunkLen");
    cfg.past = f32(g, "past");
    cfg.future = f32(g, "future");
    cfg.modelStride = u64(g, "modelStride");
    cfg.decoderDelay = u64(g, "decoderDelay");
    cfg.tokenDurationInSec = f64(g, "tokenDurationInSec");
    cfg.contextFrameSize = u64(g, "contextFrameSize");
    cfg.pcPunctuateEvery = u64(g, "pcPunctuateEvery");
    cfg.itnSpanMaxLen = u64(g, "itnSpanMaxLen");
}

// Does not touch sampleRate and frameDurationMs, which the Vad constructor also takes from VadCfg;
// they keep whatever cfg held before. The four smoothing widths go through u16 and so keep only
// their low 16 bits.
void readVadCfg(const json& group, VadCfg& cfg) {
    const json& g = objectOf(group);
    cfg.probThreshold = f32(g, "probThreshold");
    cfg.minK = u16(g, "minK");
    cfg.minH = u16(g, "minH");
    cfg.maxK = u16(g, "maxK");
    cfg.maxH = u16(g, "maxH");
    cfg.binarize = boolean(g, "binarize");
    // Passed on with member rather than groupOf, because the called reader checks for an object
    // itself.
    readVadModelFpCfg(member(g, "vadModelFpCfg"), cfg.vadModelFpCfg);
}

// Online and offline settings are both required, whichever mode is used later. logInput goes
// through i32, so the document may give it as a number or as true or false.
void readLmCfg(const json& group, LmCfg& cfg) {
    const json& g = objectOf(group);
    cfg.onlineLongMemAlpha = f64(g, "onlineLongMemAlpha");
    cfg.offlineLongMemAlpha = f64(g, "offlineLongMemAlpha");
    cfg.onlineLongMemBeta = f64(g, "onlineLongMemBeta");
    cfg.offlineLongMemBeta = f64(g, "offlineLongMemBeta");
    cfg.onlineBeamSize = u64(g, "onlineBeamSize");
    cfg.offlineBeamSize = u64(g, "offlineBeamSize");
    cfg.onlineResetEvery = u64(g, "onlineResetEvery");
    cfg.offlineResetEvery = u64(g, "offlineResetEvery");
    cfg.cutoffProb = f64(g, "cutoffProb");
    cfg.cutoffTopN = u64(g, "cutoffTopN");
    cfg.logInput = i32(g, "logInput");
    cfg.numProcesses = u64(g, "numProcesses");
}

// The counts must be numbers, while the float threshold would also accept a boolean.
void readBeautificationCfg(const json& group, BeautificationCfg& cfg) {
    const json& g = objectOf(group);
    cfg.fullyQualifiedSentenceMinWordsCount = u64(g, "fullyQualifiedSentenceMinWordsCount");
    cfg.fullyQualifiedSentenceMinCountToSplitSentence = u64(g, "fullyQualifiedSentenceMinCountToSplitSentence");
    cfg.fakeSpeakerMaxWordsCount = u64(g, "fakeSpeakerMaxWordsCount");
    cfg.confidenceGeometricMeanThreshold = f32(g, "confidenceGeometricMeanThreshold");
    cfg.wordsNumberThreshold = u64(g, "wordsNumberThreshold");
}

// A windowSize of 0 is read without complaint; validateAsrParams refuses it when sound events are
// enabled.
void readSedCfg(const json& group, SedCfg& cfg) {
    const json& g = objectOf(group);
    cfg.probabilityThreshold = f32(g, "probabilityThreshold");
    cfg.windowSize = u64(g, "windowSize");
    cfg.maxMergeDistance = u64(g, "maxMergeDistance");
}

}  // namespace

// Shared by the acoustic group and the two diarization groups. Zeros carry meaning in
// validateAsrParams: with windowSize or windowStride at 0 the size is taken from the paired mel
// group, and with nFft at 0 the FFT length is derived from the window.
void readAudioModelCfg(const json& group, AudioModelCfg& cfg) {
    const json& g = objectOf(group);
    cfg.sampleRate = i32(g, "sampleRate");
    cfg.windowSize = f32(g, "windowSize");
    cfg.windowStride = f32(g, "windowStride");
    cfg.nFft = i32(g, "nFft");
    cfg.log = boolean(g, "log");
    cfg.nSkip = u64(g, "nSkip");
}

// nWindowSize and nWindowStride are counts of samples, not seconds, and matter when the paired
// audio group gives 0. If both strides are 0, validateAsrParams assumes a hop of half the window.
void readMfccCfg(const json& group, MfccCfg& cfg) {
    const json& g = objectOf(group);
    cfg.nWindowSize = f32(g, "nWindowSize");
    cfg.nWindowStride = f32(g, "nWindowStride");
    cfg.nMels = i32(g, "nMels");
    cfg.nMfcc = i32(g, "nMfcc");
    cfg.preemph = f32(g, "preemph");
    cfg.center = boolean(g, "center");
    cfg.magPower = f32(g, "magPower");
    cfg.log = boolean(g, "log");
    cfg.logZeroGuardValue = f32(g, "logZeroGuardValue");
    cfg.power = f32(g, "power");
    cfg.normalization = string(g, "normalization");
    cfg.padTo = i32(g, "padTo");
    cfg.padValue = f32(g, "padValue");
}

// The label lists keep their document order, and neither their length nor their content is checked
// here.
void readPcCfg(const json& group, PcCfg& cfg) {
    const json& g = objectOf(group);
    cfg.windowSize = u64(g, "windowSize");
    cfg.contextThreshold = u64(g, "contextThreshold");
    cfg.questionThreshold = f32(g, "questionThreshold");
    cfg.upperId = string(g, "upperId");
    cfg.noPunctId = string(g, "noPunctId");
    cfg.lowerId = string(g, "lowerId");
    cfg.punctIdsToLabels = stringList(g, "punctIdsToLabels");
    cfg.capitIdsToLabels = stringList(g, "capitIdsToLabels");
    cfg.punctMarks = string(g, "punctMarks");
    cfg.eosTokens = string(g, "eosTokens");
}

// Reads flat values first, then three nested objects, each of which must be present even if its
// own switch, such as enable or rescale, is false.
void readVadModelFpCfg(const json& group, VadModelFpCfg& cfg) {
    const json& g = objectOf(group);
    cfg.workingSampleRate = i32(g, "workingSampleRate");
    cfg.workingFrameDuration = i32(g, "workingFrameDuration");
    cfg.step = i32(g, "step");
    cfg.compressRate = i32(g, "compressRate");
    cfg.lpsEps = f32(g, "lpsEps");
    cfg.frameCount = i32(g, "frameCount");
    const json& normalization = groupOf(g, "normalizationParams");
    cfg.normalizationParams.weight_MU = f32List(normalization, "weight_MU");
    cfg.normalizationParams.weight_SD = f32List(normalization, "weight_SD");
    const json& rescale = groupOf(g, "rescaleRange");
    cfg.rescaleRange.filterRangeStart = u64(rescale, "filterRangeStart");
    cfg.rescaleRange.filterRangeEnd = u64(rescale, "filterRangeEnd");
    cfg.rescaleRange.coefficientNumber = i32(rescale, "coefficientNumber");
    cfg.rescaleRange.en = f32(rescale, "en");
    cfg.rescaleRange.ampl = f32(rescale, "ampl");
    cfg.rescaleRange.rescale = boolean(rescale, "rescale");
    const json& cut = groupOf(g, "energyThresholdCut");
    cfg.energyThresholdCut.cutRefEn = f32(cut, "cutRefEn");
    cfg.energyThresholdCut.enable = boolean(cut, "enable");
}

// The nested JSON keys end in Cfg while the fields they fill do not: shortClusterFilterCfg goes to
// shortClusterFilter, for example. Renaming one side must not change the other.
void readSpectralClustererCfg(const json& group, SpectralClustererCfg& cfg) {
    const json& g = objectOf(group);
    cfg.minClusters = u64(g, "minClusters");
    cfg.maxClusters = u64(g, "maxClusters");
    cfg.pValue = u64(g, "pValue");
    cfg.nLocalTrials = u64(g, "nLocalTrials");
    cfg.threshold = f32(g, "threshold");
    cfg.iterLimit = u64(g, "iterLimit");
    cfg.maxSpectralSize = u64(g, "maxSpectralSize");
    cfg.reduceSize = u64(g, "reduceSize");
    cfg.spectralMinEmbeddings = u64(g, "spectralMinEmbeddings");
    cfg.agglomerativeThreshold = f32(g, "agglomerativeThreshold");
    // The apply switches do not make the rest of their groups optional; the thresholds are
    // required even when apply is false.
    const json& filter = groupOf(g, "shortClusterFilterCfg");
    cfg.shortClusterFilter.apply = boolean(filter, "apply");
    cfg.shortClusterFilter.durationThreshold = f32(filter, "durationThreshold");
    cfg.shortClusterFilter.speakerThreshold = f32(filter, "speakerThreshold");
    const json& merger = groupOf(g, "shortSegmentMergerCfg");
    cfg.shortSegmentMerger.apply = boolean(merger, "apply");
    cfg.shortSegmentMerger.durationThreshold = f32(merger, "durationThreshold");
    cfg.shortSegmentMerger.delta = f32(merger, "delta");
    cfg.shortSegmentMerger.mergeThreshold = f32(merger, "mergeThreshold");
    cfg.shortSegmentMerger.excludeCorners = boolean(merger, "excludeCorners");
    cfg.shortSegmentMerger.minNumberOfSpeechItems = u64(merger, "minNumberOfSpeechItems");
    const json& nonSpeech = groupOf(g, "nonSpeechClusteringCfg");
    cfg.nonSpeechClustering.apply = boolean(nonSpeech, "apply");
    cfg.nonSpeechClustering.durationThreshold = f32(nonSpeech, "durationThreshold");
    cfg.nonSpeechClustering.energyThreshold = f32(nonSpeech, "energyThreshold");
    cfg.nonSpeechClustering.badEmbsPercent = f32(nonSpeech, "badEmbsPercent");
}

// The whole group is required even without a custom vocabulary, though validateAsrParams checks
// its beam and cutoff values only when one is given.
void readCvCfg(const json& group, CvCfg& cfg) {
    const json& g = objectOf(group);
    cfg.maxContexts = u64(g, "maxContexts");
    cfg.maxContextsLength = u64(g, "maxContextsLength");
    cfg.wordMinLength = u64(g, "wordMinLength");
    cfg.alpha = f64(g, "alpha");
    cfg.beta = f64(g, "beta");
    cfg.gamma = f64(g, "gamma");
    cfg.cutoffTopN = u64(g, "cutoffTopN");
    cfg.cutoffProb = f64(g, "cutoffProb");
    cfg.beamSize = u64(g, "beamSize");
    cfg.adaptive = boolean(g, "adaptive");
    cfg.wordWeight = f64(g, "wordWeight");
    cfg.allWeightsAreConstant = boolean(g, "allWeightsAreConstant");
    cfg.applyAsp = boolean(g, "applyAsp");
    cfg.dModel = u64(g, "dModel");
    cfg.filterBeams = boolean(g, "filterBeams");
    cfg.beamThreshold = f32(g, "beamThreshold");
    cfg.aspDecoderBeamWidth = u64(g, "aspDecoderBeamWidth");
    cfg.aspAlpha = f32(g, "aspAlpha");
    cfg.maxLen = u64(g, "maxLen");
    // The three ids are read as signed numbers, so a negative id keeps its sign instead of
    // wrapping as the u64 fields do.
    cfg.sosId = i64(g, "sosId");
    cfg.eosId = i64(g, "eosId");
    cfg.padId = i64(g, "padId");
}

// Takes the whole document instead of one group, because the diarization groups lie side by side
// at its top level.
void readDiarizationCfg(const json& fpConfig, DiarizationCfg& cfg) {
    const json& vad = groupOf(fpConfig, "vadCfgDiariz");
    cfg.vadCfgDiariz.sad = string(vad, "sad");
    cfg.vadCfgDiariz.minDurationOn = f32(vad, "minDurationOn");
    cfg.vadCfgDiariz.minDurationOff = f32(vad, "minDurationOff");
    cfg.vadCfgDiariz.filterSpeechFirst = boolean(vad, "filterSpeechFirst");
    cfg.vadCfgDiariz.onset = f32(vad, "onset");
    cfg.vadCfgDiariz.offset = f32(vad, "offset");
    cfg.vadCfgDiariz.padOnset = f32(vad, "padOnset");
    cfg.vadCfgDiariz.padOffset = f32(vad, "padOffset");
    cfg.vadCfgDiariz.scale = string(vad, "scale");

    const json& embExt = groupOf(fpConfig, "embExtCfg");
    cfg.embExt.sampleRate = i32(embExt, "sampleRate");
    cfg.embExt.windowLengthInSec = f32(embExt, "windowLengthInSec");
    cfg.embExt.shiftLengthInSec = f32(embExt, "shiftLengthInSec");
    cfg.embExt.minSubsegmentDuration = f32(embExt, "minSubsegmentDuration");

    const json& realignment = groupOf(fpConfig, "realignmentCfg");
    cfg.realignment.minNumberOfWords = u64(realignment, "minNumberOfWords");
    cfg.realignment.maxNumberOfWords = u64(realignment, "maxNumberOfWords");
    cfg.realignment.logprobDiffThreshold = f32(realignment, "logprobDiffThreshold");
    cfg.realignment.realignWordsWithLm = boolean(realignment, "realignWordsWithLm");
    cfg.realignment.realignWordsWithPc = boolean(realignment, "realignWordsWithPc");
    cfg.realignment.silenceThreshold = f32(realignment, "silenceThreshold");

    // These readers are shared or check their own group, so member is enough. The auxiliary groups
    // must be present even when auxiliary embeddings are switched off.
    readSpectralClustererCfg(member(fpConfig, "spectralClustererCfg"), cfg.spectralClusterer);
    readAudioModelCfg(member(fpConfig, "audioModelCfgDiariz"), cfg.audioModelDiariz);
    readAudioModelCfg(member(fpConfig, "audioModelCfgDiarizAuxiliary"), cfg.audioModelDiarizAuxiliary);
    readMfccCfg(member(fpConfig, "mfccCfgDiariz"), cfg.mfccDiariz);
    readMfccCfg(member(fpConfig, "mfccCfgDiarizAuxiliary"), cfg.mfccDiarizAuxiliary);

    const json& refinement = groupOf(fpConfig, "embeddingRefinementCfg");
    cfg.embeddingRefinement.apply = boolean(refinement, "apply");
    cfg.embeddingRefinement.refineAffinity = boolean(refinement, "refineAffinity");
    cfg.embeddingRefinement.pValue = u64(refinement, "pValue");
    cfg.embeddingRefinement.temp = f32(refinement, "temp");
    cfg.embeddingRefinement.multiplier = f32(refinement, "multiplier");
    cfg.embeddingRefinement.contextSize = u64(refinement, "contextSize");
}

// Fills params in place and in this order. On failure the groups already read keep their new
// values, so params should not be used after an exception.
void readFrameProcessorConfig(const json& fpConfig, AsrParams& params) {
    try {
        readGeneralCfg(member(fpConfig, "generalCfg"), params.general);
        readAudioModelCfg(member(fpConfig, "audioModelCfg"), params.audioModel);
        readMfccCfg(member(fpConfig, "mfccCfg"), params.mfcc);
        readPcCfg(member(fpConfig, "pcCfg"), params.pc);
        // These two groups supply a single value each and are read directly, without a reader of
        // their own.
        params.itn.wfstThreshold = f32(groupOf(fpConfig, "itnCfg"), "wfstThreshold");
        params.wfst.enableWfst = boolean(groupOf(fpConfig, "wfstCfg"), "enableWfst");
        readVadCfg(member(fpConfig, "vadCfg"), params.vad);
        readLmCfg(member(fpConfig, "lmCfg"), params.lm);
        readDiarizationCfg(fpConfig, params.diarization);
        readCvCfg(member(fpConfig, "cvCfg"), params.cv);
        readBeautificationCfg(member(fpConfig, "beautificationCfg"), params.beautification);
        readSedCfg(member(fpConfig, "sedCfg"), params.sed);
    } catch (const std::exception& e) {
        // Catches the library's errors as well as std::out_of_range, since both derive from
        // std::exception. Only the text of the original survives, not its type.
        throw COMMON::VmsFileReadFailureException(kReadError + e.what());
    }
}

}  // namespace NIVRA::ASR
