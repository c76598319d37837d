#pragma once

#include <deque>
#include <memory>
#include <string>

#include <fst/extensions/far/far.h>

#include "FarArchiveProbes.h"

namespace vorlat {

// One blob of an archive reader: a stream over it and the key of its current entry.
struct BlobPart {
  Blob blob;
  BlobUtils::IstreamGetter getter;
  std::unique_ptr<std::istream> stream;
  std::string key;

  explicit BlobPart(const Blob& b) : blob(b), getter(b), stream(getter.open()) {}
};

// What the archive readers over blobs share: their blobs, the current entry's
// FST and the error flag.
template <class A, class Part>
class BlobFarReader : public fst::FarReader<A> {
 public:
  const fst::Fst<A>* GetFst() const final { return fst_.get(); }

  bool Error() const final { return error_; }

 protected:
  // The FST at the part's stream position; false when it cannot be read.
  bool readEntry(Part& part) {
    fst_ = readFstEntry<A>(*part.stream, part.blob, "<unspecified>");
    return fst_ != nullptr;
  }

  // A deque keeps every getter at its address while later blobs are added.
  std::deque<Part> parts_;
  std::unique_ptr<fst::Fst<A>> fst_;
  bool error_ = false;
};

}  // namespace vorlat
