#pragma once
// A WAV file in the sample format, channel count and rate of its frame spec, written
// (or read) through miniaudio's codec. Writing takes interleaved frames, or one
// buffer per channel of a two-channel file, which are interleaved here. The header's
// sizes are completed when the file is closed or destroyed.
//
// Threads: no lock; one thread at a time (the recorder's worker, a graph's processing
// thread, a speech stream's worker or a capture thread), and Open and Close only while
// that thread is not writing.
#include <memory>
#include <string>
#include <vector>

#include <miniaudio.h>

#include "NonCopyable.h"
#include "recording/IMediaFile.h"

namespace Nivra::MediaSP {

class WAVAudioFile : public IMediaFile, Utils::NonCopyable, Utils::NonMovable {
public:
    explicit WAVAudioFile(AudioFrameSpecPtr frameSpec);
    // Finalises a file still open for writing.
    ~WAVAudioFile() override;

    MediaSPErr Open(const std::wstring& path, OpenMode mode) override;
    bool IsOpened() override;
    // Whole frames only: the buffer's size becomes the bytes filled, short or 0 at the
    // end of the file.
    MediaSPErr Read(MediaFrameBuffer& buffer) override;
    // Two buffers of equal size, one per channel of a two-channel file.
    MediaSPErr Write(const MediaFrameBuffer& left, const MediaFrameBuffer& right) override;
    // Interleaved frames; a trailing partial frame is not written.
    MediaSPErr Write(const MediaFrameBuffer& buffer) override;
    MediaSPErr Close() override;

private:
    struct EncoderDeleter {
        void operator()(ma_encoder* encoder) const;
    };
    struct DecoderDeleter {
        void operator()(ma_decoder* decoder) const;
    };

    bool OpenForWrite();
    bool OpenForRead();
    // Bytes of one sample of the spec's format; 0 for Unknown.
    std::uint32_t BytesPerSample() const;
    std::string PathText() const;

    const AudioFrameSpecPtr m_frameSpec;
    std::unique_ptr<ma_encoder, EncoderDeleter> m_encoder;
    std::unique_ptr<ma_decoder, DecoderDeleter> m_decoder;
    std::wstring m_filePath;
    // The frames of a two-buffer write, interleaved; reused from call to call.
    std::vector<std::uint8_t> m_interleaved;
};

}  // namespace Nivra::MediaSP
