#pragma once
// The process-wide cache of parsed weights. It holds strong references: a parsed
// Weight stays until the process ends, so runtimes may point into it freely.
//
// Entries are keyed by the model's name and device and by the blob's size and
// SHA-256 digest, so that a blob with other contents under the same name is never
// handed the weights of the first one, while the same bytes always give the same
// Weight.
//
// Threading: find and store may be called from any thread; each takes the cache lock
// for the lookup or the insertion only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER {

class WeightCache {
public:
    struct Key {
        std::string name;
        std::int32_t deviceToRun = 0;
        std::size_t blobSize = 0;
        std::array<unsigned char, 32> blobDigest{};

        bool operator==(const Key& other) const = default;
    };

    // 64-bit FNV-1a over the name's bytes, combined with the device and the digest.
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    // Made on first use; destroyed at process exit.
    static WeightCache& instance();

    // The digest is computed here, outside the lock.
    static Key makeKey(const std::string& name, std::int32_t deviceToRun, const std::vector<unsigned char>& blob);

    std::shared_ptr<Weight> find(const Key& key) const;
    // Replaces an entry that another thread stored in the meantime.
    void store(const Key& key, std::shared_ptr<Weight> weight);

private:
    WeightCache() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<Key, std::shared_ptr<Weight>, KeyHash> m_weights;
};

}  // namespace NIVRA::INFER
