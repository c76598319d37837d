#include "ctc-decoder/CtcDecoderState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "LanguageModels.h"
#include "ctc-decoder/Scorer.h"
#include "ctc-decoder/WordBoostTrie.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::CTC;
using NIVRA::CTC::testing::buildLanguageModel;

namespace {

const std::vector<std::string> kLabels{"a", "b", ""};  // blank last

CtcDecoderState makeState(std::size_t beam, std::shared_ptr<const Scorer> scorer = nullptr,
                          const std::vector<std::string>& labels = kLabels) {
    return CtcDecoderState(labels, labels, beam, 1.0, labels.size(), labels.size() - 1, 0, std::move(scorer), nullptr);
}

std::string text(const DecoderOutput& beam, const std::vector<std::string>& labels = kLabels) {
    std::string out;
    for (const int token : beam.tokens) out += labels[static_cast<std::size_t>(token)];
    return out;
}

// A noisy synthetic stream: mostly one label well above the others, and one frame
// in ten with every label exactly as probable, so that ties leave the order of
// the beams to decide. Drawn from the engine's raw output, the same everywhere.
std::vector<std::vector<double>> noisyStream(std::size_t frames, std::size_t labels, unsigned seed) {
    std::mt19937 engine(seed);
    auto uniform = [&engine] { return static_cast<double>(engine()) / 4294967296.0; };
    std::vector<std::vector<double>> out(frames, std::vector<double>(labels));
    for (auto& frame : out) {
        if (uniform() < 0.1) {
            std::fill(frame.begin(), frame.end(), 1.0 / static_cast<double>(labels));
            continue;
        }
        double sum = 1.0;
        for (double& value : frame) sum += value = 0.3 * uniform();
        frame[engine() % labels] += 1.0;
        for (double& value : frame) value /= sum;
    }
    return out;
}

// FNV-1a over every beam's score bits, tokens, timesteps and marks.
std::uint64_t digest(const std::vector<DecoderOutput>& beams, std::uint64_t hash) {
    auto mix = [&hash](std::uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
    for (const auto& beam : beams) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &beam.score, sizeof(bits));
        mix(bits);
        for (std::size_t i = 0; i < beam.tokens.size(); ++i) {
            mix(static_cast<std::uint64_t>(beam.tokens[i]));
            mix(static_cast<std::uint64_t>(beam.timesteps[i]));
            mix(beam.marks[i] ? 1 : 0);
        }
        mix(~0ull);
    }
    return hash;
}

std::size_t trieSize(const PrefixNode& root) {
    std::size_t count = 0;
    std::vector<const PrefixNode*> pending{&root};
    while (!pending.empty()) {
        const PrefixNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (const auto& child : node->children) pending.push_back(child.second.get());
    }
    return count;
}

}  // namespace

TEST(CtcDecoderTest, TwoFramesWithoutAScorerGiveTheCollapsedPathProbabilities) {
    auto state = makeState(10);
    state.advance({{0.6, 0.1, 0.3}, {0.6, 0.1, 0.3}});
    const auto beams = state.topBeams();
    // a: aa + a- + -a = .72; "": .09; b: .07; ab and ba: .06 each, ba first (smaller
    // last label). "aa" and "bb" were made but, with no blank between, gained nothing.
    const struct {
        const char* text;
        double probability;
    } expected[] = {{"a", 0.72}, {"", 0.09}, {"b", 0.07}, {"ba", 0.06}, {"ab", 0.06}};
    ASSERT_EQ(beams.size(), std::size(expected) + 2);
    for (std::size_t i = std::size(expected); i < beams.size(); ++i) EXPECT_GT(beams[i].score, 1e38);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(text(beams[i]), expected[i].text);
        EXPECT_NEAR(beams[i].score, -std::log(expected[i].probability), 1e-5);
        EXPECT_EQ(beams[i].tokens.size(), beams[i].timesteps.size());
        EXPECT_EQ(beams[i].tokens.size(), beams[i].marks.size());
    }
    // "a" was most probable at its first frame, and the second one did not beat it.
    EXPECT_EQ(beams[0].timesteps, std::vector<int>{0});
    EXPECT_EQ(state.timeStep(), 2);
}

