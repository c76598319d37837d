// The punctuation stage over the fixture networks of tools/pc-fixtures: a whole-word
// tokenizer and networks that look each word's labels up in a table, so that every
// word's punctuation, case, tag and class are known (the table is in the script's
// help), and one run over the trained networks of tools/train-pc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CapturedLog.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/IAsrConfigReader.h"
#include "nivra-asr-processor/PunctuatorCapitalizer.h"
#include "nivra-asr-processor/TextTagsApplier.h"
#include "nivra-common/AssertHandler.h"
#include "nivra-common/VmsException.h"

namespace {

using namespace NIVRA::ASR;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Pair;
using Bytes = std::vector<unsigned char>;

// The three folders are fixed when the tests are compiled. The trained one may lack its networks,
// in which case the tests that need them skip themselves; the other two have to be complete.
const std::filesystem::path kFixtures = NIVRA_PC_FIXTURES_DIR;
const std::filesystem::path kTrained = NIVRA_PC_TRAINED_DIR;
const std::filesystem::path kGrammars = ITN_GRAMMARS_DIR;

// A file that cannot be opened is recorded as a failure with its path, but the check is not fatal:
// the caller goes on with an empty vector. The stream buffer iterators take the bytes as they are,
// where formatted reading would drop white space.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The entries a punctuation stage reads, from a folder of the test's choosing.
class PcContainer : public IAsrConfigReader {
public:
    // The default tokenizer name fits the fixture folder; the trained folder keeps its tokenizer
    // under another name, so that suite passes its own.
    explicit PcContainer(std::filesystem::path folder, std::string tokenizer = "pc-tokenizer.model")
        : folder(std::move(folder)), tokenizerFile(std::move(tokenizer)) {}

    void read() override {}
    // Entries outside this stage throw instead of returning something empty, so a test whose code
    // starts to read one of them fails at that call.
    const AsrParams& getFpConfig() const override { throw missing(); }
    NetworkConfig getAcousticInferConfig() const override { throw missing(); }
    Lines getLmAsrVocab() const override { throw missing(); }
    Bytes getLmAsr() const override { throw missing(); }
    // The file is looked up when the getter is called, so a test can put another name into pcModel
    // or itnModel after making the container, as long as it does so before building the stage.
    NetworkConfig getPcInferConfig() const override { return network(pcModel); }
    // Each call hands out a fresh copy of the set, so the result outlives the container and does
    // not follow later changes to it.
    LineSet getPcAdditionalWords() const override { return std::make_shared<std::unordered_set<std::string>>(additional); }
    Bytes getPcTokenizer() const override { return std::make_shared<std::vector<unsigned char>>(readFile(folder / tokenizerFile)); }
    // Unlike the shared pointers around it, this is a reference into the container. Many tests
    // pass the container as a temporary that ends with the constructor call, so a reference kept
    // beyond that would dangle.
    const SpecialWords& getPcSpecialWords() const override { return specialWords; }
    const Abbreviations& getPcAbbs() const override { return abbreviations; }
    NetworkConfig getItnInferConfig() const override { return network(itnModel); }
    Lines getItnLabelMap() const override { return std::make_shared<std::vector<std::string>>(labelMap); }
    Lines getItnSemioticClasses() const override { return std::make_shared<std::vector<std::string>>(classes); }
    // Both grammars come from the grammar folder whatever folder the container was given, so the
    // trained networks run with the same grammars as the fixtures.
    Bytes getWfstTagger() const override { return std::make_shared<std::vector<unsigned char>>(readFile(kGrammars / tagger)); }
    Bytes getWfstVerbalizer() const override {
        return std::make_shared<std::vector<unsigned char>>(readFile(kGrammars / verbalizer));
    }
    NetworkConfig getDiarEmbeddingsInferConfig() const override { throw missing(); }
    NetworkConfig getDiarAuxiliaryEmbeddingsInferConfig() const override { throw missing(); }
    Bytes getDiarLm() const override { throw missing(); }
    NetworkConfig getVadInferConfig() const override { throw missing(); }
    LineSet getCvStopWords() const override { throw missing(); }
    LineSet getCvAspCommonWords() const override { throw missing(); }
    Bytes getCvAspTokenizer() const override { throw missing(); }
    NetworkConfig getCvAspEmbeddingInferConfig() const override { throw missing(); }
    NetworkConfig getCvAspEncoderInferConfig() const override { throw missing(); }
    NetworkConfig getCvAspDecoderInferConfig() const override { throw missing(); }
    Lines getBeautificationTransitionWords() const override { throw missing(); }
    Lines getBeautificationFillerWords() const override { throw missing(); }

