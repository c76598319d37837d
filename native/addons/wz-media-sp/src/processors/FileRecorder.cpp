/*
 * One IMediaFile object serves all paths in turn, and ProcessSettingsChange is where it is opened.
 * Start calls that method before starting the base class, so a path that can't be opened fails the
 * start; ProcessFrameBuffer calls it ahead of the write, so a new file begins with the very frame
 * that found the change. m_filePath holds the path last taken over and decides whether a new
 * setting means another file. Stop closes the file after the base class has stopped.
 */
#include "processors/FileRecorder.h"

#include "Definitions/Definitions.h"
#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {

namespace {

constexpr std::uint64_t kOverrunThresholdUs = 1000;

}  // namespace

FileRecorder::FileRecorder(std::string id, bool suspended, ProcessorSettings settings,
                           std::shared_ptr<IMediaFile> mediaFile)
    : Processor(std::move(id), ProcessorType::FILE_REC, suspended, std::move(settings), kOverrunThresholdUs),
      m_mediaFile(std::move(mediaFile)) {}

MediaSPErr FileRecorder::ProcessSettingsChange() {
    if (!GetChangedSettings(m_changedSettings)) {
        return MediaSPErr::NoError;
    }
    // A missing "filePath" reads as the empty path, and so ends the recording in progress.
    const std::wstring newPath = GetWStringParameter(m_changedSettings.parameters, "filePath", L"");
    // A NUL would cut the name short and open another file: the current one goes on.
    if (ContainsNul(newPath)) {
        NIVRA_LOG_ERROR("FileRecorder::ProcessSettingsChange(). File path holds a NUL character: Id: {}, StreamId: {}",
                        GetId(), GetStreamId());
        return MediaSPErr::InvalidArgument;
    }
    // Other settings may have changed while the path did not. Reopening would truncate what has
    // been recorded so far.
    if (newPath == m_filePath) {
        NIVRA_LOG_DEBUG("FileRecorder::ProcessSettingsChange(). File path was not changed: Id: {}, StreamId: {}",
                        GetId(), GetStreamId());
        return MediaSPErr::NoError;
    }
    m_filePath = newPath;
    // The same object is opened again below, so the old file must be closed first.
    if (m_mediaFile->IsOpened()) {
        NIVRA_LOG_INFO("FileRecorder::ProcessSettingsChange(). Closing media file: Id: {}, StreamId: {}", GetId(),
                       GetStreamId());
        m_mediaFile->Close();
    }
    // With the file closed and none opened, later frames pass through unwritten.
    if (m_filePath.empty()) {
        NIVRA_LOG_INFO("FileRecorder::ProcessSettingsChange(). New file path is empty: Id: {}, StreamId: {}", GetId(),
                       GetStreamId());
        return MediaSPErr::NoError;
    }
    // In Start this result ends the start; during a frame the caller drops it.
    if (const auto result = m_mediaFile->Open(m_filePath, OpenMode::Write); result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("FileRecorder::ProcessSettingsChange(). MediaFile.Open failed: Id: {}, StreamId: {}", GetId(),
                        GetStreamId());
        return result;
    }
    NIVRA_LOG_INFO("FileRecorder::ProcessSettingsChange(). MediaFile.Open success: Id: {}, StreamId: {}, "
                   "FilePath: {}",
                   GetId(), GetStreamId(), Utils::WideToUtf8(m_filePath));
    return MediaSPErr::NoError;
}

MediaSPErr FileRecorder::Start(const std::string& streamId) {
    // The other methods use m_mediaFile without a check, so a null one must not get past Start.
    if (!m_mediaFile) {
        NIVRA_LOG_ERROR("FileRecorder::Start(). No MediaFile specified. Id: {}, StreamId: {}", GetId(), streamId);
        return MediaSPErr::InvalidArgument;
    }
    if (const auto result = ProcessSettingsChange(); result != MediaSPErr::NoError) {
        return result;
    }
    if (const auto result = Processor::Start(streamId); result != MediaSPErr::NoError) {
        return result;
    }
    NIVRA_LOG_INFO("FileRecorder::Start(). Id: {}, StreamId: {}, FilePath: {}", GetId(), streamId,
                   Utils::WideToUtf8(m_filePath));
    return MediaSPErr::NoError;
}

std::pair<MediaSPErr, MediaFrameBuffer> FileRecorder::ProcessFrameBuffer(const MediaFrameBuffer& input) {
    // A failed reopen shows in its own message; the frame goes on regardless.
    ProcessSettingsChange();
    // Settings were handled above even for a frame that isn't counted. Such a frame is left out of
    // the file, not replaced by silence: 50 skipped frames of 10 ms make the recording half a
    // second shorter.
    if (!CountFrame()) {
        return {MediaSPErr::NoError, input};
    }
    // A failed write is reported in the status, but the frame itself is still handed on.
    const MediaSPErr status = m_mediaFile->IsOpened() ? m_mediaFile->Write(input) : MediaSPErr::NoError;
    return {status, input};
}

MediaSPErr FileRecorder::Stop() {
    // Copied before the base class stops, so the message below does not depend on what the id is
    // afterwards.
    const std::string streamId = GetStreamId();
    if (const auto result = Processor::Stop(); result != MediaSPErr::NoError) {
        return result;
    }
    if (m_mediaFile->IsOpened()) {
        if (const auto result = m_mediaFile->Close(); result != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("FileRecorder::Stop(). MediaFile.Close failed. Id: {}, StreamId: {}, RetVal: {}", GetId(),
                            streamId, result);
            return result;
        }
    }
    // With the path forgotten, the same path handed over after a restart counts as new and is
    // opened again.
    m_filePath.clear();
    return MediaSPErr::NoError;
}

}  // namespace Nivra::MediaSP
