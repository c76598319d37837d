/*
 * Merges several sorted lists into one forward pass over their entries. The constructor checks
 * each blob's header in turn and reads its first key; selectCurrent then picks the part with the
 * smallest key and reads its FST, which leaves that stream in front of the key that Next will
 * read. Once error_ is set, Done stays true.
 */
#pragma once

#include <string>

#include "BlobFarReader.h"

namespace vorlat {

// A sorted-list archive over blobs, read forward only: entries of all blobs in
// key order, an empty key ending a blob's list.
template <class A>
class STListFarReader final : public BlobFarReader<A, BlobPart> {
 public:
  using Arc = A;

  explicit STListFarReader(const BlobList& blobs) {
    for (const Blob& blob : blobs) {
      BlobPart& part = parts_.emplace_back(blob);
      std::istream& stream = *part.stream;
      if (stream.fail()) { fail("STListReader::STListReader: Error reading file: "); return; }
      std::int32_t magic = 0;
      std::int32_t version = 0;
      readValue(stream, &magic);
      readValue(stream, &version);
      if (magic != kSTListMagic) { fail("STListReader::STListReader: Wrong file type: "); return; }
      if (version != kArchiveVersion) {
        fail("STListReader::STListReader: Wrong file version: ");
        return;
      }
      // The first key is read now because selectCurrent compares the keys held in the parts.
      if (!readKey(stream, blob, &part.key)) { fail("STListReader: Error reading file: "); return; }
    }
    selectCurrent();
  }

  void Reset() final {
    FSTERROR() << "STListReader::Reset: Operation not supported";
    error_ = true;
  }

  bool Find(const std::string&) final {
    FSTERROR() << "STListReader::Find: Operation not supported";
    error_ = true;
    return false;
  }

  bool Done() const final { return error_ || current_ >= parts_.size(); }

  void Next() final {
    if (Done()) return;
    BlobPart& part = parts_[current_];
    // Only the current part moves on; the others stay behind a key they have already read, with
    // its FST still to come.
    if (!readKey(*part.stream, part.blob, &part.key)) {
      return fail("STListReader: Error reading file: ");
    }
    selectCurrent();
  }

  // Valid only while Done() is false, since current_ may equal the number of parts.
  const std::string& GetKey() const final { return parts_[current_].key; }

  fst::FarType Type() const final { return fst::FarType::STLIST; }

 private:
  using Base = BlobFarReader<A, BlobPart>;
  using Base::error_;
  using Base::fst_;
  using Base::parts_;

  void fail(const char* message) {
    FSTERROR() << message << kBlobName;
    error_ = true;
    fst_.reset();
  }

  void selectCurrent() {
    fst_.reset();
    current_ = parts_.size();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (parts_[i].key.empty()) continue;
      // Strictly smaller, so equal keys come out in blob order. One list with keys a and c and
      // another with b give a, b, c, provided each list ascends by itself.
      if (current_ == parts_.size() || parts_[i].key < parts_[current_].key) current_ = i;
    }
    if (current_ == parts_.size()) return;
    BlobPart& part = parts_[current_];
    if (!this->readEntry(part)) {
      FSTERROR() << "STListReader: Error reading entry for key " << part.key << ", file "
                 << kBlobName;
      error_ = true;
    }
  }

  std::size_t current_ = 0;  // the part whose key is smallest; an empty key ends a list
};

}  // namespace vorlat
