#include "processors/ProcessorConfigs.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace Nivra::MediaSP {
namespace {

template <typename T>
std::string Text(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

StreamStats Counters(std::uint32_t first) {
    StreamStats stats;
    std::uint32_t value = first;
    for (std::uint32_t* field : {&stats.talkTimeMs, &stats.noNoiseMs, &stats.lowNoiseMs, &stats.mediumNoiseMs,
                                 &stats.highNoiseMs, &stats.cleanedSecondarySpeechMs, &stats.noSecondarySpeechMs,
                                 &stats.undefinedSecondarySpeechMs}) {
        *field = value++;
    }
    return stats;
}

TEST(StreamStatsTest, TextNamesEveryCounterInRecordOrder) {
    EXPECT_EQ(Text(StreamStats{}),
              "{talkTimeMs: 0, noNoiseMs: 0, lowNoiseMs: 0, mediumNoiseMs: 0, highNoiseMs: 0, "
              "cleanedSecondarySpeechMs: 0, noSecondarySpeechMs: 0, undefinedSecondarySpeechMs: 0}");
    EXPECT_EQ(Text(Counters(1)),
              "{talkTimeMs: 1, noNoiseMs: 2, lowNoiseMs: 3, mediumNoiseMs: 4, highNoiseMs: 5, "
              "cleanedSecondarySpeechMs: 6, noSecondarySpeechMs: 7, undefinedSecondarySpeechMs: 8}");
}

TEST(StreamStatsTest, AdditionIsFieldByFieldAndWrapsIn32Bits) {
    StreamStats sum = Counters(1);
    sum.talkTimeMs = 4294967290U;
    StreamStats other = Counters(10);
    sum += other;
    EXPECT_EQ(sum.talkTimeMs, 4U);  // 4294967290 + 10 wraps
    EXPECT_EQ(Text(sum),
              "{talkTimeMs: 4, noNoiseMs: 13, lowNoiseMs: 15, mediumNoiseMs: 17, highNoiseMs: 19, "
              "cleanedSecondarySpeechMs: 21, noSecondarySpeechMs: 23, undefinedSecondarySpeechMs: 25}");
}

TEST(StreamStatsTest, ParametersAreEightFloatsNamedWithoutMs) {
    const ParameterMap zero = StreamStats{}.ToParameters();
    ASSERT_EQ(zero.size(), 8U);
    StreamStats stats = Counters(1);
    stats.undefinedSecondarySpeechMs = 16777217U;  // above 2^24 a float rounds
    const ParameterMap parameters = stats.ToParameters();
    const std::pair<const char*, float> expected[] = {
        {"talkTime", 1.0F},          {"noNoise", 2.0F},
        {"lowNoise", 3.0F},          {"mediumNoise", 4.0F},
        {"highNoise", 5.0F},         {"cleanedSecondarySpeech", 6.0F},
        {"noSecondarySpeech", 7.0F}, {"undefinedSecondarySpeech", 16777216.0F},
    };
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(zero.count(name), 1U);
        EXPECT_EQ(zero.at(name).type, SPParameterType::Float);
        EXPECT_EQ(zero.at(name).floatValue, 0.0F);
        EXPECT_EQ(parameters.at(name).floatValue, value);
    }
}

TEST(ConfigTextTest, ProcessorSettingsRecords) {
    NoiseCancellerConfig nc{"nc-model", {}, 0.5F, "rd-model", "energy", 100.0F};
    EXPECT_EQ(Text(nc), "{NCModel: 'nc-model', StreamStatsCB: IsNull, RDThreshold: 0.5, RDModel: 'rd-model', "
                        "EnergyModel: 'energy', NoiseSuppressionLevel: 100}");
    nc.streamStats = [](const std::string&, const ParameterMap&) {};
    nc.noiseSuppressionLevel = 1e6F;
    EXPECT_EQ(Text(nc), "{NCModel: 'nc-model', StreamStatsCB: Exists, RDThreshold: 0.5, RDModel: 'rd-model', "
                        "EnergyModel: 'energy', NoiseSuppressionLevel: 1e+06}");

    StreamStatsProcessorConfig stats{"meter", {}};
    EXPECT_EQ(Text(stats), "{ModelName: 'meter', StreamStatsCB: Missing}");
    stats.streamStats = nc.streamStats;
    EXPECT_EQ(Text(stats), "{ModelName: 'meter', StreamStatsCB: Exists}");

    EXPECT_EQ(Text(ASRProcessorConfig{"call-7", true, false}),
              "{ASRStreamId: 'call-7', IsInboundStream: 1, PairStreamIsStarted: 0}");
}

TEST(ConfigTextTest, SpeechRecognitionConfigCountsTheVocabularyAndOmitsTheCallback) {
    ASRProcessingConfig config;
    config.asrModelPath = L"/models/asr \u00e9.qef";
    EXPECT_EQ(Text(config), "{ASRModelPath: '/models/asr \xc3\xa9.qef', EnablePc: 0, EnableItn: 0, "
                            "EnableRepetitionRemoval: 0, EnablePiiFiltering: 0, EnableVad: 0, DiarizeInbound: 0, "
                            "DiarizeOutbound: 0, VocabularySize: 0, EnableAuxiliaryEmbeddings: 0, "
                            "EnableBeautification: 0, ForceCpuInference: 0}");
    config.enablePc = config.enableItn = config.enableRepetitionRemoval = config.enablePiiFiltering = true;
    config.enableVad = config.diarizeInbound = config.diarizeOutbound = true;
    config.enableAuxiliaryEmbeddings = config.enableBeautification = config.forceCpuInference = true;
    config.customVocabulary = {"alpha", "beta", "gamma"};
    config.resultCallback = [](const std::string&, const ASRResult&) {};
    EXPECT_EQ(Text(config), "{ASRModelPath: '/models/asr \xc3\xa9.qef', EnablePc: 1, EnableItn: 1, "
                            "EnableRepetitionRemoval: 1, EnablePiiFiltering: 1, EnableVad: 1, DiarizeInbound: 1, "
                            "DiarizeOutbound: 1, VocabularySize: 3, EnableAuxiliaryEmbeddings: 1, "
                            "EnableBeautification: 1, ForceCpuInference: 1}");
}

TEST(ConfigTextTest, SpeechRecognitionResultCountsWordsAndListsSpeakersAndLabels) {
    ASRResult result;
    result.inboundWords.resize(2);
    result.inboundEmotions = {"music"};
    EXPECT_EQ(Text(result), "{InboundWords: 2, OutboundWords: 0, InboundSpeakers: [], OutboundSpeakers: [], "
                            "InboundEmotions: [music,], OutboundEmotions: []}");

    ASRSpeaker first;
    first.id = "spk0";
    first.embedding = {0.1F, 0.2F, 0.3F};
    ASRSpeaker second;
    second.id = "spk1";
    second.auxiliaryEmbedding = {1.0F};
    result.outboundSpeakers = {first, second};
    result.outboundEmotions = {"[Laughter]", "music"};
    EXPECT_EQ(Text(result), "{InboundWords: 2, OutboundWords: 0, InboundSpeakers: [], OutboundSpeakers: "
                            "[{Id: spk0, Emb: 3, AuxEmb: 0}{Id: spk1, Emb: 0, AuxEmb: 1}], InboundEmotions: [music,], "
                            "OutboundEmotions: [[Laughter],music,]}");
}

}  // namespace
}  // namespace Nivra::MediaSP
