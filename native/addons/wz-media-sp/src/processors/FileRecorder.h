#pragma once
// The graph step that writes every frame, unchanged, into a media file of its own
// (a WAV file in the graph's frame spec). The setting "filePath" chooses the file and
// may change while the graph runs: the old file is closed (its header completed) and
// the new one opened, truncated, between two frames. An empty path records nothing.
//
// Threads: Start and Stop on the JavaScript thread while no frames flow; frames, and
// with them every file change, on the graph's processing thread.
#include <memory>
#include <string>
#include <utility>

#include "Processor.h"
#include "recording/IMediaFile.h"

namespace Nivra::MediaSP {

class FileRecorder : public Processor {
public:
    FileRecorder(std::string id, bool suspended, ProcessorSettings settings, std::shared_ptr<IMediaFile> mediaFile);

    MediaSPErr Start(const std::string& streamId) override;
    MediaSPErr Stop() override;

    // Takes over a changed "filePath": closes the file and opens the new path.
    MediaSPErr ProcessSettingsChange();

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override;

private:
    const std::shared_ptr<IMediaFile> m_mediaFile;
    std::wstring m_filePath;
    ProcessorSettings m_changedSettings;
};

}  // namespace Nivra::MediaSP