TEST(CtcDecoderTest, ARepeatNeedsABlankBetween) {
    auto state = makeState(16);
    state.advance({{0.6, 0.1, 0.3}, {0.1, 0.1, 0.8}, {0.6, 0.1, 0.3}});
    for (const auto& beam : state.topBeams()) {
        if (text(beam) != "aa") continue;
        // Only a-a spells "aa".
        EXPECT_NEAR(beam.score, -std::log(0.6 * 0.8 * 0.6), 1e-5);
        EXPECT_EQ(beam.timesteps, (std::vector<int>{0, 2}));
        return;
    }
    FAIL() << "no beam spells aa";
}

TEST(CtcDecoderTest, BeamOfOneKeepsOneHypothesis) {
    auto state = makeState(1);
    state.advance({{0.2, 0.7, 0.1}, {0.7, 0.2, 0.1}, {0.1, 0.1, 0.8}});
    const auto beams = state.topBeams();
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(text(beams[0]), "ba");
}

TEST(CtcDecoderTest, FreshStateHasOneEmptyBeamAndEmptyBlocksChangeNothing) {
    auto state = makeState(4);
    state.advance({});
    EXPECT_EQ(state.timeStep(), 0);
    const auto beams = state.topBeams();
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_TRUE(beams[0].tokens.empty());
    EXPECT_EQ(beams[0].score, 0.0);
}

TEST(CtcDecoderTest, RefusesMisshapenInputWithoutDecodingAnyOfIt) {
    auto state = makeState(4);
    try {
        state.advance({{0.5, 0.2, 0.3}, {0.5, 0.5}});
        FAIL() << "a frame of two values was accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "The shape of probs_seq does not match with the shape of the vocabulary");
    }
    EXPECT_EQ(state.timeStep(), 0);
    try {
        CtcDecoderState::decodeBatch({{{0.5, 0.2, 0.3}}}, 0, {&state}, {true});
        FAIL() << "no worker was accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "num_processes must be nonnegative!");
    }
    EXPECT_THROW(CtcDecoderState(kLabels, kLabels, 4, 1.0, 3, 3, 0, nullptr, nullptr),
                 NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(CtcDecoderTest, RefusesSettingsOutsideTheirRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::size_t beam;
        double cutoffProb;
        std::size_t topN;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {0, 1.0, 3, "CtcDecoderState: the beam size 0 is outside 1 to 1024."},
        {kMaxBeamSize + 1, 1.0, 3, "CtcDecoderState: the beam size 1025 is outside 1 to 1024."},
        {100000000, 1.0, 3, "CtcDecoderState: the beam size 100000000 is outside 1 to 1024."},
        {4, 1.0, 0, "CtcDecoderState: the cutoff top-N 0 is below 1."},
        {4, 0.0, 3, "CtcDecoderState: the cutoff probability 0 is outside (0, 1]."},
        {4, -0.5, 3, "CtcDecoderState: the cutoff probability -0.5 is outside (0, 1]."},
        {4, 1.5, 3, "CtcDecoderState: the cutoff probability 1.5 is outside (0, 1]."},
        {4, nan, 3, "CtcDecoderState: the cutoff probability nan is outside (0, 1]."},
        {kMaxBeamSize, 1.0, 1, nullptr},
        {1, 1e-9, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "beam " << c.beam << " cut " << c.cutoffProb << " top " << c.topN);
        try {
            CtcDecoderState state(kLabels, kLabels, c.beam, c.cutoffProb, c.topN, 2, 0, nullptr, nullptr);
            EXPECT_EQ(c.error, nullptr);
            state.advance({{0.6, 0.1, 0.3}});
            EXPECT_FALSE(state.topBeams().empty());
        } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(CtcDecoderTest, RefusesValuesThatAreNotProbabilitiesBeforeDecodingAnyFrame) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int logInput;
        const char* error;  // nullptr: decoded
    } cases[] = {
        {nan, 0, "CtcDecoderState::advance: frame 1 holds nan, which is not a probability."},
        {inf, 0, "CtcDecoderState::advance: frame 1 holds inf, which is not a probability."},
        {-inf, 0, "CtcDecoderState::advance: frame 1 holds -inf, which is not a probability."},
        {-0.25, 0, "CtcDecoderState::advance: frame 1 holds -0.25, which is not a probability."},
        {nan, 1, "CtcDecoderState::advance: frame 1 holds nan, which is not a log-probability."},
        {inf, 1, "CtcDecoderState::advance: frame 1 holds inf, which is not a log-probability."},
        {0.0, 0, nullptr},
        {-inf, 1, nullptr},  // log 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " log input " << c.logInput);
        CtcDecoderState state(kLabels, kLabels, 4, 1.0, 3, 2, c.logInput, nullptr, nullptr);
        const double good = c.logInput ? std::log(0.5) : 0.5;
        const std::vector<std::vector<double>> frames{{good, good, good}, {good, c.value, good}};
        try {
            state.advance(frames);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(state.timeStep(), 2);
            for (const auto& beam : state.topBeams()) EXPECT_FALSE(std::isnan(beam.score));
        } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(state.timeStep(), 0);
        }
    }
}

