#pragma once
// Data protection of item values for the current user, under the addon's fixed
// entropies.
//
// Threads: any thread; no state.
#include <optional>
#include <string>

namespace Nivra::NativeUtils::ProtectedData {

// The protected blob; none when protection failed.
std::optional<std::string> Encrypt(const std::string& bytes);
// The plain bytes; none when the blob does not decrypt (another user, another
// entropy, a changed byte), which an empty value never is.
std::optional<std::string> Decrypt(const std::string& blob);
// A value of the older format (Base64 text of a blob); "" when it does not decrypt.
std::string DecryptOld(const std::string& text);

}  // namespace Nivra::NativeUtils::ProtectedData