    // The fields are public so that a test can spoil or swap a single entry and leave the others
    // valid; that way a refusal can be traced to the entry changed.
    std::filesystem::path folder;
    std::string tokenizerFile;
    std::string pcModel = "pc.onnx";
    std::string itnModel = "itn.onnx";
    std::string tagger = "tagger.far";
    std::string verbalizer = "verbalizer.far";
    // The prediction tests rely on this word: "monday" gets a capital inside a sentence although
    // the fixture network does not ask for one.
    std::unordered_set<std::string> additional{"monday"};
    // This list and the next start from the fixtures even when the folder is another one. A
    // container over the trained networks has to replace both, or its ids would be read with the
    // wrong names.
    std::vector<std::string> labelMap = readLines(kFixtures / "itnLabelMap.txt");
    std::vector<std::string> classes = readLines(kFixtures / "itnSemioticClasses.txt");
    SpecialWords specialWords{{"iphone", "iPhone"}};
    Abbreviations abbreviations{{"BBC", {"b b c"}}};

private:
    // The configuration carries the model as bytes, with the path as its name. An unreadable file
    // fails the test in readFile and leaves an empty blob.
    NetworkConfig network(const std::string& file) const {
        auto config = std::make_shared<NIVRA::INFER::ExecutableNetworkConfiguration>();
        config->engineType = NIVRA::INFER::InferEngineType::ONNX;
        config->name = (folder / file).string();
        config->modelBlob = std::make_shared<std::vector<unsigned char>>(readFile(folder / file));
        return config;
    }
    // Returned by value so that each getter can write "throw missing()", which also spares the
    // getters that return references from having to find an object to refer to.
    static NIVRA::COMMON::VmsFileReadFailureException missing() {
        return NIVRA::COMMON::VmsFileReadFailureException("AsrConfigReader: config is null");
    }
};

// Small numbers keep the tests short: with windows of four words, a text of eight to ten words
// already crosses several of them. Tests about something else raise windowSize to 64 so that their
// text stays in one window.
AsrParams pcParams() {
    AsrParams params{};
    params.pc.windowSize = 4;
    params.pc.contextThreshold = 3;
    // Zero switches the question override off: "maybe" has 0.35 for '?' and keeps its '.' here,
    // while a threshold of 0.3 turns it into a question.
    params.pc.questionThreshold = 0.0F;
    // The position in this list is the id the network predicts, so the numbers expected below read
    // 0 for no mark, 1 for a comma, 2 for '.' and 3 for '?'.
    params.pc.punctIdsToLabels = {"O", ",", ".", "?"};
    params.pc.capitIdsToLabels = {"O", "U"};
    // As in the speech containers: the network's lower-case class is "O".
    params.pc.upperId = "U";
    // "O" stands both for no mark and for lower case. In the tags of a stream the two are told
    // apart again: a lower-case word is written there as 'L', so a plain word reads "OL".
    params.pc.noPunctId = "O";
    params.pc.lowerId = "O";
    params.pc.eosTokens = ".?";
    // This has an effect on span tests only once enableWfst is set, which those tests do
    // themselves.
    params.itn.wfstThreshold = 0.6F;
    params.wfst.enableWfst = false;
    return params;
}

// One character per word, so an expected string such as "OOO.OOOO" can be read against the query
// by position.
std::string punctuation(const std::vector<char>& labels) { return std::string(labels.begin(), labels.end()); }

std::vector<std::string> words(const std::string& text) { return split(text); }

// The text of an assertion that the call fails with.
template <typename Call>
std::string assertion(Call call) {
    // Other exception types are not caught, so they leave the helper and fail the test under their
    // own message.
    try {
        call();
    } catch (const NIVRA::COMMON::VmsAssertException& e) {
        return e.what();
    }
    // Returned when the call goes through. The text holds none of the expected messages, so the
    // caller's HasSubstr fails and prints it.
    return "no assertion";
}

TEST(PunctuatorCapitalizerHelpersTest, MergeSoftmaxMostCommonAndCleaning) {
    // Spans are half-open. {0, 1} and {1, 2} touch at 1 and become {0, 2}; {3, 5} starts beyond 2
    // and stays apart; the empty {6, 6} is kept.
    std::vector<WordSpan> spans{{3, 5}, {0, 1}, {1, 2}, {6, 6}};
    EXPECT_EQ(mergeSpans(spans), (std::vector<WordSpan>{{0, 2}, {3, 5}, {6, 6}}));
    // The argument itself is left sorted by start but not merged, so a caller's own vector changes
    // order.
    EXPECT_EQ(spans, (std::vector<WordSpan>{{0, 1}, {1, 2}, {3, 5}, {6, 6}}));

    // The 7 put in beforehand has to survive: softmax appends to its output, which lets rows be
    // collected in one vector. For the same reason the vector is cleared before the next call.
    std::vector<float> out{7.0F};
    const float even[] = {0.0F, 0.0F};
    softmax(std::begin(even), std::end(even), out);
    EXPECT_EQ(out, (std::vector<float>{7.0F, 0.5F, 0.5F}));
    // A logit beyond the range of exp still gives probabilities: a not-a-number here
    // would be written out as a NUL punctuation mark.
    const float large[] = {100.0F, 100.0F, 0.0F};
    out.clear();
    softmax(std::begin(large), std::end(large), out);
    // exp(100) is about 2.7e43, past the largest float of about 3.4e38, so dividing plain
    // exponentials would give infinity over infinity. The true values are 0.5, 0.5 and about
    // 1.9e-44.
    EXPECT_FLOAT_EQ(out[0], 0.5F);
    EXPECT_FLOAT_EQ(out[1], 0.5F);
    // A bound instead of a value, since a result this small may come out as a denormal or as zero.
    EXPECT_LT(out[2], 1e-30F);

    EXPECT_EQ(findMostCommon<std::uint64_t>({4}, 0, 1), 4U);
    EXPECT_EQ(findMostCommon<std::uint64_t>({9, 5, 5, 9, 7}, 0, 5), 9U) << "a tie goes to the value met first";
    // Same values with the first 9 outside the range: 5 now occurs twice and 9 once, which shows
    // that start is included and earlier values do not count.
    EXPECT_EQ(findMostCommon<std::uint64_t>({9, 5, 5, 9, 7}, 1, 5), 5U);
    EXPECT_EQ(findMostCommon<std::string>({"PLAIN", "DATE", "DATE"}, 0, 3), "DATE");
    // {1, 1} is an empty range, which has no most common value, and {0, 4} ends past the three
    // values. Both have to assert instead of returning something.
    for (const auto& [start, end] : {std::pair{1, 1}, std::pair{0, 4}})
        EXPECT_THAT(assertion([&] { findMostCommon<std::uint64_t>({1, 2, 3}, start, end); }),
                    HasSubstr("Invalid start and end indices"));

    std::vector<FrameWordTs> tokens(3);
    // The three bytes are the UTF-8 form of U+2581, the mark SentencePiece puts at the start of a
    // word; "##" is the prefix of a continuing piece. Both are taken off.
    tokens[0].text = "\xE2\x96\x81hi";
    tokens[1].text = "##lo";
    tokens[2].text = "\xE2\x96\x81";
    // The lone mark becomes an empty string and is not dropped, so the result keeps one entry per
    // token and indices still match.
    EXPECT_EQ(cleanWordTexts(tokens.begin(), tokens.end()), (std::vector<std::string>{"hi", "lo", ""}));
}

TEST(PunctuatorCapitalizerHelpersTest, LabelMapEntriesAndConversions) {
    // An entry is cut at its first bar: the type stands before it and the value after it.
    // "DELETE|a|b" therefore has the value "a|b", and an entry without a bar has an empty value.
    const struct {
        const char* entry;
        const char* value;
        TagType type;
    } cases[] = {{"KEEP", "", TagType::KEEP},
                 {"DELETE|", "", TagType::DELETE},
                 {"KEEP|_$5", "_$5", TagType::KEEP},
                 {"DELETE|a|b", "a|b", TagType::DELETE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const ItnTag tag = parseItnTag(c.entry);
        EXPECT_EQ(tag.value, c.value);
        EXPECT_EQ(tag.type, c.type);
    }
    try {
        // The type is compared with its case, so "keep" is refused even though a value follows.
        parseItnTag("keep|x");
        // Reached only if nothing was thrown; without it, an entry wrongly accepted would pass the
        // test.
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        EXPECT_STREQ(e.what(), "TagType should be KEEP or DELETE, not keep");
    }
    const std::unordered_map<std::uint64_t, std::string> names{{0, "PLAIN"}, {3, "DATE"}};
    // The labels follow the order of the ids given, not that of the map.
    EXPECT_EQ(toSemioticLabels({3, 0}, names), (std::vector<std::string>{"DATE", "PLAIN"}));
    // An id the map lacks asserts and names the id; it does not fall back to an empty tag, which
    // would hide a network that does not fit its label map.
    EXPECT_THAT(assertion([&] { toItnTags({17}, {{0, ItnTag{}}}); }), HasSubstr("The map should contain the id: 17"));
}

TEST(PunctuatorCapitalizerTest, RefusesConfigurationsItWouldReadPast) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each changes one
        // thing in an otherwise valid set-up.
        void (*change)(AsrParams&, PcContainer&);
        // Passed as the constructor's third argument. The rows that spoil the class list or the
        // label map set it, because those two entries belong to that option.
        bool itn;
        const char* text;
    } cases[] = {
        {"no full stop", [](AsrParams& p, PcContainer&) { p.pc.punctIdsToLabels = {"O", ",", "?"}; }, false,
         "PunctuatorCapitalizer: pcCfg.punctIdsToLabels must hold \".\" and \"?\"."},
        {"no question mark", [](AsrParams& p, PcContainer&) { p.pc.punctIdsToLabels = {"O", ",", "."}; }, false,
         "PunctuatorCapitalizer: pcCfg.punctIdsToLabels must hold \".\" and \"?\"."},
        {"window of one word", [](AsrParams& p, PcContainer&) { p.pc.windowSize = 1; }, false,
         "PunctuatorCapitalizer: pcCfg.windowSize is 1, allowed at least 2."},
        {"empty label", [](AsrParams& p, PcContainer&) { p.pc.capitIdsToLabels = {"O", ""}; }, false,
         "PunctuatorCapitalizer: a pcCfg label is empty."},
        {"classes without PLAIN", [](AsrParams&, PcContainer& r) { r.classes = {"CARDINAL", "MONEY"}; }, true,
         "PunctuatorCapitalizer: itnSemioticClasses lacks the class \"PLAIN\"."},
        {"label map type in lower case", [](AsrParams&, PcContainer& r) { r.labelMap.push_back("delete"); }, true,
         "TagType should be KEEP or DELETE, not delete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parameters and container are made anew for each row, so one row's change cannot cause
        // the next row's refusal.
        AsrParams params = pcParams();
        PcContainer reader(kFixtures);
        c.change(params, reader);
        try {
            // The refusal has to come from the constructor, before any text is processed.
            PunctuatorCapitalizer pc(reader, params, c.itn, false, false);
            ADD_FAILURE() << "accepted";
        } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
            // The whole text is compared, so a row refused for some other reason fails as well.
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(PunctuatorCapitalizerTest, MasksKeepOneReadOutPerWord) {
    const AsrParams params = pcParams();
    PunctuatorCapitalizer pc(PcContainer(kFixtures), params, false, false, false);
    // "new york" holds a space: two pieces, punctuated after the last. The empty word
    // encodes into nothing and takes the unknown id (1).
    const TokenizedWords tokens = pc.tokenizeWords({"stop", "new york", "", "qqq"});
    // Seven ids: the opening id, one piece for "stop", two for "new york", one each for the empty
    // word and "qqq", and the closing id. The check is fatal because the lines below index into
    // the list.
    ASSERT_EQ(tokens.ids.size(), 7U);
    EXPECT_EQ(tokens.ids.front(), 2);
    EXPECT_EQ(tokens.ids.back(), 3);
    EXPECT_EQ(tokens.ids[4], 1);
    EXPECT_EQ(tokens.ids[5], 1);
    // Each mask holds four ones, one per word given. They differ at "new york" alone, where this
    // one marks "new" and punctMask marks "york"; the opening and closing ids are zero in both.
    EXPECT_EQ(tokens.firstPieceMask, (std::vector<std::int64_t>{0, 1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(tokens.punctMask, (std::vector<std::int64_t>{0, 1, 0, 1, 1, 1, 0}));
    // Seven rows come back as four predictions, because the masks pick one row per word. "stop"
    // gets id 2, the full stop.
    const WindowPreds preds = pc.getPreds({"stop", "new york", "", "qqq"});
    EXPECT_EQ(preds.punctPreds, (std::vector<std::uint64_t>{2, 0, 0, 0}));
}

TEST(PunctuatorCapitalizerTest, PredictionRules) {
    const struct {
        const char* name;
        float questionThreshold;
        const char* words;
        std::vector<std::uint64_t> punct;
        // The additional word "monday" gets a capital inside a sentence but not as the first word
        // nor straight after a sentence end. In "monday alpha monday stop monday" that leaves the
        // one at index 2.
        std::vector<std::uint64_t> capit;
        // The best place to end a sentence, as mark and word index. In "alpha weaker weak stop"
        // the last word is left out and "weak" beats "weaker", so the index is 2 although "stop"
        // is the only word labelled with a mark.
        SentenceEnd end;
    } cases[] = {
        // "maybe": '.' 0.45, '?' 0.35.
        {"no override", 0.0F, "alpha maybe beta", {0, 2, 0}, {0, 0, 0}, {'.', 1}},
        {"question override", 0.3F, "alpha maybe beta", {0, 3, 0}, {0, 0, 0}, {'.', 1}},
        {"additional word", 0.0F, "monday alpha monday stop monday", {0, 0, 0, 2, 0}, {0, 0, 1, 0, 0}, {'.', 3}},
        {"additional word after a question", 0.0F, "ask monday", {3, 0}, {0, 0}, {'?', 0}},
        // The last word is never the best sentence end, but a window of one has no other.
        {"last word left out", 0.0F, "alpha weaker weak stop", {0, 0, 0, 2}, {0, 0, 0, 0}, {'.', 2}},
        {"one word", 0.0F, "weaker", {0}, {0}, {'.', 0}},
        {"equal marks", 0.0F, "tie alpha", {2, 0}, {0, 0}, {'.', 0}},
        {"earlier row wins", 0.0F, "stop stop alpha", {2, 2, 0}, {0, 0, 0}, {'.', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsrParams params = pcParams();
        params.pc.questionThreshold = c.questionThreshold;
        PunctuatorCapitalizer pc(PcContainer(kFixtures), params, false, false, false);
        const WindowPreds preds = pc.getPreds(words(c.words));
        EXPECT_EQ(preds.punctPreds, c.punct);
        EXPECT_EQ(preds.capitPreds, c.capit);
        // Checked apart from the labels: with the override on, "maybe" is labelled '?', yet the
        // sentence end still carries '.', its likelier mark.
        EXPECT_EQ(preds.sentenceEnd.mark, c.end.mark);
        EXPECT_EQ(preds.sentenceEnd.index, c.end.index);
    }
}

TEST(PunctuatorCapitalizerTest, NetworksWhoseOutputsDisagreeWithTheMapsAreRefused) {
    const struct {
        const char* name;
        const char* pc;
        const char* itn;
        // The expected shape is one batch, five rows and one column per label. The rows are the
        // three words of "alpha beta stop", one piece each, plus the opening and closing ids.
        const char* text;
    } cases[] = {
        {"a row short", "pc-short-rows.onnx", "itn.onnx",
         "PunctuatorCapitalizer::getPreds: \"punct_logits\" has the shape {1, 4, 4}, not {1, 5, 4}"},
        {"three classes for four labels", "pc-three-classes.onnx", "itn.onnx",
         "PunctuatorCapitalizer::getPreds: \"punct_logits\" has the shape {1, 5, 3}, not {1, 5, 4}"},
        {"a class more than the list", "pc.onnx", "itn-extra-class.onnx",
         "PunctuatorCapitalizer::getPreds: \"semiotic_logits\" has the shape {1, 5, 9}, not {1, 5, 8}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AsrParams params = pcParams();
        PcContainer reader(kFixtures);
        // The names have to be set before the stage is built from the container.
        reader.pcModel = c.pc;
        reader.itnModel = c.itn;
        // Built outside the try block on purpose: these networks load without complaint, and the
        // mismatch shows when their outputs are first read.
        PunctuatorCapitalizer pc(reader, params, true, false, false);
        try {
            pc.getPreds(words("alpha beta stop"));
            ADD_FAILURE() << "accepted";
        } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(PunctuatorCapitalizerTest, WindowsCommitUpToTheirLastSentenceEnd) {
    const struct {
        const char* name;
        const char* query;
        const char* hotwords;
        const char* punct;
    } cases[] = {
        {"one window", "alpha beta gamma", "", "OOO"},
        // No end in four words nor in six: the likeliest end of the six (the last one
        // not counted) is forced, then the rest is the last window.
        {"forced end found in the extension", "alpha beta gamma delta weak epsilon zeta eta theta iota", "",
         "OOOO.OOOOO"},
        // Without a likelier word the first one is forced; "weak" wins from the next window on.
        {"forced end beyond the extension", "alpha beta gamma delta epsilon zeta weak eta theta iota", "",
         "..OOOO.OOO"},
        // The end on a window's last word is predicted again with more context.
        {"end on the last word", "alpha beta gamma stop delta epsilon zeta eta", "", "OOO.OOOO"},
        {"plain hotword replaces the word", "alpha beta gamma", "- stop -", "O.O"},
        {"hotword with a capital leaves it", "alpha beta gamma", "- Stop -", "OOO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AsrParams params = pcParams();
        PunctuatorCapitalizer pc(PcContainer(kFixtures), params, false, false, false);
        const auto query = words(c.query);
        // One entry per query word, empty where no hotword applies. The list in a row may be
        // shorter than its query but not longer, since hot is indexed by it.
        std::vector<std::string> hot(query.size());
        const auto given = words(c.hotwords);
        for (std::size_t i = 0; i < given.size(); ++i)
            hot[i] = given[i] == "-" ? "" : given[i];
        // In "forced end beyond the extension" the first six words offer no likelier end, so
        // "alpha" is forced. The next six end on "weak", which as the last word is not counted, so
        // "beta" is forced. From "gamma" on, "weak" has a word after it and wins, leaving "eta
        // theta iota" as the last window: "..OOOO.OOO".
        const WordLabels labels = pc.getLabels(query, hot);
        EXPECT_EQ(punctuation(labels.punctLabels), c.punct);
        // However the windows were cut or predicted again, each query word ends up with one label.
        EXPECT_EQ(labels.capitLabels.size(), query.size());
        // Both stay empty because the stage was built without tags and the parameters leave the
        // normaliser off.
        EXPECT_TRUE(labels.itnTags.empty());
        EXPECT_TRUE(labels.wfstSpans.empty());
    }
}

// A window's predictions as the span search reads them: classes and tag confidences.
WindowPreds spanPreds(std::vector<std::uint64_t> classes, std::vector<float> confidences) {
    // The other predictions stay empty, which limits these cases to what the span search takes
    // from classes and confidences.
    WindowPreds preds;
    preds.semioticPreds = std::move(classes);
    preds.tagConfidences = std::move(confidences);
    return preds;
}

// "gone" is tagged DELETE, every other word KEEP.
std::vector<ItnTag> tagsOf(const std::vector<std::string>& window) {
    // The values are left empty, as the span search is tested here on the tag types alone.
    std::vector<ItnTag> tags;
    for (const std::string& word : window)
        tags.push_back(ItnTag{"", word == "gone" ? TagType::DELETE : TagType::KEEP});
    return tags;
}

TEST(PunctuatorCapitalizerWfstTest, SpansForTheNormaliser) {
    // Classes: 0 PLAIN, 1 CARDINAL, 2 LETTERS, 5 ELECTRONIC, 6 MONEY, 7 PHONE.
    const struct {
        const char* name;
        const char* words;
        // Number words may be joined to a run although their class is PLAIN, but not on their own:
        // "alpha one hundred" with low confidence gives no span. In the row where they count, the
        // window also holds "gone", tagged DELETE.
        std::vector<std::uint64_t> classes;
        // A confidence below the threshold sends a word to the normaliser: 0.5 does so at 0.6 but
        // not at 0.4. ELECTRONIC words go there regardless, as "mail" does with 0.9 against 0.4.
        std::vector<float> confidences;
        // A word with a hotword is kept out and ends the run: three times "five" with a hotword on
        // the middle one gives {0, 1} and {2, 3} instead of {0, 3}.
        std::vector<std::string> hotwords;
        float threshold;
        // Half-open word ranges within the window. Neighbours of different classes share one span,
        // so "five cash" is {1, 3}.
        std::vector<TaggedSpan> spans;
    } cases[] = {
        {"two classes side by side", "alpha five cash beta", {0, 1, 6, 0}, {1, 0.5, 0.5, 1}, {}, 0.6F, {{1, 3}}},
        {"number words", "gone alpha one hundred and five beta", {0, 0, 0, 0, 0, 0, 0}, {0.5, 1, 0.5, 0.5, 0.5, 0.5, 1},
         {}, 0.6F, {{0, 1}, {2, 6}}},
        {"a lone and", "gone alpha and beta", {0, 0, 0, 0}, {0.5, 1, 1, 1}, {}, 0.6F, {{0, 1}}},
        {"a run ending in and", "gone alpha five and beta", {0, 0, 0, 0, 0}, {0.5, 1, 0.5, 0.5, 1}, {}, 0.6F,
         {{0, 1}, {2, 4}}},
        {"only plain words kept", "alpha one hundred", {0, 0, 0}, {0.1F, 0.1F, 0.1F}, {}, 0.6F, {}},
        {"hotwords split", "five five five", {1, 1, 1}, {0.5, 0.5, 0.5}, {"", "X1", ""}, 0.6F, {{0, 1}, {2, 3}}},
        {"letters then an e-mail", "bee mail mail", {2, 5, 5}, {0.9F, 0.9F, 0.9F}, {}, 0.6F, {{0, 3}}},
        {"letters then plain words", "bee one two", {2, 0, 0}, {0.1F, 0.1F, 0.1F}, {}, 0.6F, {}},
        {"confident tagger", "alpha five cash", {0, 1, 6}, {1, 0.5, 0.5}, {}, 0.4F, {}},
        {"always normalised", "alpha mail mail", {0, 5, 5}, {1, 0.9F, 0.9F}, {}, 0.4F, {{1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsrParams params = pcParams();
        params.wfst.enableWfst = true;
        params.itn.wfstThreshold = c.threshold;
        PunctuatorCapitalizer pc(PcContainer(kFixtures), params, true, false, false);
        const auto window = words(c.words);
        std::vector<std::string> hot = c.hotwords;
        // Rows without hotwords give an empty list; it is filled up with empty strings so that it
        // has an entry for each word.
        hot.resize(window.size());
        // Classes, tags and confidences are passed in by hand, so the result does not depend on
        // what the fixture networks would say about these words.
        EXPECT_EQ(pc.findWfstSpans(window, tagsOf(window), spanPreds(c.classes, c.confidences), hot), c.spans);
    }
}

TEST(PunctuatorCapitalizerWfstTest, ASpanTheNormaliserFailsOnIsLeftOut) {
    AsrParams params = pcParams();
    params.wfst.enableWfst = true;
    const auto window = words("i paid five dollars");
    const std::vector<TaggedSpan> spans{{2, 4}};
    {
        PunctuatorCapitalizer pc(PcContainer(kFixtures), params, true, false, false);
        std::vector<NormalizedSpan> out;
        // The second argument is the window's offset in the whole text. The span {2, 4} of this
        // window is therefore reported as words 12 to 14.
        pc.buildWfstSpans(window, 10, spans, {0, 0, 6, 6}, out);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].startIndex, 12U);
        EXPECT_EQ(out[0].endIndex, 14U);
        EXPECT_EQ(out[0].text, "$5");
    }
    // Grammars that cannot write money: the span is logged and the next one still written.
    PcContainer reader(kFixtures);
    // Set before the stage is built, as the grammars are taken from the container by then.
    reader.verbalizer = "numbers.far";
    PunctuatorCapitalizer pc(reader, params, true, false, false);
    // Has to exist before the call whose log lines it is to hold.
    CapturedLog log;
    std::vector<NormalizedSpan> out;
    // "five dollars" comes first and fails, so finding "911" proves that the loop went on after
    // the failure. The offset is 0, hence the start index stays 2.
    pc.buildWfstSpans(words("five dollars nine one one"), 0, {{0, 2}, {2, 5}}, {6, 6, 7, 7, 7}, out);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].startIndex, 2U);
    EXPECT_EQ(out[0].text, "911");
    EXPECT_THAT(log.lines, Contains(Pair(HasSubstr("words 0 to 2 (MONEY) not normalised: "
                                                   "WfstInverseNormalizer::inverseNormalize: No verbalizer lattice found"),
                                         CapturedLog::Level::Error)));
}

TEST(PunctuatorCapitalizerWfstTest, AModelWithoutTheFirstWordClassesIsRefused) {
    AsrParams params = pcParams();
    params.wfst.enableWfst = true;
    PcContainer reader(kFixtures);
    // This list does hold PLAIN, which is enough with the normaliser off. With it on, further
    // classes are required, and the constructor names one that is absent.
    reader.classes = {"PLAIN", "CARDINAL", "LETTERS", "ADDRESS", "ELECTRONIC", "MONEY", "DATE"};
    try {
        PunctuatorCapitalizer pc(reader, params, true, false, false);
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        EXPECT_STREQ(e.what(), "PunctuatorCapitalizer: itnSemioticClasses lacks the class \"FRACTION\".");
    }
}

// A stream state holding only words and tags.
AsrStreamState stream(const std::vector<std::string>& texts) {
    // Word i lasts from frame 10 * i to 10 * i + 5, so the frames of a span tell which words it
    // covers: words 2 and 3 give 20 to 35.
    AsrStreamState state(0, 1, nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        FrameWordTs word;
        word.text = texts[i];
        word.startFrame = static_cast<std::int32_t>(10 * i);
        word.endFrame = static_cast<std::int32_t>(10 * i + 5);
        state.tokens.push_back(word);
    }
    return state;
}

// Three characters per tag: mark, case and a space. "OU " is a capitalised word without a mark,
// ".L " a lower-case word before a full stop.
std::string tagText(const std::vector<PcTag>& tags) {
    std::string text;
    for (const PcTag& tag : tags)
        text += std::string{tag.punctuation, tag.capitalisation, ' '};
    return text;
}

TEST(PunctuatorCapitalizerTest, StreamTagsAreAppendedAndTheTailRelabelled) {
    const std::string mark = "\xE2\x96\x81";
    const AsrParams params = pcParams();
    PunctuatorCapitalizer pc(PcContainer(kFixtures), params, true, false, false);

    AsrStreamState empty = stream({});
    // A stream without words has to come back unchanged and without an assertion.
    pc.punctuateWordsForOneStream(empty);
    EXPECT_TRUE(empty.pcTags.empty());

    // Blank words between real ones keep "OO"; the others get their own labels.
    AsrStreamState state = stream({mark + "name", mark, mark + "stop", "##", mark + "five"});
    pc.punctuateWordsForOneStream(state);
    // The mark alone and "##" both clean to nothing. They hold their places with "OO", so the
    // labels of "stop" and "five" do not slide onto the wrong word.
    EXPECT_EQ(tagText(state.pcTags), "OU OO .L OO OL ");
    // Fatal, since the next lines read entries 1 and 4.
    ASSERT_EQ(state.wordItnTags.size(), 5U);
    EXPECT_EQ(state.wordItnTags[1].semioticClass, "PLAIN");
    EXPECT_EQ(state.wordItnTags[4].semioticClass, "CARDINAL");
    EXPECT_EQ(state.wordItnTags[4].value, "5");

    // New words that are all blank are appended without a network run.
    state.tokens.push_back(state.tokens[1]);
    pc.punctuateWordsForOneStream(state);
    // The appended blank word gets "OL", unlike the "OO" of blanks that were labelled along with
    // real words. The tag list for the classes grows too, so both stay as long as the word list.
    EXPECT_EQ(tagText(state.pcTags), "OU OO .L OO OL OL ");
    EXPECT_EQ(state.wordItnTags.size(), 6U);
}

// The decoder may extend the stream's last word without adding one: a trailing piece
// joined to it, or a lone word-start mark replaced by a word. The word is labelled
// again, so the mark of the stream's last sentence is its own.
TEST(PunctuatorCapitalizerTest, ALastWordThatChangedIsLabelledAgain) {
    const std::string mark = "\xE2\x96\x81";
    const struct {
        const char* name;
        std::vector<std::string> before;
        const char* tagsBefore;
        const char* extended;
        const char* tagsAfter;
    } cases[] = {
        {"a piece joined", {mark + "alpha", mark + "as"}, "OL OL ", "##k", "OL ?L "},
        {"a lone mark replaced", {mark + "alpha", mark}, "OL OL ", "ask", "OL ?L "},
        {"a piece joined and a blank word after it", {mark + "alpha", mark + "as"}, "OL OL ", "##k", "OL ?L OO "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AsrParams params = pcParams();
        PunctuatorCapitalizer pc(PcContainer(kFixtures), params, true, false, false);
        // The words are fed one at a time, as a decoder would, so that the last word already has a
        // tag when its text changes.
        AsrStreamState state = stream({c.before.front()});
        pc.punctuateWordsForOneStream(state);
        // The word is copied out of a one-word stream, so its frames start at 0 again. That does
        // no harm here, where tags alone are compared.
        state.tokens.push_back(stream({c.before.back()}).tokens.front());
        pc.punctuateWordsForOneStream(state);
        EXPECT_EQ(tagText(state.pcTags), c.tagsBefore);
        std::string& last = state.tokens.back().text;
        // The first kind of row gives the mark, "as" and "##k" in one text, which has to be read
        // as "ask"; the second turns a lone mark into the mark and "ask". The word count stays the
        // same, so counting words would not reveal the change.
        last = last == mark ? mark + c.extended : last + c.extended;
        // A longer expected text marks the row in which a blank word follows the changed one. The
        // changed word is then no longer the last, and still has to be labelled again.
        if (std::string(c.tagsAfter).size() > std::string(c.tagsBefore).size())
            state.tokens.push_back(stream({mark}).tokens.front());
        pc.punctuateWordsForOneStream(state);
        EXPECT_EQ(tagText(state.pcTags), c.tagsAfter);
        EXPECT_EQ(state.wordItnTags.size(), state.pcTags.size());
    }
}

TEST(PunctuatorCapitalizerTest, BlankNewWordsRunNoNetwork) {
    const AsrParams params = pcParams();
    PcContainer reader(kFixtures);
    // This network's output is refused whenever it is read, so the test would end with an
    // exception if blank words were sent to it.
    reader.pcModel = "pc-short-rows.onnx";
    PunctuatorCapitalizer pc(reader, params, false, false, false);
    AsrStreamState state = stream({"\xE2\x96\x81", "#"});
    pc.punctuateWordsForOneStream(state);
    EXPECT_EQ(tagText(state.pcTags), "OL OL ");
    // Built without the tag option, the stage leaves this list empty and does not fill it with
    // PLAIN entries.
    EXPECT_TRUE(state.wordItnTags.empty());
}

// The stream's tags as the text stages read them, with every option of a call on: a
// word the network leaves in lower case reaches them as 'L', not as a name.
TEST(PunctuatorCapitalizerTest, LowerCaseWordsAreNeitherNamesNorMasked) {
    const struct {
        const char* name;
        bool masking;
        const char* words;
        const char* text;
    } cases[] = {
        // "name" is capitalised inside the sentence and "five" is a number: only they go.
        {"masking", true, "alpha beta name gamma stop delta five epsilon",
         "Alpha beta <PII_DATA> gamma stop. Delta <PII_DATA> epsilon"},
        // The article stays apart from the letters spelled after it.
        {"letters after the article", false, "alpha a x y beta", "Alpha a XY beta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsrParams params = pcParams();
        // Large enough to hold each text whole, so no forced sentence end gets into the expected
        // text.
        params.pc.windowSize = 64;
        // A named container here, because both the stage and the tags applier are built from it.
        const PcContainer reader(kFixtures);
        PunctuatorCapitalizer pc(reader, params, true, c.masking, true);
        const auto texts = words(c.words);
        AsrStreamState state = stream(texts);
        pc.punctuateWordsForOneStream(state);

        std::vector<WordTs> timed;
        // One second apart and half a second long, so the words are in order and do not overlap.
        for (std::size_t i = 0; i < texts.size(); ++i)
            timed.push_back({texts[i], static_cast<double>(i), static_cast<double>(i) + 0.5, 0.9, {}, false});
        // Left empty, so any change to the text comes from the tags and not from normalised spans.
        std::vector<WfstSpanTs> spans;
        std::vector<std::string> speakers;
        TextTagsApplier(reader, 5, true, true, true, c.masking, true)
            .apply(state.wordItnTags, spans, timed, state.pcTags, speakers);
        std::string text;
        // apply rewrites the word list in place and may shorten it: "x" and "y" come back as the
        // single entry "XY". The loop therefore runs over timed and not over texts.
        for (const WordTs& word : timed)
            text += (text.empty() ? "" : " ") + word.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(PunctuatorCapitalizerTest, TheTailStartsAfterTheSecondOrThirdToLastSentenceEnd) {
    const struct {
        const char* name;
        std::uint64_t contextThreshold;
        std::vector<WfstSpan> spans;
        const char* tags;
    } cases[] = {
        // Ends at 2 and 5 of nine tags: the tail starts at 3 unless that leaves at most
        // contextThreshold tags, then after the third-to-last end (none: at 0).
        {"after the second-to-last", 3, {}, "XX XX .X OL OL OL OL OL OL OL "},
        {"too little context", 6, {}, "OL OL OL OL OL OL OL OL OL OL "},
        // An end inside a stored span does not count: the second-to-last is then none.
        {"end inside a span", 3, {WfstSpan{"x", 0, 0, 0.0, "", false, 1, 3}}, "OL OL OL OL OL OL OL OL OL OL "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsrParams params = pcParams();
        params.pc.contextThreshold = c.contextThreshold;
        // With the usual four words a forced end could add marks of its own; here the tail is
        // predicted as one window.
        params.pc.windowSize = 64;
        PunctuatorCapitalizer pc(PcContainer(kFixtures), params, false, false, false);
        AsrStreamState state = stream(std::vector<std::string>(10, "alpha"));
        // Nine tags for ten words, so there is one new word to label. 'X' is no label of these
        // networks, so each X left afterwards shows a tag that was not touched.
        state.pcTags.assign(9, PcTag{'X', 'X'});
        state.pcTags[2].punctuation = '.';
        state.pcTags[5].punctuation = '.';
        // The stored span covers words 1 and 2, hiding the end at 2. With the one at 5 left there
        // is no second-to-last end, so labelling starts at 0 and all the X tags go.
        state.wfstSpans = c.spans;
        pc.punctuateWordsForOneStream(state);
        EXPECT_EQ(tagText(state.pcTags), c.tags);
    }
}

TEST(PunctuatorCapitalizerWfstTest, StreamSpansAreAppendedAfterTheLastOne) {
    AsrParams params = pcParams();
    params.wfst.enableWfst = true;
    PunctuatorCapitalizer pc(PcContainer(kFixtures), params, true, false, false);
    const std::string mark = "\xE2\x96\x81";
    const struct {
        const char* name;
        std::vector<WfstSpan> stored;
        std::size_t spans;
    } cases[] = {
        {"first span", {}, 1},
        {"after the stored one", {WfstSpan{"x", 0, 5, 0.0, "", false, 0, 1}}, 2},
        // The new span would write word 2 a second time.
        {"overlapping the stored one", {WfstSpan{"x", 0, 25, 0.0, "", false, 0, 3}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The blank word does not shift the span off its words.
        AsrStreamState state = stream({mark + "alpha", mark, mark + "mail", mark + "mail", mark + "beta"});
        // Stored before the first call, as if an earlier one had found it. A stored span up to
        // word 1 leaves room for the new one; a span up to word 3 already covers word 2, so the
        // new one is dropped.
        state.wfstSpans = c.stored;
        pc.punctuateWordsForOneStream(state);
        ASSERT_EQ(state.wfstSpans.size(), c.spans);
        // In the overlapping case the last span is the stored one, so there is no new span to look
        // at.
        if (c.stored.empty() || c.spans > c.stored.size()) {
            const WfstSpan& span = state.wfstSpans.back();
            // The blank word at index 1 is not given to the normaliser but still counts, so the
            // two "mail" words are 2 and 3 and not 1 and 2.
            EXPECT_EQ(span.startIndex, 2U);
            EXPECT_EQ(span.endIndex, 4U);
            EXPECT_EQ(span.startFrame, 20);
            EXPECT_EQ(span.endFrame, 35);
            EXPECT_FALSE(span.text.empty());
        }
    }
}

// Held-out text of a package the networks were not trained on, spoken as the
// recogniser writes it: lower case, no marks.
// The trained networks of tools/train-pc, loaded once for the tests that run them.
class PunctuatorCapitalizerTrainedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the punctuation network nothing is loaded and trained stays null, which SetUp
        // turns into a skip. Once this file is there, the others are taken to be there too.
        if (!std::filesystem::exists(kTrained / "pc.onnx"))
            return;
        params = std::make_unique<AsrParams>(pcParams());
        params->pc.windowSize = 64;
        params->pc.questionThreshold = 0.5F;
        PcContainer reader(kTrained, "tokenizer.model");
        // The container starts with the fixture lists; the trained networks number their classes
        // and tags by their own files.
        reader.classes = readLines(kTrained / "itnSemioticClasses.txt");
        reader.labelMap = readLines(kTrained / "itnLabelMap.txt");
        // Built from the parameters held in the static member, which stay in place for as long as
        // the stage does.
        trained = std::make_unique<PunctuatorCapitalizer>(reader, *params, true, false, false);
    }
    static void TearDownTestSuite() {
        // The stage goes before the parameters it was built from.
        trained.reset();
        params.reset();
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests can use the pointer
        // without a check of their own.
        if (!trained)
            GTEST_SKIP() << "no trained networks in " << kTrained;
    }

    static inline std::unique_ptr<AsrParams> params;
    static inline std::unique_ptr<PunctuatorCapitalizer> trained;
};

TEST_F(PunctuatorCapitalizerTrainedTest, PunctuatesHeldOutSentences) {
    PunctuatorCapitalizer& pc = *trained;
    const std::string text =
        "what is debian gnu linux the debian project is an association of individuals who have made common "
        "cause to create a free operating system how do i install it you can get it from the archive";
    const auto query = words(text);
    // One empty hotword per query word, meaning none are given.
    const WordLabels labels = pc.getLabels(query, std::vector<std::string>(query.size()));
    std::string written;
    for (std::size_t i = 0; i < query.size(); ++i) {
        std::string word = query[i];
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        if (labels.capitLabels[i] == 'U')
            word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        written += (i ? " " : "") + word + (labels.punctLabels[i] == 'O' ? "" : std::string(1, labels.punctLabels[i]));
    }
    // Prints the punctuated text with any failure below, since a label alone says little about
    // what the model did.
    SCOPED_TRACE(written);
    // What this model does reliably: the case of the first word, of names and of "I",
    // and a sentence end at the end of the text.
    EXPECT_EQ(labels.capitLabels.front(), 'U');
    EXPECT_TRUE(labels.punctLabels.back() == '.' || labels.punctLabels.back() == '?');
    // The spaces on both sides ask for at least one "Debian" with no mark attached to it.
    EXPECT_THAT(written, HasSubstr(" Debian "));
    EXPECT_THAT(written, HasSubstr(" I "));
    EXPECT_EQ(labels.punctLabels.size(), query.size());
    EXPECT_EQ(labels.semioticLabels.size(), query.size());
}

}  // namespace

namespace {

// The trained networks embed 512 positions: a window of more word pieces than that
// cannot be run as one.
TEST_F(PunctuatorCapitalizerTrainedTest, AWindowOfMorePiecesThanTheNetworksPositionsIsSplit) {
    PunctuatorCapitalizer& pc = *trained;
    // 64 words of twelve letters that no piece of the vocabulary spells whole.
    std::vector<std::string> query;
    // A fixed seed and unsigned arithmetic, which wraps at 32 bits by definition, give the same
    // words on each run. The letters come from the upper bits, as the low bits of such a generator
    // repeat after short cycles.
    std::uint32_t seed = 1;
    // 64 words are exactly windowSize, so by word count the query fits one window and only the
    // number of pieces can force a split.
    while (query.size() < 64) {
        std::string word;
        for (int letter = 0; letter < 12; ++letter) {
            seed = seed * 1103515245U + 12345U;
            word.push_back(static_cast<char>('a' + (seed >> 16) % 26));
        }
        query.push_back(word);
    }
    // Checks the premise: with a vocabulary that spelled these words in fewer pieces, the test
    // would pass without a split having happened.
    ASSERT_GT(pc.tokenizeWords(query).ids.size(), 512U);
    const WordLabels labels = pc.getLabels(query, std::vector<std::string>(query.size()));
    // Splitting must not lose or repeat a word at the seam, so each list has to match the query in
    // length.
    EXPECT_EQ(labels.punctLabels.size(), query.size());
    EXPECT_EQ(labels.capitLabels.size(), query.size());
    EXPECT_EQ(labels.itnTags.size(), query.size());
}

// The tokenizer sees a bounded part of a word, whatever its length: its pieces and the
// tokenizer's work stay bounded, and the word still takes one read-out of each kind.
TEST_F(PunctuatorCapitalizerTrainedTest, OneHugeWordTakesBoundedPieces) {
    PunctuatorCapitalizer& pc = *trained;
    std::string huge;
    // Each round adds five bytes, two of them forming one accented letter, so the text has
    // multi-byte characters throughout and ends at exactly 20000 bytes.
    while (huge.size() < 20000)
        huge += "zq\xC3\xA9x";
    // The second word holds a space and so has two parts; the bound has to apply to the word as a
    // whole and not to each part.
    for (const std::string& word : {huge, huge + " " + huge}) {
        const TokenizedWords tokens = pc.tokenizeWords({"a", word, "b"});
        // Two for the opening and closing ids, two for "a" and "b" with one piece each, and the
        // rest for the huge word.
        EXPECT_LE(tokens.ids.size(), 2U + 2U + PunctuatorCapitalizer::kMaxWordPieces);
        // Three words, three ones in each mask: even a shortened word needs a first piece and a
        // last one to be read from.
        EXPECT_EQ(std::count(tokens.firstPieceMask.begin(), tokens.firstPieceMask.end(), 1), 3);
        EXPECT_EQ(std::count(tokens.punctMask.begin(), tokens.punctMask.end(), 1), 3);
    }
    // The same word through the whole labelling path, where a missing read-out would leave fewer
    // than three labels.
    const WordLabels labels = pc.getLabels({"a", huge, "b"}, {"", "", ""});
    EXPECT_EQ(labels.punctLabels.size(), 3U);
}

}  // namespace
