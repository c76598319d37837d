#include "nivra-asr-processor/AspCache.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/Logger.h"
#include "nivra-common/WidePath.h"
#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::ASR {

namespace {

std::mutex aspCacheMutex;

// A writer's temporary file ends like a cache file of another version, so one left by
// a crash goes with a later clean-up; its name is the writer's own, so that writers in
// other processes never share it.
const std::string kTemporarySuffix = ".tmp" + ASP_CACHE_EXTENSION;
// Younger than this, a temporary file may still be being written.
constexpr std::chrono::minutes kTemporaryLifetime{10};

void logError(const std::string& message) {
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Error, message);
}

void logWarning(const std::string& message) {
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Warning, message);
}

std::filesystem::path temporaryPath(const std::filesystem::path& path) {
    // Drawn afresh for every file: a forked process shares every number held before.
    std::random_device device;
    const std::uint64_t unique = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    char name[24];
    std::snprintf(name, sizeof name, ".%016llx", static_cast<unsigned long long>(unique));
    auto temporary = path;
    temporary += name + kTemporarySuffix;
    return temporary;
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
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // A folder that cannot be walked or written turns the cache off; the speller works without it.
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (!error) {
        const auto probe = temporaryPath(path);
        if (std::FILE* file = std::fopen(probe.c_str(), "wbx")) {
            std::fclose(file);
            std::filesystem::remove(probe, error);
        } else {
            error.assign(errno, std::generic_category());
        }
    }
    if (error) {
        logWarning("ASP cache is off, the working directory cannot be used: " + folder.string() + " (" +
                   error.message() + ")");
        return {};
    }
    // Compared by name, so that two spellings of the folder cannot make the current
    // file look like another version's.
    const auto name = path.filename().string();
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            break;
        const std::filesystem::directory_entry& entry = *entries;
        const std::string other = entry.path().filename().string();
        const bool otherVersion = other != name && endsWith(other, ASP_CACHE_EXTENSION);
        std::error_code entryError;
        if (!otherVersion || entry.symlink_status(entryError).type() != std::filesystem::file_type::regular)
            continue;
        // Another writer's file, being written: only one left behind long ago goes.
        if (endsWith(other, kTemporarySuffix)) {
            const auto written = std::filesystem::last_write_time(entry.path(), entryError);
            if (entryError || now - written < kTemporaryLifetime)
                continue;
        }
        if (!std::filesystem::remove(entry.path(), entryError) && entryError) {
            logError("Failed to remove old ASP cache file: " + entry.path().string() + " (" + entryError.message() +
                     ")");
        }
    }
    if (error)
        logError("Failed to walk the ASP cache folder: " + folder.string() + " (" + error.message() + ")");
    return path;
}

std::optional<std::vector<unsigned char>> readAspCacheBytes(const std::filesystem::path& path) {
    if (path.empty())
        return std::vector<unsigned char>{};
    const std::lock_guard lock(aspCacheMutex);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return std::vector<unsigned char>{};
    // Only a regular file: a FIFO would block the open while the lock is held.
    std::ifstream in;
    if (status.type() == std::filesystem::file_type::regular)
        in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {
        logError("Failed to open ASP cache file for reading: " + path.string());
        return std::vector<unsigned char>{};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size <= 0)
        return std::vector<unsigned char>{};
    if (static_cast<std::uint64_t>(size) > ASP_CACHE_MAX_BYTES)
        return std::nullopt;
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
    const auto bytes = readAspCacheBytes(path);
    auto cache = bytes ? parseAspCache(*bytes) : std::nullopt;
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
    if (path.empty())
        return;
    const auto bytes = serializeAspCache(cache);
    const std::lock_guard lock(aspCacheMutex);
    const auto temporary = temporaryPath(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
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
