#pragma once
#include <cstdint>

namespace NIVRA::Audio::RingtoneDetection {

// The format of the frames on one side of the ringtone chain: the stream's, or the
// detector's working format, whose frame size is the length of one scored window.
struct FrameFormat {
    std::int64_t sampleRate;
    std::uint64_t frameSize;
    std::int64_t frameDurationMs;
};

}  // namespace NIVRA::Audio::RingtoneDetection
