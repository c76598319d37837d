// Data protection for the current user, with OpenSSL.
//
// Blob: "NVDP", version 1, salt (16), nonce (12), description length (4, little
// endian) and the description in UTF-8, then the AES-256-GCM ciphertext and its
// tag (16). Everything before the ciphertext is authenticated too. The key is
// HKDF-SHA-256 of the user's master key with the blob's salt and, as info, a
// label followed by the optional entropy.
#include "ProfileFiles.h"
#include "System.h"

#include <dpapi.h>
#include <sim/Faults.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// Protecting builds a versioned blob whose header fields sit at fixed offsets up to the
// description, and unprotecting walks the same offsets back, so both directions must change
// together. Both calls first run Refusal, then MasterKey and DeriveKey to get a key for that one
// blob, then AES-GCM with the header as associated data, and finally Output to hand the bytes
// over. State shared between calls lives in the master key file of the profile, which protecting
// may create and unprotecting only reads. Key material sits in Wiped holders, so each early return
// clears it. Failures leave through Fail, which sets the last error.
constexpr char kMagic[4] = {'N', 'V', 'D', 'P'};
constexpr unsigned char kVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
// Counts the fixed fields only: 4 + 1 + 16 + 12 + 4 = 37 bytes. The description comes on top, and
// with the tag the smallest acceptable blob is 37 + 16 = 53 bytes.
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 1 + kSaltSize + kNonceSize + 4;
// Part of the key derivation: changing a single character makes existing blobs fail to open.
constexpr char kKeyLabel[] = "nivra data protection blob key";

using Key = std::array<unsigned char, kKeySize>;

// Clears a key when its scope ends, whichever return is taken. OPENSSL_cleanse is used because a
// plain memset on memory about to die may be dropped by the optimizer.
struct Wiped {
    Key bytes{};
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The user's master key; with `create`, made when the profile has none. Several
// processes may race to make it: the first file to land is everyone's key.
bool MasterKey(bool create, Key& key) {
    // The result is false when there is no folder, when the random generator fails, or when the
    // file is absent or not exactly 32 bytes long. A file of the wrong length is not replaced,
    // even with create set, because a new key is made only when nothing could be read.
    const auto folder = sim::detail::ProfileFolder("Protect");
    if (!folder) {
        return false;
    }
    const std::string path = *folder + "/masterkey";
    auto stored = sim::detail::ReadProfileFile(path);
    if (!stored && create) {
        std::string fresh(kKeySize, '\0');
        if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(fresh.data()), static_cast<int>(kKeySize)) != 1) {
            return false;
        }
        // The outcome is deliberately not examined: if another process created the file first, the
        // read below picks up that key and the fresh one is dropped. Using fresh directly would
        // let two processes protect with different keys.
        sim::detail::CreateProfileFileExclusively(path, fresh);
        OPENSSL_cleanse(fresh.data(), fresh.size());
        stored = sim::detail::ReadProfileFile(path);
    }
    if (!stored || stored->size() != kKeySize) {
        return false;
    }
    // The length was checked above, so this copy fills the key exactly. The buffer read from the
    // file is then cleared, leaving the caller's copy to its Wiped holder.
    std::memcpy(key.data(), stored->data(), kKeySize);
    OPENSSL_cleanse(stored->data(), stored->size());
    return true;
}

// Runs HKDF with the master key as input, the blob's salt and an info string. The salt must point
// at kSaltSize readable bytes. The same inputs give the same key, which is how unprotecting
// arrives at the key that protecting used.
bool DeriveKey(const Key& master, const unsigned char* salt, const DATA_BLOB* entropy, Key& key) {
    // sizeof takes in the terminating NUL, so the label is 31 bytes and the NUL separates it from
    // the entropy that follows.
    std::string info(kKeyLabel, sizeof(kKeyLabel));
    // Null entropy and entropy of zero length both leave the label alone, so a blob made with one
    // opens with the other.
    if (entropy != nullptr && entropy->cbData > 0) {
        info.append(reinterpret_cast<const char*>(entropy->pbData), entropy->cbData);
    }
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf) {
        return false;
    }
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    // A writable array because the parameter constructor takes a char*; the length 0 passed with
    // it tells OpenSSL to measure the string itself. The array, info and both key pointers must
    // outlive the derive call, since the parameters only point at them.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(master.data()), kKeySize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), kSaltSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    return context && EVP_KDF_derive(context.get(), key.data(), kKeySize, params) == 1;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewCipher() { return CipherContext(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free); }

