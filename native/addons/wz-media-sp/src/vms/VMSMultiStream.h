#pragma once
// IVMSMultiStream over one two-stream core stream of the SDK core and the
// speech-recognition processor added to it. Every frame becomes a task on the frame
// worker (at most 20000 waiting, the oldest dropped), which pushes the frames
// through the core stream in arrival order and writes the optional recordings.
//
// Threads: the frame worker runs the frame tasks, the creation of the recogniser
// (so that it never overlaps a frame), the recogniser's supplier and handler and
// hence the result callback. The worker is stopped from a thread of the facade's
// AsyncStopper after the last frame, since it cannot stop itself. Once stopped,
// the tasks still waiting are released with the worker, so that their references
// to this stream do not keep it alive.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NonCopyable.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "TimeStatistics.h"
#include "nivra-core/SDK.h"
#include "recording/IMediaFile.h"
#include "vms/AsyncStopper.h"
#include "vms/IVMSMultiStream.h"

namespace Nivra::MediaSP {

class VMSMultiStream : public IVMSMultiStream,
                       public std::enable_shared_from_this<VMSMultiStream>,
                       Utils::NonCopyable,
                       Utils::NonMovable {
public:
    static constexpr std::size_t kMaxQueuedFrames = 20000;
    using FrameWorker = Utils::AsyncInvoke<std::shared_ptr<VMSMultiStream>, kMaxQueuedFrames>;

    VMSMultiStream(std::string streamId, std::shared_ptr<NIVRA::SDK> sdk, AudioFrameSpecPtr inboundSpec,
                   AudioFrameSpecPtr outboundSpec, std::shared_ptr<IMediaFile> inboundFile,
                   std::shared_ptr<IMediaFile> outboundFile, NIVRA::StreamFrameProcessorsBase* stream,
                   std::weak_ptr<AsyncStopper> stopper);
    // Neither stops processing nor closes the core stream (owners do that first).
    ~VMSMultiStream() override;

    MediaSPErr CreateASRProcessor(const ASRProcessingConfig& config) override;
    void ProcessAudioFrame(const std::vector<float>& inbound, const std::vector<float>& outbound,
                           bool lastFrame) override;
    void StopProcessing(bool discardResults) override;
    void Close() override;

private:
    // On the frame worker.
    MediaSPErr AddRecogniser(const ASRProcessingConfig& config);
    void RunFrame(std::vector<float>& inbound, std::vector<float>& outbound, bool lastFrame);
    void SendEmptyResults();

    // Stops the worker and releases the tasks it has not run; a second caller waits
    // until the first has finished.
    void StopWorker();
    // From a stopper thread (never the worker's own), then logs `line` with the counters.
    void StopWorkerAsync(bool afterAssertion);
    std::shared_ptr<FrameWorker> Worker() const;

    const std::string m_streamId;
    const std::shared_ptr<NIVRA::SDK> m_sdk;
    const AudioFrameSpecPtr m_inboundSpec;
    const AudioFrameSpecPtr m_outboundSpec;
    const std::shared_ptr<IMediaFile> m_inboundFile;
    const std::shared_ptr<IMediaFile> m_outboundFile;
    // Used on the frame worker, or by Close once the worker has stopped.
    NIVRA::StreamFrameProcessorsBase* m_stream;
    NIVRA::FrameProcessorBase* m_recogniser = nullptr;
    std::atomic<bool> m_lastFrame{false};
    // Read and replaced only through the atomic shared-pointer functions.
    std::shared_ptr<FrameWorker> m_frameWorker;
    std::mutex m_stopLock;
    std::atomic<bool> m_assertionFailed{false};
    ASRResultCallback m_resultCallback;
    TimeStatistics m_frameStats{400000};
    TimeStatistics m_lastFrameStats{300000000};
    std::atomic<std::uint32_t> m_receivedFrames{0};
    std::atomic<std::uint32_t> m_processedFrames{0};
    std::atomic<std::uint32_t> m_droppedFrames{0};
    const std::weak_ptr<AsyncStopper> m_stopper;
};

}  // namespace Nivra::MediaSP
