/*
 * Picks a cipher by number and decrypts buffers in place through it. create builds the cipher, the
 * constructor refuses a missing one, and decrypt hands the buffer on.
 */
#include "nivra-common/Crypto.h"

#include <stdexcept>

#include "nivra-common/CryptoAlgoOpenssl.h"
#include "nivra-common/CryptoAlgoTea.h"
#include "nivra-common/CryptoSettings.h"

namespace Nivra {

std::shared_ptr<Crypto> Crypto::create(std::int32_t algorithm) {
    std::shared_ptr<ICryptoAlgo> algo;
    if (algorithm == kAlgoOpenssl) {
        algo = std::make_shared<CryptoAlgoOpenssl>();
    } else if (algorithm == kAlgoTea) {
        // TEA has no key of its own: without one set, no algorithm can be made.
        if (const auto key = CryptoSettings::getTeaKey()) {
            algo = std::make_shared<CryptoAlgoTea>(*key);
        }
    }
    // An unknown number leaves algo null, so the constructor throws; a missing AES key shows only
    // on decrypt.
    return std::make_shared<Crypto>(std::move(algo));
}

Crypto::Crypto(std::shared_ptr<ICryptoAlgo> algorithm) : m_algorithm(std::move(algorithm)) {
    if (!m_algorithm) {
        throw std::invalid_argument("Null crypto algorithm pointer.");
    }
}

void Crypto::decrypt(std::vector<unsigned char>& data) {
    // Refused here because the TEA cipher itself accepts an empty buffer.
    if (data.empty()) {
        throw std::invalid_argument("Invalid input argument");
    }
    m_algorithm->decrypt(data);
}

}  // namespace Nivra
