/*
 * Finds out which kind of grammar archive a blob holds, reads FST headers from it, and compares
 * stored sizes with the bytes really there before the FST library acts on them. The whole-blob
 * probes open streams of their own at byte 0, while readKey(), readFstHeader() and
 * checkVectorBody() work from the caller's position. readFarHeader() tries table, list and single
 * FST in that order, and LoadArcTypeFromFar() builds on its answer.
 */
#include "FarArchiveProbes.h"

#include <algorithm>

namespace vorlat {

namespace {

bool hasMagic(const Blob& blob, std::int32_t magic) {
  BlobUtils::IstreamGetter getter(blob);
  auto stream = getter.open();
  if (stream->fail()) return false;
  std::int32_t value = 0;
  readValue(*stream, &value);
  return value == magic;
}

// The steps that a table and a list header share: the input is there and starts
// with the kind's magic and version.
bool checkArchiveStart(std::istream& stream, const std::string& function, std::int32_t magic) {
  if (stream.fail()) {
    LOG(ERROR) << function << ": Could not open file: " << kBlobName;
    return false;
  }
  std::int32_t magicValue = 0;
  std::int32_t version = 0;
  readValue(stream, &magicValue);
  readValue(stream, &version);
  // The kind is judged before the version, so a blob of another kind is reported as a wrong type.
  if (magicValue != magic) {
    LOG(ERROR) << function << ": Wrong file type: " << kBlobName;
    return false;
  }
  if (version != kArchiveVersion) {
    LOG(ERROR) << function << ": Wrong file version: " << kBlobName;
    return false;
  }
  return true;
}

// The stream must stand at the start of an entry, where the key comes before the FST header. The
// result is the stream's state, which readFstHeader() sets to failed when a type name does not
// fit.
bool readEntryHeader(std::istream& stream, const Blob& blob, fst::FstHeader* header) {
  std::string key;
  if (!readKey(stream, blob, &key)) return false;
  readFstHeader(stream, blob, kBlobName + ":" + key, header);
  return static_cast<bool>(stream);
}

}  // namespace

bool IsSTTable(const Blob& blob) { return hasMagic(blob, kSTTableMagic); }

bool IsSTList(const Blob& blob) { return hasMagic(blob, kSTListMagic); }

bool IsFst(const Blob& blob) {
  BlobUtils::IstreamGetter getter(blob);
  auto stream = getter.open();
  if (stream->fail()) return false;
  return fst::IsFstHeader(*stream, kBlobName);
}

// A table ends with the positions of its entries and then their count, so it is read from the
// back, and the header returned is that of the last entry.
bool ReadSTTableHeader(const Blob& blob, fst::FstHeader* header) {
  if (!blob.data || blob.size == 0) {
    LOG(ERROR) << "ReadSTTable: Can't read header from standard input";
    return false;
  }
  BlobUtils::IstreamGetter getter(blob);
  auto stream = getter.open();
  const std::string function = "ReadSTTableHeader";
  if (!checkArchiveStart(*stream, function, kSTTableMagic)) return false;
  std::int64_t count = 0;
  stream->seekg(-static_cast<std::int64_t>(sizeof(count)), std::ios_base::end);
  readValue(*stream, &count);
  if (!*stream) {
    LOG(ERROR) << function << ": Error reading file: " << kBlobName;
    return false;
  }
  // An empty table is valid but has no entry to read, so header stays as the caller passed it.
  if (count == 0) return true;
  std::int64_t lastPosition = 0;
  // The last position lies just before the count: in a blob of 1000 bytes the count is at 992 and
  // this position at 984.
  stream->seekg(-2 * static_cast<std::int64_t>(sizeof(count)), std::ios_base::end);
  readValue(*stream, &lastPosition);
  // Seeks outside the blob fail, so a damaged position only fails the stream.
  stream->seekg(lastPosition);
  if (!*stream || !readEntryHeader(*stream, blob, header)) {
    LOG(ERROR) << function << ": Error reading file: " << kBlobName;
    return false;
  }
  return true;
}

bool ReadSTListHeader(const Blob& blob, fst::FstHeader* header) {
  if (!blob.data || blob.size == 0) {
    LOG(ERROR) << "ReadSTListHeader: Can't read header from standard input";
    return false;
  }
  BlobUtils::IstreamGetter getter(blob);
  auto stream = getter.open();
  const std::string function = "ReadSTListHeader";
  if (!checkArchiveStart(*stream, function, kSTListMagic)) return false;
  // A list has its first entry right after the version, so no seek is needed.
  if (!readEntryHeader(*stream, blob, header)) {
    LOG(ERROR) << function << ": Error reading file: " << kBlobName;
    return false;
  }
  return true;
}

// True means that the kind was recognised, not that an entry could be read. The results of the two
// header readers are not used: a header left empty shows up as arc type "unknown".
bool readFarHeader(const Blob& blob, FarArchiveHeader* header) {
  const auto arcTypeOf = [](const fst::FstHeader& fstHeader) {
    return fstHeader.ArcType().empty() ? std::string("unknown") : fstHeader.ArcType();
  };
  // An empty blob passes for an empty list of standard arcs, so LoadArcTypeFromFar() returns
  // "standard" for it.
  if (blob.size == 0) {
    header->archiveType = "stlist";
    header->arcType = "standard";
    return true;
  }
  fst::FstHeader fstHeader;
  if (IsSTTable(blob)) {
    ReadSTTableHeader(blob, &fstHeader);
    header->archiveType = "sttable";
    header->arcType = arcTypeOf(fstHeader);
    return true;
  }
  if (IsSTList(blob)) {
    ReadSTListHeader(blob, &fstHeader);
    header->archiveType = "stlist";
    header->arcType = arcTypeOf(fstHeader);
    return true;
  }
  BlobUtils::IstreamGetter getter(blob);
  auto stream = getter.open();
  if (stream->fail() || !fst::IsFstHeader(*stream, kBlobName)) return false;
  // Reopening puts the shared buffer back at byte 0, wherever the probe left it.
  stream = getter.open();
  readFstHeader(*stream, blob, "stream from blob", &fstHeader);
  header->archiveType = "fst";
  header->arcType = arcTypeOf(fstHeader);
  return true;
}

// An unrecognised blob and an archive without an arc type both give the empty string; only the log
// line tells them apart.
std::string LoadArcTypeFromFar(const Blob& blob) {
  FarArchiveHeader header;
  if (!readFarHeader(blob, &header)) {
    LOG(ERROR) << "Error reading FAR: ";
    return "";
  }
  if (header.arcType == "unknown") {
    LOG(ERROR) << "Empty FST archive: ";
    return "";
  }
  return header.arcType;
}

bool readKey(std::istream& stream, const Blob& blob, std::string* key) {
  std::int32_t length = 0;
  if (!readValue(stream, &length)) return false;
  // Checked before the resize, so a damaged length cannot cause a huge allocation. With 12 bytes
  // left, a length of 12 passes and 13 fails; the failbit also tells callers that look at the
  // stream alone.
  if (length < 0 || static_cast<std::uint64_t>(length) >
                        BlobUtils::IstreamGetter::bytesLeft(stream, blob)) {
    stream.setstate(std::ios_base::failbit);
    return false;
  }
  key->resize(length);
  stream.read(key->data(), length);
  return static_cast<bool>(stream);
}

namespace {

constexpr std::int32_t kSymbolTableMagic = 2125658996;

// Keeps no position of its own: it moves the caller's stream, so its skips can be mixed with
// direct reads. Stream and blob must outlive it.
class BoundedScan {
 public:
  BoundedScan(std::istream& stream, const Blob& blob) : stream_(stream), blob_(blob) {}

