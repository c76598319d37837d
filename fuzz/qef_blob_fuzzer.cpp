// Feeds arbitrary bytes to the container reader and the configuration lookups. Every
// input must end in a loader or in the reader's own exception, never in a crash, a
// read outside the input or an allocation the input could not describe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "nivra-common/CryptoSettings.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-common/VmsException.h"

namespace {

// A fuzzing key, so that encrypted files reach the cipher: bytes 0..15 and 16..31,
// as in the key file that run-qef-fuzzer writes for its seeds.
bool setFuzzKey() {
    std::array<unsigned char, 32> bytes;
    std::iota(bytes.begin(), bytes.end(), 0);
    Nivra::CryptoSettings::setAesKey(std::span(bytes).first(16), std::span(bytes).subspan(16));
    return true;
}

void lookUp(const NIVRA::QefReader::QefConfigReader& reader) {
    const auto attempt = [](auto&& fn) {
        try {
            fn();
        } catch (const NIVRA::COMMON::VmsInvalidParameterException&) {
        }
    };
    attempt([&] { (void)reader.getFrameProcessorConfig(); });
    attempt([&] { (void)reader.getFpFileConfigByName("fpConfig"); });
    attempt([&] { (void)reader.getInferenceConfigByName("inferConfigNc"); });
    attempt([&] { (void)reader.getInferenceFileConfigByName("inferConfigNc", "nativeModelNc"); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool keySet = setFuzzKey();
    (void)keySet;
    try {
        const NIVRA::QefReader::QefBlobLoader loader(data, size, true);
        lookUp(NIVRA::QefReader::QefConfigReader(loader.getConfig()));
        if (loader.getFileMap().is_array()) {
            for (const auto& entry : loader.getFileMap()) {
                const auto content = loader.getFileContent(entry.at("fileUid").get<std::string>());
                if (!content->empty()) {
                    // Touch both ends so that a wrong length shows under the address sanitizer.
                    volatile unsigned char edge = content->front() ^ content->back();
                    (void)edge;
                }
            }
        }
    } catch (const NIVRA::COMMON::VmsFileReadFailureException&) {
    }
    return 0;
}
