/*
 * Checks composing a text with a grammar, taking the shortest path and turning its output labels
 * into a string. Most tests build small FSTs with addPath and run these steps in that order. Text
 * that cannot be composed gives an empty lattice, and the later steps have to pass that on as an
 * empty path and an empty string. Only an unknown filter number is expected to throw; the other
 * failures show up as empty results with messages on stderr.
 */
#include "vorlat/FstOperations.h"

#include <fst/symbol-table.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "Fst.h"

namespace vorlat {
namespace {

using Arc = fst::StdArc;

// A path of (input, output) labels from the start state to a final one.
void addPath(fst::StdVectorFst& value, const std::vector<std::pair<int, int>>& labels,
             float weight = 0) {
  // The first path creates the start state and later ones reuse it, so several calls make an FST
  // that branches there.
  if (value.Start() == fst::kNoStateId) value.SetStart(value.AddState());
  auto state = value.Start();
  for (const auto& [input, output] : labels) {
    const auto next = value.AddState();
    value.AddArc(state, Arc(input, output, 0, next));
    state = next;
  }
  // Without labels the state is still the start, which then becomes final itself: the path of an
  // empty string.
  value.SetFinal(state, weight);
}

// "ab" to "xy", "ab" to "zz" at a higher cost, and the empty input to "E".
FstPtr grammar() {
  // Weights are costs, so "xy" at 1 beats "zz" at 2. The start state's arcs read a, a, 0 in this
  // order, so the grammar is not sorted by input label.
  FstPtr result = makeFst();
  addPath(result->value, {{'a', 'x'}, {'b', 'y'}}, 1);
  addPath(result->value, {{'a', 'z'}, {'b', 'z'}}, 2);
  addPath(result->value, {{0, 'E'}}, 0.5);
  return result;
}

std::string best(const std::string& text, const Fst& grammar, int filter = 0) {
  return fstToString(*shortestPath(*composeString(text, grammar, filter)));
}

TEST(ComposeString, FilterChoice) {
  const FstPtr g = grammar();
  // 0 and 1 are the valid filters; 2 is the first number above them and -1 the first below.
  for (int filter : {2, -1, 7}) {
    try {
      composeString("ab", *g, filter);
      FAIL() << filter;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Unknown compose filter type");
    }
  }
  EXPECT_EQ(best("ab", *g, 0), "xy");
  EXPECT_EQ(best("ab", *g, 1), "xy");
  EXPECT_EQ(countStates(*composeString("ab", *g, 1)), countStates(*composeString("ab", *g, 0)));
}

TEST(ComposeString, EmptyTextKeepsThePathsWithoutInput) {
  const FstPtr g = grammar();
  const FstPtr lattice = composeString("", *g, 0);
  // Only the arc 0:E needs no input, which leaves its two ends; the paths for "ab" are gone from
  // the lattice.
  EXPECT_EQ(countStates(*lattice), 2);
  EXPECT_EQ(fstToString(*shortestPath(*lattice)), "E");
}

TEST(ComposeString, RejectedOrMalformedTextGivesAnEmptyLattice) {
  const FstPtr g = grammar();
  // The grammar rejects the first two texts; the others are malformed by an open bracket, a stray
  // closing one and a backslash with nothing to escape.
  for (const char* text : {"ba", "abc", "a[b", "a]", "ab\\"}) {
    SCOPED_TRACE(text);
    testing::internal::CaptureStderr();
    const FstPtr lattice = composeString(text, *g, 0);
    EXPECT_EQ(countStates(*lattice), 0);
    const FstPtr path = shortestPath(*lattice);
    EXPECT_EQ(countStates(*path), 0);
    EXPECT_EQ(fstToString(*path), "");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("ERROR: StringFstToOutputLabels: Invalid start state\n"),
              std::string::npos);
  }
}

TEST(ComposeString, SymbolTableMismatchIsAnEmptyLatticeNotTheEndOfTheProcess) {
  FstPtr g = grammar();
  fst::SymbolTable other("other");
  other.AddSymbol("<epsilon>", 0);
  other.AddSymbol("a", 97);
  // flattenGrammar returns null for a grammar with symbol tables, because comparing them with the
  // text's is left to the library.
  g->value.SetInputSymbols(&other);
  testing::internal::CaptureStderr();
  const FstPtr lattice = composeString("ab", *g, 0);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countStates(*lattice), 0);
  EXPECT_NE(messages.find("ERROR: ComposeFst: Output symbol table of 1st argument"),
            std::string::npos)
      << messages;
}

