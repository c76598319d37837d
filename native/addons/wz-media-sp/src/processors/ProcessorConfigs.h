#pragma once
// The settings records of the SDK-facing processors and the stream statistics they
// report, with the text forms of these and of the speech-recognition records.
//
// Threads: plain values; whoever holds one guards it.
#include <cstdint>
#include <ostream>
#include <string>

#include <fmt/ostream.h>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

// Milliseconds of processed audio per class of speech and noise.
struct StreamStats {
    std::uint32_t talkTimeMs = 0;
    std::uint32_t noNoiseMs = 0;
    std::uint32_t lowNoiseMs = 0;
    std::uint32_t mediumNoiseMs = 0;
    std::uint32_t highNoiseMs = 0;
    std::uint32_t cleanedSecondarySpeechMs = 0;
    std::uint32_t noSecondarySpeechMs = 0;
    std::uint32_t undefinedSecondarySpeechMs = 0;

    // Field by field, wrapping in 32 bits.
    StreamStats& operator+=(const StreamStats& other);
    // Eight float entries named without the "Ms": "talkTime", "noNoise", ...
    ParameterMap ToParameters() const;
};

struct NoiseCancellerConfig {
    std::string ncModel;
    ParameterCallback streamStats;
    float rdThreshold = 0.0F;
    std::string rdModel;
    std::string energyModel;
    float noiseSuppressionLevel = 100.0F;
};

struct StreamStatsProcessorConfig {
    std::string modelName;
    ParameterCallback streamStats;
};

struct ASRProcessorConfig {
    std::string asrStreamId;
    bool isInboundStream = false;
    bool pairStreamIsStarted = false;
};

std::ostream& operator<<(std::ostream& os, const StreamStats& stats);
std::ostream& operator<<(std::ostream& os, const NoiseCancellerConfig& config);
std::ostream& operator<<(std::ostream& os, const StreamStatsProcessorConfig& config);
std::ostream& operator<<(std::ostream& os, const ASRProcessorConfig& config);
std::ostream& operator<<(std::ostream& os, const ASRProcessingConfig& config);
std::ostream& operator<<(std::ostream& os, const ASRResult& result);

}  // namespace Nivra::MediaSP

template <>
struct fmt::formatter<Nivra::MediaSP::StreamStats> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::NoiseCancellerConfig> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::StreamStatsProcessorConfig> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ASRProcessorConfig> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ASRProcessingConfig> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ASRResult> : fmt::ostream_formatter {};
