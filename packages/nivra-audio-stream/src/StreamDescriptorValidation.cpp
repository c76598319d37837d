/*
 * Checks a stream's frame duration and sampling rate against two fixed lists and throws a
 * VmsException at the first check that fails. The duration is checked before the rate, so a
 * descriptor wrong in both reports the duration. The overload for two streams refuses a pair of
 * values only when neither of them is listed.
 */
#include "nivra-audio-stream/StreamDescriptorValidation.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "nivra-common/VmsException.h"

namespace NIVRA::Audio {
namespace {

// The source name that the stream checks report.
constexpr const char* kSource = "nivra_audio_stream_config";

constexpr std::array<std::int32_t, 6> kFrameDurationsMs = {10, 15, 20, 30, 32, 40};
constexpr std::array<std::int32_t, 9> kSamplingRates = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};

bool isValidFrameDuration(std::int32_t durationMs) {
    return std::find(kFrameDurationsMs.begin(), kFrameDurationsMs.end(), durationMs) != kFrameDurationsMs.end();
}

bool isValidSamplingRate(std::int32_t rate) {
    return std::find(kSamplingRates.begin(), kSamplingRates.end(), rate) != kSamplingRates.end();
}

// The caller passes its own line, because __LINE__ written here would give the same number for
// every check.
[[noreturn]] void fail(const char* message, int line) {
    throw COMMON::VmsException(message, kSource, line, "validateStreamDescriptor");
}

}  // namespace

void validateStreamDescriptor(const StreamDescriptor& descriptor) {
    if (!isValidFrameDuration(descriptor.frameDurationMs)) {
        fail("Wrong input frame duration.", __LINE__);
    }
    if (!isValidSamplingRate(descriptor.samplingRate)) {
        fail("Wrong input sampling rate.", __LINE__);
    }
}

// Durations and rates are judged separately, so the listed values may belong to different streams:
// 25/10 ms with 16000/11025 Hz passes.
void validateStreamDescriptor(const MultiStreamDescriptor& descriptor) {
    if (!isValidFrameDuration(descriptor.frameDurationMs0) && !isValidFrameDuration(descriptor.frameDurationMs1)) {
        fail("Wrong input frame duration.", __LINE__);
    }
    if (isValidSamplingRate(descriptor.samplingRate0)) {
        return;
    }
    if (!isValidSamplingRate(descriptor.samplingRate1)) {
        fail("Wrong input sampling rate.", __LINE__);
    }
}

}  // namespace NIVRA::Audio
