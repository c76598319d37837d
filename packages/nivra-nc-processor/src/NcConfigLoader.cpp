/*
 * Loads the settings and network descriptions of an audio noise-cancelling processor from a model
 * container, opened by path or from a memory block. Loading has two stages that must run in order:
 * the frame processor JSON fills the configuration, then its classifier flags decide which
 * networks are described. Small typed readers check each value before it is narrowed, so a bad one
 * raises an error naming its key or the library's conversion text. Both stages catch such errors
 * and rethrow them with a prefix telling which stage failed.
 */
#include "nivra-nc-processor/NcConfigLoader.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nivra-common/StrictJson.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/FillExecutableNetworkConfiguration.h"

namespace NIVRA::Audio::NoiseCancellation {

namespace {

using nlohmann::json;

const std::string kFpConfigError = "NcConfigLoader::readFpConfig: Error reading frame processor config: ";
const std::string kInferConfigError = "NcConfigLoader::readInferConfig: Error reading inference config: ";

// A value that converts but does not fit its field: refused like every other error
// of reading the configuration, with its key named.
class OutOfRange : public std::exception {
public:
    // The text is built here, where an allocation may still throw, so that the noexcept what()
    // only hands out a pointer.
    explicit OutOfRange(const std::string& key) : m_text("value of \"" + key + "\" is out of range") {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// A top-level key: its absence is named by the library's key-not-found text.
const json& required(const json& object, const char* key) {
    // at() also throws when the parent is no object. The returned reference points into the parsed
    // document and must not outlive it.
    return object.at(key);
}

// A member of a section: a missing member reads as null, so that its conversion
// names the type it lacks. A section that is no object fails with the library's text.
const json& member(const json& object, const char* key) {
    // Static because the function returns a reference: a local null would be gone before the
    // caller converts it.
    static const json kNull;
    if (!object.is_object()) {
        // On a value that is no object, at() throws a type error, so this never returns an
        // element.
        return object.at(key);
    }
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

bool readBool(const json& value) {
    // Strict, unlike the number readers: 0, 1, "true" and null all throw a type error.
    return value.get<bool>();
}

// Any number or a boolean, as the library converts them, but a value beyond the
// float range is refused instead of turning into an infinity.
float readFloat(const json& value, const char* key) {
    // Only values stored as floating point need the test, since even the largest 64-bit integer
    // fits a float's range. For example, 1e39 parses as a double but exceeds about 3.4e38 and is
    // refused. The negated comparison would refuse a NaN too.
    if (value.is_number_float() && !(std::fabs(value.get<double>()) <= std::numeric_limits<float>::max())) {
        throw OutOfRange(key);
    }
    return value.get<float>();
}

// An array of numbers, each within the float range.
std::vector<float> readFloats(const json& value, const char* key) {
    // Anything but an array skips the loop and fails in the conversion below, as does an element
    // that is not a number or a boolean. An empty array gives an empty vector.
    if (value.is_array()) {
        for (const json& element : value) {
            if (element.is_number_float() && !(std::fabs(element.get<double>()) <= std::numeric_limits<float>::max())) {
                throw OutOfRange(key);
            }
        }
    }
    return value.get<std::vector<float>>();
}

// A float in an integer field must be whole: 256.9 would be truncated into a
// plausible 256.
class NotWhole : public std::exception {
public:
    explicit NotWhole(const std::string& key) : m_text("value of \"" + key + "\" is not a whole number") {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// Any number or a boolean, as the library converts them, but a value outside the
// 32-bit range or a fraction is refused instead of being wrapped or truncated into a
// plausible size.
std::int32_t readInt32(const json& value, const char* key) {
    // A double holds both 32-bit limits exactly, so the comparisons below involve no rounding.
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Truncating first sorts the errors: 2147483647.5 passes this range test and is then
        // reported as not whole, while 2147483648.0 is out of range. The test must come before the
        // cast, which is undefined for values that do not fit.
        if (!(std::trunc(number) >= kMin && std::trunc(number) <= kMax)) {
            throw OutOfRange(key);
        }
        if (std::trunc(number) != number) {
            throw NotWhole(key);
        }
        return static_cast<std::int32_t>(number);
    }
    // The unsigned case comes first because is_number_integer() is true for unsigned values as
    // well. Without this test 3000000000 would wrap to -1294967296.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(kMax)) {
            throw OutOfRange(key);
        }
    } else if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < static_cast<std::int64_t>(kMin) || number > static_cast<std::int64_t>(kMax)) {
            throw OutOfRange(key);
        }
    }
    // Booleans arrive here unchecked and become 0 or 1; null, strings, arrays and objects throw
    // the library's type error.
    return value.get<std::int32_t>();
}

// Numbers only; negative or unrepresentable values are refused rather than wrapped.
std::uint64_t readUint64(const json& value, const char* key) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound is 2^64 and is excluded: the largest 64-bit value has no exact double and
        // would round up to it, so a <= against that maximum would let 2^64 through to the cast.
        if (!(number >= 0.0 && number < 18446744073709551616.0)) {
            throw OutOfRange(key);
        }
        if (std::trunc(number) != number) {
            throw NotWhole(key);
        }
        return static_cast<std::uint64_t>(number);
    }
    // Unsigned values are left out because reading a large one as signed could make it look
    // negative. A real -1 must stop here, or it would become 18446744073709551615.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
        throw OutOfRange(key);
    }
    return value.get<std::uint64_t>();
}

