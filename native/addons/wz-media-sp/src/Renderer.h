#pragma once
// The end of every graph's chain: hands each processed frame to the sink device.
// A push-mode sink gets every frame through its ProcessFrame on the processing
// thread (direct mode); a sink that pulls gets them from a byte-ring cache through
// the request callback on its own thread (cache mode). The mode is fixed by the sink
// at construction.
//
// Threads: Start, Stop, Print, Suspend and Resume come from the JavaScript thread;
// ProcessFrame runs on the graph's processing thread; the request callback on the
// sink's thread, which alone touches the pull buffer. The ring's own lock orders the
// writes of ProcessFrame with the reads of a pull.
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Definitions/ISinkMedia.h"
#include "IProcessor.h"
#include "MemoryUtils/CircularBuffer.h"
#include "NonCopyable.h"

namespace Nivra::MediaSP {

class Renderer : public IProcessor,
                 public std::enable_shared_from_this<Renderer>,
                 Utils::NonCopyable,
                 Utils::NonMovable {
public:
    // The same rule as the capture cache: 2 to 1023 frames stand, 0 and larger ones
    // become 10 and 1 becomes 2.
    Renderer(std::shared_ptr<ISinkMedia> sink, std::uint64_t frameSize, std::uint32_t cacheFrames);

    MediaSPErr Start(const std::string& streamId) override;
    // Passes the frame on unchanged whatever the sink answers, and answers that.
    MediaSPErr ProcessFrame(const MediaFrameBuffer& input, const ResultCallback& resultCallback) override;
    MediaSPErr Stop() override;
    // The renderer cannot be suspended: both answer NotImplemented.
    MediaSPErr Suspend() override;
    MediaSPErr Resume() override;
    void ChangeSettings(const ProcessorSettings& settings) override;
    void Print(std::ostream& os) override;

private:
    void RequestFrameBuffer(std::uint64_t preferredSize, MediaFrameBuffer& output);

    const std::shared_ptr<ISinkMedia> m_sink;
    const bool m_cacheMode;
    const std::uint64_t m_frameSize;
    const std::uint32_t m_cacheFrames;
    // Replaced, empty, at every Start so that no audio of an earlier run is rendered
    // and its counters start at 0; only in cache mode.
    std::shared_ptr<Utils::CircularBuffer<unsigned char>> m_frameCache;
    std::vector<unsigned char> m_pullBuffer;
    std::string m_streamId;
    std::atomic<std::uint64_t> m_framesProcessed{0};
    std::atomic<std::uint64_t> m_framesRequested{0};
};

}  // namespace Nivra::MediaSP
