#pragma once
// The registry of recordings: each id has its recorder and its opened media file.
// CreateRecorder makes, opens and starts both; DestroyRecorder stops the recorder
// (which writes what it still caches) and closes the file. Destroying the manager
// (the addon's Destroy, also at the process's exit) ends every recording the same
// way, so none loses the audio its recorder still caches.
//
// Threads: one mutex guards the map for the whole of every call, so a graph thread
// looking a recorder up waits while a recording is being created or destroyed. Lock
// order: this mutex, then the recorder's and its caches' locks; the recorders never
// call back into the manager.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "NonCopyable.h"
#include "recording/IMediaFileFactory.h"
#include "recording/IRecorderFactory.h"
#include "recording/IRecordingManager.h"

namespace Nivra::MediaSP {

class RecordingManager : public IRecordingManager, Utils::NonCopyable, Utils::NonMovable {
public:
    RecordingManager(std::shared_ptr<IMediaFileFactory> mediaFileFactory,
                     std::shared_ptr<IRecorderFactory> recorderFactory);
    ~RecordingManager() override;

    MediaSPErr CreateRecorder(const std::string& id, MediaFileFormat format, RecordingMode mode, std::uint32_t bitRate,
                              const AudioFrameSpecPtr& frameSpec, const std::wstring& filePath) override;
    MediaSPErr DestroyRecorder(const std::string& id) override;
    std::shared_ptr<IMediaRecorder> GetRecorder(const std::string& id) override;

private:
    struct Entry {
        std::shared_ptr<IMediaRecorder> recorder;
        std::shared_ptr<IMediaFile> mediaFile;
    };

    // Stops the recorder and closes the file; the stop code when it is not NoError,
    // else the close code.
    static MediaSPErr End(const std::string& id, Entry& entry);

    const std::shared_ptr<IMediaFileFactory> m_mediaFileFactory;
    const std::shared_ptr<IRecorderFactory> m_recorderFactory;
    std::map<std::string, Entry> m_recordings;
    std::mutex m_lock;
};

}  // namespace Nivra::MediaSP