TEST(ShortestPath, NoPathWithoutAReachableFinalState) {
  Fst lattice;
  lattice.value.SetStart(lattice.value.AddState());
  lattice.value.AddState();
  // State 1 is reachable but not final, so no path succeeds although the lattice has a start state
  // and an arc.
  lattice.value.AddArc(0, Arc('a', 'a', 0, 1));
  EXPECT_EQ(countStates(*shortestPath(lattice)), 0);
  EXPECT_EQ(countStates(Fst{}), 0);
  EXPECT_EQ(countStates(*shortestPath(Fst{})), 0);
}

TEST(FstToString, OutputLabelsAsBytes) {
  // A label gives its low byte, and a zero byte gives nothing: 321 - 256 = 65 is "A", while 256
  // and 512 vanish around 66, "B".
  const std::pair<std::vector<int>, std::string> cases[] = {
      {{104, 0, 105}, "hi"}, {{321}, "A"}, {{256, 66, 512}, "B"}, {{}, ""}};
  for (const auto& [labels, text] : cases) {
    Fst path;
    std::vector<std::pair<int, int>> arcs;
    for (int label : labels) arcs.emplace_back(1, label);
    addPath(path.value, arcs);
    EXPECT_EQ(fstToString(path), text);
  }
}

TEST(FstToString, AnythingButOnePathIsEmptyWithAMessage) {
  Fst branching;
  addPath(branching.value, {{1, 'a'}});
  addPath(branching.value, {{1, 'b'}});
  Fst deadEnd;
  deadEnd.value.SetStart(deadEnd.value.AddState());
  Fst finalWithArc;
  addPath(finalWithArc.value, {{1, 'a'}});
  // State 1 is the final state addPath made, and the new arc leads back to the start.
  finalWithArc.value.AddArc(1, Arc(1, 'b', 0, 0));
  Fst cycle;  // one arc per state, never final: the reading must stop
  cycle.value.SetStart(cycle.value.AddState());
  cycle.value.AddArc(0, Arc(1, 'a', 0, 0));
  const std::pair<const Fst*, const char*> cases[] = {
      {&branching, "ERROR: StringFstToOutputLabels: State has multiple outgoing arcs\n"},
      {&deadEnd, "ERROR: StringFstToOutputLabels: Does not reach final state\n"},
      {&finalWithArc, "ERROR: StringFstToOutputLabels: Final state has outgoing arc(s)\n"},
      {&cycle, "ERROR: StringFstToOutputLabels: Does not reach final state\n"},
  };
  for (const auto& [fst, message] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(fstToString(*fst), "");
    // Compared whole, so each case has to log exactly one message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  }
}

// Grammars are shared read-only, the byte symbol table is built once and copied.
TEST(FstOperations, ConcurrentCallsOnOneGrammar) {
  const FstPtr g = grammar();
  // Sized before the threads start: each writes only its own element, so no lock is needed as long
  // as the vector does not grow.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) results[i] = best(i % 2 ? "ab" : "", *g);
    });
  }
  // All threads are joined before the results are read; even indices composed the empty text and
  // give "E".
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, (std::vector<std::string>{"E", "xy", "E", "xy"}));
}

}  // namespace
}  // namespace vorlat
