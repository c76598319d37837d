/*
 * Resamples one buffer per call: it counts the samples, asks the resampler how much room the
 * result needs, grows the output to fit and converts. The answer is a view of outputBuffer, which
 * the next call overwrites.
 */
#include "FrameProcessingChain/ProcessorResampler.h"

#include "Logging/Logging.h"
#include "nivra-audio-stream/NonFiniteSamples.h"

#include <algorithm>
#include <cmath>

#include <limits>

namespace Nivra::MediaSP {
namespace {

constexpr std::size_t kInitialSamples = 4096;
constexpr std::uint64_t kBytesPerSample = sizeof(float);

}  // namespace

ProcessorResampler::ProcessorResampler(std::unique_ptr<IResampler> resampler)
    : resampler(std::move(resampler)), outputBuffer(kInitialSamples, 0.0f) {}

std::pair<MediaFrameBuffer, MediaSPErr> ProcessorResampler::ProcessData(const MediaFrameBuffer& input) {
    // Bytes after the last whole sample are dropped: 1922 bytes give 480 samples.
    const std::uint64_t samples = input.size / kBytesPerSample;
    const std::uint64_t capacity = resampler->CalculateOutputSize(samples);
    // The resampler takes signed 32-bit counts, so larger ones are refused before the casts below
    // could change them.
    constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (samples > kLimit || capacity > kLimit) {
        NIVRA_LOG_TRACE("Error on ResampleInputData.");
        return {MediaFrameBuffer{}, MediaSPErr::InvalidArgument};
    }
    if (outputBuffer.size() < capacity) {
        outputBuffer.resize(capacity, 0.0f);
    }
    const auto* source = reinterpret_cast<const float*>(input.data);
    // The input belongs to the caller: a copy is cleaned, and only when it needs it.
    if (std::any_of(source, source + samples, [](float sample) { return !std::isfinite(sample); })) {
        // A member, so its memory is reused; source points into it until the resampler returns.
        cleanedInput.assign(source, source + samples);
        NIVRA::Audio::replaceNonFiniteSamples(cleanedInput);
        source = cleanedInput.data();
    }
    const std::int32_t produced =
        resampler->ResampleInputData(source, static_cast<std::int32_t>(samples),
                                     outputBuffer.data(), static_cast<std::int32_t>(outputBuffer.size()));
    // Has to be caught before the cast to an unsigned size. A good result of 160 samples answers
    // 640 bytes.
    if (produced == -1) {
        NIVRA_LOG_TRACE("Error on ResampleInputData.");
        return {MediaFrameBuffer{}, MediaSPErr::InvalidArgument};
    }
    return {MediaFrameBuffer{static_cast<std::uint64_t>(produced) * kBytesPerSample,
                             reinterpret_cast<std::uint8_t*>(outputBuffer.data())},
            MediaSPErr::NoError};
}

}  // namespace Nivra::MediaSP
