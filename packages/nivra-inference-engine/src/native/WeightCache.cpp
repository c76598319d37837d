#include "native/WeightCache.h"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

std::size_t WeightCache::KeyHash::operator()(const Key& key) const noexcept {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key.name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    hash ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(key.deviceToRun));
    std::uint64_t digestPart = 0;
    std::memcpy(&digestPart, key.blobDigest.data(), sizeof(digestPart));
    return static_cast<std::size_t>(hash ^ digestPart);
}

WeightCache& WeightCache::instance() {
    static WeightCache cache;
    return cache;
}

WeightCache::Key WeightCache::makeKey(const std::string& name, std::int32_t deviceToRun,
                                      const std::vector<unsigned char>& blob) {
    Key key{name, deviceToRun, blob.size(), {}};
    unsigned int digestLength = 0;
    if (EVP_Digest(blob.data(), blob.size(), key.blobDigest.data(), &digestLength, EVP_sha256(), nullptr) != 1 ||
        digestLength != key.blobDigest.size()) {
        throw COMMON::VmsModelLoadingException("loadWeight(): Failed to compute the digest of the weight.");
    }
    return key;
}

std::shared_ptr<Weight> WeightCache::find(const Key& key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_weights.find(key);
    return it == m_weights.end() ? nullptr : it->second;
}

void WeightCache::store(const Key& key, std::shared_ptr<Weight> weight) {
    std::lock_guard lock(m_mutex);
    m_weights.insert_or_assign(key, std::move(weight));
}

std::shared_ptr<Weight> loadWeight(const ExecutableNetworkConfiguration& configuration) {
    if (!configuration.modelBlob) {
        throw COMMON::VmsModelLoadingException("loadWeight(): Model blob is empty.");
    }
    const std::vector<unsigned char>& blob = *configuration.modelBlob;
    WeightCache& cache = WeightCache::instance();
    const WeightCache::Key key =
        WeightCache::makeKey(configuration.name, static_cast<std::int32_t>(configuration.deviceToRun), blob);
    if (auto cached = cache.find(key)) {
        return cached;
    }
    auto weight = std::make_shared<Weight>();
    if (!weight->loadFromBlob(blob, -1)) {
        throw COMMON::VmsModelLoadingException("loadWeight(): Failed to load the weight.");
    }
    cache.store(key, weight);
    return weight;
}

}  // namespace NIVRA::INFER
