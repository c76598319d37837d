/*
 * Checks the rule operations by running a text through a rule and comparing the best output
 * string. The helper composes an acceptor for the text with the rule and reads the output labels
 * along the cheapest path, so one table covers acceptance, rejection, rewriting and weights. A
 * second test compares state counts, which the outputs cannot show.
 */
#include "Rule.h"

#include <fst/compose.h>
#include <fst/shortest-path.h>
#include <gtest/gtest.h>

#include <string>

namespace itn {
namespace {

// The best output of the rule for the text; "<none>" when it has none.
std::string apply(const Rule& rule, const std::string& text) {
  const Rule path = compose(accept(text), rule);
  fst::StdVectorFst best;
  fst::ShortestPath(path.fst(), &best);
  // No start state means the rule has no path for this text. That differs from an empty output,
  // which an accepted text may have.
  if (best.Start() == fst::kNoStateId) return "<none>";
  std::string output;
  // The single best path has one arc out of each state before its end, so the first arc is the way
  // on. Zero is the tropical infinity and marks a state that is not final.
  for (auto state = best.Start(); best.Final(state) == fst::TropicalWeight::Zero();) {
    fst::ArcIterator<fst::StdVectorFst> arc(best, state);
    // Label 0 is OpenFst's epsilon, so an arc that only consumes input adds no character.
    if (arc.Value().olabel != 0) output.push_back(static_cast<char>(arc.Value().olabel));
    state = arc.Value().nextstate;
  }
  return output;
}

TEST(Rule, OperationsRelateTheRightStrings) {
  const Rule digit = byteRange('0', '9');
  struct Case {
    const char* name;
    Rule rule;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"accept", accept("ab"), "ab", "ab"},
      {"accept rejects", accept("ab"), "abc", "<none>"},
      {"empty rule", Rule(), "", ""},
      {"byte class", byteClass("xyz"), "y", "y"},
      {"byte class rejects", byteClass("xyz"), "a", "<none>"},
      {"any byte except", anyByteExcept(" "), "\xff", "\xff"},
      {"any byte except rejects", anyByteExcept(" "), " ", "<none>"},
      {"remove", accept("a") + remove("bc"), "abc", "a"},
      {"insert", accept("a") + insert("!"), "a", "a!"},
      {"cross", cross("one", "1"), "one", "1"},
      {"cross of languages", cross(plus(digit), accept("#")), "123", "#"},
      {"string map", stringMap({{"one", "1"}, {"two", "2"}}), "two", "2"},
      {"union", accept("a") | accept("b"), "b", "b"},
      {"union of list", unionOf({accept("a"), accept("b"), accept("c")}), "c", "c"},
      {"star", star(accept("ab")), "ababab", "ababab"},
      {"star of nothing", star(accept("ab")), "", ""},
      {"plus needs one", plus(accept("ab")), "", "<none>"},
      {"optional", accept("a") + optional(accept("b")), "a", "a"},
      {"compose", compose(cross("a", "b"), cross("b", "c")), "a", "c"},
      {"weights choose", weighted(cross("a", "x"), 2) | weighted(cross("a", "y"), 1), "a", "y"},
      {"optimize keeps weights",
       optimize(weighted(cross("ab", "x"), 2) | weighted(cross("ab", "y"), 1) | cross("b", "z")),
       "ab", "y"},
      {"optimize keeps the relation", optimize(star(cross("a", "b") | accept("c"))), "acca", "bccb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply(c.rule, c.input), c.output) << c.name;
  }
}

TEST(Rule, OptimizeShrinks) {
  // The branches share the prefix "ab" and two are equal, so there are states to merge.
  const Rule redundant = accept("abc") | accept("abc") | accept("abd");
  EXPECT_LT(optimize(redundant).fst().NumStates(), redundant.fst().NumStates());
}

}  // namespace
}  // namespace itn
