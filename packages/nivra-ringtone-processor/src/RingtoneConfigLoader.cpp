/*
 * Turns two entries of a model container into a frame-processor configuration and a filled network
 * configuration. Both constructors open the container and build a config reader over its config;
 * load then parses the JSON settings and after that fills the network configuration, and getConfig
 * hands out both results. Numbers pass a range test before they are converted, and a standard
 * exception raised while either entry is read is rethrown as one exception type that carries the
 * cause. Calling getConfig before load yields a value-initialised FpConfig and a network
 * configuration that nothing has filled.
 */
#include "RingtoneConfigLoader.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/FillExecutableNetworkConfiguration.h"

namespace NIVRA::Audio::RingtoneDetection {

namespace {

using nlohmann::json;

// The library's conversion of a number that the target type cannot hold is undefined
// (from floating point) or silently wraps (from integers), so such values are
// refused. Non-numbers fail in the library's conversion with its own text.
template <typename T>
bool fitsType(const json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if constexpr (std::is_floating_point_v<T>) {
            // The limit for float is about 3.4e38, so 1e39 is refused. Only large magnitudes are
            // tested: 1e-60 passes and becomes 0.
            return std::fabs(number) <= static_cast<double>(std::numeric_limits<T>::max());
        } else {
            // Conversion drops the fraction, so the bounds lie one outside the type and are
            // exclusive. For int32, 2147483647.5 passes and becomes 2147483647, while 2147483648.0
            // is refused. For uint64, -0.5 passes and becomes 0.
            return number > static_cast<double>(std::numeric_limits<T>::lowest()) - 1.0 &&
                   number < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        }
    }
    if constexpr (std::is_integral_v<T>) {
        // This test must come first, because the library's is_number_integer is also true for
        // unsigned values. Read as int64, a number above 2^63 would turn negative.
        if (value.is_number_unsigned()) {
            return std::in_range<T>(value.get<std::uint64_t>());
        }
        if (value.is_number_integer()) {
            return std::in_range<T>(value.get<std::int64_t>());
        }
    }
    // Integers bound for a float also end here: the largest 64-bit value, about 1.8e19, is far
    // inside the float range.
    return true;
}

template <typename T>
T toNumber(const json& value, const std::string& key) {
    if (!fitsType<T>(value)) {
        throw std::out_of_range("value of " + key + " is out of range");
    }
    return value.get<T>();
}

template <typename T>
T readNumber(const json& object, const char* key) {
    // at throws when the key is missing or the value is not an object, so an absent setting cannot
    // pass for a zero.
    return toNumber<T>(object.at(key), key);
}

// One element that does not convert fails the whole list. An empty array is accepted here and
// gives an empty vector.
std::vector<float> readFloats(const json& object, const char* key) {
    const json& array = object.at(key);
    // The library iterates a plain number as if it were a single element, so without this test 5
    // would be read like [5].
    if (!array.is_array()) {
        throw std::invalid_argument(std::string(key) + " must be an array");
    }
    std::vector<float> values;
    values.reserve(array.size());
    for (const json& value : array) {
        values.push_back(toNumber<float>(value, key));
    }
    return values;
}

}  // namespace

// The reader is built from the blob loader's config, which relies on m_blobLoader being declared
// before m_configReader.
RingtoneConfigLoader::RingtoneConfigLoader(const std::wstring& path)
    : m_blobLoader(std::make_shared<QefReader::QefBlobLoader>(path, true)),
      m_configReader(std::make_shared<QefReader::QefConfigReader>(m_blobLoader->getConfig())),
      m_networkConfig(std::make_shared<INFER::ExecutableNetworkConfiguration>()) {}

RingtoneConfigLoader::RingtoneConfigLoader(const unsigned char* blob, std::size_t size)
    : m_blobLoader(std::make_shared<QefReader::QefBlobLoader>(blob, size, true)),
      m_configReader(std::make_shared<QefReader::QefConfigReader>(m_blobLoader->getConfig())),
      m_networkConfig(std::make_shared<INFER::ExecutableNetworkConfiguration>()) {}

