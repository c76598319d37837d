#pragma once

#include <fst/vector-fst.h>

#include "StringComposition.h"
#include "vorlat/FstOperations.h"

namespace vorlat {

struct Fst {
  fst::StdVectorFst value;
  // Set on grammars that the direct composition can read.
  std::shared_ptr<const FlatGrammar> flat;
};

inline FstPtr makeFst(fst::StdVectorFst value = {}) {
  return FstPtr(new Fst{std::move(value), nullptr});
}

}  // namespace vorlat
