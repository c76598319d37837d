/*
 * Runs DiarizationClusterer::predict as a whole, from embedding rows with matching time intervals
 * and speech properties to named speaker turns. Generated streams carry their own true labels, so
 * the expected turns are computed from the input and not typed in. The captured log shows which
 * optional stages ran. Empty, single-item and non-finite inputs pin down what happens at the edges
 * of that path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CapturedLog.h"
#include "ClusteringTestSupport.h"
#include "SyntheticSpeakers.h"
#include "nivra-asr-processor/DiarizationClusterer.h"
#include "nivra-asr-processor/SpeakerLabelling.h"

using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

// Text logged by the optional stages when they run. Rewording one of these messages in the
// clusterer means changing it here too.
constexpr const char* kStageLines[] = {"Non-speech clustering is enabled", "Duration based filter is enabled",
                                       "Short segment merger is enabled"};

}  // namespace

// The log is opened before the clusterers are built, so a line written by a constructor would fail
// the test as well as one written by predict. Even with the stages switched on, empty input must
// return before the first stage line.
TEST(DiarizationClustererTest, NoEmbeddingsGiveNoTurnsAndNoLogLine) {
    const CapturedLog log;
    EXPECT_TRUE(DiarizationClusterer(callClustererConfig(true)).predict(Matrix(), {}, {}).empty());
    EXPECT_TRUE(DiarizationClusterer(callClustererConfig(false)).predict(Matrix(), {}, {}).empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(DiarizationClustererTest, ASingleItemIsTheFirstSpeaker) {
    const CapturedLog log;
    const std::vector<SpeakerTurn> turns =
        DiarizationClusterer(callClustererConfig(false))
            .predict(Matrix(1, 3, {0.5f, 0.1f, 0.2f}), {{2.0, 3.5}}, {{24000, 0.5f}});
    // The turn keeps the interval of the item unchanged, although one row leaves nothing to
    // compare it with.
    expectTurns(turns, {{2.0, 3.5, "speaker_0"}});
    // Without optional stages nothing is logged.
    EXPECT_TRUE(log.lines.empty());
}

TEST(DiarizationClustererTest, LogsEachStageThatRuns) {
    const SyntheticSpeakers stream({{0, 30}, {1, 30}}, 16, 0.3f);
    const CapturedLog log;
    // The returned turns are dropped on purpose: this test looks at the log alone.
    DiarizationClusterer(callClustererConfig(true)).predict(stream.embeddings, stream.times, stream.properties);
    for (const char* line : kStageLines)
        EXPECT_EQ(log.count(line), 1) << line;
}

TEST(DiarizationClustererTest, NamesTheSpeakersOfAnABACStreamByFirstAppearance) {
    // Speaker A, then B, A again and C: three speakers, B named before C.
    const SyntheticSpeakers stream({{0, 40}, {1, 30}, {0, 40}, {2, 30}}, 192, 0.5f);
    std::vector<SpeakerTurn> expected = makeSegments(stream.labels, stream.times, kSpeakerPrefix).first;
    // Stops the test before expected[3] is read if the stream did not merge into the four runs A,
    // B, A, C. C is the third label to appear, hence speaker_2 for the fourth turn.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[3].speaker, "speaker_2");

    SpectralClustererCfg reduced = callClustererConfig(false);
    // The stream has 40 + 30 + 40 + 30 = 140 items, more than 100, so this configuration takes the
    // path that first reduces the input, here to 60. Shortening the stream to 100 items or fewer
    // would leave that path untested.
    reduced.maxSpectralSize = 100;
    reduced.reduceSize = 60;
    struct Case {
        const char* name;
        SpectralClustererCfg cfg;
    };
    for (const Case& c : {Case{"spectral", callClustererConfig(false)}, Case{"reduced first", reduced},
                          Case{"every stage", callClustererConfig(true)}}) {
        SCOPED_TRACE(c.name);
        // One const clusterer serves both predict calls, so a result that depended on state left
        // by the first call would show up as a difference.
        const DiarizationClusterer clusterer(c.cfg);
        const std::vector<SpeakerTurn> turns = clusterer.predict(stream.embeddings, stream.times, stream.properties);
        expectTurns(turns, expected);
        // Equal inputs, equal speakers.
        expectTurns(clusterer.predict(stream.embeddings, stream.times, stream.properties), turns);
    }
}

TEST(DiarizationClustererTest, RefusesANonFiniteEmbeddingBeforeAnyStage) {
    // A quiet item is held out of the clustering by the non-speech stage, and its
    // embedding is compared with the speakers' means all the same.
    SyntheticSpeakers stream({{0, 30}, {1, 30}}, 16, 0.3f);
    stream.properties[10].energy = 0.0f;
    // Column 4 of row 10 is enough to refuse the whole input. The message counts rows from zero,
    // so it names the same 10 as the index here.
    stream.embeddings[10][4] = NAN;
    expectInvalid(
        [&] {
            DiarizationClusterer(callClustererConfig(true)).predict(stream.embeddings, stream.times,
                                                                     stream.properties);
        },
        "Diarization: embedding row 10 holds a value that is not finite");
}
