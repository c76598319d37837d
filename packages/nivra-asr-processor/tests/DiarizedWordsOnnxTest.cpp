// Speakers on words end to end: two generated voices, the frame diarizer over the
// fixture embedding network on the ONNX Runtime back end, stream-end clustering and
// the alignment of words with the turns.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ClusteringTestSupport.h"
#include "DiarizationSettings.h"
#include "nivra-asr-processor/DiarizationUtils.h"
#include "nivra-asr-processor/EmbeddingRefinement.h"
#include "nivra-asr-processor/FrameDiarizer.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/InferenceEngine.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::Testing;

namespace {

constexpr double kRate = 16000.0;

// Reads the whole model file into memory and hands it to the engine as a blob. A file that cannot
// be opened gives an empty blob; the check then records a failure with the file name but does not
// stop the load that follows.
std::shared_ptr<NIVRA::INFER::IExecutableNetwork> loadFixture(const std::string& name) {
    std::ifstream in(std::string(NIVRA_EMBEDDING_FIXTURES_DIR) + "/" + name, std::ios::binary);
    auto blob = std::make_shared<std::vector<unsigned char>>((std::istreambuf_iterator<char>(in)),
                                                             std::istreambuf_iterator<char>());
    EXPECT_FALSE(blob->empty()) << name;
    auto configuration = std::make_shared<NIVRA::INFER::ExecutableNetworkConfiguration>();
    configuration->engineType = NIVRA::INFER::InferEngineType::ONNX;
    configuration->name = name;
    configuration->modelBlob = blob;
    return NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
}

// A voiced sound: harmonics of f0 shaped by two formants, in syllables of 0.4 s
// every 0.5 s, with a little deterministic noise.
struct Voice {
    // The pitch and both formant centres are in Hz.
    double f0;
    double formant1;
    double formant2;
};

// Overwrites the samples from start up to but not including end, and leaves the rest of the buffer
// as it was. The caller must size the buffer to hold end * kRate samples, since nothing is checked
// here. The noise state starts from the same value in every call, which keeps the audio identical
// from run to run.
void speak(const Voice& voice, double start, double end, std::vector<float>& audio) {
    std::uint32_t state = 2024;
    for (auto i = static_cast<std::size_t>(start * kRate); i < static_cast<std::size_t>(end * kRate); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Position inside the current 0.5 s syllable period, counted from the start of the turn.
        // The envelope rises from 0 to 1 at 0.2 s, is back at 0 at 0.4 s, and stays there for the
        // last 0.1 s.
        const double phase = std::fmod(t - start, 0.5);
        const double envelope = phase < 0.4 ? std::sin(M_PI * phase / 0.4) : 0.0;
        double x = 0.0;
        // A pitch of 120 Hz gives 33 harmonics below 4000 Hz, a pitch of 210 Hz gives 19.
        for (int k = 1; voice.f0 * k < 4000.0; ++k) {
            const double f = voice.f0 * k;
            // The constant 0.02 keeps harmonics far from both formants faintly present.
            const double shape = std::exp(-std::pow((f - voice.formant1) / 200.0, 2)) +
                                 0.6 * std::exp(-std::pow((f - voice.formant2) / 300.0, 2)) + 0.02;
            x += shape * std::sin(2.0 * M_PI * f * t);
        }
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 lie in [0, 1), so the noise lies in [-0.5, 0.5). It is
        // added outside the envelope and so also fills the gaps between syllables.
        const double noise = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        audio[i] = static_cast<float>(0.2 * envelope * x + 0.001 * noise);
    }
}

}  // namespace

// The parameter says whether rows are refined on their way to clustering.
class DiarizedWordsOnnxTest : public ::testing::TestWithParam<bool> {};

