#pragma once
// The speller's cache file: the spellings found for each custom-vocabulary line,
// kept in the SDK working directory between runs so that a known line needs no
// speller run. The file name carries the cache version, and files of other versions
// are removed.
//
// Layout, all numbers unsigned 64-bit little-endian: entry count, then per entry the
// key length and bytes, the value count, and per value its length and bytes.
//
// Threading: one process-wide mutex serialises the clean-up, the read and the write.
// It is not held between a caller's read and its write, so of two vocabularies built
// at once the later write wins.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace NIVRA::ASR {

// From a user line, exactly as given, to its spellings in the speller's order.
using AspCache = std::unordered_map<std::string, std::vector<std::string>>;

inline const std::string ASP_CACHE_VERSION = "1.0";
inline const std::string ASP_CACHE_EXTENSION = ".asp_cache";

// The working directory joined with "1.0.asp_cache". Removes the other regular files
// of that directory whose names end in ".asp_cache"; a file that cannot be removed is
// logged and left. A directory that cannot be walked throws the file-system error.
std::filesystem::path getAspCachePath();

// An empty map when there is no file, when it cannot be opened (logged) and when
// its contents are damaged or cut short (logged).
AspCache readAspCache(const std::filesystem::path& path);

// Replaces the file with the map: written to a temporary file beside it and renamed
// into place, so a failed write leaves the previous file whole. Failures are logged.
void writeAspCache(const std::filesystem::path& path, const AspCache& cache);

// The steps of the two above.
std::vector<unsigned char> readAspCacheBytes(const std::filesystem::path& path);
// No bytes give an empty map; counts or lengths that run past the bytes give none.
// Of two entries with one key the first wins; bytes after the last entry are ignored.
std::optional<AspCache> parseAspCache(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> serializeAspCache(const AspCache& cache);

}  // namespace NIVRA::ASR
