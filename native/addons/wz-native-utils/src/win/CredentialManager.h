#pragma once
// The current user's credential store: one generic credential per item, the
// item's name as its target name.
//
// Threads: any thread; no state.
#include <cstdint>
#include <string>
#include <utility>

namespace Nivra::NativeUtils::CredentialManager {

// False when written (the failure flag, as the store's callers test it).
bool StoreCredential(const std::string& name, const std::string& blob);
// (0, blob) of the first credential that the name matches as a filter (a
// trailing "*" matches every name that begins with the rest), else (1, "").
std::pair<std::uint8_t, std::string> LoadCredential(const std::string& name);
// False when the generic credential of exactly that name was deleted.
bool DiscardCredential(const std::string& name);
// The system's text for a Windows error, its line break included; "" when none.
std::string GetErrorMessage(std::uint32_t code);

}  // namespace Nivra::NativeUtils::CredentialManager