void readEnergyThresholdCut(const json& root, NcFeatureConfig::EnergyThresholdCut& out) {
    const json& section = required(root, "energyThresholdCut");
    out.enable = readBool(member(section, "enable"));
    out.cutRefEn = readFloat(member(section, "cutRefEn"), "cutRefEn");
}

void readRescaleRange(const json& root, NcFeatureConfig::RescaleRange& out) {
    const json& section = required(root, "rescaleRange");
    out.rescale = readBool(member(section, "rescale"));
    out.filterRangeStart = readUint64(member(section, "filterRangeStart"), "filterRangeStart");
    out.filterRangeEnd = readUint64(member(section, "filterRangeEnd"), "filterRangeEnd");
    out.coefficientNumber = readInt32(member(section, "coefficientNumber"), "coefficientNumber");
    out.en = readFloat(member(section, "en"), "en");
    out.ampl = readFloat(member(section, "ampl"), "ampl");
}

void readNormalizationParams(const json& root, NcFeatureConfig::NormalizationParams& out) {
    const json& section = required(root, "normalizationParams");
    out.weight_MU = readFloats(member(section, "weight_MU"), "weight_MU");
    out.weight_SD = readFloats(member(section, "weight_SD"), "weight_SD");
}

// The feature keys in the order the file lists them, for the classifier sections.
void readFeatureConfig(const json& section, NcFeatureConfig& out) {
    // The order decides which problem is reported when several keys are missing or wrong, since
    // the first failure ends the reading.
    readEnergyThresholdCut(section, out.energyThresholdCut);
    readRescaleRange(section, out.rescaleRange);
    readNormalizationParams(section, out.normalizationParams);
    out.workingSampleRate = readInt32(required(section, "workingSampleRate"), "workingSampleRate");
    out.workingFrameDuration = readInt32(required(section, "workingFrameDuration"), "workingFrameDuration");
    out.step = readInt32(required(section, "step"), "step");
    out.compressRate = readInt32(required(section, "compressRate"), "compressRate");
    out.lpsEps = readFloat(required(section, "lpsEps"), "lpsEps");
    out.frameCount = readInt32(required(section, "frameCount"), "frameCount");
}

bool readOptionalBool(const json& root, const char* key) {
    const auto it = root.find(key);
    // Only absence means false; a key that is present but null or not a boolean still throws.
    return it != root.end() && readBool(*it);
}