// Copies the result into LocalAlloc memory, which the caller then owns and releases with
// LocalFree. The out blob is written only once the allocation has succeeded.
bool Output(const std::string& bytes, DATA_BLOB* out) {
    auto* memory = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes.size()));
    if (memory == nullptr) {
        return false;
    }
    std::memcpy(memory, bytes.data(), bytes.size());
    out->cbData = static_cast<DWORD>(bytes.size());
    out->pbData = memory;
    return true;
}

// Returns FALSE so that a caller can set the error and leave in one statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The error for arguments that neither call serves, or 0.
DWORD Refusal(const DATA_BLOB* dataIn, const DATA_BLOB* entropy, DWORD flags, const DATA_BLOB* dataOut) {
    // A null data pointer is accepted when its length is 0, so empty input passes. The only flag
    // let through is CRYPTPROTECT_UI_FORBIDDEN, which changes nothing because no prompt is ever
    // shown here.
    if (dataIn == nullptr || dataOut == nullptr || (dataIn->cbData > 0 && dataIn->pbData == nullptr) ||
        (entropy != nullptr && entropy->cbData > 0 && entropy->pbData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return (flags & ~CRYPTPROTECT_UI_FORBIDDEN) != 0 ? ERROR_NOT_SUPPORTED : 0;
}

// Lowest byte first, whatever the byte order of the machine: 300 is 0x12C and is stored as 2C 01
// 00 00.
void PutUint32(std::string& to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Inverse of PutUint32: 2C 01 00 00 gives 0x2C + (0x01 << 8) = 44 + 256 = 300. Each byte is
// widened to unsigned before the shift, as a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t GetUint32(const unsigned char* from) {
    return static_cast<std::uint32_t>(from[0]) | (static_cast<std::uint32_t>(from[1]) << 8) |
           (static_cast<std::uint32_t>(from[2]) << 16) | (static_cast<std::uint32_t>(from[3]) << 24);
}

}  // namespace

extern "C" {

BOOL WINAPI CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* optionalEntropy, PVOID,
                             CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* dataOut) {
    if (sim::ApiShouldFail("CryptProtectData")) {
        return FALSE;
    }
    if (const DWORD refused = Refusal(dataIn, optionalEntropy, flags, dataOut)) {
        return Fail(refused);
    }
    Wiped master;
    Wiped key;
    std::string blob(kMagic, sizeof(kMagic));
    blob.push_back(static_cast<char>(kVersion));
    unsigned char salt[kSaltSize];
    unsigned char nonce[kNonceSize];
    // Salt and nonce are drawn anew for each call, so protecting the same data twice gives
    // different blobs under different keys. The salt has to be filled before DeriveKey reads it,
    // which the left-to-right order of || ensures.
    if (!MasterKey(true, master.bytes) || RAND_bytes(salt, kSaltSize) != 1 || RAND_bytes(nonce, kNonceSize) != 1 ||
        !DeriveKey(master.bytes, salt, optionalEntropy, key.bytes)) {
        return Fail(ERROR_INVALID_DATA);
    }
    blob.append(reinterpret_cast<const char*>(salt), kSaltSize);
    blob.append(reinterpret_cast<const char*>(nonce), kNonceSize);
    const std::string text = description == nullptr ? std::string() : sim::detail::Utf8FromWide(description);
    PutUint32(blob, static_cast<std::uint32_t>(text.size()));
    blob += text;
    const std::size_t headerEnd = blob.size();
    // Reserves room for ciphertext and tag before the data pointer is taken, because a resize may
    // move the buffer. With a 5-byte description and 10 bytes of data, headerEnd is 42, the blob
    // is 68 bytes and the tag starts at 52.
    blob.resize(headerEnd + dataIn->cbData + kTagSize);
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    auto cipher = NewCipher();
    int length = 0;
    int tail = 0;
    // The order is fixed by GCM: key and nonce, then the header as associated data (null output),
    // then the data, then the final step, and only after that the tag. The ciphertext is as long
    // as the data, so it ends exactly where the tag is written.
    if (!cipher || EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_EncryptUpdate(cipher.get(), nullptr, &length, out, static_cast<int>(headerEnd)) != 1 ||
        EVP_EncryptUpdate(cipher.get(), out + headerEnd, &length, dataIn->pbData, static_cast<int>(dataIn->cbData)) !=
            1 ||
        EVP_EncryptFinal_ex(cipher.get(), out + headerEnd + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + headerEnd + dataIn->cbData) != 1) {
        return Fail(ERROR_INVALID_DATA);
    }
    return Output(blob, dataOut) ? TRUE : Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy, PVOID,
                               CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* dataOut) {
    if (sim::ApiShouldFail("CryptUnprotectData")) {
        return FALSE;
    }
    if (const DWORD refused = Refusal(dataIn, optionalEntropy, flags, dataOut)) {
        return Fail(refused);
    }
    const unsigned char* in = dataIn->pbData;
    const std::size_t size = dataIn->cbData;
    // The length test comes first, so nothing is read from a short or null input. It also keeps
    // the subtraction below from wrapping around.
    if (size < kHeaderSize + kTagSize || std::memcmp(in, kMagic, sizeof(kMagic)) != 0 ||
        in[sizeof(kMagic)] != kVersion) {
        return Fail(ERROR_INVALID_DATA);
    }
    const unsigned char* salt = in + sizeof(kMagic) + 1;
    const unsigned char* nonce = salt + kSaltSize;
    const std::uint32_t textSize = GetUint32(nonce + kNonceSize);
    // The length field is not authenticated yet at this point, so it is bounded before it is used
    // as an offset. For a 68-byte blob the limit is 68 - 37 - 16 = 15; a length of 5 passes and
    // gives headerEnd 42 and plainSize 10.
    if (textSize > size - kHeaderSize - kTagSize) {
        return Fail(ERROR_INVALID_DATA);
    }
    const std::size_t headerEnd = kHeaderSize + textSize;
    const std::size_t plainSize = size - headerEnd - kTagSize;
    Wiped master;
    Wiped key;
    // Passes false for create: a newly made master key could not open a blob that was protected
    // earlier.
    if (!MasterKey(false, master.bytes) || !DeriveKey(master.bytes, salt, optionalEntropy, key.bytes)) {
        return Fail(ERROR_INVALID_DATA);
    }
    std::string plain(plainSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    auto cipher = NewCipher();
    int length = 0;
    int tail = 0;
    // The expected tag has to be set before the final step, which is where it is compared. Until
    // that step returns 1 the bytes in plain are unverified, and a changed header, different
    // entropy or another master key all end in failure here.
    const bool opened =
        cipher && EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_DecryptUpdate(cipher.get(), nullptr, &length, in, static_cast<int>(headerEnd)) == 1 &&
        EVP_DecryptUpdate(cipher.get(), out, &length, in + headerEnd, static_cast<int>(plainSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<unsigned char*>(in + headerEnd + plainSize)) == 1 &&
        EVP_DecryptFinal_ex(cipher.get(), out + length, &tail) == 1;
    if (!opened) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return Fail(ERROR_INVALID_DATA);
    }
    // Reached only after authentication, so the description handed out is the one that was
    // protected. A blob without one yields an empty string rather than null; the caller owns the
    // memory.
    if (description != nullptr) {
        const std::wstring text = sim::detail::WideFromUtf8(
            std::string(reinterpret_cast<const char*>(nonce + kNonceSize + 4), textSize));
        auto* memory = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(wchar_t)));
        if (memory == nullptr) {
            OPENSSL_cleanse(plain.data(), plain.size());
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        std::memcpy(memory, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        *description = memory;
    }
    const bool handed = Output(plain, dataOut);
    // Output made its own copy, so the working plaintext is cleared whether or not the hand-over
    // worked.
    OPENSSL_cleanse(plain.data(), plain.size());
    return handed ? TRUE : Fail(ERROR_NOT_ENOUGH_MEMORY);
}
}
