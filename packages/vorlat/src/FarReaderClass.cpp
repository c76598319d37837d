/*
 * Turns a list of blobs into an arc-typed archive reader behind one untyped handle. Open reads the
 * arc type from the first blob and finds the opener stored for it in a process-wide register; the
 * opener then chooses the reader by probing the blob's kind. The register is filled while static
 * objects are initialised, so the openers are in place before an ordinary call of Open.
 */
#include "FarReaderClass.h"

#include <fst/arc.h>

#include <map>
#include <mutex>
#include <utility>

#include "FarArchiveProbes.h"
#include "FstFarReader.h"
#include "STListFarReader.h"
#include "STTableFarReader.h"

namespace vorlat {

namespace {

using Opener = void (*)(OpenFarReaderClassArgs*);
using OpenerKey = std::pair<std::string, std::string>;  // operation, arc type

// Must stay above kRegistered, whose initialiser uses it: constants of one source file are
// initialised in the order of their definitions.
const std::string kOpenOperation = "OpenFarReaderClass";

// The blob openers by operation and arc type. Only these entries exist: an arc
// type named in a blob never loads code.
class OpenerRegister {
 public:
  // Built on first use, so an initialiser that registers openers finds it ready.
  static OpenerRegister& instance() {
    static OpenerRegister registry;
    return registry;
  }

  void add(const OpenerKey& key, Opener opener) {
    std::lock_guard<std::mutex> lock(mutex_);
    openers_[key] = opener;
  }

  Opener find(const OpenerKey& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = openers_.find(key);
    return found == openers_.end() ? nullptr : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<OpenerKey, Opener> openers_;
};

// The library ends the process on its own errors unless told otherwise; a
// damaged grammar or a failed composition must not take the host down with it.
const bool kRegistered = [] {
  FLAGS_fst_error_fatal = false;
  OpenerRegister& registry = OpenerRegister::instance();
  registry.add({kOpenOperation, fst::StdArc::Type()},
               &FarReaderClass::openFarReaderClass<fst::StdArc>);
  registry.add({kOpenOperation, fst::LogArc::Type()},
               &FarReaderClass::openFarReaderClass<fst::LogArc>);
  registry.add({kOpenOperation, fst::Log64Arc::Type()},
               &FarReaderClass::openFarReaderClass<fst::Log64Arc>);
  return true;
}();

// Returns null in place of a reader that failed while opening; the handle then reports Error() and
// GetFarReader gives null.
template <class Reader>
std::unique_ptr<Reader> readerUnlessFailed(const BlobList& blobs) {
  auto reader = std::make_unique<Reader>(blobs);
  if (reader->Error()) reader.reset();
  return reader;
}

}  // namespace

template <class Arc>
void FarReaderClass::openFarReaderClass(OpenFarReaderClassArgs* args) {
  auto impl = std::make_unique<Impl<Arc>>();
  const BlobList& blobs = args->args;
  const bool firstIsEmpty = blobs.empty() || !blobs.front().data || blobs.front().size == 0;
  if (firstIsEmpty) {
    impl->reader = readerUnlessFailed<STListFarReader<Arc>>(blobs);
  } else if (IsSTTable(blobs.front())) {
    impl->reader = readerUnlessFailed<STTableFarReader<Arc>>(blobs);
  } else if (IsSTList(blobs.front())) {
    impl->reader = readerUnlessFailed<STListFarReader<Arc>>(blobs);
  } else if (IsFst(blobs.front())) {
    impl->reader = std::make_unique<FstFarReader<Arc>>(blobs);
  }
  // The handle is made even when no reader was built, so a non-null result still needs an Error()
  // check. Open takes ownership of the raw pointer.
  args->retval = new FarReaderClass(std::move(impl));
}

std::unique_ptr<FarReaderClass> FarReaderClass::Open(const BlobList& blobs) {
  (void)kRegistered;
  if (blobs.empty()) {
    LOG(ERROR) << "FarReaderClass::Open: empty blob";
    return nullptr;
  }
  const std::string arcType = LoadArcTypeFromFar(blobs.front());
  // Also the way out for an archive without entries, which names no arc type.
  if (arcType.empty()) return nullptr;
  const Opener opener = OpenerRegister::instance().find({kOpenOperation, arcType});
  if (!opener) {
    FSTERROR() << "No operation found for " << kOpenOperation << " on arc type " << arcType;
    return nullptr;
  }
  OpenFarReaderClassArgs args{blobs};
  opener(&args);
  return std::unique_ptr<FarReaderClass>(args.retval);
}

}  // namespace vorlat
