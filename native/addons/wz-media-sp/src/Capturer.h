#pragma once
// The head of every graph: starts the source device, collects what it delivers in a
// byte-ring frame cache and runs the graph's chain on a high-priority thread of its
// own, one whole frame at a time in arrival order. When processing falls behind, the
// oldest cached audio is overwritten.
//
// Threads: the source's thread only stores (under the capturer's mutex, one copy into
// the ring); the capturer's thread waits under that mutex but drains the ring and
// calls the frame callback with no lock held, so the source never waits for
// processing. Start, Stop and Print come from the JavaScript thread. The thread holds
// the capturer only while it drains, so a capturer released without Stop still ends
// its thread; released from inside a frame, on its own thread, it lets the thread go,
// and the thread ends after that frame.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Definitions/ISourceMedia.h"
#include "IGenerator.h"
#include "MemoryUtils/CircularBuffer.h"
#include "NonCopyable.h"
#include "ThreadUtils/HPThread.h"

namespace Nivra::MediaSP {

class Capturer : public IGenerator,
                 public std::enable_shared_from_this<Capturer>,
                 Utils::NonCopyable,
                 Utils::NonMovable {
public:
    // Cache sizes of 2 to 1023 frames stand; 0 and larger ones become 10, and 1
    // becomes 2, because every write into the ring must stay shorter than the ring.
    static std::uint32_t CacheFramesFor(std::uint32_t requested);

    Capturer(std::shared_ptr<ISourceMedia> source, std::uint64_t frameSize, std::uint32_t cacheFrames);
    ~Capturer() override;

    std::pair<MediaSPErr, std::string> Start(const std::string& streamId, const FrameCallback& frameCallback) override;
    MediaSPErr Stop() override;
    void Print(std::ostream& os) override;

private:
    // What the thread waits on; shared with it so that it can wait without holding
    // the capturer.
    struct Wakeup {
        std::mutex mutex;
        std::condition_variable condition;
    };
    // One flag per thread, so that a thread that was let go never takes the flag of
    // a later run for its own.
    using StopFlag = std::shared_ptr<std::atomic<bool>>;

    void StoreFrameBuffer(const MediaFrameBuffer& buffer);
    std::pair<MediaSPErr, std::string> StartHPThread();
    static void HPThreadBody(const std::weak_ptr<Capturer>& weakSelf, const std::shared_ptr<Wakeup>& wakeup,
                             const StopFlag& stop, const std::shared_ptr<Utils::CircularBuffer<unsigned char>>& cache,
                             std::uint64_t frameSize, Utils::IHPScope& scope);
    void ProcessCachedFrames(const std::atomic<bool>& stop);
    // Ends and joins the thread (or lets it go when called on it).
    void EndThread();

    const std::shared_ptr<ISourceMedia> m_source;
    const std::uint64_t m_frameSize;
    const std::uint32_t m_cacheFrames;
    // Replaced, empty, at every Start (under the mutex) so that its counters start at 0.
    std::shared_ptr<Utils::CircularBuffer<unsigned char>> m_frameCache;
    std::vector<unsigned char> m_frameBuffer;
    // Written under the mutex, because a late store of a stopping source reads it.
    std::string m_streamId;
    FrameCallback m_frameCallback;
    std::unique_ptr<Utils::HPThread> m_thread;
    StopFlag m_threadStop;
    const std::shared_ptr<Wakeup> m_wakeup = std::make_shared<Wakeup>();
    std::atomic<std::uint64_t> m_framesStored{0};
    std::atomic<std::uint64_t> m_framesProcessed{0};
    // Frames whose callback threw; they were handed on all the same.
    std::atomic<std::uint64_t> m_frameCallbackFailures{0};
};

}  // namespace Nivra::MediaSP
