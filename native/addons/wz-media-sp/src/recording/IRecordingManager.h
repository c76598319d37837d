#pragma once
// The recordings of the addon by id: JavaScript creates and destroys them, graphs'
// stream recorders look them up and feed them.
//
// Threads: CreateRecorder and DestroyRecorder on the JavaScript thread; GetRecorder
// also on graphs' processing threads.
#include <cstdint>
#include <memory>
#include <string>

#include "Definitions/Definitions.h"
#include "recording/IMediaRecorder.h"

namespace Nivra::MediaSP {

class IRecordingManager {
public:
    virtual ~IRecordingManager() = default;
    virtual MediaSPErr CreateRecorder(const std::string& id, MediaFileFormat format, RecordingMode mode,
                                      std::uint32_t bitRate, const AudioFrameSpecPtr& frameSpec,
                                      const std::wstring& filePath) = 0;
    virtual MediaSPErr DestroyRecorder(const std::string& id) = 0;
    // Empty when unknown. The caller may keep the recorder after DestroyRecorder; it
    // then answers NotStarted.
    virtual std::shared_ptr<IMediaRecorder> GetRecorder(const std::string& id) = 0;
};

}  // namespace Nivra::MediaSP
