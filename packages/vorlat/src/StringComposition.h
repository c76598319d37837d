#pragma once

#include <fst/vector-fst.h>

// The composition of a text's acceptor with a grammar, built directly: the same
// lattice as the library's composition with its sequence filter (states, their
// numbering, arcs in the same order, the same properties), without its delayed
// machinery, which costs most of a span's time.
namespace vorlat {

// The connected composition of acceptor and grammar into result. False, with
// result untouched, when the inputs are outside the direct case (an acceptor
// that is not a string of non-epsilon labels, a grammar that is not input-label
// sorted or carries symbol tables); the caller then asks the library.
bool composeStringDirect(const fst::StdVectorFst& acceptor, const fst::StdVectorFst& grammar,
                         fst::StdVectorFst* result);

}  // namespace vorlat
