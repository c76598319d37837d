/*
 * Sums and exports the stream statistics and writes the records as single-line text. The stream
 * operators also serve the log messages, because the fmt formatters in the header forward to them.
 * Bulky or spoken content such as words, vocabulary and embeddings appears as a count, while ids,
 * model names and emotion labels are written out.
 */
#include "processors/ProcessorConfigs.h"

#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {

// Returns the object itself, so sums can be chained. A field added to the struct must also be
// added here, in ToParameters and in the text form; nothing reports one that was forgotten, and
// its totals would be lost at the next stream change.
StreamStats& StreamStats::operator+=(const StreamStats& other) {
    talkTimeMs += other.talkTimeMs;
    noNoiseMs += other.noNoiseMs;
    lowNoiseMs += other.lowNoiseMs;
    mediumNoiseMs += other.mediumNoiseMs;
    highNoiseMs += other.highNoiseMs;
    cleanedSecondarySpeechMs += other.cleanedSecondarySpeechMs;
    noSecondarySpeechMs += other.noSecondarySpeechMs;
    undefinedSecondarySpeechMs += other.undefinedSecondarySpeechMs;
    return *this;
}

// A float holds whole numbers exactly up to 16777216, which is about 4.6 hours in milliseconds.
// Above that the value is rounded: 16777217 is passed on as 16777216.
ParameterMap StreamStats::ToParameters() const {
    return ParameterMap{
        {"talkTime", SPParameter(static_cast<float>(talkTimeMs))},
        {"noNoise", SPParameter(static_cast<float>(noNoiseMs))},
        {"lowNoise", SPParameter(static_cast<float>(lowNoiseMs))},
        {"mediumNoise", SPParameter(static_cast<float>(mediumNoiseMs))},
        {"highNoise", SPParameter(static_cast<float>(highNoiseMs))},
        {"cleanedSecondarySpeech", SPParameter(static_cast<float>(cleanedSecondarySpeechMs))},
        {"noSecondarySpeech", SPParameter(static_cast<float>(noSecondarySpeechMs))},
        {"undefinedSecondarySpeech", SPParameter(static_cast<float>(undefinedSecondarySpeechMs))},
    };
}

std::ostream& operator<<(std::ostream& os, const StreamStats& stats) {
    return os << "{talkTimeMs: " << stats.talkTimeMs << ", noNoiseMs: " << stats.noNoiseMs
              << ", lowNoiseMs: " << stats.lowNoiseMs << ", mediumNoiseMs: " << stats.mediumNoiseMs
              << ", highNoiseMs: " << stats.highNoiseMs << ", cleanedSecondarySpeechMs: " << stats.cleanedSecondarySpeechMs
              << ", noSecondarySpeechMs: " << stats.noSecondarySpeechMs
              << ", undefinedSecondarySpeechMs: " << stats.undefinedSecondarySpeechMs << "}";
}

// The callback has no text form, so the line merely tells whether one is set.
std::ostream& operator<<(std::ostream& os, const NoiseCancellerConfig& config) {
    return os << "{NCModel: '" << config.ncModel << "', StreamStatsCB: " << (config.streamStats ? "Exists" : "IsNull")
              << ", RDThreshold: " << config.rdThreshold << ", RDModel: '" << config.rdModel << "', EnergyModel: '"
              << config.energyModel << "', NoiseSuppressionLevel: " << config.noiseSuppressionLevel << "}";
}

std::ostream& operator<<(std::ostream& os, const StreamStatsProcessorConfig& config) {
    return os << "{ModelName: '" << config.modelName << "', StreamStatsCB: "
              << (config.streamStats ? "Exists" : "Missing") << "}";
}

// Flags come out as 1 or 0 unless the stream has boolalpha set, for example {ASRStreamId: 'a',
// IsInboundStream: 1, PairStreamIsStarted: 0}.
std::ostream& operator<<(std::ostream& os, const ASRProcessorConfig& config) {
    return os << "{ASRStreamId: '" << config.asrStreamId << "', IsInboundStream: " << config.isInboundStream
              << ", PairStreamIsStarted: " << config.pairStreamIsStarted << "}";
}

// The path is a wide string, which a narrow stream can't print, hence the conversion to UTF-8. Of
// the custom vocabulary only the number of entries is shown.
std::ostream& operator<<(std::ostream& os, const ASRProcessingConfig& config) {
    return os << "{ASRModelPath: '" << Utils::WideToUtf8(config.asrModelPath) << "', EnablePc: " << config.enablePc
              << ", EnableItn: " << config.enableItn << ", EnableRepetitionRemoval: " << config.enableRepetitionRemoval
              << ", EnablePiiFiltering: " << config.enablePiiFiltering << ", EnableVad: " << config.enableVad
              << ", DiarizeInbound: " << config.diarizeInbound << ", DiarizeOutbound: " << config.diarizeOutbound
              << ", VocabularySize: " << config.customVocabulary.size()
              << ", EnableAuxiliaryEmbeddings: " << config.enableAuxiliaryEmbeddings
              << ", EnableBeautification: " << config.enableBeautification
              << ", ForceCpuInference: " << config.forceCpuInference << "}";
}

namespace {

// Writes the lengths of the two embeddings, not their values. Speakers follow each other without a
// separator, as in {Id: 1, Emb: 256, AuxEmb: 0}{Id: 2, Emb: 256, AuxEmb: 0}.
void writeSpeakers(std::ostream& os, const std::vector<ASRSpeaker>& speakers) {
    for (const ASRSpeaker& speaker : speakers) {
        os << "{Id: " << speaker.id << ", Emb: " << speaker.embedding.size()
           << ", AuxEmb: " << speaker.auxiliaryEmbedding.size() << "}";
    }
}

// The comma follows the last label too: two labels give "calm,angry,". An empty list writes
// nothing, which leaves [] in the result's text.
void writeLabels(std::ostream& os, const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
        os << label << ",";
    }
}

}  // namespace

// Recognized words are counted and not quoted, so a logged result doesn't reveal what was said.
// The brackets around the lists are written here, since the helpers write just the entries.
std::ostream& operator<<(std::ostream& os, const ASRResult& result) {
    os << "{InboundWords: " << result.inboundWords.size() << ", OutboundWords: " << result.outboundWords.size()
       << ", InboundSpeakers: [";
    writeSpeakers(os, result.inboundSpeakers);
    os << "], OutboundSpeakers: [";
    writeSpeakers(os, result.outboundSpeakers);
    os << "], InboundEmotions: [";
    writeLabels(os, result.inboundEmotions);
    os << "], OutboundEmotions: [";
    writeLabels(os, result.outboundEmotions);
    return os << "]}";
}

}  // namespace Nivra::MediaSP
