#include "StringComposition.h"

#include <fst/connect.h>
#include <fst/properties.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlat {

namespace {

using fst::StdArc;
using fst::StdVectorFst;
using StateId = StdArc::StateId;
using Weight = StdArc::Weight;

// The acceptor's labels along its only path; false when it is no string of
// non-epsilon labels with unit arc weights (the library then keeps its own
// rules for epsilons and weights).
bool stringLabels(const StdVectorFst& acceptor, std::vector<StdArc::Label>* labels) {
  StateId state = acceptor.Start();
  if (state == fst::kNoStateId) return false;
  for (StateId steps = 0; steps <= acceptor.NumStates(); ++steps) {
    const auto arcs = acceptor.NumArcs(state);
    if (arcs == 0) return acceptor.Final(state) != Weight::Zero();
    if (arcs != 1 || acceptor.Final(state) != Weight::Zero()) return false;
    const StdArc& arc = fst::ArcIterator<StdVectorFst>(acceptor, state).Value();
    if (arc.ilabel != arc.olabel || arc.ilabel == 0 || arc.weight != Weight::One()) return false;
    labels->push_back(arc.ilabel);
    state = arc.nextstate;
  }
  return false;  // a cycle
}

// The pairs (acceptor state, grammar state) numbered in the order the library's
// composition discovers them: states expanded by number, each one's grammar
// epsilons first, then its matches on the next label, in the grammar's order.
class Lattice {
 public:
  Lattice(const std::vector<StdArc::Label>& labels, const StdVectorFst& grammar,
          Weight acceptorFinal, StdVectorFst* out)
      : labels_(labels), grammar_(grammar), acceptorFinal_(acceptorFinal), out_(out) {}

  void build() {
    out_->DeleteStates();
    stateOf(0, grammar_.Start());
    out_->SetStart(0);
    for (StateId s = 0; s < static_cast<StateId>(pairs_.size()); ++s) expand(s);
  }

 private:
  StateId stateOf(std::size_t position, StateId grammarState) {
    const std::uint64_t key = static_cast<std::uint64_t>(position) * grammar_.NumStates() +
                              static_cast<std::uint64_t>(grammarState);
    const auto [found, added] = ids_.try_emplace(key, static_cast<StateId>(pairs_.size()));
    if (added) {
      pairs_.emplace_back(position, grammarState);
      out_->AddState();
    }
    return found->second;
  }

  void expand(StateId s) {
    const auto [position, grammarState] = pairs_[s];
    const bool atEnd = position == labels_.size();
    if (atEnd) {
      const Weight final = grammar_.Final(grammarState);
      if (final != Weight::Zero()) out_->SetFinal(s, fst::Times(acceptorFinal_, final));
    }
    // The library matches on the side with fewer arcs; either way a grammar
    // state without arcs yields none.
    const std::size_t grammarArcs = grammar_.NumArcs(grammarState);
    if (grammarArcs == 0) return;
    fst::ArcIterator<StdVectorFst> arcs(grammar_, grammarState);
    const StdArc* first = &arcs.Value();
    const StdArc* last = first + grammarArcs;
    for (const StdArc* arc = first; arc != last && arc->ilabel == 0; ++arc) {
      out_->AddArc(s, StdArc(0, arc->olabel, arc->weight, stateOf(position, arc->nextstate)));
    }
    if (atEnd) return;
    const StdArc::Label label = labels_[position];
    const StdArc* match = std::lower_bound(
        first, last, label, [](const StdArc& arc, StdArc::Label value) { return arc.ilabel < value; });
    for (; match != last && match->ilabel == label; ++match) {
      out_->AddArc(s, StdArc(label, match->olabel, fst::Times(Weight::One(), match->weight),
                             stateOf(position + 1, match->nextstate)));
    }
  }

  const std::vector<StdArc::Label>& labels_;
  const StdVectorFst& grammar_;
  const Weight acceptorFinal_;
  StdVectorFst* out_;
  std::vector<std::pair<std::size_t, StateId>> pairs_;
  std::unordered_map<std::uint64_t, StateId> ids_;
};

}  // namespace

bool composeStringDirect(const StdVectorFst& acceptor, const StdVectorFst& grammar,
                         StdVectorFst* result) {
  if (grammar.Start() == fst::kNoStateId || grammar.InputSymbols() || grammar.OutputSymbols() ||
      !grammar.Properties(fst::kILabelSorted, false) || grammar.Properties(fst::kError, false)) {
    return false;
  }
  std::vector<StdArc::Label> labels;
  if (!stringLabels(acceptor, &labels)) return false;
  StateId end = acceptor.Start();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    end = fst::ArcIterator<StdVectorFst>(acceptor, end).Value().nextstate;
  }
  Lattice(labels, grammar, acceptor.Final(end), result).build();
  // What the library's composition reports of its result, as its copy into a
  // vector FST keeps it.
  const std::uint64_t composed =
      fst::ComposeProperties(acceptor.Properties(fst::kFstProperties, false),
                             grammar.Properties(fst::kFstProperties, false));
  result->SetProperties((composed & fst::kCopyProperties) | fst::kExpanded | fst::kMutable,
                        fst::kFstProperties);
  result->SetInputSymbols(acceptor.InputSymbols());
  result->SetOutputSymbols(nullptr);
  fst::Connect(result);
  return true;
}

}  // namespace vorlat
