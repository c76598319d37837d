/*
 * Walks a list of blobs as an archive in which each blob is one entry. The constructor opens the
 * streams, then readFst loads the FST at position_; Next and Reset move position_ and load again.
 */
#pragma once

#include <string>

#include "BlobFarReader.h"

namespace vorlat {

// Blobs that each hold one FST, every one under the key "blob".
template <class A>
class FstFarReader final : public BlobFarReader<A, BlobPart> {
 public:
  using Arc = A;

  explicit FstFarReader(const BlobList& blobs) {
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      const BlobPart& part = parts_.emplace_back(blobs[i]);
      if (part.stream->fail()) {
        FSTERROR() << "FstFarReader::FstFarReader: Error reading file: " << kBlobName << " " << i;
        error_ = true;
        return;
      }
    }
    readFst();
  }

  void Reset() final {
    position_ = 0;
    readFst();
  }

  // All entries share one key, so the key asked for is ignored and the reader returns to the first
  // blob.
  bool Find(const std::string&) final {
    Reset();
    return true;
  }

  bool Done() const final { return error_ || position_ >= parts_.size(); }

  void Next() final {
    ++position_;
    readFst();
  }

  const std::string& GetKey() const final { return kBlobName; }

  fst::FarType Type() const final { return fst::FarType::FST; }

 private:
  using Base = BlobFarReader<A, BlobPart>;
  using Base::error_;
  using Base::fst_;
  using Base::parts_;

  void readFst() {
    fst_.reset();
    if (position_ >= parts_.size()) return;
    BlobPart& part = parts_[position_];
    // An earlier read may have left the fail bit set, and seeking does not work until it is
    // cleared.
    part.stream->clear();
    part.stream->seekg(0);
    if (!this->readEntry(part)) {
      FSTERROR() << "FstFarReader: Error reading Fst from: " << kBlobName;
      error_ = true;
    }
  }

  std::size_t position_ = 0;
};

}  // namespace vorlat