TEST(CtcDecoderTest, DecodeBatchAdvancesEveryStateAndReadsTheFlaggedOnes) {
    auto first = makeState(4);
    auto second = makeState(4);
    const auto results = CtcDecoderState::decodeBatch({{{0.6, 0.1, 0.3}}, {{0.1, 0.6, 0.3}, {0.1, 0.6, 0.3}}}, 1,
                                                      {&first, &second}, {false, true});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].empty());
    EXPECT_EQ(first.timeStep(), 1);
    ASSERT_FALSE(results[1].empty());
    EXPECT_EQ(text(results[1][0]), "b");
}

TEST(CtcDecoderTest, PruningKeepsTheBestLabelsUpToTheCumulativeCut) {
    const std::vector<double> frame{0.1, 0.6, 0.3};
    const struct {
        double cutoffProb;
        std::size_t topN;
        std::vector<std::size_t> labels;
    } cases[] = {
        {1.0, 3, {0, 1, 2}},   // no cut: every label in label order
        {1.0, 2, {1, 2}},      // the two best
        {0.5, 3, {1}},         // 0.6 alone reaches 0.5
        {0.8, 3, {1, 2}},      // 0.6 + 0.3 reaches 0.8
        {0.95, 3, {1, 2, 0}},  // all three are needed
        {1e-9, 3, {1}},        // at least one survives
        {0.95, 1, {1}},        // the count limit cuts first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cutoffProb " << c.cutoffProb << " topN " << c.topN);
        const auto candidates = pruneLogProbs(frame, c.cutoffProb, c.topN, 0);
        ASSERT_EQ(candidates.size(), c.labels.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            EXPECT_EQ(candidates[i].first, c.labels[i]);
            EXPECT_NEAR(candidates[i].second, std::log(frame[c.labels[i]]), 1e-6);
        }
    }
    // Log input is taken as it is.
    const auto logs = pruneLogProbs({std::log(0.1), std::log(0.6), std::log(0.3)}, 0.5, 3, 1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].first, 1u);
}

