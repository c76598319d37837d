/*
 * Checks how case and punctuation tags, ITN tags and WFST spans are applied to recognised words.
 * Most tests go through apply, which edits the words, tags and speakers in place; these lists run
 * in parallel, so a step that joins or drops a word must do so in each of them. Other tests load
 * the lists with setEditedLists, run a single clean-up step and read the result through the
 * getters. A tag pair holds a punctuation mark, or O for none, followed by a case letter: L for
 * lower, U for a capital, A for all capitals.
 */
#include "nivra-asr-processor/TextTagsApplier.h"

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

using Texts = std::vector<std::string>;

// Tests fill this by position, as in {true, false} for punctuation without ITN, so the order of
// the fields matters. The constructor takes spanMaxLen earlier, and applier() does the reordering.
struct Flags {
    bool pc = true;
    bool itn = true;
    bool repetitions = false;
    bool pii = false;
    bool names = false;
    std::uint64_t spanMaxLen = 5;
};

TextTagsApplier applier(Flags f) {
    return TextTagsApplier(defaultContainer(), f.spanMaxLen, f.pc, f.itn, f.repetitions, f.pii, f.names);
}

// An empty value with KEEP leaves the word's own text in place, while change() supplies a
// replacement.
WordItnTag self(const std::string& semioticClass = "PLAIN") { return {"", TagType::KEEP, semioticClass}; }
WordItnTag change(const std::string& value, const std::string& semioticClass) {
    return {value, TagType::KEEP, semioticClass};
}

// Runs apply with ITN on over words tagged "OL" unless tags are given.
Texts applyItn(const Texts& in, const std::vector<WordItnTag>& itnTags, Texts tagPairs = {}, Flags f = {},
               std::vector<WfstSpanTs> spans = {}) {
    std::vector<WordTs> w = words(in);
    // An empty tagPairs stands for plain tags, one for each word.
    std::vector<PcTag> t = tagPairs.empty() ? plainTags(in.size()) : tags(tagPairs);
    // An empty speaker list is accepted and means that no speakers are known; a list that is not
    // empty must match the words in length.
    std::vector<std::string> speakers;
    TextTagsApplier a = applier(f);
    a.apply(itnTags, spans, w, t, speakers);
    return texts(w);
}

// The word range is half-open, so the last word is end - 1. Test words last half a second from
// their index, which makes the span's end time (end - 1) + 0.5 = end - 0.5.
WfstSpanTs span(const std::string& text, std::uint64_t start, std::uint64_t end) {
    return {text, static_cast<double>(start), static_cast<double>(end) - 0.5, 0.5, {}, false, start, end};
}

}  // namespace

TEST(TextTagsApplier, ConstructionReadsTheTablesItNeeds) {
    const TextContainer empty({}, {});
    // Punctuation alone already needs a table that the empty container lacks. With every feature
    // off nothing is read and construction succeeds.
    EXPECT_THROW(TextTagsApplier(empty, 5, true, false, false, false, false),
                 NIVRA::COMMON::VmsFileReadFailureException);
    EXPECT_NO_THROW(TextTagsApplier(empty, 5, false, false, false, false, false));
}

TEST(TextTagsApplier, CapitalizesCalendarNamesInTagsAndSpans) {
    const TextTagsApplier a = applier({});
    // "may" keeps its tag although it is a month. "March" shows that the match ignores case, and
    // "monday" that a calendar name changes even an all-capitals tag to U.
    const std::vector<WordTs> w = words({"march", "may", "March", "monday"});
    std::vector<PcTag> t = tags({"OL", "OL", "OL", "OA"});
    // Spans also get their whitespace tidied: runs shrink to one space and the ends are trimmed.
    std::vector<WfstSpanTs> spans{span("on  monday", 0, 1), span(" x ", 1, 2)};
    a.capitalizeCalendarNames(w, spans, t);
    EXPECT_EQ(tagTexts(t), (Texts{"OU", "OL", "OL", "OU"}));
    EXPECT_EQ(spans[0].text, "on Monday");
    EXPECT_EQ(spans[1].text, "x");
}

