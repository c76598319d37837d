/*
 * Compares composeStringDirect with the library's own Compose, which serves as the reference.
 * Random grammars are flattened once and composed with random short texts, and both lattices are
 * rendered by describe, so that a difference in state numbering or arc order fails as surely as a
 * wrong weight. Further tests cover the inputs that flattenGrammar and composeStringDirect must
 * decline, and several threads composing with one flattened grammar.
 */
#include "StringComposition.h"

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StringCompiler.h"

namespace vorlat {
namespace {

using fst::StdArc;
using fst::StdVectorFst;

// Everything of a lattice that a later step can see: numbering, finals, arcs in
// order and the known properties.
std::string describe(const StdVectorFst& lattice) {
  std::ostringstream out;
  // The stored bits are read without computing the unknown ones; computing them would hide a
  // difference in what the two lattices know about themselves.
  out << "start " << lattice.Start() << " properties " << std::hex
      << lattice.Properties(fst::kFstProperties, false) << std::dec << "\n";
  for (StdArc::StateId s = 0; s < lattice.NumStates(); ++s) {
    out << s << " final " << lattice.Final(s) << ":";
    for (fst::ArcIterator<StdVectorFst> arcs(lattice, s); !arcs.Done(); arcs.Next()) {
      const StdArc& arc = arcs.Value();
      out << " " << arc.ilabel << "/" << arc.olabel << "/" << arc.weight << "->" << arc.nextstate;
    }
    out << "\n";
  }
  return out.str();
}

// Small grammars with input and output epsilons, epsilon cycles, several arcs
// on one label and tied weights: where the order of states and arcs decides
// which of equal paths wins.
StdVectorFst randomGrammar(std::mt19937& random) {
  StdVectorFst grammar;
  // At least one state, so start state 0 exists and the modulo for arc targets below is never by
  // zero.
  const int states = 1 + static_cast<int>(random() % 10);
  for (int s = 0; s < states; ++s) grammar.AddState();
  grammar.SetStart(0);
  for (int s = 0; s < states; ++s) {
    if (random() % 3 == 0) grammar.SetFinal(s, static_cast<float>(random() % 3) * 0.5f);
    const int arcs = static_cast<int>(random() % 5);
    for (int a = 0; a < arcs; ++a) {
      // Labels 0 to 3, where 0 is epsilon, and weights 0, 0.5 or 1: so few values that parallel
      // arcs and tied paths come up often.
      grammar.AddArc(s, StdArc(static_cast<int>(random() % 4), static_cast<int>(random() % 4),
                               static_cast<float>(random() % 3) * 0.5f,
                               static_cast<int>(random() % states)));
    }
  }
  // Composition matches the text's output labels against the grammar's input labels. The sort also
  // records the property without which flattenGrammar declines.
  fst::ArcSort(&grammar, fst::ILabelCompare<StdArc>());
  return grammar;
}

std::string randomText(std::mt19937& random) {
  std::string text;
  // Up to six bytes with values 1 to 3, the grammar's labels other than epsilon. Zero is left out
  // because composeStringDirect declines a text with epsilon labels.
  for (auto length = random() % 7; length > 0; --length) text.push_back(static_cast<char>(1 + random() % 3));
  return text;
}

TEST(StringComposition, BuildsTheLibrarysLattice) {
  // The fixed seed repeats the same cases on every run, so a reported round number can be
  // reproduced.
  std::mt19937 random(20261219);
  int nonEmpty = 0;
  for (int round = 0; round < 3000; ++round) {
    const StdVectorFst grammar = randomGrammar(random);
    const std::string text = randomText(random);
    StdVectorFst acceptor;
    ASSERT_TRUE(compileString(text, &acceptor, StdArc::Weight::One(), true));
    StdVectorFst expected;
    // The first option trims states that lie on no successful path, so a text the grammar rejects
    // gives a lattice without states.
    fst::Compose(acceptor, grammar, &expected, fst::ComposeOptions(true, fst::AUTO_FILTER));
    StdVectorFst direct;
    const auto flat = flattenGrammar(grammar);
    ASSERT_TRUE(flat);
    ASSERT_TRUE(composeStringDirect(acceptor, *flat, &direct));
    ASSERT_EQ(describe(direct), describe(expected)) << "round " << round;
    // The description leaves symbol tables out, so their presence is compared here.
    EXPECT_EQ(direct.InputSymbols() != nullptr, expected.InputSymbols() != nullptr);
    if (expected.NumStates() > 0) ++nonEmpty;
  }
  // The cases must include lattices, not only empty ones.
  EXPECT_GT(nonEmpty, 300);
}

TEST(StringComposition, LeavesOtherCasesToTheLibrary) {
  std::mt19937 random(7);
  const StdVectorFst sorted = randomGrammar(random);
  // A deep copy: a property set on a shallow one is set on both.
  StdVectorFst unsorted(static_cast<const fst::Fst<StdArc>&>(sorted));
  // Clears the stored bit and leaves the arcs in order: flattening must go by what the grammar
  // declares, not by scanning the arcs.
  unsorted.SetProperties(0, fst::kILabelSorted);
  StdVectorFst withSymbols = sorted;
  withSymbols.SetInputSymbols(getByteSymbolTable().get());
  EXPECT_FALSE(flattenGrammar(unsorted));
  EXPECT_FALSE(flattenGrammar(withSymbols));
  // A grammar without states has no start state to flatten from.
  EXPECT_FALSE(flattenGrammar(StdVectorFst()));

  const auto flat = flattenGrammar(sorted);
  ASSERT_TRUE(flat);
  StdVectorFst epsilonText;
  // The bracketed number is label 0, an epsilon in the middle of the text.
  compileString("a[0]b", &epsilonText, StdArc::Weight::One(), true);
  const StdVectorFst noText;
  for (const StdVectorFst* acceptor : {static_cast<const StdVectorFst*>(&epsilonText), &noText}) {
    StdVectorFst result;
    // A marker state: if a declined call cleared or filled the result, the count below would
    // change.
    result.AddState();
    EXPECT_FALSE(composeStringDirect(*acceptor, *flat, &result));
    EXPECT_EQ(result.NumStates(), 1);
  }
}

// A flattened grammar is shared read-only by the calls of every thread.
TEST(StringComposition, ConcurrentCallsOnOneGrammar) {
  std::mt19937 random(11);
  StdVectorFst acceptor;
  compileString("\x01\x02\x03", &acceptor, StdArc::Weight::One(), true);
  StdVectorFst grammar;
  StdVectorFst expected;
  // Draws grammars until the expected lattice has at least four states, so the threads do not
  // merely agree on an empty one.
  while (expected.NumStates() < 4) {
    grammar = randomGrammar(random);
    fst::Compose(acceptor, grammar, &expected);
  }
  const auto flat = flattenGrammar(grammar);
  ASSERT_TRUE(flat);
  // Sized before the threads start: a thread writes its own element, and nothing moves the strings
  // meanwhile.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        StdVectorFst lattice;
        composeStringDirect(acceptor, *flat, &lattice);
        result = describe(lattice);
      }
    });
  }
  // The results may be read only after the joins; an element then holds its thread's last round.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<std::string>(4, describe(expected)));
}

}  // namespace
}  // namespace vorlat
