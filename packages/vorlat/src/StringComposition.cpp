#include "StringComposition.h"

#include <fst/properties.h>

#include <algorithm>
#include <cstdint>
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

// Pairs of (acceptor state, grammar state) to lattice states, open addressing
// over one array: a lattice has thousands of states, and a node per state
// would cost more than the composition itself.
class PairIds {
 public:
  explicit PairIds(std::uint64_t grammarStates) : grammarStates_(grammarStates), slots_(4096) {}

  // The pair's state and whether it is new; next is the number a new one gets.
  std::pair<StateId, bool> find(std::size_t position, StateId grammarState, StateId next) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint64_t key = position * grammarStates_ + static_cast<std::uint64_t>(grammarState) + 1;
    Slot& slot = locate(key);
    if (slot.key == key) return {slot.id, false};
    slot = {key, next};
    ++used_;
    return {next, true};
  }

 private:
  struct Slot {
    std::uint64_t key = 0;  // 0: empty
    StateId id = 0;
  };

  Slot& locate(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask;
    while (slots_[at].key != 0 && slots_[at].key != key) at = (at + 1) & mask;
    return slots_[at];
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.key != 0) locate(slot.key) = slot;
    }
  }

  const std::uint64_t grammarStates_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The composition before connection, in flat arrays, numbered as the library's
// composition numbers it: states expanded by number, each one's grammar
// epsilons first, then its matches on the next label, in the grammar's order.
class Lattice {
 public:
  Lattice(const std::vector<StdArc::Label>& labels, const FlatGrammar& grammar, Weight acceptorFinal)
      : labels_(labels), grammar_(grammar), acceptorFinal_(acceptorFinal), ids_(grammar.finals.size()) {
    stateOf(0, grammar_.start);
    for (StateId s = 0; s < static_cast<StateId>(pairs_.size()); ++s) expand(s);
    firstArc_.push_back(arcs_.size());
  }

  // The states on a successful path into out, in order, with the arcs between
  // them: what the library's connection keeps of the same lattice.
  void writeConnected(StdVectorFst* out) const {
    const std::vector<StateId> ids = connectedIds();
    out->DeleteStates();
    for (StateId s = 0; s < static_cast<StateId>(pairs_.size()); ++s) {
      if (ids[s] == fst::kNoStateId) continue;
      const StateId state = out->AddState();
      out->SetFinal(state, finals_[s]);
      std::size_t kept = 0;
      for (std::size_t a = firstArc_[s]; a < firstArc_[s + 1]; ++a) kept += ids[arcs_[a].nextstate] != fst::kNoStateId;
      out->ReserveArcs(state, kept);
      for (std::size_t a = firstArc_[s]; a < firstArc_[s + 1]; ++a) {
        StdArc arc = arcs_[a];
        arc.nextstate = ids[arc.nextstate];
        if (arc.nextstate != fst::kNoStateId) out->AddArc(state, arc);
      }
    }
    if (out->NumStates() > 0) out->SetStart(0);
  }

 private:
  StateId stateOf(std::size_t position, StateId grammarState) {
    const auto [id, added] = ids_.find(position, grammarState, static_cast<StateId>(pairs_.size()));
    if (added) pairs_.emplace_back(position, grammarState);
    return id;
  }

  void expand(StateId s) {
    const auto [position, grammarState] = pairs_[s];
    firstArc_.push_back(arcs_.size());
    const bool atEnd = position == labels_.size();
    const Weight final = atEnd ? grammar_.finals[grammarState] : Weight::Zero();
    finals_.push_back(final == Weight::Zero() ? final : fst::Times(acceptorFinal_, final));
    // The library matches on the side with fewer arcs; either way a grammar
    // state without arcs yields none.
    const StdArc* first = grammar_.arcs.data() + grammar_.firstArc[grammarState];
    const StdArc* last = grammar_.arcs.data() + grammar_.firstArc[grammarState + 1];
    if (first == last) return;
    for (const StdArc* arc = first; arc != last && arc->ilabel == 0; ++arc) {
      if (!mayContinue(position, arc->nextstate)) continue;
      arcs_.emplace_back(0, arc->olabel, arc->weight, stateOf(position, arc->nextstate));
    }
    if (atEnd) return;
    const StdArc::Label label = labels_[position];
    const StdArc* match = std::lower_bound(
        first, last, label, [](const StdArc& arc, StdArc::Label value) { return arc.ilabel < value; });
    for (; match != last && match->ilabel == label; ++match) {
      if (!mayContinue(position + 1, match->nextstate)) continue;
      arcs_.emplace_back(label, match->olabel, fst::Times(Weight::One(), match->weight),
                         stateOf(position + 1, match->nextstate));
    }
  }

  // False when the pair lies on no successful path: its grammar state neither
  // reads the next byte nor ends at the text's end. Leaving out such pairs, and
  // so all they lead to, keeps every other pair's number in order, so the
  // connected lattice stays the same. Labels above the bytes are not judged.
  bool mayContinue(std::size_t position, StateId grammarState) const {
    if (position == labels_.size()) return grammar_.endsAfterEpsilons[grammarState];
    const StdArc::Label label = labels_[position];
    return label >= 256 || grammar_.nextBytes[grammarState].test(static_cast<std::size_t>(label));
  }