// Fills the configuration field by field, so a failure leaves it half written. The caller
// therefore passes a local object and keeps it only on success.
void readFrameProcessorJson(const json& root, NcFpConfig& config) {
    const json& volumeUp = required(root, "volumeUp");
    config.volumeUp.apply = readBool(member(volumeUp, "apply"));
    config.volumeUp.perc = readFloat(member(volumeUp, "perc"), "perc");

    const json& skipFrame = required(root, "skipFrame");
    config.skipFrame.skip = readBool(member(skipFrame, "skip"));
    config.skipFrame.threshold = readFloat(member(skipFrame, "threshold"), "threshold");

    const json& fix = required(root, "backgroundSpeakerFix");
    config.backgroundSpeakerFix.cutStartDB = readFloat(member(fix, "cutStartDB"), "cutStartDB");
    config.backgroundSpeakerFix.cutEndDB = readFloat(member(fix, "cutEndDB"), "cutEndDB");
    // Read as a float, so a fraction is accepted here, whereas runMinLen must be whole.
    config.backgroundSpeakerFix.runFrameCount = readFloat(member(fix, "runFrameCount"), "runFrameCount");
    config.backgroundSpeakerFix.runMinLen = readInt32(member(fix, "runMinLen"), "runMinLen");
    config.backgroundSpeakerFix.utteranceLen = readFloat(member(fix, "utteranceLen"), "utteranceLen");
    config.backgroundSpeakerFix.varWindMode = readBool(member(fix, "varWindMode"));

    const json& clipFix = required(root, "clipFix");
    config.clipFix.apply = readBool(member(clipFix, "apply"));
    config.clipFix.point = readFloat(member(clipFix, "point"), "point");

    const json& pnc = required(root, "pnc");
    config.pnc.freezeLowEnThr = readFloat(member(pnc, "freezeLowEnThr"), "freezeLowEnThr");
    config.pnc.freezeHighEnThr = readFloat(member(pnc, "freezeHighEnThr"), "freezeHighEnThr");
    config.pnc.halfLifeInSec = readFloat(member(pnc, "halfLifeInSec"), "halfLifeInSec");

    config.csdEnabled = readOptionalBool(root, "csdEnabled");
    // The section is needed only when the flag is on; otherwise it is not looked at, and the
    // fields keep the values the configuration was constructed with.
    if (config.csdEnabled) {
        const json& section = required(root, "csdConfig");
        readFeatureConfig(section, config.csdConfig);
        // An optional key, stored beside csdConfig and not in it. The test must precede the
        // lookup, because operator[] on a constant object requires the key to exist.
        if (section.contains("rmPower")) {
            config.rmPower = readFloat(section["rmPower"], "rmPower");
        }
    }
    config.vadEnabled = readOptionalBool(root, "vadEnabled");
    if (config.vadEnabled) {
        readFeatureConfig(required(root, "vadConfig"), config.vadConfig);
    }

    // The root carries the same feature keys as a classifier section, and they are required
    // whether or not a classifier is enabled.
    readEnergyThresholdCut(root, config.energyThresholdCut);
    readRescaleRange(root, config.rescaleRange);
    readNormalizationParams(root, config.normalizationParams);
    config.workingSampleRate = readInt32(required(root, "workingSampleRate"), "workingSampleRate");
    config.workingFrameDuration = readInt32(required(root, "workingFrameDuration"), "workingFrameDuration");
    config.step = readInt32(required(root, "step"), "step");
    config.compressRate = readInt32(required(root, "compressRate"), "compressRate");
    config.lpsEps = readFloat(required(root, "lpsEps"), "lpsEps");
    config.frameCount = readInt32(required(root, "frameCount"), "frameCount");

    config.smoothRmModify = readBool(required(root, "smoothRmModify"));
    config.highFreqSmooth = readBool(required(root, "highFreqSmooth"));
    config.smoothCoef = readFloat(required(root, "smoothCoef"), "smoothCoef");
    config.enableRmThreshold = readBool(required(root, "enableRmThreshold"));
    config.rmThreshold = readFloat(required(root, "rmThreshold"), "rmThreshold");
}

// The mask and classifier networks take the entry's own thread count, one without.
void fillNetworkConfig(INFER::ExecutableNetworkConfiguration& configuration,
                       const QefReader::QefConfigReader& configReader, const QefReader::IBlobLoader& blobLoader,
                       const char* inferConfigName, const char* modelFileName) {
    const json entry = INFER::fillExecutableNetworkConfiguration(configuration, configReader, blobLoader,
                                                                 inferConfigName, modelFileName);
    const auto it = entry.find("threadCount");
    // Only a missing key gives 1; an explicit null fails in the conversion.
    configuration.threadCount = it == entry.end() ? 1 : readInt32(*it, "threadCount");
    // readInt32 accepts negative numbers, so the sign is checked here: -1 is refused, 0 passes.
    if (configuration.threadCount < 0) {
        throw OutOfRange("threadCount");
    }
}

}  // namespace

