#pragma once
// Small secret items of the application, kept by name for the current user.
//
// Threads: JavaScript thread.
#include "NativeUtilsDefinitions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class ISecureStorage {
public:
    virtual ~ISecureStorage() = default;
    // 0 stored, 1 not stored (an item already stored under the name stays).
    virtual std::uint8_t Store(const std::string& name, const std::string& value) = 0;
    // (1, "") when the item is missing or its value does not decrypt.
    virtual SecItemResult GetValue(const std::string& name) = 0;
    // 0 discarded, 1 not found or not discarded.
    virtual std::uint8_t Discard(const std::string& name) = 0;
    // A value of the older storage format, given as Base64 text; "" when it does
    // not decrypt.
    virtual std::string DecryptOld(const std::string& text) = 0;
};

std::shared_ptr<ISecureStorage> CreateSecureStorage();

}  // namespace Nivra::NativeUtils
