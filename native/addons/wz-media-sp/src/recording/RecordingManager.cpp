#include "recording/RecordingManager.h"

#include <utility>

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {

RecordingManager::RecordingManager(std::shared_ptr<IMediaFileFactory> mediaFileFactory,
                                   std::shared_ptr<IRecorderFactory> recorderFactory)
    : m_mediaFileFactory(std::move(mediaFileFactory)), m_recorderFactory(std::move(recorderFactory)) {}

RecordingManager::~RecordingManager() {
    std::lock_guard lock(m_lock);
    for (auto& [id, entry] : m_recordings) {
        End(id, entry);
    }
}

MediaSPErr RecordingManager::CreateRecorder(const std::string& id, MediaFileFormat format, RecordingMode mode,
                                            std::uint32_t bitRate, const AudioFrameSpecPtr& frameSpec,
                                            const std::wstring& filePath) {
    if (id.empty() || format == MediaFileFormat::Invalid || mode == RecordingMode::Invalid || !frameSpec ||
        filePath.empty()) {
        NIVRA_LOG_ERROR("RecordingManager::CreateRecorder(). Invalid parameters.");
        return MediaSPErr::InvalidArgument;
    }
    std::lock_guard lock(m_lock);
    if (m_recordings.count(id) != 0) {
        NIVRA_LOG_ERROR("RecordingManager::CreateRecorder(). Recorder already exists. Id: {}", id);
        return MediaSPErr::AlreadyCreated;
    }
    auto [fileResult, mediaFile] = m_mediaFileFactory->Create(format, mode, bitRate, frameSpec);
    if (fileResult != MediaSPErr::NoError || !mediaFile) {
        const auto answer = fileResult != MediaSPErr::NoError ? fileResult : MediaSPErr::InternalError;
        NIVRA_LOG_ERROR("RecordingManager::CreateRecorder(). Failed to create media file. Error: {}, Id: {}, "
                        "Format: {}, Mode: {}, FrameSpec: {}",
                        answer, id, format, mode, *frameSpec);
        return answer;
    }
    if (const auto result = mediaFile->Open(filePath, OpenMode::Write); result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("RecordingManager::CreateRecorder(). Failed to open media file. Error: {}, Id: {}, "
                        "FilePath: {}",
                        result, id, Utils::WideToUtf8(filePath));
        return result;
    }
    const std::uint64_t frameSize = frameSpec->FrameSize();
    auto [recorderResult, recorder] =
        m_recorderFactory->Create(frameSpec->sampleSpec.channels, frameSize, mediaFile);
    if (recorderResult != MediaSPErr::NoError || !recorder) {
        const auto answer = recorderResult != MediaSPErr::NoError ? recorderResult : MediaSPErr::InternalError;
        NIVRA_LOG_ERROR("RecordingManager::CreateRecorder(). Failed to create recorder. Error: {}, Id: {}, "
                        "Channels: {}, FrameSize: {}",
                        answer, id, frameSpec->sampleSpec.channels, frameSize);
        return answer;
    }
    if (const auto result = recorder->Start(); result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("RecordingManager::CreateRecorder(). Failed to start recorder. Error: {}, Id: {}", result,
                        id);
        return result;
    }
    m_recordings.emplace(id, Entry{std::move(recorder), std::move(mediaFile)});
    return MediaSPErr::NoError;
}

MediaSPErr RecordingManager::DestroyRecorder(const std::string& id) {
    if (id.empty()) {
        NIVRA_LOG_ERROR("RecordingManager::DestroyRecorder(). Recorder id is empty.");
        return MediaSPErr::InvalidArgument;
    }
    std::lock_guard lock(m_lock);
    const auto found = m_recordings.find(id);
    if (found == m_recordings.end()) {
        NIVRA_LOG_ERROR("RecordingManager::DestroyRecorder(). Recorder not found. Id: {}", id);
        return MediaSPErr::NotFound;
    }
    const MediaSPErr result = End(id, found->second);
    m_recordings.erase(found);
    return result;
}

MediaSPErr RecordingManager::End(const std::string& id, Entry& entry) {
    const auto stopResult = entry.recorder->Stop();
    if (stopResult != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("RecordingManager::DestroyRecorder(). Failed to stop recorder. Error: {}, Id: {}", stopResult,
                        id);
    }
    const auto closeResult = entry.mediaFile->Close();
    if (closeResult != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("RecordingManager::DestroyRecorder(). Failed to close media file. Error: {}, Id: {}",
                        closeResult, id);
    }
    return stopResult != MediaSPErr::NoError ? stopResult : closeResult;
}

std::shared_ptr<IMediaRecorder> RecordingManager::GetRecorder(const std::string& id) {
    std::lock_guard lock(m_lock);
    const auto found = m_recordings.find(id);
    if (found == m_recordings.end()) {
        NIVRA_LOG_ERROR("RecordingManager::GetRecorder(). Recorder not found. Id: {}", id);
        return nullptr;
    }
    NIVRA_LOG_INFO("RecordingManager::GetRecorder(). Recorder found. Id: {}", id);
    return found->second.recorder;
}

}  // namespace Nivra::MediaSP
