#pragma once
// COM interface pointers held by shared owners: the last owner releases the
// interface once.
#include <memory>

namespace Nivra::AudioDM {

// Takes over the one reference of raw (null gives an empty pointer).
template <typename T>
std::shared_ptr<T> AdoptCom(T* raw) {
    if (raw == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<T>(raw, [](T* p) { p->Release(); });
}

}  // namespace Nivra::AudioDM
