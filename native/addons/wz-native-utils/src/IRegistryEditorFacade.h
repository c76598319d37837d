#pragma once
// Writes whether the application's notification icon is promoted.
//
// Threads: JavaScript thread.
#include <cstdint>
#include <string>

namespace Nivra::NativeUtils {

class IRegistryEditorFacade {
public:
    virtual ~IRegistryEditorFacade() = default;
    // 0 written, 2 settings key not opened, 4 no matching entry written (1, no
    // editor, is the owner's answer).
    virtual std::uint8_t SetNivraIsPromotedValue(bool promoted, const std::wstring& version) = 0;
};

}  // namespace Nivra::NativeUtils
