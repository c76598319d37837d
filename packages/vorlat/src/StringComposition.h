#pragma once

#include <fst/vector-fst.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

// The composition of a text's acceptor with a grammar, built directly: the same
// lattice as the library's composition with its sequence filter (states, their
// numbering, arcs in the same order, the same properties), without its delayed
// machinery, which costs most of a span's time.
namespace vorlat {

// A grammar's arcs in one array, state by state, as the direct composition
// reads them: a vector FST keeps each state apart, and reaching them costs more
// than the composition's own work.
struct FlatGrammar {
  fst::StdArc::StateId start = fst::kNoStateId;
  std::uint64_t properties = 0;
  std::vector<std::size_t> firstArc;  // per state, then one past the last arc
  std::vector<fst::StdArc> arcs;
  std::vector<fst::TropicalWeight> finals;
  // Per state, what it reads next after input epsilons only: the bytes of its
  // arcs' input labels, and whether it can end there. A pair whose grammar state
  // can neither read the text's next byte nor end where the text ends lies on
  // no successful path, nor does anything after it.
  std::vector<std::bitset<256>> nextBytes;
  std::vector<bool> endsAfterEpsilons;
};

// Null when the direct composition does not apply to the grammar: no start
// state, arcs not known to be sorted by input label, symbol tables (which the
// library checks against the text's) or an error.
std::shared_ptr<const FlatGrammar> flattenGrammar(const fst::StdVectorFst& grammar);

// The connected composition of acceptor and grammar into result. False, with
// result untouched, when the acceptor is not a string of non-epsilon labels
// with unit weights; the caller then asks the library.
bool composeStringDirect(const fst::StdVectorFst& acceptor, const FlatGrammar& grammar,
                         fst::StdVectorFst* result);

}  // namespace vorlat
