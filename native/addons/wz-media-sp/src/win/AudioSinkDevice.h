#pragma once
// The graph sink of a physical render endpoint: converts every frame from the
// graph's format to the endpoint's mix format and plays it through a
// MediaRenderer.
//
// Threads: the sink owns one dispatcher thread, registered as an MMCSS "Audio"
// task, on which all of its COM work and every frame's conversion and write run.
// ProcessFrame comes from the graph's processing thread and waits for its frame;
// Create, Start, Stop, Print and the destructor come from the graph's owner and do
// not overlap ProcessFrame (the graph starts the sink before its processing thread
// and stops it after). errorSignal is raised on the thread that learns of the
// loss: the session's notification thread, or the dispatcher during a write.
#include "Definitions/ISinkMedia.h"
#include "FrameProcessingChain/FrameProcessingChain.h"
#include "NonCopyable.h"
#include "ParallelUtils/Dispatcher.h"
#include "ThreadUtils/win/MultimediaClassSchedulerServiceTask.h"
#include "win/ComObjectFactory.h"
#include "win/MediaRenderer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Nivra::MediaSP::Win {

class AudioSinkDevice : public ISinkMedia, Utils::NonCopyable, Utils::NonMovable {
public:
    // Empty id and name select the default render endpoint; otherwise the active
    // endpoint with that id, or failing that with that friendly name.
    static std::pair<MediaSPErr, std::shared_ptr<AudioSinkDevice>> Create(std::string id, std::string name,
                                                                          AudioFrameSpecPtr frameSpec);
    ~AudioSinkDevice() override;

    bool IsPushMode() override { return true; }
    // Builds a fresh renderer and conversion chain on the endpoint chosen at creation.
    MediaSPErr Start(const RequestFrameCallback& requestFrame) override;
    MediaSPErr ProcessFrame(const MediaFrameBuffer& frame) override;
    MediaSPErr Stop() override;
    void Print(std::ostream& os) override;

private:
    AudioSinkDevice(std::string id, std::string name, AudioFrameSpecPtr frameSpec);

    MediaSPErr Initialize();
    std::shared_ptr<IMMDevice> FindWorkingDevice();
    MediaSPErr InitMediaRenderer();
    std::unique_ptr<MediaRenderer> MakeMediaRenderer();
    MediaSPErr ProcessFrameTask(const MediaFrameBuffer& frame);

    std::shared_ptr<Utils::Dispatcher> dispatcher;
    std::shared_ptr<ComObjectFactory> comObjectFactory;
    std::string id;
    std::string name;
    std::shared_ptr<IMMDevice> device;
    Utils::MultimediaClassSchedulerServiceTask mmcssTask;
    AudioFrameSpecPtr frameSpec;
    std::unique_ptr<FrameProcessingChain> m_frameProcessingChain;
    std::unique_ptr<MediaRenderer> m_mediaRenderer;
    Utils::Connection rendererErrorConnection;
    std::atomic<std::uint64_t> NumberOfReadAttempts{0};
    std::atomic<std::uint64_t> PreProcessingBytesCount{0};
    std::atomic<std::uint64_t> PostProcessingBytesCount{0};
    std::atomic<std::uint64_t> UnableToChangeFormatBytes{0};
    std::atomic<std::uint64_t> UnableToWriteBytes{0};
};

}  // namespace Nivra::MediaSP::Win
