/*
 * Cuts speech segments into overlapping windows, filters and thins them, and turns each remaining
 * one into an embedding through a fake network. The free functions for splitting, filtering and
 * padding are tested alone first, then the whole path through Scattering::embedSegments. Fixture
 * holds the settings, the transform and the fake, which records the length and feature shape of
 * each run, so the tests can count runs and see their input. The network's tensors are checked
 * while the Scattering is built, so changes to the fake must come before scattering() is called.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiarizationSettings.h"
#include "FakeEmbeddingNetwork.h"
#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-asr-processor/Scattering.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/Stft.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::Testing;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

using Subsegments = std::vector<Subsegment>;

void expectNear(const Subsegments& actual, const Subsegments& expected) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, not the test that called
    // it.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-9) << i;
    }
}

// Builds a segment at 16000 samples per second. The samples repeat a ramp from -0.25 to 0.24 every
// 50 samples, so their energy is above zero; withSamples false leaves a segment that has a
// duration but no audio.
SpeechSegment segment(double start, double duration, bool withSamples = true) {
    SpeechSegment s{start, duration, {}};
    if (withSamples) {
        // The cast cuts fractions, but the durations used with samples here give whole counts, for
        // example 2.25 s gives 36000.
        s.samples.resize(static_cast<std::size_t>(duration * 16000.0));
        for (std::size_t i = 0; i < s.samples.size(); ++i)
            s.samples[i] = static_cast<float>(i % 50) / 100.0f - 0.25f;
    }
    return s;
}

// A scattering over a fake network with the test settings.
struct Fixture {
    explicit Fixture(std::uint64_t nSkip = 0, EmbExtCfg ext = diarizationEmbExt())
        : audioModel(diarizationAudioModel(nSkip)),
          embExt(ext),
          fake(std::make_shared<FakeEmbeddingNetwork>()),
          network(fake),
          stft(makeMelStft(mfcc)) {}

    // Builds a new object at each call from the fixture's current state, so a test can adjust the
    // fake first.
    Scattering scattering() { return Scattering(audioModel, mfcc, embExt, "1264", *stft, network); }

    AudioModelCfg audioModel;
    // Members are initialised in the order of their declaration, so this one must stay above stft,
    // whose initialiser reads it. For the same reason fake must stay above network.
    MfccCfg mfcc = diarizationMfcc();
    EmbExtCfg embExt;
    std::shared_ptr<FakeEmbeddingNetwork> fake;
    // Points to the same object as fake. The code under test sees the interface, while the tests
    // read the records through the concrete type.
    std::shared_ptr<NIVRA::INFER::IExecutableNetwork> network;
    std::unique_ptr<NIVRA::DSP::Stft> stft;
};

}  // namespace

TEST(ScatteringTest, SplitsSegmentsIntoWindows) {
    // The third window ends exactly at 13.0, the end of the segment, so no fourth follows. With
    // 3.1 s there is 0.1 s left over, and a fourth window starts at 12.25 and is cut to the
    // remaining 0.85 s.
    expectNear(splitIntoSubsegments(10.0, 1.5, 0.75, 3.0), {{10.0, 1.5}, {10.75, 1.5}, {11.5, 1.5}});
    expectNear(splitIntoSubsegments(10.0, 1.5, 0.75, 3.1), {{10.0, 1.5}, {10.75, 1.5}, {11.5, 1.5}, {12.25, 0.85}});
    expectNear(splitIntoSubsegments(4.0, 1.5, 0.75, 1.0), {{4.0, 1.0}});
    expectNear(splitIntoSubsegments(4.0, 1.5, 0.75, 1.5), {{4.0, 1.5}});
    // More sub-segments than a 16-bit count holds: none is lost.
    const Subsegments many = splitIntoSubsegments(0.0, 0.01, 0.001, 40.0);
    // One window plus (40.0 - 0.01) / 0.001 = 39990 shifts.
    ASSERT_EQ(many.size(), 39991u);
    EXPECT_NEAR(many.back().first + many.back().second, 40.0, 1e-6);
    // A window or shift of zero or less is refused; with a shift of zero the start would not
    // advance toward the end of the segment.
    for (const auto& [window, shift] : {std::pair{0.0, 0.75}, {1.5, 0.0}, {-1.0, 0.5}, {1.5, -0.5}}) {
        SCOPED_TRACE(std::to_string(window) + " " + std::to_string(shift));
        EXPECT_THROW(splitIntoSubsegments(0.0, window, shift, 3.0), VmsInvalidParameterException);
    }
    // Bad settings must be refused here already, before any segment is given.
    EXPECT_THROW(Fixture(0, diarizationEmbExt(1.5f, 0.0f)).scattering(), VmsInvalidParameterException);
}

TEST(ScatteringTest, KeepsSubsegmentsLongerThanTheMinimum) {
    const std::vector<SpeechSegment> segments{segment(0.0, 1.0, false), segment(5.0, 3.1, false)};
    // The minimum itself is not enough: the 1.0 s segment yields one window of exactly 1.0 s,
    // which is dropped, as is the 0.85 s rest of the second. The first segment still keeps its
    // empty list, so lists and segments match by index.
    const auto lists = getSubsegments(segments, 1.5, 0.75, 1.0);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0].empty());
    expectNear(lists[1], {{5.0, 1.5}, {5.75, 1.5}, {6.5, 1.5}});
}

TEST(ScatteringTest, PadsShortRowsByRepeatingThemAndTheirTail) {
    const std::vector<float> shortRow{0, 1, 2, 3, 4};
    std::vector<float> longRow(12);
    for (std::size_t i = 0; i < longRow.size(); ++i)
        longRow[i] = 100.0f + static_cast<float>(i);
    const NIVRA::Containers::Matrix m = buildPaddedMatrix({shortRow, longRow});
    ASSERT_EQ(m.rows(), 2u);
    ASSERT_EQ(m.cols(), 12u);
    // Five values are repeated whole twice to fill ten places. The last two places take the end of
    // the row, 3 and 4, not its beginning.
    EXPECT_EQ(std::vector<float>(m[0], m[0] + 12), (std::vector<float>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 3, 4}));
    EXPECT_EQ(std::vector<float>(m[1], m[1] + 12), longRow);
}

TEST(ScatteringTest, EmbedsEveryKeptSubsegmentOnce) {
    Fixture f;
    // Three full windows, one segment without samples, and one cut short by its audio.
    SpeechSegment shortened = segment(20.0, 1.0);
    // Leaves 0.5 s of audio while the duration still says 1.0 s.
    shortened.samples.resize(8000);
    const FrameEmbeddings result =
        f.scattering().embedSegments({segment(10.0, 3.0), segment(15.0, 1.0, false), shortened});
    // Three windows from the first segment, none from the one without samples and one from the
    // shortened one.
    ASSERT_EQ(result.timestamps.size(), 4u);
    EXPECT_EQ(result.timestamps[0], std::make_pair(10.0, 11.5));
    EXPECT_EQ(result.timestamps[2], std::make_pair(11.5, 13.0));
    // Its own range, although only half a second of audio was there.
    EXPECT_EQ(result.timestamps[3], std::make_pair(20.0, 21.0));
    ASSERT_EQ(result.properties.size(), 4u);
    EXPECT_EQ(result.properties[0].sampleCount, 24000u);
    EXPECT_EQ(result.properties[3].sampleCount, 8000u);
    EXPECT_GT(result.properties[0].energy, 0.0f);
    EXPECT_EQ(result.embeddings.dimensions, (std::vector<std::uint64_t>{4, 4}));
    ASSERT_EQ(result.embeddings.data.size(), 16u);
    // One run per row in order; every run sees the padded length, so one frame count.
    ASSERT_EQ(f.fake->lengths.size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        // The first value of row r must be r + 1, which shows that the rows stand in the order of
        // the runs.
        EXPECT_EQ(result.embeddings.data[r * 4], static_cast<float>(r + 1));
        EXPECT_EQ(f.fake->lengths[r], f.fake->lengths[0]);
    }
    // All rows are padded to the longest, 24000 samples. The length passed to the network is 150,
    // one less than the 151 columns of the features.
    EXPECT_EQ(f.fake->lengths[0], 150);
    EXPECT_EQ(f.fake->featureShapes[0], (std::vector<std::int64_t>{1, 32, 151}));
}

TEST(ScatteringTest, ThinsSubsegmentsByTheSkip) {
    const struct {
        std::uint64_t nSkip;
        double duration;
        std::vector<double> starts;
    } cases[] = {
        {2, 4.5, {0.0, 1.5}},  // five sub-segments: the first and the third
        {2, 1.0, {}},          // one sub-segment: none
        {0, 2.25, {0.0, 0.75}},
        {1, 2.25, {0.0, 0.75}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSkip);
        Fixture f(c.nSkip);
        const FrameEmbeddings result = f.scattering().embedSegments({segment(0.0, c.duration)});
        std::vector<double> starts;
        for (const auto& t : result.timestamps)
            starts.push_back(t.first);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(f.fake->lengths.size(), c.starts.size());
    }
}

TEST(ScatteringTest, NothingToEmbedRunsNothing) {
    Fixture f;
    // A segment without samples yields nothing, and the empty result has no dimensions at all
    // rather than a row count of zero.
    const FrameEmbeddings result = f.scattering().embedSegments({segment(3.0, 2.0, false)});
    EXPECT_TRUE(result.embeddings.data.empty());
    EXPECT_TRUE(result.embeddings.dimensions.empty());
    EXPECT_TRUE(result.timestamps.empty());
    EXPECT_TRUE(result.properties.empty());
    EXPECT_TRUE(f.fake->lengths.empty());
    EXPECT_TRUE(f.scattering().embedSegments({}).timestamps.empty());
    try {
        // One list of sub-segments is needed per segment, so one segment with no list is refused.
        f.scattering().extractEmbeddings({segment(0.0, 1.0)}, {});
        FAIL() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Number of segments and subsegments do not match");
    }
}

TEST(ScatteringTest, RefusesEmbeddingsThatAreNotOneRow) {
    // In order: two rows, a missing row dimension, a row without values and one dimension too
    // many.
    const std::vector<std::vector<std::int64_t>> shapes{{2, 4}, {4}, {1, 0}, {1, 4, 1}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.size());
        Fixture f;
        f.fake->resultShape = shape;
        EXPECT_THROW(f.scattering().embedSegments({segment(0.0, 1.0)}), NIVRA::COMMON::VmsRuntimeErrorException);
    }
}

TEST(ScatteringTest, ChecksTheNetworkTensors) {
    // Searches for the message instead of comparing the whole text, because the assertion report
    // holds more than the message.
    const auto expectAssert = [](Fixture& f, const std::string& message) {
        try {
            f.scattering();
            ADD_FAILURE() << "accepted: " << message;
        } catch (const NIVRA::COMMON::VmsAssertException& e) {
            EXPECT_NE(std::string(e.what()).find("Assertion failed: " + message), std::string::npos) << e.what();
        }
    };
    {
        // Each block takes a new fixture, so exactly one tensor has the wrong type when the
        // Scattering is built.
        Fixture f;
        f.fake->inputs[0].elementType = NIVRA::INFER::InferElementType::FP16;
        expectAssert(f, "Audio input tensor precision is not float32");
    }
    {
        Fixture f;
        f.fake->inputs[1].elementType = NIVRA::INFER::InferElementType::I32;
        expectAssert(f, "Audio length tensor precision is not int64");
    }
    {
        Fixture f;
        f.fake->outputs[0].elementType = NIVRA::INFER::InferElementType::I64;
        expectAssert(f, "Output tensor precision is not float32");
    }
    {
        Fixture f;
        f.fake->outputs[1].elementType = NIVRA::INFER::InferElementType::FP64;
        expectAssert(f, "Embeddings tensor precision is not float32");
    }
    Fixture f;
    try {
        // Differs from scattering() only in the fourth argument, and the tensor lookup then fails
        // with its own exception type instead of an assertion.
        Scattering(f.audioModel, f.mfcc, f.embExt, "655", *f.stft, f.network);
        FAIL() << "accepted";
    } catch (const NIVRA::COMMON::VmsRuntimeErrorException& e) {
        EXPECT_STREQ(e.what(), "Tensor not found.");
    }
}
