/*
 * Keeps one AES key with its initialisation vector and one TEA key for the whole process, behind a
 * single mutex. An AES key file is split into two tokens, which are decoded from hexadecimal and
 * then stored, so all three ways of setting the AES key end in setAesKey. The getters return
 * copies, or an empty optional until a key is set. Key bytes and the file's text are wiped once
 * they are no longer needed.
 */
#include "nivra-common/CryptoSettings.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Nivra {

namespace {

// A key file holds 64 hexadecimal digits and some white space; anything much larger
// is not a key file, and is refused before it is read whole.
constexpr std::size_t kMaxKeyFileSize = 4096;

struct Store {
    std::mutex mutex;
    std::optional<CryptoSettings::AesKey> aes;
    std::optional<std::array<std::uint32_t, 4>> tea;
};

Store& store() {
    // Built on first use, which C++ makes thread-safe, so callers need no set-up step.
    static Store instance;
    return instance;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes exactly out.size() bytes; the messages never quote the input.
void decodeHex(std::string_view hex, std::span<unsigned char> out, const char* what) {
    // Checking the length first keeps both digit reads below in range: 16 bytes need exactly 32
    // digits.
    if (hex.size() != out.size() * 2) {
        throw std::invalid_argument(std::string("CryptoSettings: the ") + what + " must be " +
                                    std::to_string(out.size() * 2) + " hexadecimal digits");
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw std::invalid_argument(std::string("CryptoSettings: the ") + what +
                                        " holds a character that is not a hexadecimal digit");
        }
        // The digits \"7f\" give 7 * 16 + 15 = 127.
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
}

}  // namespace

// Runs for every AesKey, including the copies getAesKey hands out and a stored one that is
// replaced. OPENSSL_cleanse is used because the compiler may drop an ordinary fill of memory that
// is about to die.
CryptoSettings::AesKey::~AesKey() {
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(iv.data(), iv.size());
}

void CryptoSettings::setAesKey(std::span<const unsigned char> key, std::span<const unsigned char> iv) {
    // Checked before the store is touched, so a refused call leaves the previous key in place.
    if (key.size() != kAesKeySize || iv.size() != kAesIvSize) {
        throw std::invalid_argument(
            "CryptoSettings::setAesKey: the key and the initialisation vector must be 16 bytes each");
    }
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Destroys any earlier key first, and so wipes it.
    s.aes.emplace();
    std::copy(key.begin(), key.end(), s.aes->key.begin());
    std::copy(iv.begin(), iv.end(), s.aes->iv.begin());
}

void CryptoSettings::setAesKeyHex(std::string_view keyHex, std::string_view ivHex) {
    // Both parts are decoded here before anything is stored, so a bad vector cannot leave a new
    // key paired with an old one. If decoding throws, the destructor wipes what was parsed.
    AesKey parsed;
    decodeHex(keyHex, parsed.key, "key");
    decodeHex(ivHex, parsed.iv, "initialisation vector");
    setAesKey(parsed.key, parsed.iv);
}

void CryptoSettings::loadAesKeyFile(const std::filesystem::path& path) {
    const auto cannotRead = [&] {
        return std::runtime_error("CryptoSettings::loadAesKeyFile: cannot read the key file " + path.string());
    };
    // Opened without waiting (a FIFO or a device would block an open for reading) and
    // looked at through the descriptor, so that what is checked is what is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw cannotRead();
    }
    // Closes the descriptor on every way out, including the exceptions below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw cannotRead();
    }
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxKeyFileSize) {
        throw std::invalid_argument("CryptoSettings::loadAesKeyFile: the key file " + path.string() +
                                    " is too large to be a key file");
    }
    // Allocated at full size up front, so the string never reallocates and leaves key text behind
    // in freed memory. It also caps the read if the file grows after the size check.
    std::string text(kMaxKeyFileSize, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
        // A signal interrupted the read before any data arrived; it is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            OPENSSL_cleanse(text.data(), text.size());
            throw cannotRead();
        }
        if (n == 0) {
            break;
        }
        length += static_cast<std::size_t>(n);
    }
    text.resize(length);

    // The tokens are views into text, so text must not be changed or wiped until setAesKeyHex has
    // returned.
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (pos < text.size()) {
        while (pos < text.size() && isSpace(text[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !isSpace(text[pos])) {
            ++pos;
        }
        // White space at the end of the file yields an empty run here, which must not count as a
        // third token.
        if (pos > start) {
            tokens.emplace_back(text.data() + start, pos - start);
        }
    }
    try {
        if (tokens.size() != 2) {
            throw std::invalid_argument("CryptoSettings::loadAesKeyFile: the key file " + path.string() +
                                        " must hold the key and the initialisation vector, 32 hexadecimal "
                                        "digits each, separated by white space");
        }
        setAesKeyHex(tokens[0], tokens[1]);
    } catch (...) {
        OPENSSL_cleanse(text.data(), text.size());
        throw;
    }
    OPENSSL_cleanse(text.data(), text.size());
}

std::optional<CryptoSettings::AesKey> CryptoSettings::getAesKey() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Key and vector are copied under one lock, so a caller never gets halves of two different
    // settings.
    return s.aes;
}

void CryptoSettings::setTeaKey(const std::array<std::uint32_t, 4>& key) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.tea = key;
}

std::optional<std::array<std::uint32_t, 4>> CryptoSettings::getTeaKey() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.tea;
}

void CryptoSettings::clear() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.aes.reset();
    // A std::array has no destructor that wipes it, unlike AesKey, so this key is cleansed by hand
    // before the reset.
    if (s.tea) {
        OPENSSL_cleanse(s.tea->data(), sizeof(*s.tea));
    }
    s.tea.reset();
}

}  // namespace Nivra
