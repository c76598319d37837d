#pragma once
// The graph step that hands every frame, unchanged, to a recording of the recording
// manager as one of its channels. "recorderId" names the recording and
// "channelNumber" the channel (0 left, 1 right; anything else, or none, records
// nothing); two stream recorders in two graphs with one id and channels 0 and 1 make
// one two-channel recording. A recording destroyed meanwhile keeps answering
// NotStarted until the settings name another one or the graph stops.
//
// Threads: Start, Stop and Print on the JavaScript thread; frames, and the take-over
// of changed settings with its lookup (which may wait on the manager's lock), on the
// graph's processing thread. Print reads the recording's id under a lock that the
// processing thread takes only when it changes it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

#include "Processor.h"
#include "recording/IRecordingManager.h"

namespace Nivra::MediaSP {

class StreamRecorder : public Processor, public std::enable_shared_from_this<StreamRecorder> {
public:
    static constexpr std::uint8_t kNoChannel = 255;

    StreamRecorder(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
                   std::shared_ptr<IRecordingManager> recordingManager);

    MediaSPErr Start(const std::string& streamId) override;
    MediaSPErr Stop() override;
    void Print(std::ostream& os) override;

    // "channelNumber" as a number: truncated toward zero, its low 8 bits; absent or
    // not a number gives no channel.
    static std::uint8_t ChannelFrom(const ProcessorSettings& settings);

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override;

private:
    std::shared_ptr<IMediaRecorder> GetRecorder(const std::string& recorderId);

    const AudioFrameSpecPtr m_frameSpec;
    const std::shared_ptr<IRecordingManager> m_recordingManager;
    std::mutex m_printLock;
    std::string m_recorderId;
    std::uint8_t m_channelNumber = kNoChannel;
    std::shared_ptr<IMediaRecorder> m_recorder;
    ProcessorSettings m_changedSettings;
};

}  // namespace Nivra::MediaSP
