#pragma once
// Items in the credential store, each value protected for the current user.
//
// Threads: JavaScript thread; no state.
#include "ISecureStorage.h"

namespace Nivra::NativeUtils {

class SecureStorage : public ISecureStorage {
public:
    std::uint8_t Store(const std::string& name, const std::string& value) override;
    SecItemResult GetValue(const std::string& name) override;
    std::uint8_t Discard(const std::string& name) override;
    std::string DecryptOld(const std::string& text) override;
};

}  // namespace Nivra::NativeUtils
