/*
 * Implements the grammar kit on OpenFst. Operations copy the machine of their operand, change the
 * copy and wrap it in a new Rule, so operands stay unchanged and can be reused in several places.
 * The builders join machines freely and leave epsilon arcs behind; optimize is the step that
 * removes them and shrinks the result, and stringMap applies it by itself. Costs add up along a
 * path, and the cheaper path wins when a shortest path is taken.
 */
#include "Rule.h"

#include <fst/arc-map.h>
#include <fst/arcsort.h>
#include <fst/closure.h>
#include <fst/compose.h>
#include <fst/concat.h>
#include <fst/connect.h>
#include <fst/determinize.h>
#include <fst/difference.h>
#include <fst/encode.h>
#include <fst/minimize.h>
#include <fst/rmepsilon.h>
#include <fst/union.h>

namespace itn {

using fst::StdArc;
using fst::StdVectorFst;

namespace {

StdVectorFst emptyString() {
  StdVectorFst result;
  result.SetStart(result.AddState());
  result.SetFinal(0, fst::TropicalWeight::One());
  return result;
}

// One arc per byte between two states.
Rule oneOf(const std::vector<int>& labels) {
  StdVectorFst result;
  const auto start = result.AddState();
  const auto end = result.AddState();
  result.SetStart(start);
  result.SetFinal(end, fst::TropicalWeight::One());
  // With no labels there is no arc to the end state, so the rule matches no string at all, not
  // even the empty one.
  for (int label : labels) result.AddArc(start, StdArc(label, label, 0, end));
  return Rule(std::move(result));
}

// Applies the change to a copy of each arc and writes it back. States, targets and final weights
// stay as they are unless the change edits the arc's target.
template <class Change>
Rule mapArcs(const Rule& rule, Change change) {
  StdVectorFst result = rule.fst();
  for (fst::StateIterator<StdVectorFst> states(result); !states.Done(); states.Next()) {
    for (fst::MutableArcIterator<StdVectorFst> arcs(&result, states.Value()); !arcs.Done();
         arcs.Next()) {
      StdArc arc = arcs.Value();
      change(arc);
      arcs.SetValue(arc);
    }
  }
  return Rule(std::move(result));
}

}  // namespace

Rule::Rule() : fst_(emptyString()) {}

Rule::Rule(StdVectorFst fst) : fst_(std::move(fst)) {}

Rule Rule::operator+(const Rule& next) const {
  StdVectorFst result = fst_;
  fst::Concat(&result, next.fst_);
  return Rule(std::move(result));
}

Rule Rule::operator|(const Rule& other) const {
  StdVectorFst result = fst_;
  fst::Union(&result, other.fst_);
  return Rule(std::move(result));
}

Rule accept(const std::string& text) {
  StdVectorFst result;
  auto state = result.AddState();
  result.SetStart(state);
  for (const char byte : text) {
    const auto next = result.AddState();
    // Plain char may be signed, which would turn bytes above 127 into negative labels. The first
    // byte of €, 0xE2, must become 226 and not -30.
    const int label = static_cast<unsigned char>(byte);
    result.AddArc(state, StdArc(label, label, 0, next));
    state = next;
  }
  result.SetFinal(state, fst::TropicalWeight::One());
  return Rule(std::move(result));
}

// Works on single bytes, so a multi-byte UTF-8 character given here is split into separate
// alternatives; use accept with a union for such characters.
Rule byteClass(const std::string& bytes) {
  std::vector<int> labels;
  for (const char byte : bytes) labels.push_back(static_cast<unsigned char>(byte));
  return oneOf(labels);
}

Rule byteRange(unsigned char first, unsigned char last) {
  std::vector<int> labels;
  // The counter is an int so that a last byte of 255 ends the loop; an unsigned char would wrap to
  // 0 and never stop.
  for (int label = first; label <= last; ++label) labels.push_back(label);
  return oneOf(labels);
}

Rule anyByteExcept(const std::string& bytes) {
  std::vector<int> labels;
  // Starts at 1 because label 0 means epsilon and would match without reading a byte.
  for (int label = 1; label <= 255; ++label) {
    if (bytes.find(static_cast<char>(label)) == std::string::npos) labels.push_back(label);
  }
  return oneOf(labels);
}

Rule remove(const Rule& rule) {
  return mapArcs(rule, [](StdArc& arc) { arc.olabel = 0; });
}

Rule remove(const std::string& text) { return remove(accept(text)); }

Rule insert(const Rule& rule) {
  return mapArcs(rule, [](StdArc& arc) { arc.ilabel = 0; });
}

Rule insert(const std::string& text) { return insert(accept(text)); }

// Reads the whole input first and then writes the output, so the two sides may differ in length.
Rule cross(const Rule& input, const Rule& output) { return remove(input) + insert(output); }

Rule cross(const std::string& input, const std::string& output) {
  return cross(accept(input), accept(output));
}

Rule stringMap(const std::vector<std::pair<std::string, std::string>>& entries) {
  StdVectorFst result;
  // The start state is not final, so the union begins with no strings, and an empty list gives a
  // rule that matches nothing. An input listed with two outputs keeps both, at equal cost.
  result.SetStart(result.AddState());
  for (const auto& [input, output] : entries) {
    fst::Union(&result, cross(input, output).fst());
  }
  return optimize(Rule(std::move(result)));
}

Rule unionOf(std::initializer_list<Rule> rules) {
  StdVectorFst result;
  // Not final either: making it final would let the union accept the empty string.
  result.SetStart(result.AddState());
  for (const Rule& rule : rules) fst::Union(&result, rule.fst());
  return Rule(std::move(result));
}

Rule star(const Rule& rule) {
  StdVectorFst result = rule.fst();
  fst::Closure(&result, fst::CLOSURE_STAR);
  return Rule(std::move(result));
}

Rule plus(const Rule& rule) {
  StdVectorFst result = rule.fst();
  fst::Closure(&result, fst::CLOSURE_PLUS);
  return Rule(std::move(result));
}

// Taking the rule and skipping it cost the same, so a preference has to come from weighted.
Rule optional(const Rule& rule) { return rule | Rule(); }

Rule weighted(const Rule& rule, float weight) {
  StdVectorFst cost;
  cost.SetStart(cost.AddState());
  // The cost sits on a machine that reads and writes nothing, so appending it charges each pass
  // through the rule; under star, three repetitions pay three times.
  cost.SetFinal(0, fst::TropicalWeight(weight));
  return rule + Rule(std::move(cost));
}

Rule compose(const Rule& first, const Rule& second) {
  StdVectorFst left = first.fst();
  StdVectorFst right = second.fst();
  // Composition matches output labels of the left with input labels of the right and needs sorted
  // arcs for the lookup. Sorting works in place, hence the copies.
  fst::ArcSort(&left, fst::OLabelCompare<StdArc>());
  fst::ArcSort(&right, fst::ILabelCompare<StdArc>());
  StdVectorFst result;
  fst::Compose(left, right, &result);
  return Rule(std::move(result));
}

Rule difference(const Rule& rule, const Rule& excluded) {
  StdVectorFst left = rule.fst();
  fst::ArcSort(&left, fst::OLabelCompare<StdArc>());
  // The library subtracts only an epsilon-free deterministic acceptor.
  StdVectorFst right = excluded.fst();
  // Must come before determinisation, which treats epsilon as an ordinary symbol and would leave
  // it in the machine.
  fst::RmEpsilon(&right);
  StdVectorFst deterministic;
  fst::Determinize(right, &deterministic);
  fst::ArcSort(&deterministic, fst::ILabelCompare<StdArc>());
  StdVectorFst result;
  fst::Difference(left, deterministic, &result);
  return Rule(std::move(result));
}

Rule optimize(const Rule& rule) {
  StdVectorFst result = rule.fst();
  fst::RmEpsilon(&result);
  // Packs input label, output label and weight into one label, so the transducer is determinised
  // as a plain acceptor. This works even where one input has several outputs, which direct
  // determinisation of a transducer may not handle.
  fst::EncodeMapper<StdArc> encoder(fst::kEncodeLabels | fst::kEncodeWeights, fst::ENCODE);
  fst::Encode(&result, &encoder);
  StdVectorFst deterministic;
  fst::Determinize(result, &deterministic);
  fst::Minimize(&deterministic);
  // Needs the same encoder, since it holds the table that turns packed labels back into label
  // pairs and weights.
  fst::Decode(&deterministic, encoder);
  fst::Connect(&deterministic);
  return Rule(std::move(deterministic));
}

}  // namespace itn
