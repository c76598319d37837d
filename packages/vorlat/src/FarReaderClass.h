#pragma once

#include <memory>
#include <string>

#include <fst/extensions/far/far.h>

#include "BlobUtils.h"

namespace vorlat {

class FarReaderClass;

// What an opener registered for an arc type receives and fills.
struct OpenFarReaderClassArgs {
  const BlobList& args;
  FarReaderClass* retval = nullptr;
};

// An archive over blobs whose arc type is known only once it has been read: the
// arc-typed reader behind one untyped handle.
class FarReaderClass {
 public:
  // Reads the arc type from the first blob and builds the reader through the
  // opener registered for it. Null when the blobs hold no archive or no opener
  // exists for their arc type.
  static std::unique_ptr<FarReaderClass> Open(const BlobList& blobs);

  const std::string& ArcType() const { return impl_->arcType(); }

  // True when no reader could be built or the reader has failed.
  bool Error() const { return !impl_ || impl_->error(); }

  // The reader when the archive's arcs are of type Arc, else null.
  template <class Arc>
  fst::FarReader<Arc>* GetFarReader() {
    if (!impl_ || Arc::Type() != ArcType()) return nullptr;
    return static_cast<Impl<Arc>*>(impl_.get())->reader.get();
  }

  template <class Arc>
  static void openFarReaderClass(OpenFarReaderClassArgs* args);

 private:
  struct ImplBase {
    virtual ~ImplBase() = default;
    virtual const std::string& arcType() const = 0;
    virtual bool error() const = 0;
  };

  template <class Arc>
  struct Impl final : ImplBase {
    std::unique_ptr<fst::FarReader<Arc>> reader;  // empty when the blob could not be read
    const std::string& arcType() const override { return Arc::Type(); }
    bool error() const override { return !reader || reader->Error(); }
  };

  explicit FarReaderClass(std::unique_ptr<ImplBase> impl) : impl_(std::move(impl)) {}

  std::unique_ptr<ImplBase> impl_;
};

}  // namespace vorlat
