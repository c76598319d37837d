/*
 * Encrypts and decrypts buffers in place with TEA, taking each 8-byte block on its own as two
 * little-endian 32-bit words. Nothing is padded and the length never changes, so callers must
 * supply whole blocks. decrypt runs encrypt's steps backwards with the same key.
 */
#include "nivra-common/CryptoAlgoTea.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace Nivra {

namespace {

// The key-schedule constant of TEA, 2^32 divided by the golden ratio.
constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

// Built by shifts, so the host's byte order does not matter: the bytes 78 56 34 12 give
// 0x12345678.
std::uint32_t loadLe(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void storeLe(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void checkLength(const std::vector<unsigned char>& data) {
    // 16 bytes pass and 12 are refused; an empty buffer passes, and the loops then do nothing.
    if (data.size() % 8 != 0) {
        throw std::logic_error("buffer size should be even");
    }
}

}  // namespace

CryptoAlgoTea::CryptoAlgoTea(const std::array<std::uint32_t, 4>& key) : m_key(key) {}

CryptoAlgoTea::~CryptoAlgoTea() {
    OPENSSL_cleanse(m_key.data(), sizeof(m_key));
}

void CryptoAlgoTea::encrypt(std::vector<unsigned char>& data) {
    checkLength(data);
    const auto& k = m_key;
    for (std::size_t offset = 0; offset < data.size(); offset += 8) {
        unsigned char* block = data.data() + offset;
        std::uint32_t v0 = loadLe(block);
        std::uint32_t v1 = loadLe(block + 4);
        std::uint32_t sum = 0;
        for (int i = 0; i < kCycles; ++i) {
            sum += kDelta;
            // Unsigned arithmetic wraps modulo 2^32, which lets decrypt undo each addition
            // exactly.
            v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
            v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        }
        storeLe(block, v0);
        storeLe(block + 4, v1);
    }
}

void CryptoAlgoTea::decrypt(std::vector<unsigned char>& data) {
    checkLength(data);
    const auto& k = m_key;
    for (std::size_t offset = 0; offset < data.size(); offset += 8) {
        unsigned char* block = data.data() + offset;
        std::uint32_t v0 = loadLe(block);
        std::uint32_t v1 = loadLe(block + 4);
        // The value encrypt's sum ends on: 0xC6EF3720 after wrapping to 32 bits.
        std::uint32_t sum = kDelta * kCycles;
        for (int i = 0; i < kCycles; ++i) {
            // v1 was changed last, so it is restored first, while v0 still has the value that was
            // mixed into it.
            v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
            v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
            sum -= kDelta;
        }
        storeLe(block, v0);
        storeLe(block + 4, v1);
    }
}

}  // namespace Nivra
