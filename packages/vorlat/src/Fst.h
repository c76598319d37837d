#pragma once

#include <fst/vector-fst.h>

#include "vorlat/FstOperations.h"

namespace vorlat {

struct Fst {
  fst::StdVectorFst value;
};

inline FstPtr makeFst(fst::StdVectorFst value = {}) {
  return FstPtr(new Fst{std::move(value)});
}

}  // namespace vorlat