// The config reader is built from the blob loader, so m_blobLoader must be declared before
// m_configReader in the class: members are initialised in declaration order. Errors thrown here do
// not get the prefixes of the reading stages.
NcConfigLoader::NcConfigLoader(const std::wstring& modelPath)
    : m_blobLoader(std::make_shared<QefReader::QefBlobLoader>(modelPath, true)),
      m_configReader(std::make_shared<QefReader::QefConfigReader>(m_blobLoader->getConfig())),
      m_ncNetworkConfig(std::make_shared<INFER::ExecutableNetworkConfiguration>()) {}

NcConfigLoader::NcConfigLoader(const unsigned char* modelBlob, std::size_t modelBlobSize)
    : m_blobLoader(std::make_shared<QefReader::QefBlobLoader>(modelBlob, modelBlobSize, true)),
      m_configReader(std::make_shared<QefReader::QefConfigReader>(m_blobLoader->getConfig())),
      m_ncNetworkConfig(std::make_shared<INFER::ExecutableNetworkConfiguration>()) {}

// The second stage reads vadEnabled and csdEnabled, which the first one sets. If the first throws,
// the second does not run.
void NcConfigLoader::load() {
    readFpConfig();
    readInferConfig();
}

void NcConfigLoader::readFpConfig() {
    try {
        // The named entry gives a file identifier, the identifier gives the bytes, and the bytes
        // are parsed as strict JSON.
        const json entry = m_configReader->getFpFileConfigByName("fpConfig");
        const std::shared_ptr<std::vector<unsigned char>> payload =
            m_blobLoader->getFileContent(entry.at("fileUid").get<std::string>());
        const json root = COMMON::parseStrictJson(payload->data(), payload->size());
        NcFpConfig config;
        readFrameProcessorJson(root, config);
        // Reached only after every field was read, so a failed load leaves the previous
        // configuration in place.
        m_config = std::move(config);
    } catch (const std::exception& e) {
        throw COMMON::VmsInvalidParameterException(kFpConfigError + e.what());
    }
}

void NcConfigLoader::readInferConfig() {
    try {
        // Filled in place, so after a failure this object may hold a partial description, unlike
        // m_config.
        fillNetworkConfig(*m_ncNetworkConfig, *m_configReader, *m_blobLoader, "inferConfigNc", "nativeModelNc");
        // At most one classifier is loaded, and VAD takes precedence: with both flags on, the CSD
        // network is not filled even though its feature settings were read.
        if (m_config.vadEnabled) {
            m_vadNetworkConfig = std::make_shared<INFER::ExecutableNetworkConfiguration>();
            fillNetworkConfig(*m_vadNetworkConfig, *m_configReader, *m_blobLoader, "inferConfigVad", "nativeModelVad");
        } else if (m_config.csdEnabled) {
            m_csdNetworkConfig = std::make_shared<INFER::ExecutableNetworkConfiguration>();
            fillNetworkConfig(*m_csdNetworkConfig, *m_configReader, *m_blobLoader, "inferConfigCsd", "nativeModelCsd");
        }
    } catch (const std::exception& e) {
        // A different exception type from the first stage, and it covers value errors too, such as
        // a negative threadCount.
        throw COMMON::VmsFileReadFailureException(kInferConfigError + e.what());
    }
}

// The reference lives as long as the loader, and load() replaces the contents behind it.
const NcFpConfig& NcConfigLoader::getConfig() const {
    return m_config;
}

const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& NcConfigLoader::getNcNetworkConfig() const {
    return m_ncNetworkConfig;
}

// load() fills this only when vadEnabled is set, so check the pointer before using it.
const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& NcConfigLoader::getVadNetworkConfig() const {
    return m_vadNetworkConfig;
}

// load() fills this only when csdEnabled is set and vadEnabled is not.
const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& NcConfigLoader::getCsdNetworkConfig() const {
    return m_csdNetworkConfig;
}

}  // namespace NIVRA::Audio::NoiseCancellation
