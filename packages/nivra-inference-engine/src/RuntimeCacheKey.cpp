#include "nivra-inference-engine/RuntimeCacheKey.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

bool update(EVP_MD_CTX* context, const std::shared_ptr<std::vector<unsigned char>>& bytes) {
    return !bytes || bytes->empty() || EVP_DigestUpdate(context, bytes->data(), bytes->size()) == 1;
}

}  // namespace

RuntimeCacheKey RuntimeCacheKey::of(const ExecutableNetworkConfiguration& configuration) {
    RuntimeCacheKey key;
    key.name = configuration.name;
    key.deviceToRun = static_cast<std::int32_t>(configuration.deviceToRun);
    key.blobSize = configuration.modelBlob ? configuration.modelBlob->size() : 0;
    key.xmlSize = configuration.modelXml ? configuration.modelXml->size() : 0;
    const DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        !update(context.get(), configuration.modelBlob) || !update(context.get(), configuration.modelXml) ||
        EVP_DigestFinal_ex(context.get(), key.modelDigest.data(), &length) != 1 || length != key.modelDigest.size()) {
        throw COMMON::VmsModelLoadingException("RuntimeCacheKey: Failed to compute the digest of the model.");
    }
    return key;
}

}  // namespace NIVRA::INFER

std::size_t std::hash<NIVRA::INFER::RuntimeCacheKey>::operator()(
    const NIVRA::INFER::RuntimeCacheKey& key) const noexcept {
    // The digest is uniform already; a part of it separates blobs under one name.
    std::uint64_t digestPart = 0;
    std::memcpy(&digestPart, key.modelDigest.data(), sizeof(digestPart));
    return std::hash<std::string>{}(key.name) ^ static_cast<std::size_t>(key.deviceToRun) ^
           static_cast<std::size_t>(digestPart);
}
