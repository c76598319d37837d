#pragma once
// The process-wide cache of parsed weights. It holds strong references: a parsed
// Weight stays until the process ends, so runtimes may point into it freely.
//
// Entries are keyed like the runtimes (RuntimeCacheKey: name, device and the blob's
// digest), so that a blob with other contents under the same name is never handed
// the weights of the first one, while the same bytes always give the same Weight.
//
// Threading: find and store may be called from any thread; each takes the cache lock
// for the lookup or the insertion only. An entry is never replaced: when two threads
// parse one blob at once, the first store wins and the second caller takes the stored
// Weight, since runtimes already built over it point into it.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "nivra-inference-engine/RuntimeCacheKey.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER {

class WeightCache {
public:
    // Made on first use; destroyed at process exit.
    static WeightCache& instance();

    std::shared_ptr<Weight> find(const RuntimeCacheKey& key) const;
    // Stores the weight unless the key has one already; returns the stored one.
    std::shared_ptr<Weight> store(const RuntimeCacheKey& key, std::shared_ptr<Weight> weight);

private:
    WeightCache() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<RuntimeCacheKey, std::shared_ptr<Weight>> m_weights;
};

}  // namespace NIVRA::INFER