TEST(CtcDecoderTest, TheLanguageModelDecidesWhatTheAcousticsTie) {
    // "a b" is likely, "b a" is not; both spellings are equally likely acoustically.
    const std::string model = buildLanguageModel(NIVRA::CTC::testing::kCharacterArpa);
    const std::vector<std::string> labels{"a", "b", ""};
    const std::vector<std::vector<double>> frames{{0.5, 0.5, 0.0}, {0.5, 0.5, 0.0}};

    // Without a scorer the tie goes to the smaller last label: "ba" before "ab".
    auto plain = makeState(8, nullptr, labels);
    plain.advance(frames);
    std::vector<std::string> order;
    for (const auto& beam : plain.topBeams()) order.push_back(text(beam, labels));
    const auto ab = std::find(order.begin(), order.end(), "ab");
    const auto ba = std::find(order.begin(), order.end(), "ba");
    ASSERT_NE(ab, order.end());
    EXPECT_LT(ba, ab);

    auto scorer = std::make_shared<const Scorer>(1.0, 3.0, model.data(), model.size(), labels);
    auto scored = makeState(8, scorer, labels);
    scored.advance(frames);
    const auto beams = scored.topBeams();
    ASSERT_FALSE(beams.empty());
    EXPECT_EQ(text(beams.front(), labels), "ab");
}

TEST(CtcDecoderTest, ACharacterModelsBeamScoresAreTheirAcousticProbabilities) {
    // The score takes out every language-model and insertion term the search added, the
    // sentence's end included: a beam that stops inside a word ("a" of "ab" below, whose
    // end the model finds unlikely) gains nothing over the others.
    const std::string model = buildLanguageModel(NIVRA::CTC::testing::kCharacterArpa);
    const std::vector<std::string> labels{"a", "b", ""};
    const std::vector<std::vector<double>> frames{{0.7, 0.1, 0.2}, {0.1, 0.6, 0.3}, {0.2, 0.1, 0.7}};
    auto plain = makeState(16, nullptr, labels);
    plain.advance(frames);
    auto scorer = std::make_shared<const Scorer>(1.0, 3.0, model.data(), model.size(), labels);
    auto scored = makeState(16, scorer, labels);
    scored.advance(frames);
    std::size_t compared = 0;
    for (const auto& beam : scored.topBeams()) {
        for (const auto& acoustic : plain.topBeams()) {
            if (beam.tokens != acoustic.tokens || acoustic.score > 1e38) continue;
            SCOPED_TRACE(text(beam, labels));
            EXPECT_NEAR(beam.score, acoustic.score, 1e-4);
            ++compared;
        }
    }
    EXPECT_GE(compared, 4u);
}

TEST(CtcDecoderTest, AWordDictionaryKeepsTheSearchToItsWords) {
    // Only "ab" and "b" are words; acoustically "ba" is the best spelling.
    const std::string model = buildLanguageModel(NIVRA::CTC::testing::kWordArpa);
    const std::vector<std::string> labels{"a", "b", " ", ""};
    auto scorer = std::make_shared<const Scorer>(0.5, 0.0, model.data(), model.size(), labels);
    auto state = makeState(8, scorer, labels);
    state.advance({{0.2, 0.7, 0.0, 0.1}, {0.7, 0.2, 0.0, 0.1}, {0.1, 0.1, 0.1, 0.7}});
    const auto beams = state.topBeams();
    ASSERT_FALSE(beams.empty());
    for (const auto& beam : beams) {
        const std::string spelt = text(beam, labels);
        EXPECT_NE(spelt.rfind("ba", 0), 0u) << spelt;
        EXPECT_NE(spelt.rfind("aa", 0), 0u) << spelt;
    }
}

TEST(CtcDecoderTest, HypothesesOfAnyLengthAreAdvancedReadAndFreed) {
    // A hypothesis as long as a long call, decoded frame by frame; and a trie
    // 100000 labels deep advanced, read and freed: recursion would overflow the stack.
    constexpr std::size_t kFrames = 4000;
    std::vector<std::vector<double>> frames(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        frames[i] = i % 2 == 0 ? std::vector<double>{0.98, 0.01, 0.01} : std::vector<double>{0.01, 0.98, 0.01};
    }
    auto state = makeState(2);
    state.advance(frames);
    const auto beams = state.topBeams();
    ASSERT_FALSE(beams.empty());
    EXPECT_EQ(beams[0].tokens.size(), kFrames);

    constexpr int kDepth = 100000;
    auto root = std::make_unique<PrefixNode>();
    PrefixNode* node = root.get();
    for (int i = 0; i < kDepth; ++i) {
        node->exists = false;
        node = node->getOrCreateChild(i % 2, i, -1.0f);
    }
    std::vector<PrefixNode*> live;
    root->advanceAndCollect(live);
    EXPECT_EQ(live, std::vector<PrefixNode*>{node});
    std::vector<int> labels, steps;
    std::vector<bool> marks;
    node->fullPath(labels, steps, marks);
    EXPECT_EQ(labels.size(), static_cast<std::size_t>(kDepth));
    root.reset();
}

