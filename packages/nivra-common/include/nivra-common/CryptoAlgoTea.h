#pragma once
// TEA (32 cycles) applied to each 8-byte block on its own, each block read as two
// little-endian 32-bit words. No container selects it; it is kept as the second
// algorithm of Crypto::create.
//
// Threading: the key is fixed at construction, so one object may be shared.
#include <array>
#include <cstdint>

#include "nivra-common/ICryptoAlgo.h"

namespace Nivra {

class CryptoAlgoTea : public ICryptoAlgo {
public:
    // The whole 128-bit key comes from the caller; none of it is built in.
    explicit CryptoAlgoTea(const std::array<std::uint32_t, 4>& key);
    ~CryptoAlgoTea() override;

    // Both throw std::logic_error when the length is not a multiple of 8; an empty
    // buffer comes back unchanged.
    void encrypt(std::vector<unsigned char>& data) override;
    void decrypt(std::vector<unsigned char>& data) override;

private:
    std::array<std::uint32_t, 4> m_key;
};

}  // namespace Nivra
