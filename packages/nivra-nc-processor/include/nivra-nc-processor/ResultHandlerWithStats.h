#pragma once
#include <cstdint>
#include <vector>

namespace NIVRA::Audio::NoiseCancellation {

// Receives the cleaned frame with its noise and speech statistics. The record and
// its frame are released when the call returns, so the handler copies what it keeps.
template <typename T>
class ResultHandlerWithStats {
public:
    struct value_type {
        std::uint8_t voiceLevel;
        std::uint8_t noiseLevel;
        // 0 without a secondary-speech probability, 1 above 0.5, 2 otherwise.
        std::int32_t secondarySpeechState;
        std::int32_t talkTimeMs;
        std::int32_t noNoiseMs;
        std::int32_t lowNoiseMs;
        std::int32_t mediumNoiseMs;
        std::int32_t highNoiseMs;
        std::int32_t cleanedSecondarySpeechMs;
        std::int32_t noSecondarySpeechMs;
        std::int32_t undefinedSecondarySpeechMs;
        std::vector<T> frame;
    };

    virtual void operator()(value_type& result) = 0;
    virtual ~ResultHandlerWithStats() = default;
};

}  // namespace NIVRA::Audio::NoiseCancellation
