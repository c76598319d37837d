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

// A cache file larger than this counts as damaged.
inline constexpr std::uint64_t ASP_CACHE_MAX_BYTES = std::uint64_t{64} << 20;

// The working directory joined with "1.0.asp_cache". Removes the other regular files
// of that directory whose names end in ".asp_cache", except other writers' temporary
// files younger than ten minutes; a file that cannot be removed is logged and left.
// A directory that cannot be walked or written turns the cache off: one warning, and
// an empty path.
std::filesystem::path getAspCachePath();

// An empty map when there is no file (or the path is empty), when it is not a regular
// file or cannot be opened (logged) and when its contents are damaged, cut short or
// larger than ASP_CACHE_MAX_BYTES (logged).
AspCache readAspCache(const std::filesystem::path& path);

// Replaces the file with the map: written to a temporary file of the writer's own
// beside it and renamed into place, so a failed write leaves the previous file whole.
// Failures are logged; an empty path writes nothing.
void writeAspCache(const std::filesystem::path& path, const AspCache& cache);

// The steps of the two above. No bytes for a missing or unusable file; nothing for
// one larger than ASP_CACHE_MAX_BYTES.
std::optional<std::vector<unsigned char>> readAspCacheBytes(const std::filesystem::path& path);
// No bytes give an empty map; counts or lengths that run past the bytes give none.
// Of two entries with one key the first wins; bytes after the last entry are ignored.
std::optional<AspCache> parseAspCache(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> serializeAspCache(const AspCache& cache);

}  // namespace NIVRA::ASR