  // New numbers of the states from which a final state is reachable (every
  // state is reachable from the start), kNoStateId for the others.
  std::vector<StateId> connectedIds() const {
    const std::size_t count = pairs_.size();
    std::vector<std::size_t> firstIn(count + 1, 0);
    for (const StdArc& arc : arcs_) ++firstIn[arc.nextstate + 1];
    for (std::size_t s = 0; s < count; ++s) firstIn[s + 1] += firstIn[s];
    std::vector<StateId> sources(arcs_.size());
    std::vector<std::size_t> fill(firstIn.begin(), firstIn.end() - 1);
    for (StateId s = 0; s < static_cast<StateId>(count); ++s) {
      for (std::size_t a = firstArc_[s]; a < firstArc_[s + 1]; ++a) sources[fill[arcs_[a].nextstate]++] = s;
    }
    std::vector<char> coaccessible(count, 0);
    std::vector<StateId> pending;
    for (StateId s = 0; s < static_cast<StateId>(count); ++s) {
      if (finals_[s] != Weight::Zero()) {
        coaccessible[s] = 1;
        pending.push_back(s);
      }
    }
    while (!pending.empty()) {
      const StateId s = pending.back();
      pending.pop_back();
      for (std::size_t i = firstIn[s]; i < firstIn[s + 1]; ++i) {
        if (!coaccessible[sources[i]]) {
          coaccessible[sources[i]] = 1;
          pending.push_back(sources[i]);
        }
      }
    }
    std::vector<StateId> ids(count, fst::kNoStateId);
    StateId next = 0;
    for (std::size_t s = 0; s < count; ++s) {
      if (coaccessible[s]) ids[s] = next++;
    }
    return ids;
  }

  const std::vector<StdArc::Label>& labels_;
  const FlatGrammar& grammar_;
  const Weight acceptorFinal_;
  PairIds ids_;
  std::vector<std::pair<std::size_t, StateId>> pairs_;
  std::vector<StdArc> arcs_;
  std::vector<std::size_t> firstArc_;
  std::vector<Weight> finals_;
};

// Each state's next bytes and ending, through its input epsilons: what a state
// reaches by epsilons it inherits, until nothing changes (epsilon cycles).
void closeOverEpsilons(FlatGrammar* grammar) {
  const std::size_t count = grammar->finals.size();
  grammar->nextBytes.assign(count, {});
  grammar->endsAfterEpsilons.assign(count, false);
  std::vector<std::vector<StateId>> epsilonSources(count);
  for (StateId s = 0; s < static_cast<StateId>(count); ++s) {
    grammar->endsAfterEpsilons[s] = grammar->finals[s] != Weight::Zero();
    for (std::size_t a = grammar->firstArc[s]; a < grammar->firstArc[s + 1]; ++a) {
      const StdArc& arc = grammar->arcs[a];
      if (arc.ilabel == 0) {
        epsilonSources[arc.nextstate].push_back(s);
      } else if (arc.ilabel < 256) {
        grammar->nextBytes[s].set(arc.ilabel);
      }
    }
  }
  std::vector<StateId> pending(count);
  for (StateId s = 0; s < static_cast<StateId>(count); ++s) pending[s] = s;
  while (!pending.empty()) {
    const StateId s = pending.back();
    pending.pop_back();
    for (const StateId source : epsilonSources[s]) {
      const std::bitset<256> before = grammar->nextBytes[source];
      const bool endedBefore = grammar->endsAfterEpsilons[source];
      grammar->nextBytes[source] |= grammar->nextBytes[s];
      if (grammar->endsAfterEpsilons[s]) grammar->endsAfterEpsilons[source] = true;
      if (grammar->nextBytes[source] != before || grammar->endsAfterEpsilons[source] != endedBefore) {
        pending.push_back(source);
      }
    }
  }
}

}  // namespace

std::shared_ptr<const FlatGrammar> flattenGrammar(const StdVectorFst& grammar) {
  if (grammar.Start() == fst::kNoStateId || grammar.InputSymbols() || grammar.OutputSymbols() ||
      !grammar.Properties(fst::kILabelSorted, false) || grammar.Properties(fst::kError, false)) {
    return nullptr;
  }
  auto flat = std::make_shared<FlatGrammar>();
  flat->start = grammar.Start();
  flat->properties = grammar.Properties(fst::kFstProperties, false);
  flat->firstArc.reserve(grammar.NumStates() + 1);
  flat->finals.reserve(grammar.NumStates());
  for (StateId s = 0; s < grammar.NumStates(); ++s) {
    flat->firstArc.push_back(flat->arcs.size());
    flat->finals.push_back(grammar.Final(s));
    for (fst::ArcIterator<StdVectorFst> arcs(grammar, s); !arcs.Done(); arcs.Next()) {
      flat->arcs.push_back(arcs.Value());
    }
  }
  flat->firstArc.push_back(flat->arcs.size());
  closeOverEpsilons(flat.get());
  return flat;
}

bool composeStringDirect(const StdVectorFst& acceptor, const FlatGrammar& grammar,
                         StdVectorFst* result) {
  std::vector<StdArc::Label> labels;
  if (!stringLabels(acceptor, &labels)) return false;
  StateId end = acceptor.Start();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    end = fst::ArcIterator<StdVectorFst>(acceptor, end).Value().nextstate;
  }
  Lattice(labels, grammar, acceptor.Final(end)).writeConnected(result);
  // What the library reports of the same lattice: the composition's
  // properties as its copy into a vector FST keeps them, narrowed as deleting
  // states narrows them, and then known to be connected.
  const std::uint64_t composed =
      fst::ComposeProperties(acceptor.Properties(fst::kFstProperties, false),
                             grammar.properties);
  const std::uint64_t copied = (composed & fst::kCopyProperties) | fst::kExpanded | fst::kMutable;
  result->SetProperties(fst::DeleteStatesProperties(copied), fst::kFstProperties);
  result->SetProperties(fst::kAccessible | fst::kCoAccessible, fst::kAccessible | fst::kCoAccessible);
  result->SetInputSymbols(acceptor.InputSymbols());
  result->SetOutputSymbols(nullptr);
  return true;
}

}  // namespace vorlat
