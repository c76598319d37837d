#include "FarArchiveProbes.h"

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

bool readEntryHeader(std::istream& stream, const Blob& blob, fst::FstHeader* header) {
  std::string key;
  if (!readKey(stream, blob, &key)) return false;
  header->Read(stream, kBlobName + ":" + key);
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
  if (count == 0) return true;
  std::int64_t lastPosition = 0;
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
  if (!readEntryHeader(*stream, blob, header)) {
    LOG(ERROR) << function << ": Error reading file: " << kBlobName;
    return false;
  }
  return true;
}

bool readFarHeader(const Blob& blob, FarArchiveHeader* header) {
  const auto arcTypeOf = [](const fst::FstHeader& fstHeader) {
    return fstHeader.ArcType().empty() ? std::string("unknown") : fstHeader.ArcType();
  };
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
  stream = getter.open();
  fstHeader.Read(*stream, "stream from blob");
  header->archiveType = "fst";
  header->arcType = arcTypeOf(fstHeader);
  return true;
}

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
  if (length < 0 || static_cast<std::uint64_t>(length) >
                        BlobUtils::IstreamGetter::bytesLeft(stream, blob)) {
    stream.setstate(std::ios_base::failbit);
    return false;
  }
  key->resize(length);
  stream.read(key->data(), length);
  return static_cast<bool>(stream);
}

bool countsFitBlob(const fst::FstHeader& header, std::uint64_t bytesLeft, std::size_t weightSize) {
  const std::int64_t states = header.NumStates();
  const std::int64_t arcs = header.NumArcs();
  if (states < fst::kNoStateId || arcs < fst::kNoStateId) return false;
  // Dividing first keeps absurd counts from overflowing.
  const std::uint64_t stateBytes = weightSize + sizeof(std::int64_t);
  const std::uint64_t arcBytes = weightSize + 3 * sizeof(std::int32_t);
  const std::uint64_t knownStates = states > 0 ? static_cast<std::uint64_t>(states) : 0;
  const std::uint64_t knownArcs = arcs > 0 ? static_cast<std::uint64_t>(arcs) : 0;
  if (knownStates > bytesLeft / stateBytes) return false;
  const std::uint64_t left = bytesLeft - knownStates * stateBytes;
  return knownArcs <= left / arcBytes;
}

}  // namespace vorlat
