#pragma once
// A WAV file in the sample format, channel count and rate of its frame spec, written
// (or read) through miniaudio's codec. Writing takes interleaved frames, or one
// buffer per channel of a two-channel file, which are interleaved here. The codec
// writes through our own output, which checks every write: a failed one answers
// InternalError and leaves nothing of itself in the file, so the header's sizes stay
// those of the data. The sizes are brought up to date after every second of audio,
// so a process that dies leaves a readable file, and completed at close.
//
// Threads: no lock; one thread at a time (the recorder's worker, a graph's processing
// thread, a speech stream's worker or a capture thread), and Open and Close only while
// that thread is not writing.
#include <memory>
#include <string>
#include <vector>

#include <miniaudio.h>

#include "MediaFiles/BoundedWavVfs.h"
#include "NonCopyable.h"
#include "recording/IMediaFile.h"
#include "recording/MediaFileWriter.h"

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

    static ma_result OnEncoderWrite(ma_encoder* encoder, const void* data, std::size_t size, std::size_t* written);
    static ma_result OnEncoderSeek(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin);

    bool OpenForWrite();
    bool OpenForRead();
    // Writes the RIFF and data sizes of the data written so far.
    bool UpdateHeader();
    // Uninitialises the encoder (which completes the header) and closes the output;
    // false, with the reason logged, when any of it failed.
    bool FinishWrite();
    // Bytes of one sample of the spec's format; 0 for Unknown.
    std::uint32_t BytesPerSample() const;
    std::string PathText() const;

    const AudioFrameSpecPtr m_frameSpec;
    // Declared before the encoder, which writes through it until it is uninitialised.
    MediaFileWriter m_output;
    // Set by the codec's callbacks when the output refuses a write or a seek.
    bool m_outputFailed = false;
    // The last data write failed; the next failure is not logged again at error level.
    bool m_writeFailing = false;
    // Where the data chunk's bytes start, how many are written, and how many the
    // header says.
    std::uint64_t m_dataStart = 0;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_dataBytesInHeader = 0;
    std::unique_ptr<ma_encoder, EncoderDeleter> m_encoder;
    // Declared before the decoder, which reads through it until it is uninitialised.
    Utils::BoundedWavVfs m_input;
    std::unique_ptr<ma_decoder, DecoderDeleter> m_decoder;
    std::wstring m_filePath;
    // The frames of a two-buffer write, interleaved; reused from call to call.
    std::vector<std::uint8_t> m_interleaved;
};

}  // namespace Nivra::MediaSP
