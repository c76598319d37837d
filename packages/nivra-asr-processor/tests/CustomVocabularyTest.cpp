/*
 * Checks how user lines become boosted phrases. A line is validated and normalised, then gets a
 * weight and an entry leading back to the text the user typed; a rejected line leaves only error
 * messages. With the speller on, spelling variants are boosted too and lead back to the same user
 * line, and a cache file in the working directory spares the speller on the next pass. The tests
 * use a table-driven speller and read the captured log, so both the order and the wording of
 * messages matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "SpellerTestSupport.h"
#include "nivra-asr-processor/AspCache.h"
#include "nivra-asr-processor/CustomVocabulary.h"

using NIVRA::ASR::AspDecodeStep;
using NIVRA::ASR::AspVariant;
using NIVRA::ASR::CustomVocabulary;
using NIVRA::ASR::CustomVocabularySources;
using NIVRA::ASR::CvCfg;
using SpellerTest::LogCapture;
using SpellerTest::ScratchWorkingDirectory;
using ::testing::UnorderedElementsAreArray;

namespace {

// Limits are small enough to hit from a test: 31 letters are too long and one letter is too short.
// The speller is off unless a test turns it on.
CvCfg config() {
    CvCfg cfg{};
    cfg.maxContexts = 100;
    cfg.maxContextsLength = 30;
    cfg.wordMinLength = 2;
    cfg.wordWeight = 4.5;
    cfg.applyAsp = false;
    cfg.aspDecoderBeamWidth = 4;
    return cfg;
}

// A speller that answers from a table and counts the words it was asked.
struct FakeSpeller {
    std::map<std::string, std::vector<AspVariant>> spellings;
    std::vector<std::string> asked;

    // The returned function keeps a pointer to this object, so the FakeSpeller has to outlive
    // every vocabulary or call that uses the step.
    AspDecodeStep step() {
        return [this](const std::vector<std::string>& words, std::uint64_t digits) {
            EXPECT_EQ(digits, 3u);
            std::vector<std::vector<AspVariant>> lists;
            for (const auto& word : words) {
                asked.push_back(word);
                // operator[] adds an empty list for a word not in the table, so unknown words
                // simply have no variants.
                lists.push_back(spellings[word]);
            }
            return lists;
        };
    }
};

// Without a speller makeAspDecoder stays empty, which is enough as long as applyAsp is false.
CustomVocabularySources sources(FakeSpeller* speller = nullptr) {
    CustomVocabularySources s;
    // "hello world" is a stop entry of two words: it is matched against a whole line, while "the"
    // may still appear inside a longer one.
    s.stopWords = std::make_shared<NIVRA::ASR::WordSet>(NIVRA::ASR::WordSet{"the", "hello world"});
    s.aspCommonWords = std::make_shared<NIVRA::ASR::WordSet>(NIVRA::ASR::WordSet{"cafe"});
    if (speller)
        s.makeAspDecoder = [speller] { return speller->step(); };
    return s;
}

// The map has no fixed order, so results have to be compared without regard to order.
std::vector<std::string> keys(const std::unordered_map<std::string, double>& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map)
        out.push_back(key);
    return out;
}

}  // namespace

// GoogleTest builds a new fixture for each test. Members are built in this order and destroyed in
// reverse, so the log capture ends before the working directory object goes.
class CustomVocabularyTest : public ::testing::Test {
protected:
    ScratchWorkingDirectory dir;
    LogCapture log;
};

TEST_F(CustomVocabularyTest, AcceptsNormalisesOrRejectsEachLine) {
    struct Case {
        std::string line;
        std::string normalized;           // empty: rejected
        std::vector<std::string> errors;  // the exact messages
    };
    // Most rejected lines give one message, as checking stops at the first broken rule: "a & b &
    // c" has too many spaces and ampersands, but only the spaces are reported. "1.2.3" gives two:
    // its dots are dropped, 123 is no known number, and what remains is too short. 2147483648 is
    // one more than a 32-bit int holds and must be reported like any other unknown number, not end
    // in a conversion error. Messages about a line quote it untrimmed.
    const std::vector<Case> cases = {
        {"  Hello  ", "hello", {}},
        {"Rock & Roll", "rock and roll", {}},
        {"Wi-Fi 6", "wi fi six", {}},
        {"COVID-19", "covid nineteen", {}},
        {"B2B", "b two b", {}},
        {"a-b-c", "a b c", {}},
        {"x&y", "x and y", {}},
        {"hello!", "hello", {}},
        {"\tab\t", "ab", {}},
        {"0", "zero", {}},
        {"07", "seven", {}},
        {"ab\\cd", "ab\\cd", {}},
        {"o'neil", "o'neil", {}},
        // Words that spell a float are words.
        {"nan", "nan", {}},
        {"Inf", "inf", {}},
        {"infinity", "infinity", {}},
        {"a-b-c-d", "", {"The line: a-b-c-d contains too many dashes."}},
        {"a--b", "", {"The line: a--b contains too many dashes."}},
        {"-ab", "", {"The line: -ab starts or ends with a dash."}},
        {"a&b&c", "", {"The line: a&b&c contains too many ampersands."}},
        {"&a", "", {"The line: &a starts or ends with an ampersand."}},
        {"a & b & c", "", {"The line: a & b & c contains too many spaces."}},
        {"one two three four five", "", {"The line: one two three four five contains too many spaces."}},
        {" a-b-c d e", "", {"The line:  a-b-c d e contains too many words."}},
        {"A+B", "", {"Unknown symbol in custom vocabulary."}},
        {"caf\xC3\xA9", "", {"Unknown symbol in custom vocabulary."}},
        {"a\tb", "", {"Unknown symbol in custom vocabulary."}},
        {"21", "", {"The word: 21 contains unknown number."}},
        {"100", "", {"The word: 100 contains unknown number."}},
        {"x 2147483648", "", {"The word: 2147483648 contains unknown number."}},
        {"99999999999999999999999", "", {"The word: 99999999999999999999999 contains unknown number."}},
        {"3.5", "", {"The word: 3.5 contains a float number."}},
        {".5", "", {"The word: .5 contains a float number."}},
        {"x 5.", "", {"The word: 5. contains a float number."}},
        // A full stop after a letter belongs to the letters' token.
        {"take .5", "take five", {}},
        {"1.2.3", "", {"The word: 123 contains unknown number.", "The line: 1.2.3 is too short."}},
        {"The", "", {"The word: The is in the stop words list."}},
        {" Hello World ", "", {"The word: Hello World is in the stop words list."}},
        {"!?.", "", {"The line: !?. doesn't contain any alphabet or digit."}},
        {"-&-", "", {"The line: -&- doesn't contain any alphabet or digit."}},
        {std::string(31, 'a'), "", {"The line: " + std::string(31, 'a') + " is too long."}},
        {"a", "", {"The line: a is too short."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The log lives as long as the fixture, so without this a case would also see the messages
        // of the cases before it.
        log.clear();
        const CustomVocabulary vocabulary({c.line}, sources(), config());
        EXPECT_EQ(log.errors(), c.errors);
        if (c.normalized.empty()) {
            EXPECT_TRUE(vocabulary.getNormalizedLines().empty());
            EXPECT_TRUE(vocabulary.getBoostWeights().empty());
            EXPECT_TRUE(vocabulary.getUserLines().empty());
        } else {
            EXPECT_EQ(vocabulary.getNormalizedLines(), std::vector<std::string>{c.normalized});
            EXPECT_EQ(vocabulary.getBoostWeights(), (std::unordered_map<std::string, double>{{c.normalized, 4.5}}));
            // The user line is kept exactly as typed, with its case and outer spaces: "hello"
            // leads back to "  Hello  ".
            EXPECT_EQ(vocabulary.getUserLines(),
                      (std::unordered_map<std::string, std::string>{{c.normalized, c.line}}));
        }
    }
}

TEST_F(CustomVocabularyTest, ALineThatNormalisesToNoWordIsSkipped) {
    auto cfg = config();
    // With the usual minimum of 2 the line would be refused as too short. At 0 that check lets the
    // empty result through, and a separate one has to stop it from being boosted.
    cfg.wordMinLength = 0;
    const CustomVocabulary vocabulary({"1.2.3", "ok"}, sources(), cfg);
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"The word: 123 contains unknown number.",
                                                      "The line: 1.2.3 contains no word."}));
    EXPECT_EQ(vocabulary.getNormalizedLines(), std::vector<std::string>{"ok"});
}

TEST_F(CustomVocabularyTest, OnlyTheFirstMaxContextsLinesAreTested) {
    auto cfg = config();
    // The limit counts lines as given, before validation. "A+B" and "-x" use up both places, so
    // "fine" does not move up when they are rejected.
    cfg.maxContexts = 2;
    const CustomVocabulary vocabulary({"A+B", "-x", "fine", "good", "well"}, sources(), cfg);
    EXPECT_EQ(log.errors(), (std::vector<std::string>{
                                "Too many words in custom vocabulary. Reducing it to its maximum size: 2.",
                                "Unknown symbol in custom vocabulary.", "The line: -x starts or ends with a dash."}));
    EXPECT_TRUE(vocabulary.getBoostWeights().empty());
}

TEST_F(CustomVocabularyTest, TheLaterOfTwoLinesThatNormaliseAlikeWins) {
    const CustomVocabulary vocabulary({"Rock & Roll", "wifi", "rock and roll"}, sources(), config());
    // The list of normalised lines keeps the duplicate, while the maps hold one entry per
    // normalised text.
    EXPECT_EQ(vocabulary.getNormalizedLines(), (std::vector<std::string>{"rock and roll", "wifi", "rock and roll"}));
    EXPECT_THAT(keys(vocabulary.getBoostWeights()), UnorderedElementsAreArray({"rock and roll", "wifi"}));
    EXPECT_EQ(vocabulary.getUserLines().at("rock and roll"), "rock and roll");
}

TEST_F(CustomVocabularyTest, SpellerVariantsAreBoostedAndLeadBackToTheUserLine) {
    FakeSpeller speller;
    speller.spellings["bead"] = {{"bede", -0.5f}, {"beed", -0.7f}};
    // The speller may return the word itself; that must not add a second phrase for the line.
    speller.spellings["hedge"] = {{"hedge", -0.1f}, {"hej", -0.25f}};
    auto cfg = config();
    cfg.applyAsp = true;
    // A single-word line, and a multi-word line with a stop word and a common word.
    const CustomVocabulary vocabulary({"Bead", "hedge the cafe", "beed"}, sources(&speller), cfg);
    EXPECT_TRUE(log.errors().empty());
    // Stop words and common words never reach the speller.
    EXPECT_EQ(speller.asked, (std::vector<std::string>{"bead", "hedge", "beed"}));
    EXPECT_THAT(keys(vocabulary.getBoostWeights()),
                UnorderedElementsAreArray({"bead", "bede", "beed", "hedge the cafe", "hej the cafe"}));
    const auto& lines = vocabulary.getUserLines();
    // "bede" is boosted only as a variant, so it leads to "Bead" as typed, capital included.
    EXPECT_EQ(lines.at("bede"), "Bead");
    // A normalised line keeps its own user line; a variant never replaces one.
    EXPECT_EQ(lines.at("beed"), "beed");
    EXPECT_EQ(lines.at("hej the cafe"), "hedge the cafe");
    // Each of the three user lines is looked up once, and none is in the new cache.
    EXPECT_EQ(log.messages(LogCapture::Level::Info), std::vector<std::string>{"ASP cache hits: 0, misses: 3"});

    // The cache keeps the user lines with their variants.
    const auto cache = NIVRA::ASR::readAspCache(dir / "1.0.asp_cache");
    // Keys are the lines as typed, not normalised. The entry of the single-word line leaves out
    // the word itself, while the multi-word entry contains the whole original phrase.
    EXPECT_EQ(cache.at("Bead"), (std::vector<std::string>{"bede", "beed"}));
    EXPECT_EQ(cache.at("hedge the cafe"), (std::vector<std::string>{"hedge the cafe", "hej the cafe"}));
}

TEST_F(CustomVocabularyTest, MultiWordVariantsAreAllCombinationsCutToTheBestScores) {
    FakeSpeller speller;
    speller.spellings["ab"] = {{"abb", -0.5f}, {"aab", -1.0f}};
    speller.spellings["cd"] = {{"ced", -0.25f}};
    auto cfg = config();
    cfg.applyAsp = true;
    cfg.aspDecoderBeamWidth = 10;
    {
        // "x" is below the minimum length and is rejected, so building the vocabulary asks the
        // speller nothing; the object only serves to call the methods directly.
        CustomVocabulary vocabulary({"x"}, sources(&speller), cfg);
        // The word itself is added at score 0; the first word varies slowest.
        const auto all = vocabulary.applyAspOnMultipleWords("ab cd", {}, {}, speller.step());
        // Scores of the parts are added: "abb ced" has -0.5 + -0.25 = -0.75. Three spellings of
        // the first word times two of the second give 6 results, which fit in the width of 10 and
        // stay in the order they were built. The scores are sums of quarters, exact in a float, so
        // they can be compared with ==.
        EXPECT_EQ(all, (std::vector<AspVariant>{{"abb ced", -0.75f},
                                                {"abb cd", -0.5f},
                                                {"aab ced", -1.25f},
                                                {"aab cd", -1.0f},
                                                {"ab ced", -0.25f},
                                                {"ab cd", 0.0f}}));
    }
    // Only now that 6 results exceed the width are they ordered by score, and the best 3 are kept:
    // 0, -0.25 and -0.5.
    cfg.aspDecoderBeamWidth = 3;
    CustomVocabulary cut({"x"}, sources(&speller), cfg);
    EXPECT_EQ(cut.applyAspOnMultipleWords("ab cd", {}, {}, speller.step()),
              (std::vector<AspVariant>{{"ab cd", 0.0f}, {"ab ced", -0.25f}, {"abb cd", -0.5f}}));
    // A width of zero leaves nothing, not even the original phrase at score 0.
    cfg.aspDecoderBeamWidth = 0;
    CustomVocabulary none({"x"}, sources(&speller), cfg);
    EXPECT_TRUE(none.applyAspOnMultipleWords("ab cd", {}, {}, speller.step()).empty());
    // Single-word lines are not cut.
    EXPECT_EQ(none.applyAspOnSingleWord("ab", false, speller.step()).size(), 2u);
}

TEST_F(CustomVocabularyTest, ASecondPassTakesEveryLineFromTheCache) {
    FakeSpeller speller;
    speller.spellings["bead"] = {{"bede", -0.5f}};
    speller.spellings["cafe"] = {{"caffe", -0.5f}};
    auto cfg = config();
    cfg.applyAsp = true;
    const std::vector<std::string> lines{"bead", "Cafe"};
    CustomVocabulary first(lines, sources(&speller), cfg);
    const auto before = std::filesystem::last_write_time(dir / "1.0.asp_cache");
    // Forgets the words asked in the first pass, so that the check below speaks for the second
    // pass alone.
    speller.asked.clear();
    log.clear();
    // Moving the file time back an hour makes a rewrite visible even if both passes fall within
    // one tick of the file system's clock.
    std::filesystem::last_write_time(dir / "1.0.asp_cache", before - std::chrono::hours(1));

    const CustomVocabulary second(lines, sources(&speller), cfg);
    EXPECT_TRUE(speller.asked.empty());
    EXPECT_EQ(log.messages(LogCapture::Level::Info), std::vector<std::string>{"ASP cache hits: 2, misses: 0"});
    // Results taken from the cache must equal those from the speller, or a second start would
    // boost other phrases than the first.
    EXPECT_EQ(second.getBoostWeights(), first.getBoostWeights());
    EXPECT_EQ(second.getUserLines(), first.getUserLines());
    // The file is written again on every pass.
    EXPECT_GT(std::filesystem::last_write_time(dir / "1.0.asp_cache"), before - std::chrono::hours(1));
}

TEST_F(CustomVocabularyTest, AVariantSharedByTwoLinesLeadsToTheLaterLine) {
    FakeSpeller speller;
    speller.spellings["bead"] = {{"bede", -0.5f}};
    speller.spellings["beed"] = {{"bede", -0.25f}};
    auto cfg = config();
    cfg.applyAsp = true;
    const CustomVocabulary vocabulary({"bead", "beed"}, sources(&speller), cfg);
    // Between two variants the later line wins, unlike a variant that meets a normalised line,
    // which leaves that line's entry alone.
    EXPECT_EQ(vocabulary.getUserLines().at("bede"), "beed");
}

TEST_F(CustomVocabularyTest, NoAcceptedLineStillRewritesTheCacheItRead) {
    // This entry belongs to no line of the vocabulary below. It must survive, so a pass may not
    // drop what it did not use.
    NIVRA::ASR::writeAspCache(dir / "1.0.asp_cache", {{"old line", {"old lyne"}}});
    FakeSpeller speller;
    auto cfg = config();
    cfg.applyAsp = true;
    const CustomVocabulary vocabulary({"A+B"}, sources(&speller), cfg);
    EXPECT_EQ(log.messages(LogCapture::Level::Info), std::vector<std::string>{"ASP cache hits: 0, misses: 0"});
    EXPECT_EQ(NIVRA::ASR::readAspCache(dir / "1.0.asp_cache"), (NIVRA::ASR::AspCache{{"old line", {"old lyne"}}}));
}

// A working folder that is missing or cannot be written only turns the speller cache
// off, with one warning: the vocabulary is built, with or without the speller.
TEST_F(CustomVocabularyTest, AnUnusableWorkingFolderOnlyTurnsTheCacheOff) {
    FakeSpeller speller;
    speller.spellings["bead"] = {{"bede", -0.5f}};
    // The first folder does not exist; the second exists on Linux but does not let files be
    // created in it.
    for (const std::filesystem::path& folder : {dir / "missing", std::filesystem::path("/proc")}) {
        SCOPED_TRACE(folder);
        NIVRA::COMMON::setWorkingDirectory(folder.wstring());
        for (const bool speller_on : {false, true}) {
            SCOPED_TRACE(speller_on);
            log.clear();
            auto cfg = config();
            cfg.applyAsp = speller_on;
            std::optional<CustomVocabulary> vocabulary;
            // The optional lets the object be built inside the assertion and still be used after
            // it.
            ASSERT_NO_THROW(vocabulary.emplace(std::vector<std::string>{"bead"}, sources(&speller), cfg));
            // The variant is boosted even without a cache, so the speller's result does not depend
            // on the file.
            EXPECT_EQ(vocabulary->getBoostWeights().count("bede"), speller_on ? 1u : 0u);
            const auto warnings = log.messages(LogCapture::Level::Warning);
            // The single warning is expected with the speller off as well, so the folder is tried
            // whether or not the cache would be used.
            ASSERT_EQ(warnings.size(), 1u);
            // rfind with position 0 tests only for a prefix; whatever follows the folder name is
            // left open and printed on failure.
            EXPECT_EQ(warnings[0].rfind("ASP cache is off, the working directory cannot be used: " + folder.string(), 0),
                      0u)
                << warnings[0];
            EXPECT_TRUE(log.errors().empty());
        }
    }
    // Trying the folder must not create it as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}
