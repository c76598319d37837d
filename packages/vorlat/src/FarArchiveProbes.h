#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include <fst/fst.h>
#include <fst/vector-fst.h>

#include "BlobUtils.h"

// What the archive readers need to know of a blob before they read it: its kind,
// its arc type, and FST entries and keys read with every count bounded by the
// bytes that are really there.
namespace vorlat {

constexpr std::int32_t kSTTableMagic = 2125656924;
constexpr std::int32_t kSTListMagic = 5656924;
constexpr std::int32_t kFstMagic = 2125659606;
constexpr std::int32_t kArchiveVersion = 1;

// The name of a blob wherever a reader names its input.
inline const std::string kBlobName = "blob";

struct FarArchiveHeader {
  std::string archiveType;  // "sttable", "stlist" or "fst"
  std::string arcType;      // from the FST header read, or "unknown"
};

bool IsSTTable(const Blob& blob);
bool IsSTList(const Blob& blob);
bool IsFst(const Blob& blob);
bool ReadSTTableHeader(const Blob& blob, fst::FstHeader* header);
bool ReadSTListHeader(const Blob& blob, fst::FstHeader* header);
bool readFarHeader(const Blob& blob, FarArchiveHeader* header);
// The arc type of the archive's FSTs; empty when the blob is no archive or holds none.
std::string LoadArcTypeFromFar(const Blob& blob);

// Reads a 32-bit length and that many bytes; false for a negative length or one
// beyond the end of the blob.
bool readKey(std::istream& stream, const Blob& blob, std::string* key);

// Reads a signed integer of the blob's byte order; false on a short read.
template <class T>
bool readValue(std::istream& stream, T* value) {
  stream.read(reinterpret_cast<char*>(value), sizeof(T));
  return static_cast<bool>(stream);
}

// The library's FST header reader, after the lengths of the header's type names
// have been checked against the bytes left.
bool readFstHeader(std::istream& stream, const Blob& blob, const std::string& source,
                   fst::FstHeader* header);

enum class BodyCheck { fits, countsExceed, startOutOfRange, targetOutOfRange, negativeLabel };

// Checks a vector FST's body against the blob before the library reads it: the
// header's state and arc counts, the symbol tables' sizes and every state's arc
// count fit the bytes there; the start state and every arc's next state name a
// state; no label is negative. The library trusts all of these, and the
// operations index by them. The stream is left where it was.
BodyCheck checkVectorBody(std::istream& stream, const Blob& blob, const fst::FstHeader& header,
                          std::size_t weightSize);

// The reader's message for a body that failed its check.
const char* bodyCheckMessage(BodyCheck check);

// Reads one FST entry of arc type Arc. Only vector FSTs are read: the type named
// in the data never selects code to load.
template <class Arc>
std::unique_ptr<fst::Fst<Arc>> readFstEntry(std::istream& stream, const Blob& blob,
                                            const std::string& source) {
  fst::FstHeader header;
  if (!readFstHeader(stream, blob, source, &header)) return nullptr;
  if (header.FstType() != "vector") {
    LOG(ERROR) << "Fst::Read: Unknown FST type " << header.FstType()
               << " (arc type = " << Arc::Type() << "): " << source;
    return nullptr;
  }
  const BodyCheck check = checkVectorBody(stream, blob, header, sizeof(typename Arc::Weight));
  if (check != BodyCheck::fits) {
    LOG(ERROR) << "Fst::Read: " << bodyCheckMessage(check) << ": " << source;
    return nullptr;
  }
  fst::FstReadOptions options(source, &header);
  return std::unique_ptr<fst::Fst<Arc>>(fst::VectorFst<Arc>::Read(stream, options));
}

}  // namespace vorlat