void RingtoneConfigLoader::load() {
    readFpConfig();
    readInferConfig();
}

void RingtoneConfigLoader::readFpConfig() {
    try {
        const json entry = m_configReader->getFpFileConfigByName("fpConfig");
        const auto content = m_blobLoader->getFileContent(entry.at("fileUid").get<std::string>());
        // The last two arguments make malformed text throw and make comments inside the JSON an
        // error.
        const json root = json::parse(content->begin(), content->end(), nullptr, true, false);

        // Filled as a local and moved into the member at the end, so a failure halfway leaves
        // m_fpConfig as it was.
        FpConfig config{};
        const json& skipFrame = root.at("skipFrame");
        config.threshold = readNumber<float>(skipFrame, "threshold");
        // The library converts only true and false to bool; a 0 or 1 here throws.
        config.skip = skipFrame.at("skip").get<bool>();
        const json& energyThresholdCut = root.at("energyThresholdCut");
        config.cutRefEn = readNumber<float>(energyThresholdCut, "cutRefEn");
        config.enable = energyThresholdCut.at("enable").get<bool>();
        const json& rescaleRange = root.at("rescaleRange");
        config.filterRangeStart = readNumber<std::uint64_t>(rescaleRange, "filterRangeStart");
        config.filterRangeEnd = readNumber<std::uint64_t>(rescaleRange, "filterRangeEnd");
        config.coefficientNumber = readNumber<std::int32_t>(rescaleRange, "coefficientNumber");
        config.en = readNumber<float>(rescaleRange, "en");
        config.ampl = readNumber<float>(rescaleRange, "ampl");
        config.rescale = rescaleRange.at("rescale").get<bool>();
        const json& normalizationParams = root.at("normalizationParams");
        config.weight_MU = readFloats(normalizationParams, "weight_MU");
        config.weight_SD = readFloats(normalizationParams, "weight_SD");
        config.workingSampleRate = readNumber<std::int32_t>(root, "workingSampleRate");
        config.workingFrameDuration = readNumber<std::int32_t>(root, "workingFrameDuration");
        config.step = readNumber<std::int32_t>(root, "step");
        config.compressRate = readNumber<std::int32_t>(root, "compressRate");
        config.lpsEps = readNumber<float>(root, "lpsEps");
        config.frameCount = readNumber<std::int32_t>(root, "frameCount");
        // Without the key the field keeps its value from FpConfig. A key that is present but null
        // still fails in the conversion.
        if (root.contains("windowFuncName")) {
            config.windowFuncName = readNumber<std::int32_t>(root, "windowFuncName");
        }
        m_fpConfig = std::move(config);
    } catch (const std::exception& e) {
        throw COMMON::VmsFileReadFailureException(
            std::string("RingtoneConfigLoader::readFpConfig(): Error reading frame processor config: ") + e.what());
    }
}

void RingtoneConfigLoader::readInferConfig() {
    try {
        INFER::fillExecutableNetworkConfiguration(*m_networkConfig, *m_configReader, *m_blobLoader, "inferConfig",
                                                  "ringtoneModel");
        // Set after the fill, so it replaces whatever thread count the container supplied.
        m_networkConfig->threadCount = 1;
    } catch (const std::exception& e) {
        throw COMMON::VmsFileReadFailureException(
            std::string("RingtoneConfigLoader::readInferConfig(): Error reading inference config: ") + e.what());
    }
}

std::pair<FpConfig, std::shared_ptr<INFER::ExecutableNetworkConfiguration>> RingtoneConfigLoader::getConfig() const {
    // The FpConfig is copied, but the network configuration is shared, so it outlives the loader
    // and later changes through either pointer are seen by both.
    return {m_fpConfig, m_networkConfig};
}

}  // namespace NIVRA::Audio::RingtoneDetection
