#include "nivra-asr-processor/AspCache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/Logger.h"
#include "nivra-common/WidePath.h"
#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::ASR {

namespace {

std::mutex aspCacheMutex;

void logError(const std::string& message) {
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Error, message);
}

// Reads the numbers and byte strings of the file, each checked against what is left.
class ByteReader {
public:
    explicit ByteReader(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    bool readNumber(std::uint64_t& value) {
        if (left() < 8)
            return false;
        value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | m_bytes[m_position + static_cast<std::size_t>(i)];
        m_position += 8;
        return true;
    }

    bool readText(std::string& text) {
        std::uint64_t length = 0;
        if (!readNumber(length) || length > left())
            return false;
        text.assign(reinterpret_cast<const char*>(m_bytes.data()) + m_position, static_cast<std::size_t>(length));
        m_position += static_cast<std::size_t>(length);
        return true;
    }

    std::uint64_t left() const { return m_bytes.size() - m_position; }

private:
    const std::vector<unsigned char>& m_bytes;
    std::size_t m_position = 0;
};

// Every entry and every value takes at least 8 bytes, so a count above the bytes
// left divided by 8 cannot be right; checking it first keeps a damaged count from
// reserving memory.
std::optional<std::vector<std::string>> parseAspCacheValues(ByteReader& reader) {
    std::uint64_t count = 0;
    if (!reader.readNumber(count) || count > reader.left() / 8)
        return std::nullopt;
    std::vector<std::string> values(static_cast<std::size_t>(count));
    for (auto& value : values) {
        if (!reader.readText(value))
            return std::nullopt;
    }
    return values;
}

void appendNumber(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void appendText(std::vector<unsigned char>& out, const std::string& text) {
    appendNumber(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::filesystem::path getAspCachePath() {
    const std::lock_guard lock(aspCacheMutex);
    const auto path =
        COMMON::toFilesystemPath(COMMON::getWorkingDirectory()) / (ASP_CACHE_VERSION + ASP_CACHE_EXTENSION);
    // Compared by name, so that two spellings of the folder cannot make the current
    // file look like another version's.
    const auto name = path.filename().string();
    for (const auto& entry :
         std::filesystem::directory_iterator(path.parent_path().empty() ? "." : path.parent_path())) {
        const std::string other = entry.path().filename().string();
        const bool otherVersion = other != name && endsWith(other, ASP_CACHE_EXTENSION);
        std::error_code error;
        if (!otherVersion || entry.symlink_status(error).type() != std::filesystem::file_type::regular)
            continue;
        if (!std::filesystem::remove(entry.path(), error) && error) {
            logError("Failed to remove old ASP cache file: " + entry.path().string() + " (" + error.message() + ")");
        }
    }
    return path;
}

std::vector<unsigned char> readAspCacheBytes(const std::filesystem::path& path) {
    const std::lock_guard lock(aspCacheMutex);
    if (!std::filesystem::exists(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path)) {
        logError("Failed to open ASP cache file for reading: " + path.string());
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size <= 0)
        return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A short read is a damaged file: its missing tail is cut off so that the parser
    // sees the damage.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::optional<AspCache> parseAspCache(const std::vector<unsigned char>& bytes) {
    AspCache cache;
    if (bytes.empty())
        return cache;
    ByteReader reader(bytes);
    std::uint64_t count = 0;
    // An entry takes at least 16 bytes.
    if (!reader.readNumber(count) || count > reader.left() / 16)
        return std::nullopt;
    cache.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string key;
        if (!reader.readText(key))
            return std::nullopt;
        auto values = parseAspCacheValues(reader);
        if (!values)
            return std::nullopt;
        cache.try_emplace(std::move(key), std::move(*values));
    }
    return cache;
}

AspCache readAspCache(const std::filesystem::path& path) {
    auto cache = parseAspCache(readAspCacheBytes(path));
    if (!cache) {
        logError("Damaged ASP cache file, starting with an empty cache: " + path.string());
        return {};
    }
    return std::move(*cache);
}

std::vector<unsigned char> serializeAspCache(const AspCache& cache) {
    std::vector<unsigned char> out;
    appendNumber(out, cache.size());
    for (const auto& [key, values] : cache) {
        appendText(out, key);
        appendNumber(out, values.size());
        for (const auto& value : values)
            appendText(out, value);
    }
    return out;
}

void writeAspCache(const std::filesystem::path& path, const AspCache& cache) {
    const auto bytes = serializeAspCache(cache);
    const std::lock_guard lock(aspCacheMutex);
    // The temporary name ends like a cache file of another version, so one left by a
    // crash goes with the next clean-up.
    auto temporary = path;
    temporary += ".tmp" + ASP_CACHE_EXTENSION;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        logError("Failed to open ASP cache file for writing: " + path.string());
        return;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    std::error_code error;
    if (!written || !closed) {
        logError("Failed to write ASP cache file: " + path.string());
        std::filesystem::remove(temporary, error);
        return;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        logError("Failed to replace ASP cache file: " + path.string() + " (" + error.message() + ")");
        std::filesystem::remove(temporary, error);
    }
}

}  // namespace NIVRA::ASR
