#pragma once
// One noise-cancellation stream of the SDK core, run over a file's samples: 10 ms mono
// frames at one of the core's rates go in, cleaned frames come out with the frame's
// noise and speech statistics. The cost of every frame is timed.
//
// Threading: one cleaner belongs to one thread; it starts none.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "nivra-nc-processor/ResultHandlerWithStats.h"

namespace NIVRA {
class SDK;
class StreamFrameProcessorsBase;
}  // namespace NIVRA

namespace NIVRA::Clean {

class OfflineCleaner {
public:
    using Result = Audio::NoiseCancellation::ResultHandlerWithStats<float>::value_type;

    // Throws std::runtime_error "cannot load model '<path>': <reason>" when the
    // container is missing or does not load for this rate.
    OfflineCleaner(const std::filesystem::path& model, std::int32_t sampleRate, float level);
    ~OfflineCleaner();

    OfflineCleaner(const OfflineCleaner&) = delete;
    OfflineCleaner& operator=(const OfflineCleaner&) = delete;

    std::size_t frameSize() const { return m_frameSize; }
    // How many samples the cleaned signal lags the input: the engine's output prefill
    // and the delay of its rate conversions.
    std::size_t latency() const { return m_latency; }

    // Cleans one frame of frameSize samples; the result holds the cleaned frame and
    // the statistics published with it. Throws std::runtime_error when the engine fails.
    const Result& process(const std::vector<float>& frame);

    std::size_t frames() const { return m_frames; }
    // Input samples that were NaN or infinite: the stream cleaned them as 0.
    std::uint64_t replacedSamples() const;
    // Time spent in the SDK core's frame calls.
    std::chrono::nanoseconds processingTime() const { return m_processingTime; }

private:
    class Handler;

    std::size_t m_frameSize;
    std::size_t m_latency = 0;
    std::unique_ptr<SDK> m_sdk;
    StreamFrameProcessorsBase* m_stream = nullptr;
    std::shared_ptr<Handler> m_handler;
    std::vector<float> m_frame;
    std::size_t m_frames = 0;
    std::chrono::nanoseconds m_processingTime{0};
};

}  // namespace NIVRA::Clean