// Without and with refinement of the rows handed to clustering.
TEST_P(DiarizedWordsOnnxTest, TwoVoicesGiveEachWordItsSpeaker) {
    const EmbeddingRefinement refinement(true, 3, 10.0f, 0.1f, 4);
    // The false run passes a null pointer, which stands for no refinement.
    const IEmbeddingRefinement* refine = GetParam() ? &refinement : nullptr;
    AsrParams p{};
    p.general.decoderDelay = 0;
    // One frame is 0.01 s. The factor 100 used for the word frames and the 0.01 given to
    // convertWordsToSeconds must agree with it.
    p.general.tokenDurationInSec = 0.01;
    DiarizationCfg& d = p.diarization;
    d.vadCfgDiariz = {"asr", 0.0f, 0.3f, true, 0.5f, 0.5f, 0.0f, 0.0f, "absolute"};
    d.embExt = diarizationEmbExt(1.5f, 0.75f, 0.3f);
    d.spectralClusterer = clustererConfig();
    d.spectralClusterer.spectralMinEmbeddings = 100;
    d.audioModelDiariz = diarizationAudioModel();
    d.audioModelDiarizAuxiliary = diarizationAudioModel();
    d.mfccDiariz = diarizationMfcc();
    d.mfccDiarizAuxiliary = diarizationMfcc();
    const std::shared_ptr<NIVRA::INFER::IExecutableNetwork> main = loadFixture("speaker-embedding-main.onnx");
    const std::shared_ptr<NIVRA::INFER::IExecutableNetwork> aux = loadFixture("speaker-embedding-aux.onnx");
    FrameDiarizer diarizer(p, main, aux);
    diarizer.initStreams(2);

    // A, a pause, B, a pause, A again; one word per syllable.
    const Voice a{120.0, 700.0, 1200.0};
    const Voice b{210.0, 400.0, 2300.0};
    const struct {
        const Voice* voice;
        double start;
        double end;
        const char* speaker;
    } turns[] = {{&a, 0.0, 3.5, "A"}, {&b, 4.5, 8.0, "B"}, {&a, 9.0, 12.5, "A"}};
    const double total = 13.0;
    std::vector<float> audio(static_cast<std::size_t>(total * kRate), 0.0f);
    std::vector<FrameWordTs> allWords;
    std::vector<std::string> truth;
    for (const auto& turn : turns) {
        speak(*turn.voice, turn.start, turn.end, audio);
        // Gives 7 words per turn, for example 0.0 to 0.4 up to 3.0 to 3.4 in the first, so 21 in
        // all. The step matches the syllable period in speak, and the small tolerance absorbs
        // rounding in the end time.
        for (double s = turn.start; s + 0.4 <= turn.end + 1e-9; s += 0.5) {
            FrameWordTs w;
            w.text = "w";
            // Rounded and not truncated, because a product such as (s + 0.4) * 100 can land just
            // below the whole number.
            w.startFrame = static_cast<std::int32_t>(std::lround(s * 100));
            w.endFrame = static_cast<std::int32_t>(std::lround((s + 0.4) * 100));
            allWords.push_back(w);
            truth.push_back(turn.speaker);
        }
    }

    AsrStreamState state(1, 3, nullptr, nullptr, nullptr);
    std::size_t nextWord = 0;
    for (int c = 0; c < 13; ++c) {
        const double chunkEnd = c + 1.0;
        // A word joins the state once the audio has reached its end, and before the diarizer sees
        // that chunk. The word at frames 450 to 490 therefore arrives with the fifth chunk, which
        // ends at frame 500.
        while (nextWord < allWords.size() && allWords[nextWord].endFrame <= chunkEnd * 100)
            state.tokens.push_back(allWords[nextWord++]);
        const std::vector<float> samples(audio.begin() + static_cast<std::ptrdiff_t>(c * kRate),
                                         audio.begin() + static_cast<std::ptrdiff_t>(chunkEnd * kRate));
        // The audio goes in as 13 chunks of one second, and c == 12 marks the last one.
        const auto [mainResult, auxResult] = diarizer.processFrame(samples, {}, state, 1, c == 12, 15.0f);
        if (mainResult.timestamps.empty())
            continue;
        // The two results go into the state as a pair, so their rows must describe the same
        // intervals.
        ASSERT_EQ(auxResult.timestamps, mainResult.timestamps);
        state.addStreamEmbeddings(mainResult, auxResult);
        state.addEmbeddings(mainResult.embeddings, mainResult.timestamps, refine);
    }
    ASSERT_GE(state.refinedEmbeddingTimes.size(), 6u);
    EXPECT_EQ(state.embeddings.cols(), 32u);
    // Clustering runs once, after the last chunk, over the rows gathered from the whole stream.
    const std::vector<SpeakerTurn> speakerTurns =
        diarizer.getClusterer().predict(state.refinedEmbeddings, state.refinedEmbeddingTimes, state.speechItems);
    ASSERT_FALSE(speakerTurns.empty());
    const std::vector<std::string> speakers =
        alignWordsWithSpeakersWithMaxOverlap(convertWordsToSeconds(state.getTokens(), 0, 0.01), speakerTurns);
    // The loop below indexes truth by word, so a lost or extra word has to stop the test here.
    ASSERT_EQ(speakers.size(), truth.size());
    // Voice A speaks first, and names follow first appearance, so A must be speaker_0 and B
    // speaker_1, also when A returns after B.
    for (std::size_t i = 0; i < speakers.size(); ++i)
        EXPECT_EQ(speakers[i], truth[i] == std::string("A") ? "speaker_0" : "speaker_1") << "word " << i;
}

INSTANTIATE_TEST_SUITE_P(Refinement, DiarizedWordsOnnxTest, ::testing::Bool());
