#pragma once
// A symmetric cipher over whole buffers, used to decrypt model payloads of the
// Qef container.
//
// Threading: implementations keep no state that a call changes, so one object may
// be used from several threads at once, each call on its own buffer.
#include <vector>

namespace Nivra {

class ICryptoAlgo {
public:
    virtual ~ICryptoAlgo() = default;

    // Both work in place and leave the buffer at the result's length.
    virtual void encrypt(std::vector<unsigned char>& data) = 0;
    virtual void decrypt(std::vector<unsigned char>& data) = 0;
};

}  // namespace Nivra