  std::uint64_t left() const { return BlobUtils::IstreamGetter::bytesLeft(stream_, blob_); }

  // Skipping exactly to the end is allowed. On a failed stream left() is 0, and the final test
  // makes even skip(0) return false.
  bool skip(std::uint64_t bytes) {
    if (bytes > left()) return false;
    stream_.seekg(static_cast<std::streamoff>(bytes), std::ios_base::cur);
    return static_cast<bool>(stream_);
  }

  bool skipString() {
    std::int32_t length = 0;
    // A negative length is refused before the cast, which would turn it into a huge unsigned
    // number.
    return readValue(stream_, &length) && length >= 0 && skip(static_cast<std::uint64_t>(length));
  }

  // A count of items of at least itemBytes each that the bytes left can hold.
  bool readCount(std::size_t itemBytes, std::int64_t* count) {
    // Dividing the bytes left avoids an overflowing product: 100 bytes hold at most 8 items of 12
    // bytes.
    return readValue(stream_, count) && *count >= 0 &&
           static_cast<std::uint64_t>(*count) <= left() / itemBytes;
  }

 private:
  std::istream& stream_;
  const Blob& blob_;
};

// A count of -1 means unknown and takes no room here. With a 4-byte weight a state needs at least
// 12 bytes and an arc 16: in 100 bytes, 3 states take 36 and leave room for 4 arcs, so 5 arcs
// fail.
bool countsFitBlob(const fst::FstHeader& header, std::uint64_t bytesLeft, std::uint64_t stateBytes,
                   std::uint64_t arcBytes) {
  const std::int64_t states = header.NumStates();
  const std::int64_t arcs = header.NumArcs();
  if (states < fst::kNoStateId || arcs < fst::kNoStateId) return false;
  // Dividing first keeps absurd counts from overflowing.
  const std::uint64_t knownStates = states > 0 ? static_cast<std::uint64_t>(states) : 0;
  const std::uint64_t knownArcs = arcs > 0 ? static_cast<std::uint64_t>(arcs) : 0;
  if (knownStates > bytesLeft / stateBytes) return false;
  return knownArcs <= (bytesLeft - knownStates * stateBytes) / arcBytes;
}

// The body as far as the library would trust it: sizes against the bytes there,
// the start and every arc's target against the states, labels not negative.
// Each arc is read field by field, as the library reads it.
BodyCheck scanVectorBody(BoundedScan& scan, std::istream& stream, const fst::FstHeader& header,
                         std::size_t weightSize) {
  // Every state stores a final weight and an arc count, every arc two labels, a
  // weight and a target.
  const std::uint64_t stateBytes = weightSize + sizeof(std::int64_t);
  const std::uint64_t arcBytes = weightSize + 3 * sizeof(std::int32_t);
  if (!countsFitBlob(header, scan.left(), stateBytes, arcBytes)) return BodyCheck::countsExceed;
  // Symbol tables, input before output, lie ahead of the states and must be stepped over to reach
  // them. Each entry takes at least 12 bytes: a string length and a 64-bit key.
  for (const int flag : {fst::FstHeader::HAS_ISYMBOLS, fst::FstHeader::HAS_OSYMBOLS}) {
    if (!(header.GetFlags() & flag)) continue;
    std::int32_t magic = 0;
    std::int64_t availableKey = 0;
    std::int64_t size = 0;
    if (!readValue(stream, &magic) || magic != kSymbolTableMagic || !scan.skipString() ||
        !readValue(stream, &availableKey) ||
        !scan.readCount(sizeof(std::int32_t) + sizeof(std::int64_t), &size)) {
      return BodyCheck::countsExceed;
    }
    for (std::int64_t i = 0; i < size; ++i) {
      if (!scan.skipString() || !scan.skip(sizeof(std::int64_t))) return BodyCheck::countsExceed;
    }
  }
  const std::int64_t states = header.NumStates();
  // Without a count the states run to the end of the data, so targets are
  // judged once they are all counted.
  std::int64_t state = 0;
  // Starting at -1 lets a body without arcs pass the target check after the loop.
  std::int64_t highestTarget = -1;
  for (; states == fst::kNoStateId || state < states; ++state) {
    // Less than one weight left ends an uncounted body. Once a state's weight is there, a missing
    // arc count is an error.
    if (states == fst::kNoStateId && scan.left() < weightSize) break;
    std::int64_t arcs = 0;
    if (!scan.skip(weightSize) || !scan.readCount(arcBytes, &arcs)) return BodyCheck::countsExceed;
    for (std::int64_t arc = 0; arc < arcs; ++arc) {
      std::int32_t ilabel = 0;
      std::int32_t olabel = 0;
      std::int32_t target = 0;
      if (!readValue(stream, &ilabel) || !readValue(stream, &olabel) || !scan.skip(weightSize) ||
          !readValue(stream, &target)) {
        return BodyCheck::countsExceed;
      }
      if (ilabel < 0 || olabel < 0) return BodyCheck::negativeLabel;
      if (target < 0 || (states != fst::kNoStateId && target >= states)) {
        return BodyCheck::targetOutOfRange;
      }
      highestTarget = std::max<std::int64_t>(highestTarget, target);
    }
  }
  // Decides for uncounted bodies: if 3 states were found, a target of 3 is out of range. Counted
  // ones were already judged arc by arc.
  if (highestTarget >= state) return BodyCheck::targetOutOfRange;
  // A start of -1 means no start state and is accepted; it is the only start that passes for a
  // body without states.
  if (header.Start() < fst::kNoStateId || header.Start() >= state) {
    return BodyCheck::startOutOfRange;
  }
  return BodyCheck::fits;
}

}  // namespace

// Walks over the two type names first and lets the library read the header only if they fit. A
// wrong magic skips that walk and is left to the library's own Read.
bool readFstHeader(std::istream& stream, const Blob& blob, const std::string& source,
                   fst::FstHeader* header) {
  const auto start = stream.tellg();
  std::int32_t magic = 0;
  readValue(stream, &magic);
  BoundedScan scan(stream, blob);
  // The type names are the only lengths in the header.
  const bool fits = magic != kFstMagic || (scan.skipString() && scan.skipString());
  // clear() has to come first, as seekg() does not move a stream whose failbit is set. The failure
  // is then set again below if the names did not fit.
  stream.clear();
  stream.seekg(start);
  if (!fits) {
    LOG(ERROR) << "FstHeader::Read: Read failed: " << source;
    stream.setstate(std::ios_base::failbit);
    return false;
  }
  return header->Read(stream, source);
}

// The stream must stand just behind the header. It is put back there with its error bits cleared
// whatever the outcome, so the caller has to act on the result, not on the stream's state.
BodyCheck checkVectorBody(std::istream& stream, const Blob& blob, const fst::FstHeader& header,
                          std::size_t weightSize) {
  const auto start = stream.tellg();
  BoundedScan scan(stream, blob);
  const BodyCheck fits = scanVectorBody(scan, stream, header, weightSize);
  stream.clear();
  stream.seekg(start);
  return fits;
}

const char* bodyCheckMessage(BodyCheck check) {
  // Without a default label, compilers can warn when a new enumerator has no text; the return
  // after the switch covers values outside the enumeration.
  switch (check) {
    case BodyCheck::fits: return "Fits the data";
    case BodyCheck::countsExceed: return "Counts exceed the data";
    case BodyCheck::startOutOfRange: return "Start state out of range";
    case BodyCheck::targetOutOfRange: return "Arc target out of range";
    case BodyCheck::negativeLabel: return "Negative arc label";
  }
  return "Damaged data";
}

}  // namespace vorlat