TEST(CtcDecoderTest, ALongNoisyStreamGivesItsRecordedBeams) {
    // The beams of two fixed streams, read every 250 frames, as recorded from a
    // search that walked the whole trie every frame: visiting only the live beams
    // must not change one bit. One stream has a character model and a word booster
    // (whose bookkeeping depends on the order in which the beams are extended), the
    // other neither (its beams keep the order in which the trie gave them).
    const std::string model = buildLanguageModel(NIVRA::CTC::testing::kCharacterArpa);
    const std::vector<std::string> labels{"a", "b", "c", ""};
    const std::string mark = kWordMarker;
    const std::vector<std::string> tokens{mark + "a", "##b", "c", ""};
    auto scorer = std::make_shared<const Scorer>(0.5, 1.0, model.data(), model.size(), labels);
    auto booster = std::make_shared<WordBoostTrie>(std::map<std::string, double>{{"ab", 2.0}, {"ab c", 1.0}, {"cab", 1.5}},
                                                   1.5, true, false);
    const struct {
        const char* name;
        std::size_t beam;
        double cutoffProb;
        std::size_t topN;
        std::shared_ptr<const Scorer> scorer;
        std::shared_ptr<WordBoostTrie> booster;
        std::uint64_t digest;
        std::size_t beams;
    } cases[] = {
        {"scored and boosted", 16, 0.999, 3, scorer, booster, 1340527641405431359ull, 192},
        {"plain", 8, 1.0, 4, nullptr, nullptr, 14502775327371458179ull, 96},
    };
    const auto frames = noisyStream(3000, labels.size(), 20261229);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CtcDecoderState state(labels, tokens, c.beam, c.cutoffProb, c.topN, 3, 0, c.scorer, c.booster);
        std::uint64_t hash = 14695981039346656037ull;
        std::size_t beams = 0;
        for (std::size_t start = 0; start < frames.size(); start += 250) {
            state.advance({frames.begin() + static_cast<std::ptrdiff_t>(start),
                           frames.begin() + static_cast<std::ptrdiff_t>(start + 250)});
            const auto outputs = state.topBeams();
            hash = digest(outputs, hash);
            beams += outputs.size();
        }
        EXPECT_EQ(hash, c.digest);
        EXPECT_EQ(beams, c.beams);
    }
}

TEST(CtcDecoderTest, AFrameVisitsTheLiveBeamsNotTheStreamsHistory) {
    // A long stream grows the trie with its history; a frame still visits at most
    // the live beams (beam x candidates before pruning) and the branch points
    // between them.
    constexpr std::size_t kBeam = 8;
    const std::vector<std::string> labels{"a", "b", "c", ""};
    CtcDecoderState state(labels, labels, kBeam, 1.0, labels.size(), 3, 0, nullptr, nullptr);
    const auto frames = noisyStream(20000, labels.size(), 7);
    std::size_t most = 0;
    for (std::size_t start = 0; start < frames.size(); start += 100) {
        state.advance({frames.begin() + static_cast<std::ptrdiff_t>(start),
                       frames.begin() + static_cast<std::ptrdiff_t>(start + 100)});
        most = std::max(most, state.lastStepNodeCount());
    }
    EXPECT_GT(trieSize(state.root()), 20 * (2 * kBeam * labels.size() + 1));
    EXPECT_LE(most, 2 * kBeam * labels.size() + 1);
}

