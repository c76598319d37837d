/*
 * Checks spoken-to-written text conversion at two levels: whole spans sent through grammar
 * archives read from disk, and the single stages (masking, post-processing, address writing, order
 * counting, grouping, serialising) called on handmade tokens. The helpers in the unnamed namespace
 * load the archives once, build token dicts with a known number of field orders and turn
 * exceptions into comparable strings. The counting, grouping and candidate tests belong together:
 * the product of the field orders decides where a token list is split, and each group is then
 * walked candidate by candidate. The last two tests cover unusable grammars and normalisers
 * running on two threads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "nivra-asr-processor/TokenParser.h"
#include "nivra-asr-processor/TokenPermutations.h"
#include "nivra-asr-processor/WfstInverseNormalizer.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsRuntimeErrorException;

namespace {

// Reads the whole archive in binary mode, so no byte is translated on the way. A file that cannot
// be opened yields an empty blob here rather than an exception.
WfstInverseNormalizer::Blob grammar(const std::string& name) {
    std::ifstream file(std::string(ITN_GRAMMARS_DIR) + "/" + name, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                             std::istreambuf_iterator<char>());
}

struct Grammars {
    WfstInverseNormalizer::Blob tagger = grammar("tagger.far");
    WfstInverseNormalizer::Blob verbalizer = grammar("verbalizer.far");
    // Takes the place of the tagger or the verbalizer in the failure test, where a readable
    // archive without the needed rules is wanted.
    WfstInverseNormalizer::Blob numbers = grammar("numbers.far");
};

// The function-local static is loaded on the first call and its initialisation is thread-safe,
// which matters because the two-thread test calls this from both threads. Later calls hand out the
// same shared, constant blobs.
const Grammars& grammars() {
    static const Grammars loaded;
    return loaded;
}

// Both flags are off by default, so a plain call gives a normaliser that masks nothing. The second
// flag is tested only together with the first.
WfstInverseNormalizer makeNormalizer(bool pii = false, bool repetitionRemoval = false) {
    return WfstInverseNormalizer(grammars().tagger, grammars().verbalizer, pii, repetitionRemoval);
}

// A token of one field "tokens" around the fields given.
TokenDict token(TokenDict fields) {
    return {{"tokens", TokenElement(std::move(fields))}};
}

// A token with a nested dict of n string fields, or n string fields of its own.
TokenDict tokenWithFields(int n, bool nested = true) {
    TokenDict fields;
    // Field names run fa, fb, fc and so on, so they are distinct for the small n used here; the
    // values are all the same.
    for (int i = 0; i < n; ++i)
        fields.emplace_back("f" + std::string(1, char('a' + i)), TokenElement("v"));
    // The nested form wraps the fields in "tokens" and "cls", each a dict with a single entry.
    // Those levels add no orders of their own, so both forms count n factorial: 3 fields give 6.
    return nested ? token({{"cls", TokenElement(std::move(fields))}}) : fields;
}

// A top-level token whose field orders number count (1, 2, 6, 120 or 720).
TokenDict tokenCounting(int count) {
    // An empty dict has exactly one order. Any count other than 1, 2, 6 or 120 falls through to
    // six fields, which is 720 orders, so a new count such as 24 needs its own branch first.
    return count == 1 ? token({}) : tokenWithFields(count == 2 ? 2 : count == 6 ? 3 : count == 120 ? 5 : 6);
}

// Reduces the split to the length of each group, which is enough to see where a group was closed.
std::vector<std::size_t> groupSizes(const std::vector<TokenDict>& tokens) {
    std::vector<std::size_t> sizes;
    for (const auto& group : WfstInverseNormalizer::splitTokensToReduceNumberOfPermutations(tokens)) {
        sizes.push_back(group.size());
    }
    return sizes;
}

// Lets a test compare the message and the exception type in one string: an assertion failure
// carries the "assert: " prefix, a runtime error is the bare message. Other exception types pass
// through to the caller, and a call that returns normally gives "no failure".
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VmsRuntimeErrorException& error) {
        return error.what();
    } catch (const VmsAssertException& error) {
        return std::string("assert: ") + error.what();
    }
    return "no failure";
}

}  // namespace

TEST(WfstInverseNormalizerTest, WritesSpokenFormsThroughTheGrammars) {
    const WfstInverseNormalizer itn = makeNormalizer();
    const struct {
        const char* spoken;
        // The class is an input that can change the result, not just a label: "double five"
        // becomes 55 as TELEPHONE but "double 5" as lower-case phone.
        const char* semioticClass;
        const char* written;
    } cases[] = {
        {"twenty one", "CARDINAL", "21"},
        {"minus five", "CARDINAL", "-5"},
        {"one hundred and five", "CARDINAL", "105"},
        {"two thousand twenty four", "CARDINAL", "2024"},
        {"three million four hundred thousand", "CARDINAL", "3400000"},
        // Four digits are written as every other number, without a separator.
        {"twelve hundred", "CARDINAL", "1200"},
        {"in nineteen ninety nine", "DATE", "in 1999"},
        {"twenty first", "ORDINAL", "21st"},
        {"one hundred twelfth", "ORDINAL", "112th"},
        {"three point one four", "DECIMAL", "3.14"},
        {"five dollars", "MONEY", "$5"},
        {"five dollars and twenty cents", "MONEY", "$5.20"},
        {"seven cents", "MONEY", "$0.07"},
        {"ten euros", "MONEY", "€10"},
        {"three point five million dollars", "MONEY", "$3.5 million"},
        {"twenty dollars fifty", "MONEY", "$20.50"},
        {"five pounds and fifty pence", "MONEY", "£5.50"},
        {"three thirty p m", "TIME", "3:30 pm"},
        {"seven o'clock", "TIME", "7:00"},
        {"eleven oh five am", "TIME", "11:05 am"},
        {"quarter past five", "TIME", "5:15"},
        {"half past ten", "TIME", "10:30"},
        {"july fourth twenty twenty", "DATE", "july 4 2020"},
        {"the first of may", "DATE", "may 1"},
        {"may fifth", "DATE", "may 5"},
        {"five kilometers", "MEASURE", "5 km"},
        {"two point five kilograms", "MEASURE", "2.5 kg"},
        {"ninety percent", "MEASURE", "90 %"},
        {"minus five degrees celsius", "MEASURE", "-5 °C"},
        {"three quarters", "FRACTION", "3/4"},
        {"two and a half", "FRACTION", "2 1/2"},
        {"one twenty three main street", "ADDRESS", "123 main street"},
        {"five five five one two three four", "CARDINAL", "555-1234"},
        {"call me at five", "PLAIN", "call me at 5"},
        {"  spaced   out  ", "PLAIN", "spaced out"},
        {"john underscore smith", "PLAIN", "john _ smith"},
        // Only the whole word is a spoken separator.
        {"dotted line", "PLAIN", "dotted line"},
        {"underscored dots", "PLAIN", "underscored dots"},
        // A spoken dot is a dot only inside an address.
        {"the dot com bubble", "PLAIN", "the dot com bubble"},
        {"john dot smith at example dot com", "ELECTRONIC", "john.smith@example.com"},
        {"w w w dot example dot com", "ELECTRONIC", "www.example.com"},
        {"john underscore smith at example dot com", "ELECTRONIC", "john_smith@example.com"},
        {"plus one two three four five six seven eight nine zero one", "PHONE", "+1 234-567-8901"},
        {"call nine one one now", "PHONE", "call 911 now"},
        {"account one two three four", "BANKACCOUNT", "account 1234"},
        // The class test is exact: only the upper-case labels take the phone path.
        {"double five", "TELEPHONE", "55"},
        {"double five", "phone", "double 5"},
        {"", "PLAIN", ""},
        {" \t ", "PHONE", ""},
    };
    for (const auto& c : cases) {
        // The class is printed with the text because the same spoken words appear in more than one
        // row. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(itn.inverseNormalize(c.spoken, c.semioticClass), c.written) << c.spoken << " / " << c.semioticClass;
    }
}

// Brackets and backslashes of recognised words are bytes, not symbols for the
// string compiler.
TEST(WfstInverseNormalizerTest, BracketsAndBackslashesArePlainText) {
    const WfstInverseNormalizer itn = makeNormalizer();
    EXPECT_EQ(itn.inverseNormalize("five dollars [noise]", "MONEY"), "$5 [noise]");
    // In the source "\\n" is a backslash followed by the letter n, not a line break. The bracketed
    // digits must come back unchanged while the spoken number beside them is still converted.
    EXPECT_EQ(itn.inverseNormalize("[104] \\n twenty", "PLAIN"), "[104] \\n 20");
    EXPECT_EQ(itn.inverseNormalize("unmatched ] five", "PLAIN"), "unmatched ] 5");
}

// Runs masking through the full path, once with one mask per masked piece and once with
// neighbouring masks merged into one.
TEST(WfstInverseNormalizerTest, MasksPersonalData) {
    const WfstInverseNormalizer masking = makeNormalizer(true);
    const WfstInverseNormalizer collapsing = makeNormalizer(true, true);
    EXPECT_EQ(masking.inverseNormalize("john dot smith at example dot com", "ELECTRONIC"), "<PII_DATA>");
    // With this class the whole result is one mask even when the text holds nothing that looks
    // like an address.
    EXPECT_EQ(masking.inverseNormalize("anything", "ELECTRONIC"), "<PII_DATA>");
    // A number the tokens hold is one mask; digits outside the values are masked one by one.
    EXPECT_EQ(masking.inverseNormalize("call nine one one now", "PHONE"), "<PII_DATA> <PII_DATA> <PII_DATA>");
    // The merged form also hides how many pieces were masked: the three masks above become one.
    EXPECT_EQ(collapsing.inverseNormalize("call nine one one now", "PHONE"), "<PII_DATA>");
    // The written form is "3:30 pm". The 3, the colon and the 30 take one mask each, and pm stays
    // readable.
    EXPECT_EQ(masking.inverseNormalize("three thirty p m", "TIME"), "<PII_DATA> <PII_DATA> <PII_DATA> pm");
    // A later value never rewrites the inside of a mask already written.
    EXPECT_EQ(masking.inverseNormalize("five I", "PHONE"), "<PII_DATA> <PII_DATA>");
    // "I", "DATA" and "_" all occur in the mask text itself. If five were masked first and these
    // values were then replaced in the result, the first mask would be broken up.
    EXPECT_EQ(masking.inverseNormalize("five DATA", "PHONE"), "<PII_DATA> <PII_DATA>");
    EXPECT_EQ(masking.inverseNormalize("five _", "PHONE"), "<PII_DATA> <PII_DATA>");
}

// Calls the masking step directly, so the tokens can differ from the text in ways chosen by the
// test.
TEST(WfstInverseNormalizerTest, PiiFilteringRules) {
    const WfstInverseNormalizer masking = makeNormalizer(true);
    const WfstInverseNormalizer collapsing = makeNormalizer(true, true);
    // The token holds the word "twelve", which does not occur in "12:30". No value matches, so
    // each of the five characters, the colon included, gets its own mask.
    const std::vector<TokenDict> twelve{
        token({{"cardinal", TokenElement(TokenDict{{"integer", TokenElement("twelve")}})}})};
    std::string time = "12:30";
    masking.piiFiltering(time, twelve);
    EXPECT_EQ(time, "<PII_DATA> <PII_DATA> <PII_DATA> <PII_DATA> <PII_DATA>");
    // The filter rewrites its argument, so the text has to be set again before the second
    // normaliser sees it.
    time = "12:30";
    collapsing.piiFiltering(time, twelve);
    EXPECT_EQ(time, "<PII_DATA>");

    std::string words = "a b c";
    // A value of two words gives two masks, one per word. The boolean field contributes nothing to
    // mask, and c, which no value holds, stays.
    masking.piiFiltering(words, {token({{"name", TokenElement("a b")}, {"flag", TokenElement(true)}})});
    EXPECT_EQ(words, "<PII_DATA> <PII_DATA> c");

    std::string text = "x";
    // Only a part of the message is looked for, so text around it may change without breaking the
    // test.
    EXPECT_NE(failureOf([&] {
                  // The top-level key must be "tokens"; the next check has the right key but a
                  // string where a dict is required.
                  masking.piiFiltering(text, {{{"other", TokenElement("x")}}});
              }).find("tokens should have been found"),
              std::string::npos);
    EXPECT_NE(failureOf([&] {
                  masking.piiFiltering(text, {{{"tokens", TokenElement("x")}}});
              }).find("currentPart should have been a dict"),
              std::string::npos);
}

// A value masks whole words only, the longest value first: a short value never masks
// letters inside another word and leaves the rest of it readable.
TEST(WfstInverseNormalizerTest, ValuesMaskWholeWords) {
    const WfstInverseNormalizer masking = makeNormalizer(true);
    // Builds one token with a "name" field per value. TokenDict is a sequence of pairs, so
    // repeated keys are kept in the order given, which lets a row put a short value ahead of a
    // longer one.
    const auto names = [](std::vector<const char*> values) {
        TokenDict fields;
        for (const char* value : values)
            fields.emplace_back("name", TokenElement(value));
        return std::vector<TokenDict>{token(std::move(fields))};
    };
    const struct {
        const char* name;
        // A mask that would touch a preceding sign gets a space before it, so "$5," turns into "$
        // <PII_DATA>,", while a following comma, full stop, bracket or 's stays attached. The
        // first row also expects the lone full stop at the end to be dropped.
        const char* text;
        // With the values "i" and "i spoke", the phrase is matched first and gives two masks for
        // its two words, leaving no "i" to mask. In the row with an accented letter, its bytes
        // count as part of the word, so "ann" does not match there.
        std::vector<TokenDict> tokens;
        const char* masked;
    } cases[] = {
        {"inside a longer word", "london calling .", names({"on"}), "london calling"},
        {"the same value as a word", "go on to london", names({"on"}), "go <PII_DATA> to london"},
        {"a short value before the name", "i spoke to kristina", names({"i", "kristina"}),
         "<PII_DATA> spoke to <PII_DATA>"},
        {"a phrase holding a shorter value", "i spoke to him", names({"i", "i spoke"}),
         "<PII_DATA> <PII_DATA> to him"},
        {"values in separate tokens", "call anna at nine", {token({{"name", TokenElement("a")}}),
                                                            token({{"name", TokenElement("anna")}})},
         "call <PII_DATA> at nine"},
        {"beside signs and marks", "$5, anna. (anna)", names({"anna"}),
         "$ <PII_DATA>, <PII_DATA>. ( <PII_DATA>)"},
        // A sign ends no word: the value holding it is masked beside letters and digits.
        {"a value of signs", "$5 and us$", names({"$"}), "<PII_DATA> <PII_DATA> and us <PII_DATA>"},
        {"beside letters of another script", "ann\xC3\xA9 ann", names({"ann"}), "ann\xC3\xA9 <PII_DATA>"},
        {"a possessive keeps its ending", "anna's car", names({"anna"}), "<PII_DATA>'s car"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        masking.piiFiltering(text, c.tokens);
        EXPECT_EQ(text, c.masked);
    }
    // Through the grammars, where every word of the span is a value.
    EXPECT_EQ(masking.inverseNormalize("i spoke to kristina", "PLAIN"),
              "<PII_DATA> <PII_DATA> <PII_DATA> <PII_DATA>");
    // The written text is "it costs $5": the sign and the digit are masked separately, which makes
    // four masks.
    EXPECT_EQ(masking.inverseNormalize("it costs five dollars", "MONEY"),
              "<PII_DATA> <PII_DATA> <PII_DATA> <PII_DATA>");
}

TEST(WfstInverseNormalizerTest, PostProcessesVerbalizedText) {
    // "hundred" followed by one or two digits is added up, so 25 gives 125, while 250 and 5x are
    // left alone. Spelled numbers are joined for five and twelve but not for fourteen, and two
    // spaces between the words prevent the match.
    const std::pair<const char*, const char*> cases[] = {
        {"the meeting is at 5 p.m.", "the meeting is at 5 pm"},
        {"at 9 a.m. sharp", "at 9 am sharp"},
        {"hundred 5", "105"},
        {"hundred 25", "125"},
        {"hundred 250", "hundred 250"},
        {"hundred 5x", "hundred 5x"},
        {"hundred five", "105"},
        {"hundred twelve", "112"},
        {"hundred fourteen", "hundred fourteen"},
        {"hundreds 5", "hundreds 5"},
        {"a hundred 5", "a 105"},
        {"hundred five and hundred 7 left", "105 and 107 left"},
        {"hundred", "hundred"},
        {"hundred  five", "hundred  five"},
    };
    for (const auto& [text, processed] : cases) {
        EXPECT_EQ(WfstInverseNormalizer::postProcessVerbalized(text), processed) << text;
    }
}

TEST(WfstInverseNormalizerTest, NormalizesElectronicAddresses) {
    // "a dot dot b" fits a replacement that uses up the spaces around each match: the first dot
    // takes the space that the second would need, giving "a.dot b", and dropping the remaining
    // space leaves "a.dotb".
    const std::pair<const char*, const char*> cases[] = {
        {"Name Dot Surname At Host Dot Org", "name.surname@host.org"},
        {"w w w dot host", "www.host"},
        {"tripledub dot host", "www.host"},
        {"a dot dot b", "a.dotb"},
        {"first dash last hyphen x underscore y", "first-last-x_y"},
    };
    for (const auto& [text, written] : cases) {
        // The address is edited in place, so the literal is copied into a string first.
        std::string address = text;
        WfstInverseNormalizer::normalizeElectronic(address);
        EXPECT_EQ(address, written) << text;
    }
}

// The second argument is the largest count accepted. Six fields give 720 and fit in 729; three
// fields give 6 and fail against 5; seven fields give 5040 and fail, reported as an empty
// optional.
TEST(WfstInverseNormalizerTest, CountsFieldOrdersWithinTheLimit) {
    EXPECT_EQ(WfstInverseNormalizer::countPermutations(tokenWithFields(6), 729), 720u);
    EXPECT_EQ(WfstInverseNormalizer::countPermutations(tokenWithFields(3, false), 729), 6u);
    EXPECT_EQ(WfstInverseNormalizer::countPermutations(tokenWithFields(3, false), 5), std::nullopt);
    EXPECT_EQ(WfstInverseNormalizer::countPermutations(tokenWithFields(7), 729), std::nullopt);
    TokenDict seven = tokenWithFields(6);
    // Goes through "tokens" and then "cls" to append to the innermost dict, which then has seven
    // entries. The flag is counted like any other field here, although the serialiser writes a
    // dict carrying it in one order only.
    seven[0].second.asDict()[0].second.asDict().emplace_back("preserve_order", TokenElement(true));
    EXPECT_EQ(WfstInverseNormalizer::countPermutations(seven, 729), std::nullopt);
    // Splitting works between tokens, so a single token above the limit cannot be made smaller and
    // the call throws. The missing "assert: " prefix shows that it is the runtime error type.
    EXPECT_EQ(failureOf([&] { WfstInverseNormalizer::splitTokensToReduceNumberOfPermutations({seven}); }),
              "Too many permutations");
}

// Tokens join the current group while the product of their counts stays within the limit, and
// neighbours are never reordered to fill a group better. The rows place that limit at 720 or above
// and below 1024.
TEST(WfstInverseNormalizerTest, GroupsTokensByTheirProduct) {
    const auto tokens = [](std::initializer_list<int> counts) {
        std::vector<TokenDict> list;
        for (const int count : counts)
            list.push_back(tokenCounting(count));
        return list;
    };
    // 720 times 2 is 1440, so the 2 opens a new group, and the same product closes that group
    // before the last token.
    EXPECT_EQ(groupSizes(tokens({720, 2, 720})), (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(groupSizes(tokens({2, 2, 2, 2, 2, 2, 2, 2, 2})), (std::vector<std::size_t>{9}));
    // Nine twos multiply to 512 and fit; the tenth would make 1024 and starts a group of its own.
    EXPECT_EQ(groupSizes(tokens({2, 2, 2, 2, 2, 2, 2, 2, 2, 2})), (std::vector<std::size_t>{9, 1}));
    EXPECT_EQ(groupSizes(tokens({6, 120, 2})), (std::vector<std::size_t>{2, 1}));
    // Tokens with a single order leave the product at 720, so they can join a group that is nearly
    // full.
    EXPECT_EQ(groupSizes(tokens({720, 1, 1})), (std::vector<std::size_t>{3}));
    EXPECT_TRUE(groupSizes({}).empty());
}

// Compares the exact text, spaces included: strings are quoted, booleans are bare, and a nested
// dict is written in braces without a colon. The order given comes first.
TEST(WfstInverseNormalizerTest, SerializesEveryFieldOrder) {
    const TokenDict xy{{"x", TokenElement("1")}, {"y", TokenElement("2")}};
    EXPECT_EQ(serializeTokenPermutations(xy), (std::vector<std::string>{"x: \"1\" y: \"2\" ", "y: \"2\" x: \"1\" "}));
    TokenDict kept = xy;
    kept.emplace_back("preserve_order", TokenElement(true));
    // The flag limits the result to the given order and is itself written out as a field.
    EXPECT_EQ(serializeTokenPermutations(kept), (std::vector<std::string>{"x: \"1\" y: \"2\" preserve_order: true "}));
    EXPECT_EQ(
        serializeTokenPermutations(token({{"cardinal", TokenElement(TokenDict{{"integer", TokenElement("5")}})}})),
        (std::vector<std::string>{" tokens {  cardinal { integer: \"5\" } } "}));
}

// Two orders of the first token times six of the second make 12 candidates.
TEST(WfstInverseNormalizerTest, CandidatesTurnTheLastTokenFastest) {
    const std::vector<TokenDict> group{
        {{"a", TokenElement("1")}, {"b", TokenElement("2")}},
        {{"x", TokenElement("3")}, {"y", TokenElement("4")}, {"z", TokenElement("5")}},
    };
    TokenPermutations candidates(group);
    std::vector<std::string> all;
    // An empty optional, not an empty string, marks the end; an empty string can be a real
    // candidate, as the empty group below shows.
    while (const auto candidate = candidates.next())
        all.push_back(*candidate);
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0], "a: \"1\" b: \"2\" x: \"3\" y: \"4\" z: \"5\" ");
    EXPECT_EQ(all[1], "a: \"1\" b: \"2\" x: \"3\" z: \"5\" y: \"4\" ");
    // Index 5 is the last of the second token's six orders. At index 6 the first token moves on
    // and the second starts again from its given order.
    EXPECT_EQ(all[5], "a: \"1\" b: \"2\" z: \"5\" y: \"4\" x: \"3\" ");
    EXPECT_EQ(all[6], "b: \"2\" a: \"1\" x: \"3\" y: \"4\" z: \"5\" ");
    // Asking again after the end keeps returning nothing.
    EXPECT_EQ(candidates.next(), std::nullopt);
    TokenPermutations empty({});
    // An empty group has exactly one candidate, the empty string, just as an empty product is 1.
    EXPECT_EQ(empty.next(), "");
    EXPECT_EQ(empty.next(), std::nullopt);
}

// A span that cannot be normalised fails alone; the normaliser stays usable.
TEST(WfstInverseNormalizerTest, UnnormalisableSpansFail) {
    const Grammars& g = grammars();
    // An archive with the wrong rules is accepted at construction; the failure comes only when a
    // span needs a rule that it lacks.
    const WfstInverseNormalizer noVerbalizer(g.tagger, g.numbers, false, false);
    EXPECT_EQ(failureOf([&] { noVerbalizer.inverseNormalize("five dollars", "MONEY"); }),
              "WfstInverseNormalizer::inverseNormalize: No verbalizer lattice found");
    // Uses the same object that has just failed, which shows that the failure left it working.
    // This span gets its digits without a verbalizer lattice.
    EXPECT_EQ(noVerbalizer.inverseNormalize("nine one one", "PHONE"), "911");
    const WfstInverseNormalizer numbersTagger(g.numbers, g.verbalizer, false, false);
    for (const char* span : {"hello", "twenty one"}) {
        EXPECT_EQ(failureOf([&] { numbersTagger.inverseNormalize(span, "CARDINAL"); }),
                  "WfstInverseNormalizer::inverseNormalize: No tagger lattice found")
            << span;
    }
    // Parentheses select the count and value constructor: 64 bytes, each of value 7. Unlike the
    // archives above, this blob is refused by the constructor.
    const WfstInverseNormalizer::Blob garbage = std::make_shared<const std::vector<std::uint8_t>>(64, 7);
    EXPECT_THROW(WfstInverseNormalizer(garbage, g.verbalizer, false, false), std::runtime_error);
    // Only std::exception is required for a null blob, so the test fixes that construction fails
    // but not with which type.
    EXPECT_THROW(WfstInverseNormalizer(nullptr, g.verbalizer, false, false), std::exception);
}

// Normalisers of two processors share the process-wide tables and the string
// compiler's symbol table.
TEST(WfstInverseNormalizerTest, NormalisersOnTwoThreads) {
    const std::vector<std::pair<std::string, std::string>> spans{{"five dollars and twenty cents", "MONEY"},
                                                                 {"call nine one one now", "PHONE"},
                                                                 {"three thirty p m", "TIME"},
                                                                 {"john dot smith at example dot com", "ELECTRONIC"}};
    std::vector<std::string> expected;
    {
        // The reference results come from a single thread, and this normaliser is destroyed at the
        // end of the block, before the threads start.
        const WfstInverseNormalizer itn = makeNormalizer(true);
        for (const auto& [span, cls] : spans)
            expected.push_back(itn.inverseNormalize(span, cls));
    }
    // Sized before the threads start and not resized afterwards, so the captured references stay
    // valid. Each thread appends only to its own inner vector, which needs no lock.
    std::vector<std::vector<std::string>> results(2);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&spans, &result] {
            // Built inside the thread, so construction can overlap as well as normalising.
            const WfstInverseNormalizer itn = makeNormalizer(true);
            for (int round = 0; round < 5; ++round) {
                for (const auto& [span, cls] : spans)
                    result.push_back(itn.inverseNormalize(span, cls));
            }
        });
    }
    // Both threads must have finished before the results are read, and a joinable std::thread that
    // is destroyed ends the program.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results) {
        ASSERT_EQ(result.size(), 5 * spans.size());
        // Results are stored round after round, so the remainder gives the span: with four spans,
        // index 6 is the third span of the second round.
        for (std::size_t i = 0; i < result.size(); ++i)
            EXPECT_EQ(result[i], expected[i % spans.size()]);
    }
}
