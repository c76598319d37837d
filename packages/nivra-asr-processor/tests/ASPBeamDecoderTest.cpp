#include <gtest/gtest.h>

#include <cmath>

#include "SpellerTestSupport.h"
#include "nivra-asr-processor/ASPBeamDecoder.h"
#include "nivra-asr-processor/CustomVocabulary.h"
#include "nivra-common/VmsException.h"

using NIVRA::ASR::ASPBeamDecoder;
using NIVRA::ASR::AspSpelling;
using NIVRA::ASR::CvCfg;
using NIVRA::ASR::PositionalEncoding;
using NIVRA::INFER::ExecutableNetworkConfiguration;

namespace {

std::vector<unsigned char> fixture(const std::string& file) {
    const auto bytes = SpellerTest::readBytes(std::filesystem::path(NIVRA_ASP_FIXTURES_DIR) / file);
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << file;
    return bytes;
}

std::shared_ptr<ExecutableNetworkConfiguration> network(const std::string& file) {
    auto configuration = std::make_shared<ExecutableNetworkConfiguration>();
    configuration->engineType = NIVRA::INFER::InferEngineType::ONNX;
    configuration->name = file;
    configuration->modelBlob = std::make_shared<std::vector<unsigned char>>(fixture(file));
    configuration->threadCount = 1;
    return configuration;
}

// The fixture networks: dModel 4, ids 1 start, 2 end, 3 padding. The words of the
// tests are single pieces of the fixture tokenizer, so that their sources fit in
// three ids.
CvCfg config(std::uint64_t beamWidth, std::uint64_t maxLen) {
    CvCfg cfg{};
    cfg.dModel = 4;
    cfg.aspDecoderBeamWidth = beamWidth;
    cfg.aspAlpha = 1.0f;
    cfg.maxLen = maxLen;
    cfg.filterBeams = false;
    cfg.beamThreshold = 1.0f;
    cfg.sosId = 1;
    cfg.eosId = 2;
    cfg.padId = 3;
    return cfg;
}

std::unique_ptr<ASPBeamDecoder> speller(const std::string& decoderCase, const CvCfg& cfg,
                                        NIVRA::ASR::WordSet commonWords = {}) {
    return std::make_unique<ASPBeamDecoder>(
        cfg, std::make_shared<const NIVRA::ASR::WordSet>(std::move(commonWords)), fixture("asp-tokenizer.model"),
        network("asp-embedding.onnx"), network("asp-encoder.onnx"), network("asp-decoder-" + decoderCase + ".onnx"));
}

// The spelling of piece ids, as the fixture tokenizer decodes them.
std::string text(const std::vector<int>& ids) {
    return NIVRA::INFER::AlbertTokenizer(fixture("asp-tokenizer.model")).decode(ids);
}

float rounded(double logProbability) {
    return static_cast<float>(std::round(logProbability * 1000.0) / 1000.0);
}

std::string exceptionText(const std::function<void()>& run) {
    try {
        run();
    } catch (const NIVRA::COMMON::VmsException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

namespace NIVRA::ASR {
void PrintTo(const AspSpelling& spelling, std::ostream* out) {
    *out << "{\"" << spelling.text << "\", " << spelling.score << "}";
}
}  // namespace NIVRA::ASR

TEST(ASPBeamDecoderTest, SourceIsTheWordsPiecesBetweenStartAndEnd) {
    const auto decoder = speller("steps", config(3, 8));
    const auto pieces = NIVRA::INFER::AlbertTokenizer(fixture("asp-tokenizer.model")).encode("bead");
    std::vector<std::int64_t> expected{1};
    expected.insert(expected.end(), pieces.begin(), pieces.end());
    expected.push_back(2);
    EXPECT_EQ(decoder->encodeInputs({"bead", ""}), (std::vector<std::vector<std::int64_t>>{expected, {1, 2}}));
}

TEST(ASPBeamDecoderTest, BeamSearchFollowsTheStepRules) {
    // Step 1: the end id is best and skipped, so two hypotheses go on; step 2 finishes
    // two of them; step 3 finishes the third, the beam list is full of finished
    // hypotheses and the search stops.
    auto cfg = config(3, 5);
    EXPECT_EQ(speller("steps", cfg)->decode({"egg"}, 3),
              (std::vector<std::vector<AspSpelling>>{{{text({5, 8}), rounded(std::log(0.3 * 0.3 * 0.9))},
                                                      {text({5}), rounded(std::log(0.3 * 0.5))},
                                                      {text({6}), rounded(std::log(0.2 * 0.5))}}}));
    // Without length normalisation the longer spelling falls to the end; the reported
    // scores are the raw sums either way.
    cfg.aspAlpha = 0.0f;
    EXPECT_EQ(speller("steps", cfg)->decode({"egg", "cafe"}, 3),
              (std::vector<std::vector<AspSpelling>>(2, {{text({5}), rounded(std::log(0.3 * 0.5))},
                                                         {text({6}), rounded(std::log(0.2 * 0.5))},
                                                         {text({5, 8}), rounded(std::log(0.3 * 0.3 * 0.9))}})));
}

TEST(ASPBeamDecoderTest, TiesGoToTheLargerIdAndUnfinishedSpellingsLoseTheirLastId) {
    // Ids 9 and 7 tie for the second slot; after the last step neither hypothesis has
    // ended, and their last id (10) is not part of the text.
    EXPECT_EQ(speller("ties", config(2, 3))->decode({"egg"}, 3).front(),
              (std::vector<AspSpelling>{{text({5}), rounded(std::log(0.5 * 0.9))},
                                        {text({9}), rounded(std::log(0.25 * 0.9))}}));
}

TEST(ASPBeamDecoderTest, NetworksSeeEmbeddingsScaledByTheRootOfTheWidthPlusThePositionRows) {
    // The echo decoders hand back their target or their memory as logits, so the scores
    // are those of (2 x table row + position row); the figures come from a separate
    // computation in single precision. Id 3 wins each step and, as padding, leaves no text.
    auto cfg = config(1, 3);
    EXPECT_EQ(speller("echo-target", cfg)->decode({"egg"}, 6).front(), (std::vector<AspSpelling>{{"", -2.050551f}}));
    // The memory is the source "egg" as the encoder saw it; its last row (the end id at
    // position 2) gives the logits of both steps.
    EXPECT_EQ(speller("echo-memory", cfg)->decode({"egg"}, 6).front(), (std::vector<AspSpelling>{{"", -1.851983f}}));
}

TEST(ASPBeamDecoderTest, ScoresAreRoundedHalfAwayFromZero) {
    const auto decoder = speller("round", config(2, 3));
    EXPECT_EQ(decoder->decode({"egg"}, 3).front(),
              (std::vector<AspSpelling>{{text({5}), -1.234f}, {text({6}), -1.235f}}));
    EXPECT_EQ(decoder->decode({"egg"}, 2).front(),
              (std::vector<AspSpelling>{{text({5}), -1.23f}, {text({6}), -1.23f}}));
}

TEST(ASPBeamDecoderTest, ABeamWidthOfZeroGivesOneEmptySpelling) {
    EXPECT_EQ(speller("steps", config(0, 5))->decode({"egg"}, 3).front(), (std::vector<AspSpelling>{{"", 0.0f}}));
}

TEST(ASPBeamDecoderTest, FilterStopsAtAGapToTheNeighbourAndDropsCommonWords) {
    auto cfg = config(3, 5);
    cfg.filterBeams = true;
    const auto decoder = speller("steps", cfg, {"the"});
    using List = std::vector<AspSpelling>;
    EXPECT_EQ(decoder->filterDecodedBeams({{"a", -1.0f}, {"b", -1.5f}, {"c", -3.0f}}),
              (List{{"a", -1.0f}, {"b", -1.5f}}));
    EXPECT_EQ(decoder->filterDecodedBeams({{"a", -1.0f}, {"b", -1.9f}, {"c", -2.8f}}),
              (List{{"a", -1.0f}, {"b", -1.9f}, {"c", -2.8f}}));
    // A dropped spelling is still the neighbour of the next one.
    EXPECT_EQ(decoder->filterDecodedBeams({{"the x", -1.0f}, {"y", -1.5f}, {"z", -3.0f}}), (List{{"y", -1.5f}}));
    EXPECT_EQ(decoder->filterDecodedBeams({{"a\t the", -1.0f}, {"The", -1.1f}, {"thee", -1.2f}}),
              (List{{"The", -1.1f}, {"thee", -1.2f}}));

    // decode applies it: the best spelling holds a common word as its second word.
    const auto filtering = speller("steps", cfg, {text({8})});
    EXPECT_EQ(filtering->decode({"egg"}, 3).front(),
              (List{{text({5}), rounded(std::log(0.3 * 0.5))}, {text({6}), rounded(std::log(0.2 * 0.5))}}));
}

TEST(ASPBeamDecoderTest, NetworkOutputsOfTheWrongShapeAreRefused) {
    EXPECT_EQ(exceptionText([] { speller("batch2", config(3, 5))->decode({"egg"}, 3); }),
              "VMS exception was thrown in file "
              "audio\\frame_processors\\asr\\src\\custom_vocbulary\\asp\\nivra_asraspbeamdecoder:182\n"
              "Function: decodeGivenInput\nMessage: ASPBeamDecoder: logits->info.dims[0] != 1");
    EXPECT_THROW(speller("rank2", config(3, 5))->decode({"egg"}, 3), NIVRA::COMMON::VmsInvalidParameterException);
    // The embedding network gives 4 values per position, not 6.
    auto wide = config(3, 5);
    wide.dModel = 6;
    EXPECT_THROW(speller("steps", wide)->decode({"egg"}, 3), NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(ASPBeamDecoderTest, AnOddModelWidthIsRefused) {
    auto cfg = config(3, 5);
    cfg.dModel = 5;
    EXPECT_THROW(speller("steps", cfg), NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(ASPBeamDecoderTest, ASourceLongerThanMaxLenGetsNoSpellings) {
    SpellerTest::LogCapture log;
    const auto decoder = speller("steps", config(3, 3));
    const auto source = decoder->encodeInputs({"hedge cafe"}).front();
    ASSERT_GT(source.size(), 3u);
    EXPECT_TRUE(decoder->decodeGivenInput(source, 3).empty());
    EXPECT_EQ(log.errors(), std::vector<std::string>{"ASPBeamDecoder: a word of " + std::to_string(source.size()) +
                                                     " ids is longer than maxLen 3 and gets no spellings"});
    // A source that fits is decoded.
    EXPECT_FALSE(decoder->decodeGivenInput({1, 5, 2}, 3).empty());
}

TEST(PositionalEncodingTest, SinesAndCosinesOfPositionTimesFrequency) {
    const PositionalEncoding encoding(4, 3);
    const float f2 = static_cast<float>(std::exp(-std::log(10000.0) / 4.0 * 2.0));
    const std::vector<float> expected{
        0.0f,         1.0f,         0.0f,           1.0f,           std::sin(1.0f),   std::cos(1.0f),
        std::sin(f2), std::cos(f2), std::sin(2.0f), std::cos(2.0f), std::sin(2 * f2), std::cos(2 * f2)};
    ASSERT_EQ(encoding.table().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(encoding.table()[i], expected[i]) << i;

    std::vector<float> buffer(2 * 4 + 1, 10.0f);
    NIVRA::INFER::Tensor embedding;
    embedding.elementType = NIVRA::INFER::InferElementType::FP32;
    embedding.data = buffer.data();
    embedding.shape = {1, 2, 4};
    encoding.addTo(embedding);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(buffer[i], 10.0f + expected[i]) << i;
    EXPECT_EQ(buffer[8], 10.0f) << "written past the rows";

    for (const auto& shape : std::vector<std::vector<std::int64_t>>{{1, 4, 4}, {1, 2, 2}, {2, 1, 4}, {2, 4}}) {
        embedding.shape = shape;
        EXPECT_THROW(encoding.addTo(embedding), NIVRA::COMMON::VmsInvalidParameterException);
    }
}

namespace {

// A speech container that holds only the custom vocabulary's entries.
class SpellerContainer : public NIVRA::ASR::IAsrConfigReader {
public:
    void read() override {}
    const NIVRA::ASR::AsrParams& getFpConfig() const override { throw missing(); }
    NetworkConfig getAcousticInferConfig() const override { throw missing(); }
    Lines getLmAsrVocab() const override { throw missing(); }
    Bytes getLmAsr() const override { throw missing(); }
    NetworkConfig getPcInferConfig() const override { throw missing(); }
    LineSet getPcAdditionalWords() const override { throw missing(); }
    Bytes getPcTokenizer() const override { throw missing(); }
    const SpecialWords& getPcSpecialWords() const override { throw missing(); }
    const Abbreviations& getPcAbbs() const override { throw missing(); }
    NetworkConfig getItnInferConfig() const override { throw missing(); }
    Lines getItnLabelMap() const override { throw missing(); }
    Lines getItnSemioticClasses() const override { throw missing(); }
    Bytes getWfstTagger() const override { throw missing(); }
    Bytes getWfstVerbalizer() const override { throw missing(); }
    NetworkConfig getDiarEmbeddingsInferConfig() const override { throw missing(); }
    NetworkConfig getDiarAuxiliaryEmbeddingsInferConfig() const override { throw missing(); }
    Bytes getDiarLm() const override { throw missing(); }
    NetworkConfig getVadInferConfig() const override { throw missing(); }
    LineSet getCvStopWords() const override {
        return std::make_shared<NIVRA::ASR::WordSet>(NIVRA::ASR::WordSet{"the"});
    }
    LineSet getCvAspCommonWords() const override { return std::make_shared<NIVRA::ASR::WordSet>(); }
    Bytes getCvAspTokenizer() const override {
        return std::make_shared<std::vector<unsigned char>>(fixture("asp-tokenizer.model"));
    }
    NetworkConfig getCvAspEmbeddingInferConfig() const override { return network("asp-embedding.onnx"); }
    NetworkConfig getCvAspEncoderInferConfig() const override { return network("asp-encoder.onnx"); }
    NetworkConfig getCvAspDecoderInferConfig() const override { return network("asp-decoder-steps.onnx"); }
    Lines getBeautificationTransitionWords() const override { throw missing(); }
    Lines getBeautificationFillerWords() const override { throw missing(); }

private:
    static NIVRA::COMMON::VmsFileReadFailureException missing() {
        return NIVRA::COMMON::VmsFileReadFailureException("AsrConfigReader: config is null");
    }
};

}  // namespace

TEST(CustomVocabularyFromContainerTest, TakesItsWordsAndItsSpellerFromTheContainer) {
    SpellerTest::ScratchWorkingDirectory dir;
    auto cfg = config(3, 5);
    cfg.maxContexts = 10;
    cfg.maxContextsLength = 30;
    cfg.wordMinLength = 2;
    cfg.wordWeight = 2.0;
    cfg.applyAsp = true;
    const SpellerContainer container;
    const NIVRA::ASR::CustomVocabulary vocabulary({"Egg", "The"}, container, cfg);
    // "The" is a stop word of the container; "egg" gets the fixture speller's spellings.
    const auto& lines = vocabulary.getUserLines();
    EXPECT_EQ(lines.size(), 4u);
    for (const auto& spelling : {text({5, 8}), text({5}), text({6})})
        EXPECT_EQ(lines.at(spelling), "Egg");
    EXPECT_EQ(lines.at("egg"), "Egg");

    // Without the speller only the stop words are read.
    cfg.applyAsp = false;
    EXPECT_EQ(NIVRA::ASR::CustomVocabulary({"Egg"}, container, cfg).getUserLines().size(), 1u);
}
