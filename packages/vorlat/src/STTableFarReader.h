/*
 * Gives ordered access and key search over sorted tables spread across several blobs. openBlob
 * validates a blob's trailing index and loads the entry positions, readKeyAt caches one key in its
 * part, and selectCurrent merges the parts by reading the FST under the smallest cached key. Next,
 * Reset and Find change a part's index and key, then leave the choice to selectCurrent. A set
 * error_ is never cleared here, and it makes Done true.
 */
#pragma once

#include <string>
#include <vector>

#include "BlobFarReader.h"

namespace vorlat {

// A sorted-table archive over blobs. Entries of all blobs are visited in key
// order; every index position and count is checked against its blob first.
struct TablePart : BlobPart {
  std::vector<std::int64_t> positions;  // of the entries' keys
  std::size_t index = 0;                // the current entry

  using BlobPart::BlobPart;
};

template <class A>
class STTableFarReader final : public BlobFarReader<A, TablePart> {
 public:
  using Arc = A;

  explicit STTableFarReader(const BlobList& blobs) {
    for (const Blob& blob : blobs) {
      if (!openBlob(blob)) return;
    }
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (!parts_[i].positions.empty() && !readKeyAt(i, 0)) {
        FSTERROR() << "STTableReader: Error reading file: " << kBlobName;
        error_ = true;
        return;
      }
    }
    selectCurrent();
  }

  void Reset() final {
    for (std::size_t i = 0; i < parts_.size() && !error_; ++i) {
      parts_[i].index = 0;
      if (!parts_[i].positions.empty() && !readKeyAt(i, 0)) failRead();
    }
    selectCurrent();
  }

  // Runs a lower-bound search in each part, then selects the smallest of the keys found. With keys
  // a, c, e, a search for b returns false but leaves the reader at c. The search needs each
  // table's keys in ascending order.
  bool Find(const std::string& key) final {
    for (std::size_t i = 0; i < parts_.size() && !error_; ++i) {
      TablePart& part = parts_[i];
      std::size_t low = 0;
      std::size_t high = part.positions.size();
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (!readKeyAt(i, middle)) return failRead();
        if (part.key < key) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      // The last probe may have cached another entry's key, so the key at low is read again. For c
      // among a, c, e the probes are entries 1 and 0, which leaves a cached while low is 1.
      if (low < part.positions.size() && !readKeyAt(i, low)) return failRead();
      part.index = low;
    }
    selectCurrent();
    return !Done() && GetKey() == key;
  }

  bool Done() const final { return error_ || current_ >= parts_.size(); }

  void Next() final {
    if (Done()) return;
    TablePart& part = parts_[current_];
    ++part.index;
    if (part.index < part.positions.size() && !readKeyAt(current_, part.index)) {
      failRead();
      return;
    }
    selectCurrent();
  }

  const std::string& GetKey() const final { return parts_[current_].key; }

  fst::FarType Type() const final { return fst::FarType::STTABLE; }

 private:
  using Base = BlobFarReader<A, TablePart>;
  using Base::error_;
  using Base::fst_;
  using Base::parts_;

  bool fail(const char* message) {
    FSTERROR() << "STTableReader::STTableReader: " << message << kBlobName;
    error_ = true;
    return false;
  }

  bool failRead() {
    FSTERROR() << "STTableReader: Error reading file: " << kBlobName;
    error_ = true;
    return false;
  }

  bool openBlob(const Blob& blob) {
    TablePart& part = parts_.emplace_back(blob);
    std::istream& stream = *part.stream;
    if (stream.fail()) return fail("Error reading file: ");
    std::int32_t magic = 0;
    std::int32_t version = 0;
    readValue(stream, &magic);
    readValue(stream, &version);
    if (magic != kSTTableMagic) return fail("Wrong file type: ");
    if (version != kArchiveVersion) return fail("Wrong file version: ");
    constexpr std::int64_t word = sizeof(std::int64_t);
    std::int64_t count = 0;
    stream.seekg(-word, std::ios_base::end);
    readValue(stream, &count);
    if (!stream) return fail("Error reading file: ");
    // The index (count positions and the count) sits behind the magic and version.
    const std::uint64_t indexRoom = (blob.size - 2 * sizeof(std::int32_t)) / word;
    // A count equal to indexRoom is refused because the count itself takes one word too. A blob of
    // 100 bytes has room for 92 / 8 = 11 words, so at most 10 positions; with a count of 2 the
    // index starts at 100 - 24 = 76.
    if (count < 0 || static_cast<std::uint64_t>(count) >= indexRoom) {
      return fail("Error reading file: ");
    }
    if (count == 0) return true;
    const std::int64_t indexStart = static_cast<std::int64_t>(blob.size) - word * (count + 1);
    stream.seekg(indexStart);
    part.positions.resize(count);
    for (std::int64_t& position : part.positions) {
      readValue(stream, &position);
      // A key must start behind the eight header bytes and before the index.
      if (position < static_cast<std::int64_t>(2 * sizeof(std::int32_t)) || position >= indexStart) {
        return fail("Error reading file: ");
      }
    }
    stream.seekg(part.positions.front());
    if (!stream) return fail("Error reading file: ");
    return true;
  }

  // Replaces the part's cached key but not its index, and on success leaves the stream at the
  // entry's FST. The entry must be below positions.size().
  bool readKeyAt(std::size_t partIndex, std::size_t entry) {
    TablePart& part = parts_[partIndex];
    part.stream->clear();
    part.stream->seekg(part.positions[entry]);
    return readKey(*part.stream, part.blob, &part.key);
  }

  // The part whose current key is smallest becomes current and its entry is read.
  void selectCurrent() {
    fst_.reset();
    current_ = parts_.size();
    if (error_) return;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const TablePart& part = parts_[i];
      // A finished part still caches an old key, so the index decides whether it takes part.
      if (part.index >= part.positions.size()) continue;
      if (current_ == parts_.size() || part.key < parts_[current_].key) current_ = i;
    }
    if (current_ == parts_.size()) return;
    TablePart& part = parts_[current_];
    // The key is read again to place the stream right behind it, where the FST begins.
    if (readKeyAt(current_, part.index)) {
      this->readEntry(part);
    }
    if (!fst_) {
      FSTERROR() << "STTableReader: Error reading entry for key: " << part.key
                 << ", file: " << kBlobName;
      error_ = true;
    }
  }

  std::size_t current_ = 0;  // the part whose current key is smallest
};

}  // namespace vorlat