TEST(CtcDecoderTest, AWordBoosterMarksBoostsAndTakesBackThroughTheSearch) {
    // "he" "llo" spell the boost phrase "hello"; "x" then leaves it. The search adds
    // gamma x weight = 3 to the extension into "hello", records on each node what
    // the booster decided, and takes the boost back once "x" is spelt.
    const std::string mark = kWordMarker;
    const std::vector<std::string> tokens{"<unk>", mark + "he", "##llo", "##x", mark + "wor", ""};
    const std::size_t blank = tokens.size() - 1;
    auto frame = [&](std::size_t label) {
        std::vector<double> values(tokens.size(), 0.02);
        values[label] = 1.0 - 0.02 * static_cast<double>(tokens.size() - 1);
        return values;
    };
    const std::vector<std::vector<double>> frames{frame(1), frame(blank), frame(2), frame(blank), frame(3)};
    auto booster = std::make_shared<WordBoostTrie>(std::map<std::string, double>{{"hello", 2.0}}, 1.5, false, false);
    CtcDecoderState boosted(tokens, tokens, 64, 1.0, tokens.size(), blank, 0, nullptr, booster);
    CtcDecoderState plain(tokens, tokens, 64, 1.0, tokens.size(), blank, 0, nullptr, nullptr);
    boosted.advance({frames.begin(), frames.end() - 1});
    plain.advance({frames.begin(), frames.end() - 1});

    auto find = [](const std::vector<DecoderOutput>& beams, const std::vector<int>& spelt) {
        const auto it = std::find_if(beams.begin(), beams.end(), [&](const auto& beam) { return beam.tokens == spelt; });
        EXPECT_NE(it, beams.end());
        return it == beams.end() ? DecoderOutput{} : *it;
    };
    auto node = [&](const std::vector<int>& path) {
        const PrefixNode* current = &boosted.root();
        for (const int label : path) {
            const auto& children = current->children;
            const auto it = std::find_if(children.begin(), children.end(), [label](const auto& c) { return c.first == label; });
            if (it == children.end()) return static_cast<const PrefixNode*>(nullptr);
            current = it->second.get();
        }
        return current;
    };

    // "hello": both pieces marked, the second one boosted.
    const DecoderOutput hello = find(boosted.topBeams(), {1, 2});
    EXPECT_EQ(hello.marks, (std::vector<bool>{true, true}));
    EXPECT_NEAR(hello.score, find(plain.topBeams(), {1, 2}).score - 3.0, 1e-4);
    EXPECT_EQ(boosted.topBeams().front().tokens, (std::vector<int>{1, 2}));
    ASSERT_NE(node({1, 2}), nullptr);
    EXPECT_NEAR(node({1, 2})->boost, 3.0f, 1e-6);
    EXPECT_TRUE(node({1, 2})->boostedBefore);
    EXPECT_EQ(node({1})->boost, 0.0f);  // a first piece is marked, not boosted
    EXPECT_TRUE(node({1})->boostedBefore);
    // A word no phrase begins with: neither marked nor boosted.
    const DecoderOutput wor = find(boosted.topBeams(), {4});
    EXPECT_EQ(wor.marks, std::vector<bool>{false});
    EXPECT_NEAR(wor.score, find(plain.topBeams(), {4}).score, 1e-4);
    ASSERT_NE(node({4}), nullptr);
    EXPECT_FALSE(node({4})->boostedBefore);

    // "hellox": the boost of "hello" is taken back, so it scores as without the booster.
    boosted.advance({frames.back()});
    plain.advance({frames.back()});
    const DecoderOutput hellox = find(boosted.topBeams(), {1, 2, 3});
    EXPECT_EQ(hellox.marks, (std::vector<bool>{true, true, false}));
    EXPECT_NEAR(hellox.score, find(plain.topBeams(), {1, 2, 3}).score, 1e-4);
    ASSERT_NE(node({1, 2, 3}), nullptr);
    EXPECT_NEAR(node({1, 2, 3})->boost, -3.0f, 1e-6);
    EXPECT_TRUE(node({1, 2, 3})->boostedBefore);
}
