#pragma once

#include <deque>
#include <memory>
#include <string>

#include <fst/extensions/far/far.h>

#include "FarArchiveProbes.h"

namespace vorlat {

// Blobs that each hold one FST, every one under the key "blob".
template <class A>
class FstFarReader final : public fst::FarReader<A> {
 public:
  using Arc = A;

  explicit FstFarReader(const BlobList& blobs) {
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      Part& part = parts_.emplace_back(blobs[i]);
      part.stream = part.getter.open();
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

  const fst::Fst<Arc>* GetFst() const final { return fst_.get(); }

  fst::FarType Type() const final { return fst::FarType::FST; }

  bool Error() const final { return error_; }

 private:
  struct Part {
    Blob blob;
    BlobUtils::IstreamGetter getter;
    std::unique_ptr<std::istream> stream;

    explicit Part(const Blob& b) : blob(b), getter(b) {}
  };

  void readFst() {
    fst_.reset();
    if (position_ >= parts_.size()) return;
    Part& part = parts_[position_];
    part.stream->clear();
    part.stream->seekg(0);
    fst_ = readFstEntry<Arc>(*part.stream, part.blob, "<unspecified>");
    if (!fst_) {
      FSTERROR() << "FstFarReader: Error reading Fst from: " << kBlobName;
      error_ = true;
    }
  }

  // A deque keeps every getter at its address while later blobs are added.
  std::deque<Part> parts_;
  std::size_t position_ = 0;
  std::unique_ptr<fst::Fst<Arc>> fst_;
  bool error_ = false;
};

}  // namespace vorlat