TEST(TextTagsApplier, CaseAndPunctuationRules) {
    const TextTagsApplier a = applier({});
    struct Case {
        char caseChar;
        std::string hotword;
        std::string text;
        bool capitalise;
        std::string out;
    };
    // For A, a known spelling such as iPhone replaces the whole text, so the comma of "iphone," is
    // lost, and a possessive 's stays lower case. U skips a leading underscore, an unknown letter
    // changes nothing, and a hotword takes the place of the text before it is capitalised.
    const std::vector<Case> cases{
        {'A', "", "iphone", false, "iPhone"}, {'A', "", "iphone,", false, "iPhone"}, {'A', "", "dvd's", false, "DVD's"},
        {'A', "", "nasa", false, "NASA"},     {'U', "", "_abc", false, "_Abc"},      {'U', "", "_", false, "_"},
        {'L', "", "HeLLo", false, "hello"},   {'X', "", "Keep", false, "Keep"},      {'L', "yahoo", "x", true, "Yahoo"},
        {'U', "", "", true, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        a.applyCase(c.caseChar, c.hotword, text, c.capitalise);
        EXPECT_EQ(text, c.out) << c.text;
    }
    std::string text = "abc_";
    // The mark goes in front of a trailing underscore, which must stay last because it closes a
    // group. O adds nothing, and neither does a full stop when the hotword ends in a mark of its
    // own.
    TextTagsApplier::addPunctuation(',', text, "");
    EXPECT_EQ(text, "abc,_");
    TextTagsApplier::addPunctuation('O', text, "");
    EXPECT_EQ(text, "abc,_");
    text = "yahoo";
    TextTagsApplier::addPunctuation('.', text, "Yahoo!");
    EXPECT_EQ(text, "yahoo");
}

TEST(TextTagsApplier, WithoutItnAppliesHotwordsAndTags) {
    std::vector<WordTs> w = words({"hello", "yahoo", "next"});
    w[1].hotword = "Yahoo!";
    std::vector<PcTag> t = tags({".L", "OL", "OL"});
    std::vector<std::string> speakers;
    std::vector<WfstSpanTs> spans;
    applier({true, false}).apply({}, spans, w, t, speakers);
    // "hello" opens the stream and "yahoo" follows its full stop, so both tags become U. The "!"
    // belongs to the hotword text and not to a tag, so "next" starts no sentence.
    EXPECT_EQ(texts(w), (Texts{"Hello.", "Yahoo!", "next"}));
    EXPECT_EQ(tagTexts(t), (Texts{".U", "OU", "OL"}));

    // Without punctuation only hotword texts are written.
    std::vector<WordTs> plain = words({"an", "iphone"});
    plain[1].hotword = "iPhone";
    std::vector<PcTag> none;
    applier({false, false}).apply({}, spans, plain, none, speakers);
    EXPECT_EQ(texts(plain), (Texts{"an", "iPhone"}));
}

TEST(TextTagsApplier, SentenceStartsTakeCapitalsButKeepAllCaps) {
    std::vector<WordTs> w = words({"one", "two", "three"});
    std::vector<PcTag> t = tags({".L", "OL", "OA"});
    std::vector<PcTag> copy = t;
    std::vector<std::string> speakers;
    std::vector<WfstSpanTs> spans;
    applier({true, false}).apply({}, spans, w, t, speakers);
    // "one" opens the stream and "two" follows a full stop. "three" starts no sentence and keeps
    // its A.
    EXPECT_EQ(tagTexts(t), (Texts{".U", "OU", "OA"}));
}

TEST(TextTagsApplier, AnEmptyStreamPassesEveryStep) {
    std::vector<WordTs> w;
    std::vector<PcTag> t;
    std::vector<std::string> speakers;
    std::vector<WfstSpanTs> spans;
    // Every optional step is on, so each one has to cope with empty lists.
    Flags all{true, true, true, true, true};
    EXPECT_NO_THROW(applier(all).apply({}, spans, w, t, speakers));
    EXPECT_TRUE(w.empty());
}

TEST(TextTagsApplier, WithoutPunctuationEmptyWordsAndRepetitionsNeedNoTags) {
    // No tags at all: the clean-up steps must not index or compare them.
    std::vector<WordTs> w = words({"the", "the", "  ", "dog"});
    std::vector<PcTag> none;
    std::vector<std::string> speakers;
    std::vector<WfstSpanTs> spans;
    applier({false, false, true}).apply({}, spans, w, none, speakers);
    EXPECT_EQ(texts(w), (Texts{"the", "dog"}));
    EXPECT_TRUE(none.empty());
}

TEST(TextTagsApplier, RefusesListsThatDoNotRunWithTheWordsBeforeAnyChange) {
    const std::vector<WordTs> original = words({"hello", "world"});
    std::vector<WfstSpanTs> spans;
    // The lists are taken by value because apply changes its arguments. The calls below give too
    // few punctuation tags, too few ITN tags, too few speakers, and a span ending at 3 over two
    // words; each must throw while the words are still untouched.
    const auto refused = [&](std::vector<WordItnTag> itn, std::vector<PcTag> t, std::vector<std::string> speakers,
                             std::vector<WfstSpanTs> s) {
        std::vector<WordTs> w = original;
        EXPECT_THROW(applier({}).apply(itn, s, w, t, speakers), VmsInvalidParameterException);
        EXPECT_EQ(texts(w), texts(original));
    };
    refused({self(), self()}, plainTags(1), {}, {});
    refused({self()}, plainTags(2), {}, {});
    refused({self(), self()}, plainTags(2), {"a"}, {});
    refused({self(), self()}, plainTags(2), {}, {span("x", 1, 3)});
}

// Capitals follow the final order: after the swap "Dollars" is first and takes the sentence
// capital, and so does "Zz" once it has moved to the front.
TEST(TextTagsApplier, NeuralTagsSwapJoinAndDelete) {
    // "5>" moves behind "dollars"; a deleted word goes with its mark.
    EXPECT_EQ(applyItn({"five", "dollars", "uh"}, {change("5>", "MONEY"), self(), {"", TagType::DELETE, "PLAIN"}},
                       {"OL", "OL", ".L"}),
              (Texts{"Dollars", "5"}));
    // "<<" moves its token to the start of its label run.
    EXPECT_EQ(applyItn({"a", "b", "c"},
                       {change("xx", "CARDINAL"), change("yy", "CARDINAL"), change("zz<<", "CARDINAL")}),
              (Texts{"Zz", "xx", "yy"}));
}

TEST(TextTagsApplier, GroupsJoinIntoOneWordUnlessLongerThanTheLimit) {
    // A leading underscore opens a group and a trailing one closes it. The three tokens become
    // "102030", running from the first word's start (1.0) to the last one's end (3.5), with the
    // lowest confidence (0.2), the first word's speaker and the last word's full stop.
    const std::vector<WordItnTag> itn{self(), change("_10", "CARDINAL"), change("20", "CARDINAL"),
                                      change("30_", "CARDINAL")};
    std::vector<WordTs> w = words({"say", "one", "two", "three"});
    w[2].confidence = 0.2;
    std::vector<PcTag> t = tags({"OL", "OL", "OL", ".L"});
    std::vector<std::string> speakers{"s1", "s2", "s2", "s3"};
    std::vector<WfstSpanTs> spans;
    TextTagsApplier a = applier({});
    a.apply(itn, spans, w, t, speakers);
    ASSERT_EQ(texts(w), (Texts{"Say", "102030."}));
    EXPECT_DOUBLE_EQ(w[1].start, 1.0);
    EXPECT_DOUBLE_EQ(w[1].end, 3.5);
    EXPECT_DOUBLE_EQ(w[1].confidence, 0.2);
    EXPECT_EQ(tagTexts(t), (Texts{"OU", ".L"}));
    EXPECT_EQ(speakers, (Texts{"s1", "s2"}));
    EXPECT_EQ(a.getMergedSemioticLabels(), (Texts{"PLAIN", "CARDINAL"}));

    Flags shortGroups;
    // Three tokens exceed a limit of 1, so they stay separate words and just lose their
    // underscores.
    shortGroups.spanMaxLen = 1;
    EXPECT_EQ(applyItn({"say", "one", "two", "three"}, itn, {}, shortGroups), (Texts{"Say", "10", "20", "30"}));
}

TEST(TextTagsApplier, AGroupInterruptedByAHotwordKeepsEveryWord) {
    // The hotword sits between the opening and the closing token. The group must not swallow it,
    // so all three words have to remain.
    std::vector<WordTs> w = words({"one", "two", "three"});
    w[1].hotword = "Two";
    w[1].text = "2";
    std::vector<PcTag> t = plainTags(3);
    std::vector<std::string> speakers;
    std::vector<WfstSpanTs> spans;
    applier({}).apply({change("_1", "CARDINAL"), self("CARDINAL"), change("3_", "CARDINAL")}, spans, w, t, speakers);
    EXPECT_EQ(texts(w).size(), 3u);
}

TEST(TextTagsApplier, PunctuationMovesBetweenSelfAndChangedTokens) {
    // A lone comma from the tagger gives way to the comma of the word before it.
    EXPECT_EQ(applyItn({"well", "comma", "yes"}, {self(), change(",", "PUNCT"), self()}, {",L", "OL", "OL"}),
              (Texts{"Well,", "yes"}));
    // A changed run ending in '.' whose word is tagged '?' ends with '?' only.
    EXPECT_EQ(applyItn({"at", "five", "pm"}, {self(), change("5", "TIME"), change("p.m.", "TIME")},
                       {"OL", "OL", "?L"}),
              (Texts{"At", "5", "p.m?"}));
    // LETTERS take all capitals.
    EXPECT_EQ(applyItn({"the", "bbc"}, {self(), change("bbc", "LETTERS")}), (Texts{"The", "BBC"}));
}

TEST(TextTagsApplier, DatesGetASpaceAfterTheirCommaAndOBecomesZeroAmongDigits) {
    EXPECT_EQ(applyItn({"june", "fifth", "twenty"},
                       {change("_june", "DATE"), change("5,", "DATE"), change("2024_", "DATE")}),
              (Texts{"June5, 2024"}));
    EXPECT_EQ(applyItn({"on", "date"}, {self(), change("june 5,2024", "DATE")}), (Texts{"On", "june 5, 2024"}));
    // An O becomes 0 when it stands in a run with digits, so both letters of "OO7" change. "OK"
    // has no digit and stays. The A tags keep the case as it is.
    EXPECT_EQ(applyItn({"1O", "O1", "OO7", "OK"}, {self(), self(), self(), self()}, {"OA", "OA", "OA", "OA"}),
              (Texts{"10", "01", "007", "OK"}));
}

TEST(TextTagsApplier, WfstSpansReplaceTheirWordsAndLeaveGapsToTheTagger) {
    const Texts in{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8"};
    const std::vector<WordItnTag> itn(in.size(), self());
    // Span 2 to 4 replaces w2 and w3, and span 6 to 7 replaces w6; the words around them pass
    // through with their own tags.
    EXPECT_EQ(applyItn(in, itn, {}, {}, {span("S1", 2, 4), span("S2", 6, 7)}),
              (Texts{"W0", "w1", "S1", "w4", "w5", "S2", "w7", "w8"}));
    // Overlapping spans both stay, with no gap between them.
    EXPECT_EQ(applyItn(in, itn, {}, {}, {span("Aa", 2, 5), span("Bb", 4, 6)}),
              (Texts{"W0", "w1", "Aa", "Bb", "w6", "w7", "w8"}));
    // An ELECTRONIC span keeps its first part; a span that came back empty is dropped
    // and its words keep their own tags.
    std::vector<WordItnTag> mail = itn;
    mail[1] = mail[2] = self("ELECTRONIC");
    EXPECT_EQ(applyItn({"w0", "a", "b"}, {self(), self("ELECTRONIC"), self("ELECTRONIC")}, {"OL", "OL", ".L"}, {},
                       {span("a@b.com x", 1, 3)}),
              (Texts{"W0", "a@b.com."}));
    EXPECT_EQ(applyItn({"w0", "w1", "w2"}, {self(), self(), self()}, {}, {}, {span("  ", 1, 3)}),
              (Texts{"W0", "w1", "w2"}));
}

TEST(TextTagsApplier, CleanUpOfHyphensCurrencyAndUnits) {
    struct Case {
        Texts in;
        Texts out;
    };
    // A hyphen survives before a digit when it opens a word, follows a space or stands between
    // digits. After a letter it becomes a space, or vanishes at the end of the word.
    const std::vector<Case> hyphens{
        {{"-", "x"}, {"x"}},         {{"-abc"}, {"abc"}}, {{"-5"}, {"-5"}},   {{"1-5"}, {"1-5"}},
        {{"a -5"}, {"a -5"}},        {{"x-5"}, {"x 5"}},  {{"x-"}, {"x"}},    {{"e-mail"}, {"e mail"}},
    };
    // A currency sign joins the digits after it but not a number word. A unit joins the number
    // before it only as a whole word, so "kmh" does not match km, and a superscript joins the word
    // before it.
    const std::vector<Case> spaces{
        {{"$", "20."}, {"$20."}},   {{"$", "twenty"}, {"$", "twenty"}}, {{"pay € 5"}, {"pay €5"}},
        {{"5", "km."}, {"5km."}},   {{"5 km"}, {"5km"}},                 {{"5 kmh"}, {"5 kmh"}},
        {{"x", "²"}, {"x²"}},
    };
    // Runs one clean-up step outside apply, and checks that the tags and labels still have one
    // entry for each word after joins and removals.
    const auto clean = [](const Texts& in, bool signs) {
        TextTagsApplier a = applier({});
        std::vector<WordTs> w = words(in);
        a.setEditedLists(w, plainTags(in.size()), std::vector<bool>(in.size()), {}, Texts(in.size(), "PLAIN"));
        if (signs)
            a.removeRedundantSigns();
        else
            a.removeRedundantSpaces();
        EXPECT_EQ(a.getEditedPcTags().size(), a.getEditedWordTs().size());
        EXPECT_EQ(a.getMergedSemioticLabels().size(), a.getEditedWordTs().size());
        return a.getEditedWordTs();
    };
    for (const Case& c : hyphens)
        EXPECT_EQ(texts(clean(c.in, true)), c.out) << c.in[0];
    for (const Case& c : spaces)
        EXPECT_EQ(texts(clean(c.in, false)), c.out) << c.in[0];

    const std::vector<WordTs> money = clean({"$", "20."}, false);
    // A joined word spans both parts: it starts with the sign at 0.0, and below, "5km." ends with
    // the unit at 1.5.
    EXPECT_DOUBLE_EQ(money[0].start, 0.0);
    const std::vector<WordTs> distance = clean({"5", "km."}, false);
    EXPECT_DOUBLE_EQ(distance[0].end, 1.5);

    // An ELECTRONIC word, a word with a hotword text, and a sign of another speaker stay.
    TextTagsApplier a = applier({});
    std::vector<WordTs> w = words({"e-mail", "x-y", "$", "20"});
    w[1].hotword = "X-Y";
    // "$" belongs to speaker a and "20" to speaker b, so joining them would credit one speaker
    // with the other's word.
    a.setEditedLists(w, plainTags(4), std::vector<bool>(4), {"a", "a", "a", "b"},
                     {"ELECTRONIC", "PLAIN", "PLAIN", "PLAIN"});
    a.removeRedundantSigns();
    a.removeRedundantSpaces();
    EXPECT_EQ(texts(a.getEditedWordTs()), (Texts{"e-mail", "x-y", "$", "20"}));
}

TEST(TextTagsApplier, JoinsSpokenAbbreviations) {
    const auto correct = [](const Texts& in, std::vector<std::string> speakers = {}) {
        TextTagsApplier a = applier({});
        a.setEditedLists(words(in), plainTags(in.size()), std::vector<bool>(in.size()), std::move(speakers),
                         Texts(in.size(), "PLAIN"));
        a.correctAbbreviations();
        EXPECT_EQ(a.getEditedPcTags().size(), a.getEditedWordTs().size());
        return a;
    };
    // The joined word takes the last letter's end time (2.5), an all-capitals tag and the proper
    // noun flag, which name masking reads later.
    const TextTagsApplier usa = correct({"u", "s", "a."});
    EXPECT_EQ(texts(usa.getEditedWordTs()), (Texts{"USA."}));
    EXPECT_EQ(tagTexts(usa.getEditedPcTags()), (Texts{"OA"}));
    EXPECT_EQ(usa.getEditedIsProperNouns(), (std::vector<bool>{true}));
    EXPECT_DOUBLE_EQ(usa.getEditedWordTs()[0].end, 2.5);
    EXPECT_EQ(texts(correct({"u", "s", "a", "'s"}).getEditedWordTs()), (Texts{"USA's"}));
    EXPECT_EQ(texts(correct({"usas"}).getEditedWordTs()), (Texts{"USAs"}));
    // The leading "a" is left alone, since the match may start at a later letter. In the next case
    // the speaker changes before the last letter, which prevents the join.
    EXPECT_EQ(texts(correct({"a", "b", "b", "c"}).getEditedWordTs()), (Texts{"a", "BBC"}));
    EXPECT_EQ(texts(correct({"u", "s", "a"}, {"x", "x", "y"}).getEditedWordTs()), (Texts{"u", "s", "a"}));
}

TEST(TextTagsApplier, MasksPersonalData) {
    const TextTagsApplier a = applier({});
    // Masking goes by label for "5," (MASK) and "june 5." (DATE), and by the word itself for
    // "Five,", whatever its case. The mark after the word is kept. "fifty-five" is labelled PLAIN
    // and does not match as a whole, so it stays.
    std::vector<WordTs> w = words({"hello", "5,", "june 5.", "Five,", "five", "fifty-five"});
    const std::vector<PcTag> t = tags({"OL", ",L", ".L", ",U", "OL", "OL"});
    a.piiFiltering(w, t, std::vector<bool>(6), {"PLAIN", "MASK", "DATE", "PLAIN", "PLAIN", "PLAIN"});
    EXPECT_EQ(texts(w), (Texts{"hello", "<PII_DATA>,", "<PII_DATA>.", "<PII_DATA>,", "<PII_DATA>", "fifty-five"}));

    // A name seen in mid-sentence is masked at sentence starts too; common words never.
    std::vector<WordTs> names = words({"John", "met", "John.", "Mary", "met", "I", "God", "I'm", "WiFi"});
    const std::vector<PcTag> nameTags = tags({"OU", "OL", ".U", "OU", "OL", "OU", "OU", "OU", "OU"});
    const std::vector<bool> proper{true, false, true, true, false, true, true, true, true};
    a.piiFiltering(names, nameTags, proper, Texts(9, "PLAIN"));
    EXPECT_EQ(texts(names), (Texts{"<PII_DATA>", "met", "<PII_DATA>.", "Mary", "met", "I", "God", "I'm", "WiFi"}));

    std::vector<WordTs> one = words({"x"});
    // One word with no label is refused before anything is masked.
    EXPECT_THROW(a.piiFiltering(one, plainTags(1), {false}, {}), VmsInvalidParameterException);
    EXPECT_EQ(one[0].text, "x");
}

TEST(TextTagsApplier, PipelineWithPiiMasksAndRemovesRepetitionsTwice) {
    std::vector<WordTs> w = words({"call", "john", "john", "five", "five"});
    std::vector<PcTag> t = tags({"OL", "OU", "OU", "OL", ".L"});
    std::vector<std::string> speakers{"a", "a", "a", "a", "a"};
    std::vector<WfstSpanTs> spans;
    Flags all{true, true, true, true, false};
    TextTagsApplier a = applier(all);
    a.apply({self(), self(), self(), self("CARDINAL"), self("CARDINAL")}, spans, w, t, speakers);
    // john john collapses first; the number words stay until they are masked, and
    // then the masks collapse as repetitions.
    EXPECT_EQ(texts(w), (Texts{"Call", "<PII_DATA>."}));
    EXPECT_EQ(speakers.size(), w.size());
    EXPECT_EQ(t.size(), w.size());
}

TEST(TextTagsApplier, SpansInSecondsTakeTheLowestConfidenceAndDoNotOverlap) {
    std::vector<WordTs> w = words({"a", "b", "c", "d"});
    w[1].confidence = 0.1;
    const std::vector<WfstSpan> spans{{"AB", 10, 20, 0.0, {}, false, 0, 2}, {"CD", 15, 25, 0.0, {}, false, 2, 4}};
    // Frames are multiplied by 0.04 s, so AB runs from 0.4 to 0.8 and takes the lower confidence
    // of its two words. CD would start at 0.6, inside AB, so it moves to 0.8 and keeps its length
    // of 0.4, ending at 1.2.
    const std::vector<WfstSpanTs> out = toWfstSpansTs(spans, w, 0, 0.04);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[0].start, 0.4);
    EXPECT_DOUBLE_EQ(out[0].end, 0.8);
    EXPECT_DOUBLE_EQ(out[0].confidence, 0.1);
    EXPECT_DOUBLE_EQ(out[1].start, 0.8);
    EXPECT_DOUBLE_EQ(out[1].end, 1.2);
    // The word range 3 to 5 reaches past the four words and is refused.
    EXPECT_THROW(toWfstSpansTs({{"X", 0, 1, 0.0, {}, false, 3, 5}}, w, 0, 0.04), VmsInvalidParameterException);
}
