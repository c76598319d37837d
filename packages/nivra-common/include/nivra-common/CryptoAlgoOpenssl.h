#pragma once
// AES-128-CBC with PKCS#7 padding through libcrypto's EVP interface: the cipher of
// encrypted container payloads.
//
// The key and the initialisation vector are deployment settings held by
// CryptoSettings; each call reads them afresh, so a deployment sets them once
// before the first container is read.
//
// Threading: each call makes and frees its own cipher context; calls on separate
// buffers may run at the same time.
#include "nivra-common/ICryptoAlgo.h"

namespace Nivra {

class CryptoAlgoOpenssl : public ICryptoAlgo {
public:
    ~CryptoAlgoOpenssl() override = default;

    // Pads and encrypts; the buffer grows to the next multiple of 16 bytes (a whole
    // block more when it already was one). Throws std::invalid_argument for an empty
    // buffer and std::runtime_error when the cipher fails or no key is set.
    void encrypt(std::vector<unsigned char>& data) override;

    // Decrypts and strips the padding. Throws std::invalid_argument for an empty
    // buffer or one that is not whole blocks, std::runtime_error when the cipher
    // fails (bad padding among others) or no key is set.
    void decrypt(std::vector<unsigned char>& data) override;
};

}  // namespace Nivra
