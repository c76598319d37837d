/*
 * Checks the built grammar archives by running text through them and comparing the cheapest output
 * with an expected string. The tagger and the verbaliser are loaded once and shared by the tests
 * of the fixture, and each is tested on its own strings rather than chained, because the
 * verbaliser takes a stricter field order and a differently spaced serialisation. The last test
 * runs the tool again and compares its archives byte for byte with the built ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vorlat/FstOperations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector and no error, so callers that care must
// check for emptiness. The stream buffer iterators copy every byte, whitespace included.
Bytes readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The bytes are freed on return, so this relies on the loaded grammar keeping no pointer into
// them.
vorlat::FstPtr load(const std::string& name) {
  const Bytes bytes = readFile(std::string(ITN_GRAMMARS_DIR) + "/" + name);
  return vorlat::loadFstFromFarBlob(bytes.data(), bytes.size());
}

// Composing keeps the paths of the grammar that read this text, and the shortest of them is the
// reading with the lowest cost. The temporaries live until the end of the full expression, so the
// nested dereferences are valid.
std::string best(const std::string& text, const vorlat::Fst& grammar) {
  return vorlat::fstToString(*vorlat::shortestPath(*vorlat::composeString(text, grammar, 0)));
}

class ItnGrammars : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Releasing the smart pointers hands ownership to
  // the raw static members, which have to outlive this function.
  static void SetUpTestSuite() {
    tagger = load("tagger.far").release();
    verbalizer = load("verbalizer.far").release();
  }
  // Frees what the setup released; the library's own deleter is needed because the smart pointers
  // no longer do it.
  static void TearDownTestSuite() {
    vorlat::FstDeleter()(tagger);
    vorlat::FstDeleter()(verbalizer);
  }

  // Null until the suite setup has run, so they must not be used from plain TEST cases or static
  // initialisers.
  static vorlat::Fst* tagger;
  static vorlat::Fst* verbalizer;
};

vorlat::Fst* ItnGrammars::tagger = nullptr;
vorlat::Fst* ItnGrammars::verbalizer = nullptr;

// The fields must end with a space, since the closing brace follows directly: digits with value:
// "911" and a space gives tokens { digits { value: "911" } }.
std::string token(const std::string& name, const std::string& fields) {
  return "tokens { " + name + " { " + fields + "} }";
}

// Expected strings are compared whole, so spacing and field order count. Fields follow the order
// in which the tagger writes them, which can be the spoken one: "the first of may" gives day
// before month, while "may fifth" gives month before day.
TEST_F(ItnGrammars, TaggerMapsSpokenFormsToTokens) {
  // Several cases pin a choice between readings. "nineteen ninety nine" is a cardinal after "in"
  // but a year after "march". "and" joins the parts of 105, yet is a name when it opens the
  // phrase. Spoken digits become a telephone number at seven or ten digits, and plain digits for
  // 911. "seven cents" pads its fraction to 07, because 7 would mean seventy cents. {d} is a dot
  // inside an address but falls back to the name dot in "the {d} com bubble". Quotes inside a name
  // are not escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"twenty one", token("cardinal", "integer: \"21\" ")},
      {"zero", token("cardinal", "integer: \"0\" ")},
      {"minus five", token("cardinal", "negative: \"-\" integer: \"5\" ")},
      {"one hundred and five", token("cardinal", "integer: \"105\" ")},
      {"two thousand and one", token("cardinal", "integer: \"2001\" ")},
      {"and one", "tokens { name: \"and\" } " + token("cardinal", "integer: \"1\" ")},
      {"two thousand twenty four", token("cardinal", "integer: \"2024\" ")},
      {"three million four hundred thousand", token("cardinal", "integer: \"3400000\" ")},
      {"one billion", token("cardinal", "integer: \"1000000000\" ")},
      {"twelve hundred", token("cardinal", "integer: \"1200\" ")},
      {"in nineteen ninety nine",
       "tokens { name: \"in\" } " + token("cardinal", "integer: \"1999\" ")},
      {"twenty first", token("ordinal", "integer: \"21\" ")},
      {"one hundred twelfth", token("ordinal", "integer: \"112\" ")},
      {"three point one four", token("decimal", "integer_part: \"3\" fractional_part: \"14\" ")},
      {"five dollars", token("money", "integer_part: \"5\" currency: \"$\" ")},
      {"five dollars and twenty cents",
       token("money", "integer_part: \"5\" currency: \"$\" fractional_part: \"20\" ")},
      {"seven cents", token("money", "integer_part: \"0\" currency: \"$\" fractional_part: \"07\" ")},
      {"ten euros", token("money", "integer_part: \"10\" currency: \"€\" ")},
      {"twenty dollars fifty",
       token("money", "integer_part: \"20\" currency: \"$\" fractional_part: \"50\" ")},
      {"five pounds and fifty pence",
       token("money", "integer_part: \"5\" currency: \"£\" fractional_part: \"50\" ")},
      {"three point five million dollars",
       token("money", "integer_part: \"3\" currency: \"$\" fractional_part: \"5\" "
                      "quantity: \"million\" ")},
      {"three thirty p m", token("time", "hours: \"3\" minutes: \"30\" suffix: \"p.m.\" ")},
      {"seven o'clock", token("time", "hours: \"7\" minutes: \"00\" ")},
      {"eleven oh five am", token("time", "hours: \"11\" minutes: \"05\" suffix: \"a.m.\" ")},
      {"quarter past five", token("time", "hours: \"5\" minutes: \"15\" ")},
      {"half past ten", token("time", "hours: \"10\" minutes: \"30\" ")},
      {"july fourth twenty twenty",
       token("date", "month: \"july\" day: \"4\" year: \"2020\" ")},
      {"the first of may", token("date", "day: \"1\" month: \"may\" ")},
      {"may fifth", token("date", "month: \"may\" day: \"5\" ")},
      {"march nineteen ninety nine", token("date", "month: \"march\" year: \"1999\" ")},
      {"five kilometers",
       token("measure", "cardinal { integer: \"5\" } units: \"km\" ")},
      {"two point five kilograms",
       token("measure", "decimal { integer_part: \"2\" fractional_part: \"5\" } units: \"kg\" ")},
      {"ninety percent", token("measure", "cardinal { integer: \"90\" } units: \"%\" ")},
      {"minus five degrees celsius",
       token("measure", "cardinal { negative: \"-\" integer: \"5\" } units: \"°C\" ")},
      {"five five five one two three four",
       token("telephone", "number_part: \"555-1234\" ")},
      {"two one two five five five oh one nine nine",
       token("telephone", "number_part: \"212-555-0199\" ")},
      {"john {d} smith at example {d} com",
       token("electronic", "username: \"john.smith\" domain: \"example.com\" ")},
      {"w w w {d} example {d} com", token("electronic", "domain: \"www.example.com\" ")},
      {"the {d} com bubble", "tokens { name: \"the\" } tokens { name: \"dot\" } "
                             "tokens { name: \"com\" } tokens { name: \"bubble\" }"},
      {"three quarters", token("fraction", "numerator: \"3\" denominator: \"4\" ")},
      {"two and a half",
       token("fraction", "integer_part: \"2\" numerator: \"1\" denominator: \"2\" ")},
      {"one twenty three main street",
       token("address", "house_number: \"123\" street_name: \"main\" street_type: \"street\" ")},
      {"nine one one", token("digits", "value: \"911\" ")},
      {"hello", "tokens { name: \"hello\" }"},
      {"call me at five",
       "tokens { name: \"call\" } tokens { name: \"me\" } tokens { name: \"at\" } " +
           token("cardinal", "integer: \"5\" ")},
      {"Ünïcode \"quoted\" {un}",
       "tokens { name: \"Ünïcode\" } tokens { name: \"\"quoted\"\" } tokens { name: \"{un}\" }"},
  };
  // A mismatch is reported with its spoken phrase and the loop goes on, so one run shows every
  // failing case.
  for (const auto& [spoken, tokens] : cases) {
    EXPECT_EQ(best(spoken, *tagger), tokens) << spoken;
  }
}

// Guards the name fallback: whatever the input, some path must exist, or the text would be lost.
// The samples cover doubled spaces, a lone tab, characters of the token syntax itself, bytes that
// are not valid UTF-8, and a very long number.
TEST_F(ItnGrammars, TaggerAcceptsEveryText) {
  for (const char* text : {"a  b", "\t", "\"", "}{", "3.14", "\xff\xfe", "x:y", "one  two",
                           "nine hundred ninety nine billion nine hundred ninety nine million"}) {
    const std::string tokens = best(text, *tagger);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The rest of the output is left open on purpose of the check: it proves that a token came
    // out, not which one.
    EXPECT_EQ(tokens.rfind("tokens { ", 0), 0u) << text << ": " << tokens;
  }
}

// The serialised tokens of the normaliser's field orders: each item followed by
// a space, a dict's serialisation opened by one.
TEST_F(ItnGrammars, VerbalizerWritesSerialisedTokens) {
  // Differs from token() in spacing: digits with value: "911" gives a leading space, two spaces
  // after the outer brace and a trailing space. The verbaliser has to absorb all of these.
  const auto serialised = [](const std::string& name, const std::string& fields) {
    return " tokens {  " + name + " { " + fields + "} } ";
  };
  // The measure cases start their fields with an extra space because a nested dict is opened by
  // one. The money cases check that the sign moves in front of the amount, and 112 checks that a
  // teen takes th although it ends in 2. The last two cases put two spaces between tokens and
  // expect a single one in the text.
  const std::pair<std::string, std::string> cases[] = {
      {serialised("cardinal", "integer: \"21\" "), "21"},
      {serialised("cardinal", "negative: \"-\" integer: \"5\" "), "-5"},
      {serialised("ordinal", "integer: \"21\" "), "21st"},
      {serialised("ordinal", "integer: \"112\" "), "112th"},
      {serialised("ordinal", "integer: \"3\" "), "3rd"},
      {serialised("decimal", "integer_part: \"3\" fractional_part: \"14\" "), "3.14"},
      {serialised("money", "integer_part: \"5\" currency: \"$\" fractional_part: \"20\" "), "$5.20"},
      {serialised("money", "integer_part: \"10\" currency: \"€\" "), "€10"},
      {serialised("money", "integer_part: \"3\" currency: \"$\" fractional_part: \"5\" "
                           "quantity: \"million\" "),
       "$3.5 million"},
      {serialised("time", "hours: \"3\" minutes: \"30\" suffix: \"p.m.\" "), "3:30 p.m."},
      {serialised("date", "month: \"july\" day: \"4\" year: \"2020\" "), "july 4 2020"},
      {serialised("measure", " cardinal { integer: \"5\" } units: \"km\" "), "5 km"},
      {serialised("measure", " cardinal { negative: \"-\" integer: \"5\" } units: \"°C\" "),
       "-5 °C"},
      {serialised("measure", " decimal { integer_part: \"2\" fractional_part: \"5\" } units: \"kg\" "),
       "2.5 kg"},
      {serialised("telephone", "number_part: \"555-1234\" "), "555-1234"},
      {serialised("electronic", "username: \"john.smith\" domain: \"example.com\" "),
       "john.smith@example.com"},
      {serialised("fraction", "integer_part: \"2\" numerator: \"1\" denominator: \"2\" "), "2 1/2"},
      {serialised("address", "house_number: \"123\" street_name: \"main\" street_type: \"street\" "),
       "123 main street"},
      {serialised("digits", "value: \"911\" "), "911"},
      {" tokens { name: \"call\" }  tokens { name: \"me\" } ", "call me"},
      {" tokens { name: \"at\" }  tokens {  cardinal { integer: \"5\" } } ", "at 5"},
  };
  for (const auto& [tokens, written] : cases) {
    EXPECT_EQ(best(tokens, *verbalizer), written) << tokens;
  }
}

// The first sample has the day before the month, the order the tagger gives for "the first of
// may". Such a token must have its fields reordered before it reaches the verbaliser.
TEST_F(ItnGrammars, VerbalizerRefusesOtherFieldOrders) {
  for (const char* tokens : {" tokens {  date { day: \"4\" month: \"july\" } } ",
                             " tokens {  money { currency: \"$\" integer_part: \"5\" } } "}) {
    // Refusal shows as a composition without states: no path reads the whole input. Counting
    // states avoids asking for the best string where there is none.
    EXPECT_EQ(vorlat::countStates(*vorlat::composeString(tokens, *verbalizer, 0)), 0) << tokens;
  }
}

// This grammar is used by one test only, so it is loaded locally and freed by its smart pointer.
// The example checks that skipped places are filled with zeros: 400 thousands followed by 001
// gives 400001.
TEST_F(ItnGrammars, NumbersGrammarReadsCardinals) {
  const vorlat::FstPtr numbers = load("numbers.far");
  EXPECT_EQ(best("four hundred thousand and one", *numbers), "400001");
}

// A plain test outside the fixture, as it compares files and needs no loaded grammar.
TEST(ItnGrammarArchives, AreTheSameOnEveryRun) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("itn-grammars-" + std::to_string(::getpid()));
  // The tool writes into the folder but does not create it, so it has to exist before the command
  // runs.
  std::filesystem::create_directories(folder);
  const std::string command = std::string(ITN_GRAMMARS_TOOL) + " " + folder.string();
  // Stops the test here on failure, since comparing archives that were not written would only add
  // noise.
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"tagger.far", "verbalizer.far", "numbers.far"}) {
    const Bytes built = readFile(std::string(ITN_GRAMMARS_DIR) + "/" + name);
    // Without this check, a file missing on both sides would read as two empty vectors and pass as
    // equal.
    EXPECT_FALSE(built.empty()) << name;
    // Compares inside EXPECT_TRUE so that a difference reports the archive's name and not its raw
    // bytes.
    EXPECT_TRUE(readFile((folder / name).string()) == built) << name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
