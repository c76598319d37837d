/*
 * Checks how bracketed text turns into label sequences and how those become linear acceptors. The
 * parser tests take a fresh byte symbol table for a case, because a name in brackets is added to
 * the table and shifts the label that the next new name gets. The compileString tests then look at
 * the finished automaton: its states, arcs, stored properties, attached symbols and final weight.
 * Malformed text is judged by the false result, by what reaches standard error and by an untouched
 * target.
 */
#include "StringCompiler.h"

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <string>

namespace vorlat {
namespace {

TEST(ByteSymbolTable, NamesEveryByteAndReservesGeneratedKeys) {
  const auto table = getByteSymbolTable();
  EXPECT_EQ(table->Name(), "**Byte symbols");
  // The 256 byte values, with 0 taken by epsilon, and the one extra entry at 1048576.
  EXPECT_EQ(table->NumSymbols(), 257u);
  const std::pair<std::int64_t, std::string> entries[] = {
      {0, "<epsilon>"}, {1, "<SOH>"},   {9, "<HT>"},    {10, "<LF>"},   {31, "<US>"},
      {32, "<SPACE>"},  {33, "!"},      {97, "a"},      {126, "~"},     {127, "<DEL>"},
      {128, "<0x80>"},  {255, "<0xff>"}, {1048576, "PiningForTheFjords"}};
  for (const auto& [key, text] : entries) {
    EXPECT_EQ(table->Find(key), text) << key;
  }
  // The next free key is one past the highest in use, 1048576 + 1, which is the label that the
  // first new name receives in the tests below.
  EXPECT_EQ(table->AvailableKey(), kFirstGeneratedLabel);
}

struct LabelCase {
  std::string text;
  Labels labels;
};

// A failed parse is recorded but does not stop the test: whatever labels were gathered are
// returned, so the caller's comparison reports as well. The caller's table grows when the text
// brings new symbols.
Labels compile(const std::string& text, fst::SymbolTable* symbols) {
  Labels labels;
  EXPECT_TRUE(BracketedStringToLabels(text, &labels, symbols)) << text;
  return labels;
}

TEST(BracketedStringToLabels, ReadsBytesSpansAndEscapes) {
  // A lone number is read in decimal, hexadecimal or octal, so 65, 0x41 and 0101 agree. With
  // several words in one span the words are names, which is why "[12 34]" yields generated labels
  // and not 12 and 34. An unknown escape such as \q stands for its character. The text with a zero
  // byte needs its explicit length 3, or the literal would end after "a".
  const LabelCase cases[] = {
      {"abc", {97, 98, 99}},
      {"", {}},
      {"a[b]c", {97, 98, 99}},
      {"a[<SPACE>]b", {97, 32, 98}},
      {"[65][0x41][0101]", {65, 65, 65}},
      {"[0x100]", {256}},
      {"[foo]", {1048577}},
      {"[foo][bar][foo]", {1048577, 1048578, 1048577}},
      {"[foo bar]", {1048577, 1048578}},
      {"[12 34]", {1048577, 1048578}},
      {"[ a ]", {97}},
      {"\\[x", {91, 120}},
      {"\\\\", {92}},
      {"\\n\\r\\t\\q", {10, 13, 9, 'q'}},
      {std::string("a\0b", 3), {97, 0, 98}},
      {"\xc3\xa9", {0xc3, 0xa9}},
  };
  for (const LabelCase& c : cases) {
    const auto symbols = getByteSymbolTable();
    EXPECT_EQ(compile(c.text, symbols.get()), c.labels) << c.text;
  }
  // Names added to the tables above must not leak into a newly obtained one.
  EXPECT_EQ(getByteSymbolTable()->NumSymbols(), 257u);
}

TEST(BracketedStringToLabels, NumbersAboveAByteBecomeSymbolsOfTheirOwn) {
  const auto symbols = getByteSymbolTable();
  // A generated label follows the highest key present: once 2000000 is in the table, xyz gets
  // 2000001 instead of 1048577.
  EXPECT_EQ(compile("[300][2000000][xyz]", symbols.get()), (Labels{300, 2000000, 2000001}));
  EXPECT_EQ(symbols->Find(300), "300");
  EXPECT_EQ(symbols->Find("2000000"), 2000000);
}

TEST(BracketedStringToLabels, MalformedTextFailsWithItsMessage) {
  // An opening bracket inside a span and a span still open at the end of the text give different
  // messages. A negative number is quoted as it was written, -0x10 and not -16.
  const std::pair<std::string, std::string> cases[] = {
      {"[a[b]", "ERROR: BracketedStringToLabels: Unmatched [\n"},
      {"a]b", "ERROR: BracketedStringToLabels: Unmatched ]\n"},
      {"ab\\", "ERROR: BracketedStringToLabels: Unterminated escape\n"},
      {"a[bc", "ERROR: Unmatched [\n"},
      {"[]", "ERROR: ProcessBracketedSpan: Empty span\n"},
      {"[   ]", "ERROR: ProcessBracketedSpan: Empty span\n"},
      {"[-5]", "ERROR: ProcessBracketedSpan: Negative label: -5\n"},
      {"[-0x10]", "ERROR: ProcessBracketedSpan: Negative label: -0x10\n"},
  };
  for (const auto& [text, message] : cases) {
    const auto symbols = getByteSymbolTable();
    Labels labels;
    // Capturing must start before the call, and reading the text ends it, so that the next case
    // can start its own.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(BracketedStringToLabels(text, &labels, symbols.get())) << text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << text;
  }
}

TEST(CompileString, BuildsAStringAcceptor) {
  fst::StdVectorFst acceptor;
  ASSERT_TRUE(compileString("abc", &acceptor, fst::TropicalWeight::One(), true));
  ASSERT_EQ(acceptor.NumStates(), 4);
  for (int state = 0; state < 3; ++state) {
    ASSERT_EQ(acceptor.NumArcs(state), 1u);
    fst::ArcIterator<fst::StdVectorFst> arc(acceptor, state);
    EXPECT_EQ(arc.Value().ilabel, 97 + state);
    EXPECT_EQ(arc.Value().olabel, 97 + state);
    EXPECT_EQ(arc.Value().nextstate, state + 1);
  }
  EXPECT_EQ(acceptor.Final(3), fst::TropicalWeight::One());
  // Passing false returns the stored property bits without computing any, so they must already be
  // known on the finished acceptor.
  EXPECT_EQ(acceptor.Properties(fst::kString | fst::kUnweighted | fst::kOLabelSorted, false),
            fst::kString | fst::kUnweighted | fst::kOLabelSorted);
  ASSERT_NE(acceptor.InputSymbols(), nullptr);
  EXPECT_EQ(acceptor.InputSymbols()->Name(), "**Byte symbols");

  // Empty text still gives an automaton that accepts the empty string: one state that is both
  // start and final.
  fst::StdVectorFst empty;
  ASSERT_TRUE(compileString("", &empty, fst::TropicalWeight::One(), false));
  EXPECT_EQ(empty.NumStates(), 1);
  EXPECT_EQ(empty.Final(empty.Start()), fst::TropicalWeight::One());
  EXPECT_EQ(empty.InputSymbols(), nullptr);
}

TEST(CompileString, KeepsGeneratedSymbolsAndFinalWeight) {
  fst::StdVectorFst acceptor;
  ASSERT_TRUE(compileString("[foo]", &acceptor, fst::TropicalWeight(2.5f), true));
  EXPECT_EQ(acceptor.Properties(fst::kWeighted, false), fst::kWeighted);
  // The three letters form one symbol, hence one arc and state 1 as the final state.
  EXPECT_EQ(acceptor.Final(1), fst::TropicalWeight(2.5f));
  EXPECT_EQ(acceptor.OutputSymbols()->Find("foo"), 1048577);
}

TEST(CompileString, MalformedTextLeavesTheTargetAlone) {
  fst::StdVectorFst target;
  ASSERT_TRUE(compileString("xy", &target, fst::TropicalWeight::One(), false));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(compileString("[x", &target, fst::TropicalWeight::One(), false));
  testing::internal::GetCapturedStderr();
  // Three states are those of "xy", so the failed call neither cleared nor extended the earlier
  // result.
  EXPECT_EQ(target.NumStates(), 3);
}

}  // namespace
}  // namespace vorlat
