#pragma once
// Holder of one payload cipher, chosen by an algorithm identifier.
//
// Threading: immutable after construction.
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-common/ICryptoAlgo.h"

namespace Nivra {

class Crypto {
public:
    // Identifiers accepted by create.
    static constexpr std::int32_t kAlgoTea = 0;
    static constexpr std::int32_t kAlgoOpenssl = 1;

    // kAlgoOpenssl makes the AES cipher; kAlgoTea makes TEA with the key set in
    // CryptoSettings. Any other identifier, or TEA without a key, throws
    // std::invalid_argument "Null crypto algorithm pointer.".
    static std::shared_ptr<Crypto> create(std::int32_t algorithm);

    // Throws std::invalid_argument "Null crypto algorithm pointer." for a null algorithm.
    explicit Crypto(std::shared_ptr<ICryptoAlgo> algorithm);

    // Throws std::invalid_argument "Invalid input argument" for an empty buffer before
    // the algorithm runs; otherwise whatever the algorithm throws.
    void decrypt(std::vector<unsigned char>& data);

private:
    std::shared_ptr<ICryptoAlgo> m_algorithm;
};

}  // namespace Nivra
