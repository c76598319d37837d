#pragma once
// The key under which loaded runtimes and parsed weights are shared: the model's file
// uid, the device, and the model's bytes (their sizes and SHA-256 digest). Another
// blob under the same uid is another model and never receives the first one's
// runtime or weights, while the same bytes read twice share them. The engine type and
// the thread count are not part of the key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"

namespace NIVRA::INFER {

struct RuntimeCacheKey {
    std::string name;
    std::int32_t deviceToRun = 0;
    std::uint64_t blobSize = 0;
    std::uint64_t xmlSize = 0;
    // Over the blob, then the XML description.
    std::array<unsigned char, 32> modelDigest{};

    bool operator==(const RuntimeCacheKey& other) const = default;

    // The key of a configuration whose blob pointer is set (an empty XML pointer counts
    // as no description). The digest costs one pass over the model's bytes. Throws
    // VmsModelLoadingException when the digest cannot be computed.
    static RuntimeCacheKey of(const ExecutableNetworkConfiguration& configuration);
};

}  // namespace NIVRA::INFER

template <>
struct std::hash<NIVRA::INFER::RuntimeCacheKey> {
    std::size_t operator()(const NIVRA::INFER::RuntimeCacheKey& key) const noexcept;
};
