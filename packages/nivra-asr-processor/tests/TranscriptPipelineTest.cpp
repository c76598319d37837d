// The text stages of a finished stream in the processor's order, over the tags and
// spans the punctuation and normalisation steps give a spoken sentence.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/Beautification.h"
#include "nivra-asr-processor/FillerWordsRemover.h"
#include "nivra-asr-processor/TextTagsApplier.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;

TEST(TranscriptPipeline, ASpokenSentenceBecomesItsWrittenForm) {
    std::vector<WordTs> w = words({"i", "paid", "twenty", "five", "dollars", "on", "june", "fifth", "twenty", "twenty",
                                   "four", "um", "call", "me"});
    std::vector<PcTag> t = tags({"OU", "OL", "OL", "OL", "OL", "OL", "OL", "OL", "OL", "OL", ".L", "OL", "OL", ".L"});
    // Words outside the two ranges keep a default tag, which marks them as not normalised.
    std::vector<WordItnTag> itn(w.size());
    // The loops cover the same half-open ranges as the spans: 2 to 5 is "twenty five dollars", and
    // 6 to 11 is the date.
    for (std::size_t i = 2; i < 5; ++i) itn[i].semioticClass = "MONEY";
    for (std::size_t i = 6; i < 11; ++i) itn[i].semioticClass = "DATE";
    std::vector<WfstSpanTs> spans{{"$25", 2.0, 4.5, 0.9, {}, false, 2, 5},
                                  {"june 5, 2024", 6.0, 10.5, 0.9, {}, false, 6, 11}};
    std::vector<std::string> speakers;

    TextTagsApplier(defaultContainer(), 5, true, true, true, false, false).apply(itn, spans, w, t, speakers);
    // The full stop tagged on "four" moves to the end of the whole date, and "Um" gets a capital
    // because it now follows that full stop.
    EXPECT_EQ(texts(w), (std::vector<std::string>{"I", "paid", "$25", "on", "June 5, 2024.", "Um", "call", "me."}));
    // Fourteen words shrink to eight, and the tags must shrink with them because the filler
    // remover takes both lists.
    ASSERT_EQ(t.size(), w.size());

    capitalizeFirstLetter(w.front().text);
    ensureSentenceEnd(w.back().text);
    // With "Um" gone, its capital has to pass to "call", as the final transcript shows.
    removeFillerWordsAndRepetitions({"um", "uh"}, true, w, t, speakers);
    std::vector<SpeakerSegment> wholeText;
    Beautification({4, 2, 3, {}, {}, 0.6F, 3}).beautify(2.0F, w, wholeText);

    std::string transcript;
    for (const WordTs& word : w) transcript += (transcript.empty() ? "" : " ") + word.text;
    EXPECT_EQ(transcript, "I paid $25 on June 5, 2024. Call me.");
    // The replacement keeps the time of what it replaced: "twenty" starts at 2.0 and "dollars"
    // ends at 4.5.
    EXPECT_DOUBLE_EQ(w[2].start, 2.0);
    EXPECT_DOUBLE_EQ(w[2].end, 4.5);
}
