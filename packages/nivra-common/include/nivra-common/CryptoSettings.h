#pragma once
// The process-wide keys of the payload ciphers.
//
// They are deployment settings, never compiled in and never logged: the host sets
// the AES key and initialisation vector once, before the first container is read,
// either directly (setAesKey) or from the deployment's key file (loadAesKeyFile).
// Containers made with one key and vector can only be read with the same two.
//
// Key file: a text file holding the 16-byte key and then the 16-byte vector, each as
// 32 hexadecimal digits, separated by white space (for example one per line).
//
// Threading: every operation may be called from any thread; the getters return copies.
// Replacing a key while containers are being read gives each decryption either the
// old or the new key.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace Nivra {

class CryptoSettings {
public:
    static constexpr std::size_t kAesKeySize = 16;
    static constexpr std::size_t kAesIvSize = 16;

    // A copy of the AES settings; its bytes are wiped when it goes.
    struct AesKey {
        std::array<unsigned char, kAesKeySize> key{};
        std::array<unsigned char, kAesIvSize> iv{};
        ~AesKey();
    };

    // Throws std::invalid_argument unless both are exactly 16 bytes.
    static void setAesKey(std::span<const unsigned char> key, std::span<const unsigned char> iv);
    // The same from 32 hexadecimal digits each; throws std::invalid_argument otherwise.
    static void setAesKeyHex(std::string_view keyHex, std::string_view ivHex);
    // Reads the key file described above. Throws std::runtime_error when it cannot be
    // read and std::invalid_argument when it is malformed; neither text shows its content.
    static void loadAesKeyFile(const std::filesystem::path& path);
    // Empty until a key is set.
    static std::optional<AesKey> getAesKey();

    static void setTeaKey(const std::array<std::uint32_t, 4>& key);
    static std::optional<std::array<std::uint32_t, 4>> getTeaKey();

    // Forgets both keys.
    static void clear();
};

}  // namespace Nivra
