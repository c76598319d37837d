#pragma once
// Finds the application's entry among the current user's notification-icon
// settings (its "ExecutablePath" holds "Nivra" and the version) and writes its
// "IsPromoted".
//
// Threads: JavaScript thread.
#include "IRegistryEditor.h"
#include "IRegistryEditorFacade.h"

#include <memory>

namespace Nivra::NativeUtils {

class RegistryEditorFacade : public IRegistryEditorFacade {
public:
    explicit RegistryEditorFacade(std::shared_ptr<IRegistryEditor> editor);

    std::uint8_t SetNivraIsPromotedValue(bool promoted, const std::wstring& version) override;

private:
    std::shared_ptr<IRegistryEditor> editor;
};

}  // namespace Nivra::NativeUtils
