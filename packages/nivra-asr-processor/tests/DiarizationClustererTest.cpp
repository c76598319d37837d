#include <gtest/gtest.h>

#include <string>

#include "CapturedLog.h"
#include "SyntheticSpeakers.h"
#include "nivra-asr-processor/DiarizationClusterer.h"
#include "nivra-asr-processor/SpeakerLabelling.h"

using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

constexpr const char* kStageLines[] = {"Non-speech clustering is enabled", "Duration based filter is enabled",
                                       "Short segment merger is enabled"};

SpectralClustererCfg config() {
    SpectralClustererCfg cfg{};
    cfg.minClusters = 1;
    cfg.maxClusters = 10;
    cfg.pValue = 20;
    cfg.nLocalTrials = 3;
    cfg.threshold = 1e-4f;
    cfg.iterLimit = 100;
    cfg.maxSpectralSize = 500;
    cfg.reduceSize = 50;
    cfg.spectralMinEmbeddings = 20;
    cfg.agglomerativeThreshold = 0.5f;
    return cfg;
}

SpectralClustererCfg everyStage() {
    SpectralClustererCfg cfg = config();
    cfg.shortClusterFilter = {true, 0.05f, 0.5f};
    cfg.shortSegmentMerger = {true, 1.0f, 1.5f, 0.1f, true, 10};
    cfg.nonSpeechClustering = {true, 0.1f, 0.5f, 0.3f};
    return cfg;
}

void expectTurns(const std::vector<SpeakerTurn>& actual, const std::vector<SpeakerTurn>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start);
        EXPECT_DOUBLE_EQ(actual[i].end, expected[i].end);
        EXPECT_EQ(actual[i].speaker, expected[i].speaker);
    }
}

}  // namespace

TEST(DiarizationClustererTest, NoEmbeddingsGiveNoTurnsAndNoLogLine) {
    const CapturedLog log;
    EXPECT_TRUE(DiarizationClusterer(everyStage()).predict(Matrix(), {}, {}).empty());
    EXPECT_TRUE(DiarizationClusterer(config()).predict(Matrix(), {}, {}).empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(DiarizationClustererTest, ASingleItemIsTheFirstSpeaker) {
    const CapturedLog log;
    const std::vector<SpeakerTurn> turns =
        DiarizationClusterer(config()).predict(Matrix(1, 3, {0.5f, 0.1f, 0.2f}), {{2.0, 3.5}}, {{24000, 0.5f}});
    expectTurns(turns, {{2.0, 3.5, "speaker_0"}});
    // Without optional stages nothing is logged.
    EXPECT_TRUE(log.lines.empty());
}

TEST(DiarizationClustererTest, LogsEachStageThatRuns) {
    const SyntheticSpeakers stream({{0, 30}, {1, 30}}, 16, 0.3f);
    const CapturedLog log;
    DiarizationClusterer(everyStage()).predict(stream.embeddings, stream.times, stream.properties);
    for (const char* line : kStageLines)
        EXPECT_EQ(log.count(line), 1) << line;
}

TEST(DiarizationClustererTest, NamesTheSpeakersOfAnABACStreamByFirstAppearance) {
    // Speaker A, then B, A again and C: three speakers, B named before C.
    const SyntheticSpeakers stream({{0, 40}, {1, 30}, {0, 40}, {2, 30}}, 192, 0.5f);
    std::vector<SpeakerTurn> expected = makeSegments(stream.labels, stream.times, kSpeakerPrefix).first;
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[3].speaker, "speaker_2");

    SpectralClustererCfg reduced = config();
    reduced.maxSpectralSize = 100;
    reduced.reduceSize = 60;
    struct Case {
        const char* name;
        SpectralClustererCfg cfg;
    };
    for (const Case& c : {Case{"spectral", config()}, Case{"reduced first", reduced}, Case{"every stage", everyStage()}}) {
        SCOPED_TRACE(c.name);
        const DiarizationClusterer clusterer(c.cfg);
        const std::vector<SpeakerTurn> turns = clusterer.predict(stream.embeddings, stream.times, stream.properties);
        expectTurns(turns, expected);
        // Equal inputs, equal speakers.
        expectTurns(clusterer.predict(stream.embeddings, stream.times, stream.properties), turns);
    }
}
