/*
 * Encrypts and decrypts a buffer in place with AES-128 in CBC mode through OpenSSL's EVP calls.
 * Both methods fetch the key from CryptoSettings on each call, so one must be set beforehand, and
 * a change takes effect at the next call. Each runs init, update and final in that order, then
 * trims the buffer to the bytes written. Failures are thrown as exceptions.
 */
#include "nivra-common/CryptoAlgoOpenssl.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <stdexcept>

#include "nivra-common/CryptoSettings.h"

namespace Nivra {

namespace {

// Lets the smart pointer free the context on every exit, including the throws.
struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// EVP takes lengths as int; one block is kept spare for the padding.
constexpr std::size_t kMaxLength = static_cast<std::size_t>(INT_MAX) - 16;

CryptoSettings::AesKey requireKey(const char* function) {
    auto key = CryptoSettings::getAesKey();
    if (!key) {
        throw std::runtime_error(std::string(function) + ": No key and initialisation vector are set");
    }
    return *key;
}

}  // namespace

void CryptoAlgoOpenssl::decrypt(std::vector<unsigned char>& data) {
    if (data.empty() || data.size() > kMaxLength) {
        throw std::invalid_argument("CryptoAlgoOpenssl::decrypt: Invalid input argument");
    }
    const CryptoSettings::AesKey key = requireKey("CryptoAlgoOpenssl::decrypt");
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), EVP_aes_128_cbc(), key.key.data(), key.iv.data(), 0, nullptr) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::decrypt: Error in EVP_CipherInit_ex2");
    }
    const auto blockSize = static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(ctx.get()));
    // CBC ciphertext is whole blocks: 32 bytes pass, 20 leave a remainder of 4 and are refused.
    if (blockSize == 0 || data.size() % blockSize != 0) {
        throw std::invalid_argument("CryptoAlgoOpenssl::decrypt: Invalid input argument");
    }
    // The update keeps the last block back for the padding check, so the final call
    // writes within the buffer too.
    int updated = 0;
    if (EVP_CipherUpdate(ctx.get(), data.data(), &updated, data.data(), static_cast<int>(data.size())) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::decrypt: Error in EVP_CipherUpdate");
    }
    int finished = 0;
    // Fails when the padding is wrong, as it often is under another key; data has been overwritten
    // by then.
    if (EVP_CipherFinal_ex(ctx.get(), data.data() + updated, &finished) != 1) {
        throw std::runtime_error("Error in EVP_CipherFinal");
    }
    // 32 bytes of input give 16 from the update and, say, 4 from the final call, so 20 remain.
    data.resize(static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished));
}

void CryptoAlgoOpenssl::encrypt(std::vector<unsigned char>& data) {
    if (data.empty() || data.size() > kMaxLength) {
        throw std::invalid_argument("CryptoAlgoOpenssl::encrypt: Invalid input argument");
    }
    const CryptoSettings::AesKey key = requireKey("CryptoAlgoOpenssl::encrypt");
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_128_cbc(), key.key.data(), key.iv.data(), nullptr) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::encrypt: Error in EVP_EncryptInit_ex2");
    }
    const std::size_t plainLength = data.size();
    // Padding adds 1 to 16 bytes, so room is made before the cipher writes: 20 bytes grow to 36,
    // of which 32 end up used.
    data.resize(plainLength + 16);
    int updated = 0;
    if (EVP_EncryptUpdate(ctx.get(), data.data(), &updated, data.data(), static_cast<int>(plainLength)) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::encrypt: Error in EVP_EncryptUpdate");
    }
    int finished = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), data.data() + updated, &finished) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::encrypt: Error in EVP_EncryptFinal_ex");
    }
    data.resize(static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished));
}

}  // namespace Nivra
