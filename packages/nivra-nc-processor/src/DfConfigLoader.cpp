/*
 * Reads the deep-filter parameters and the network configuration out of a model container, and
 * checks the parameters against what the engine supports. The constructors open the container from
 * a path or from memory; load() then fills both results, and the getters hand them out, so they
 * hold defaults until load() has run. A value that cannot be read is reported as a read failure,
 * one that reads but is out of range as an invalid configuration. load() does not check how the
 * values fit together: the caller passes the result to validate() before using it, as DfProcessor
 * does.
 */
#include "nivra-nc-processor/DfConfigLoader.h"

#include <cmath>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nivra-common/StrictJson.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/FillExecutableNetworkConfiguration.h"
#include "nivra-nc-processor/WorkingFormatLimits.h"

namespace NIVRA::Audio::NoiseCancellation {

namespace {

using nlohmann::json;

const std::string kFpConfigError = "Error reading frame processor config: ";
const std::string kInferConfigError = "Error reading inference config: ";

// A number that reads but cannot be the size it stands for.
class OutOfRange : public std::exception {
public:
    // The text is built here and kept in the object, so that what() can return a pointer into it
    // without allocating.
    explicit OutOfRange(const std::string& key) : m_text("value of \"" + key + "\" is out of range") {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// Numbers as the library converts them into a float; a value beyond the float range
// is refused instead of turning into an infinity.
float readFloat(const json& value, const char* key) {
    // The comparison is negated so that a NaN is refused too. A value of 1e39 reads as a double
    // but exceeds the largest float, about 3.4e38. Integers skip the test, since even the largest
    // 64-bit one lies inside the float range.
    if (value.is_number_float() && !(std::fabs(value.get<double>()) <= std::numeric_limits<float>::max())) {
        throw OutOfRange(key);
    }
    return value.get<float>();
}

// A whole, non-negative number: a negative or fractional size would otherwise wrap
// or be truncated into a plausible one.
std::uint64_t readSize(const json& value, const char* key) {
    // A size written with a decimal point is accepted when it is whole: 512.0 gives 512, while 0.5
    // and -1.0 are refused.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound is 2^64, which a double holds exactly; converting a double at or above it to
        // 64 bits would be undefined. A NaN fails the negated range test.
        if (!(number >= 0.0 && number < 18446744073709551616.0) || std::trunc(number) != number) {
            throw OutOfRange(key);
        }
        return static_cast<std::uint64_t>(number);
    }
    // The library marks parsed non-negative integers as unsigned, so only a signed value can be
    // below zero. Without this test -1 would become 18446744073709551615.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
        throw OutOfRange(key);
    }
    // A value that is no number, such as a string, makes the library throw here, which
    // readFpConfig reports as a read failure.
    return value.get<std::uint64_t>();
}

// Throws on every call, so the checks in validate() may rely on those before them having passed.
void invalid(const std::string& reason) {
    throw COMMON::VmsInvalidConfigurationException("DfConfigLoader::validate: Invalid config: " + reason);
}

}  // namespace

// m_configReader is built from m_blobLoader, so the class must declare m_blobLoader first.
DfConfigLoader::DfConfigLoader(const std::wstring& modelPath)
    : m_blobLoader(std::make_shared<QefReader::QefBlobLoader>(modelPath, true)),
      m_configReader(std::make_shared<QefReader::QefConfigReader>(m_blobLoader->getConfig())),
      m_networkConfig(std::make_shared<INFER::ExecutableNetworkConfiguration>()) {}

DfConfigLoader::DfConfigLoader(const unsigned char* modelBlob, std::size_t modelBlobSize)
    : m_blobLoader(std::make_shared<QefReader::QefBlobLoader>(modelBlob, modelBlobSize, true)),
      m_configReader(std::make_shared<QefReader::QefConfigReader>(m_blobLoader->getConfig())),
      m_networkConfig(std::make_shared<INFER::ExecutableNetworkConfiguration>()) {}

void DfConfigLoader::load() {
    readFpConfig();
    readInferConfig();
}

void DfConfigLoader::readFpConfig() {
    try {
        // The entry holds only the identifier of the file inside the container; the parameters are
        // in the JSON text of that file.
        const json entry = m_configReader->getFpFileConfigByName("fpConfig");
        const std::shared_ptr<std::vector<unsigned char>> payload =
            m_blobLoader->getFileContent(entry.at("fileUid").get<std::string>());
        const json root = COMMON::parseStrictJson(payload->data(), payload->size());

        // Filled as a local and stored only at the end, so that a failure halfway leaves m_config
        // as it was.
        DfConfig config;
        const json& pre = root.at("dfPreprocessingParams");
        const json& rescaled = pre.at("rescaledCoeffParams");
        config.preprocessing.trainVolume = readFloat(rescaled.at("trainVolume"), "trainVolume");
        config.preprocessing.initialBufferSize = readSize(rescaled.at("initialBufferSize"), "initialBufferSize");
        config.preprocessing.maxBufferSize = readSize(rescaled.at("maxBufferSize"), "maxBufferSize");
        config.preprocessing.energyThreshold = readFloat(rescaled.at("energyThreshold"), "energyThreshold");
        config.preprocessing.nCalculateSum = readSize(rescaled.at("nCalculateSum"), "nCalculateSum");
        config.preprocessing.frameLength = readSize(pre.at("frameLength"), "frameLength");
        config.preprocessing.ndDf = readSize(pre.at("ndDf"), "ndDf");

        const json& post = root.at("dfPostprocessingParams");
        // The container states the frame length once, under preprocessing; both stages get the
        // same value.
        config.postprocessing.frameLength = config.preprocessing.frameLength;
        config.postprocessing.numFreqs = readSize(post.at("numFreqs"), "numFreqs");
        config.postprocessing.dfOrder = readSize(post.at("dfOrder"), "dfOrder");

        const json& general = root.at("dfGeneralParams");
        config.general.workingSampleRate = readSize(general.at("workingSampleRate"), "workingSampleRate");
        config.general.workingFrameDuration = readSize(general.at("workingFrameDuration"), "workingFrameDuration");
        config.general.step = readSize(general.at("step"), "step");
        m_config = config;
    } catch (const OutOfRange& e) {
        // OutOfRange is itself a std::exception, so its handler has to come first, or a bad size
        // would be reported as a read failure.
        throw COMMON::VmsInvalidConfigurationException(kFpConfigError + e.what());
    } catch (const std::exception& e) {
        throw COMMON::VmsFileReadFailureException(kFpConfigError + e.what());
    }
}

void DfConfigLoader::readInferConfig() {
    try {
        INFER::fillExecutableNetworkConfiguration(*m_networkConfig, *m_configReader, *m_blobLoader, "inferConfig",
                                                  "onnx");
    } catch (const std::exception& e) {
        throw COMMON::VmsFileReadFailureException(kInferConfigError + e.what());
    }
}

DfConfig DfConfigLoader::getConfig() const {
    return m_config;
}

// The configuration is shared: a caller that copies the pointer can drop the loader and keep the
// configuration, as DfProcessor::readAndInitParams does.
const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& DfConfigLoader::getNetworkConfig() const {
    return m_networkConfig;
}

// The order of the checks matters: each bound keeps the arithmetic after it from overflowing or
// dividing by zero. ndDf is left to the constructor of DfPreprocessor, and the stored frame
// lengths are not read.
void DfConfigLoader::validate(const DfConfig& config) {
    const DfGeneralParams& general = config.general;
    // Capping at 96001 first lets every 64-bit rate convert to a signed number unchanged in sign,
    // while one that is too large still falls outside the range.
    if (!isSupportedWorkingRate(
            static_cast<std::int64_t>(std::min<std::uint64_t>(general.workingSampleRate, kMaxWorkingSampleRate + 1)))) {
        invalid("workingSampleRate must be from 8000 to 96000 Hz");
    }
    // A hop spans at most kMaxHopMs, one second.
    if (general.step == 0 || general.step > general.workingSampleRate) {
        invalid("step must be from 1 sample to one second");
    }
    if (general.workingFrameDuration == 0 || general.workingFrameDuration > static_cast<std::uint64_t>(kMaxHopMs)) {
        invalid("workingFrameDuration must be from 1 to 1000 ms");
    }
    // With the bounds above the product is at most 96,000,000. At 48000 Hz and 20 ms the length is
    // 960 samples, so step must be 480. Equality with two steps also makes the length even, which
    // DfPostprocessor requires.
    const std::uint64_t length = general.workingSampleRate * general.workingFrameDuration / 1000;
    // Windows are read once two hops are buffered and overlap-added over two hops.
    if (length != 2 * general.step) {
        invalid("the working frame of " + std::to_string(length) + " samples must be exactly two steps of " +
                std::to_string(general.step));
    }
    // A real transform of 960 samples has 481 bins, from zero to half the sample rate.
    const std::uint64_t bins = length / 2 + 1;
    const DfPostprocessingParams& post = config.postprocessing;
    if (post.numFreqs == 0 || post.numFreqs > bins) {
        invalid("numFreqs must be from 1 to " + std::to_string(bins));
    }
    // Dividing the limit instead of multiplying the two sizes keeps a huge dfOrder from
    // overflowing into a small product. numFreqs is not 0 here, by the check above.
    if (post.dfOrder == 0 || post.dfOrder > kMaxBufferValues / post.numFreqs) {
        invalid("dfOrder must be at least 1, with dfOrder * numFreqs at most " + std::to_string(kMaxBufferValues));
    }
    const DfPreprocessingParams& pre = config.preprocessing;
    if (pre.nCalculateSum == 0) {
        invalid("nCalculateSum must be at least 1");
    }
    if (pre.maxBufferSize > kMaxBufferValues || pre.initialBufferSize > kMaxBufferValues) {
        invalid("initialBufferSize and maxBufferSize must be at most " + std::to_string(kMaxBufferValues));
    }
    // DfPreprocessor divides the energy of each window by the square of this value.
    if (!std::isfinite(pre.trainVolume) || pre.trainVolume == 0.0f) {
        invalid("trainVolume must be finite and not 0");
    }
    // With a NaN the comparison in DfPreprocessor::process would fail for every window, and the
    // level estimate would stay at its starting value.
    if (!std::isfinite(pre.energyThreshold)) {
        invalid("energyThreshold must be finite");
    }
}

}  // namespace NIVRA::Audio::NoiseCancellation
