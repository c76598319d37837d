#pragma once
// A write-only MP3 file: every Write is encoded at a constant bit rate (quality 5,
// mono or stereo as the recording asks, at the frame spec's own rate) and the
// encoder's output is appended to the file; Close, or the destruction of a file still
// open, flushes the samples the encoder still holds. Every write to the file is
// checked: one that fails answers InternalError, is logged, and leaves the file with
// whole outputs of the encoder only.
//
// Threads: no lock; one thread writes at a time (the recorder's worker, then, after
// it has ended, the recorder's Stop and the manager's Close). The byte totals are
// atomic so that a report may read them meanwhile.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NonCopyable.h"
#include "TimeStatistics.h"
#include "recording/IMediaFile.h"
#include "recording/MediaFileWriter.h"

struct lame_global_struct;

namespace Nivra::MediaSP {

class MP3AudioFile : public IMediaFile, Utils::NonCopyable, Utils::NonMovable {
public:
    MP3AudioFile(RecordingMode mode, std::uint32_t bitRate, AudioFrameSpecPtr frameSpec);
    ~MP3AudioFile() override;

    MediaSPErr Open(const std::wstring& path, OpenMode mode) override;
    bool IsOpened() override;
    MediaSPErr Read(MediaFrameBuffer& buffer) override;
    // One buffer per channel, of equal size for a two-channel spec; the right one is
    // not looked at for one channel.
    MediaSPErr Write(const MediaFrameBuffer& left, const MediaFrameBuffer& right) override;
    // The buffer as the left channel, with an empty right one.
    MediaSPErr Write(const MediaFrameBuffer& buffer) override;
    MediaSPErr Close() override;

    // LAME's worst case for one call of `samplesPerChannel` samples: 1.25 x samples +
    // 7200 bytes (its own documented bound for an output buffer).
    static std::uint32_t EncodedBufferSizeFor(std::uint64_t samplesPerChannel);
    std::uint32_t EncodedBufferSize() const { return m_encodedBufferSize; }
    std::uint64_t BytesProcessed() const { return m_bytesProcessed.load(); }
    std::uint64_t BytesEncoded() const { return m_bytesEncoded.load(); }

private:
    void ReleaseEncoder();
    // Appends the first `size` bytes of the encoded buffer; logs the first failure of
    // a run of them at error level.
    bool WriteEncoded(std::size_t size);
    std::string PathText(const std::wstring& path) const;

    const RecordingMode m_mode;
    const std::uint32_t m_bitRate;
    const AudioFrameSpecPtr m_frameSpec;
    std::wstring m_filePath;
    lame_global_struct* m_encoder = nullptr;
    MediaFileWriter m_output;
    // The last write to the file failed.
    bool m_writeFailing = false;
    std::uint32_t m_encodedBufferSize = 0;
    std::vector<unsigned char> m_encodedBuffer;
    TimeStatistics m_timeStatistics{1000};
    std::atomic<std::uint64_t> m_bytesProcessed{0};
    std::atomic<std::uint64_t> m_bytesEncoded{0};
};

}  // namespace Nivra::MediaSP
