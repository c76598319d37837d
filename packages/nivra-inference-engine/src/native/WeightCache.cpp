/*
 * Gives out one parsed weight per key: a lookup, then on a miss a parse and a store. The lock is
 * not held while parsing, so two threads may parse the same blob, and what store returns decides
 * which result both use.
 */
#include "native/WeightCache.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

WeightCache& WeightCache::instance() {
    static WeightCache cache;
    return cache;
}

std::shared_ptr<Weight> WeightCache::find(const RuntimeCacheKey& key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_weights.find(key);
    return it == m_weights.end() ? nullptr : it->second;
}

std::shared_ptr<Weight> WeightCache::store(const RuntimeCacheKey& key, std::shared_ptr<Weight> weight) {
    std::lock_guard lock(m_mutex);
    // An existing entry stays as it is and is returned; the weight passed in is then dropped.
    return m_weights.try_emplace(key, std::move(weight)).first->second;
}

std::shared_ptr<Weight> loadWeight(const ExecutableNetworkConfiguration& configuration) {
    if (!configuration.modelBlob) {
        throw COMMON::VmsModelLoadingException("loadWeight(): Model blob is empty.");
    }
    WeightCache& cache = WeightCache::instance();
    const RuntimeCacheKey key = RuntimeCacheKey::of(configuration);
    if (auto cached = cache.find(key)) {
        return cached;
    }
    auto weight = std::make_shared<Weight>();
    // A negative length takes the whole blob. A refused blob throws before store, so nothing is
    // cached for it.
    if (!weight->loadFromBlob(*configuration.modelBlob, -1)) {
        throw COMMON::VmsModelLoadingException("loadWeight(): Failed to load the weight.");
    }
    return cache.store(key, std::move(weight));
}

}  // namespace NIVRA::INFER
