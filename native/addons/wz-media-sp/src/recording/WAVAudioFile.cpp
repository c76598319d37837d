/*
 * Writes and reads one WAV file through miniaudio, turning the codec's results and the output's
 * failures into MediaSPErr codes. Open checks the path and the frame spec, then sets up an encoder
 * or a decoder, and Read and Write reckon their sizes from that same spec. Encoded bytes come back
 * through OnEncoderWrite and OnEncoderSeek into m_output. m_outputFailed carries a refusal from
 * there to the method that started the codec call, which therefore clears it first. Close or the
 * destructor completes a written file through FinishWrite.
 */
#include "recording/WAVAudioFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "Logging/Logging.h"
#include "MA/MAUtils.h"
#include "MemoryUtils/StringConversions.h"
#include "recording/MediaFilePath.h"

namespace Nivra::MediaSP {

// Fits only an encoder whose ma_encoder_init succeeded. Uninitialising it calls back into the
// output once more, so the WAVAudioFile behind pUserData and its open output must still exist.
void WAVAudioFile::EncoderDeleter::operator()(ma_encoder* encoder) const {
    ma_encoder_uninit(encoder);
    delete encoder;
}

void WAVAudioFile::DecoderDeleter::operator()(ma_decoder* decoder) const {
    ma_decoder_uninit(decoder);
    delete decoder;
}

WAVAudioFile::WAVAudioFile(AudioFrameSpecPtr frameSpec) : m_frameSpec(std::move(frameSpec)) {}

// A failure to complete the file shows only in the log here. FinishWrite runs in the body, before
// any member is destroyed, so the output and the path are still there for it.
WAVAudioFile::~WAVAudioFile() {
    if (m_encoder) {
        FinishWrite();
    }
}

MediaSPErr WAVAudioFile::Open(const std::wstring& path, OpenMode mode) {
    if (path.empty()) {
        NIVRA_LOG_ERROR("WAVAudioFile::Open(). Empty file path specified");
        return MediaSPErr::InvalidArgument;
    }
    m_filePath = path;
    Utils::NormalizePathSeparators(m_filePath);
    // Nothing after this tests the spec again: the open helpers dereference it directly, and Read
    // and Write reach it only once a codec object exists, which needs an Open that passed here.
    if (!m_frameSpec) {
        NIVRA_LOG_ERROR("WAVAudioFile::Open(). Wrong FrameSpec specified. FilePath: {}", PathText());
        return MediaSPErr::InvalidArgument;
    }
    if (mode == OpenMode::Write) {
        if (m_encoder) {
            NIVRA_LOG_ERROR("WAVAudioFile::Open(). Already opened. FilePath: {}, OpenMode: {}", PathText(),
                            static_cast<std::uint32_t>(mode));
            return MediaSPErr::AlreadyOpened;
        }
        return OpenForWrite() ? MediaSPErr::NoError : MediaSPErr::InternalError;
    }
    if (mode == OpenMode::Read) {
        if (m_decoder) {
            NIVRA_LOG_ERROR("WAVAudioFile::Open(). Already opened. FilePath: {}, OpenMode: {}", PathText(),
                            static_cast<std::uint32_t>(mode));
            return MediaSPErr::AlreadyOpened;
        }
        return OpenForRead() ? MediaSPErr::NoError : MediaSPErr::InternalError;
    }
    NIVRA_LOG_ERROR("WAVAudioFile::Open(). Unknown open mode. FilePath: {}, OpenMode: {}", PathText(),
                    static_cast<std::uint32_t>(mode));
    return MediaSPErr::InvalidArgument;
}

bool WAVAudioFile::OpenForWrite() {
    const auto& sampleSpec = m_frameSpec->sampleSpec;
    const ma_encoder_config config = ma_encoder_config_init(
        ma_encoding_format_wav, MA::MiniAudioFormatFrom(sampleSpec.format), sampleSpec.channels, sampleSpec.sampleRate);
    auto encoder = std::make_unique<ma_encoder>();
    // What the codec refuses is refused before any file is made.
    if (config.format == ma_format_unknown || config.channels == 0 || config.sampleRate == 0) {
        NIVRA_LOG_ERROR("WAVAudioFile::OpenForWrite(). File open failed. FilePath: {}, Result: {}", PathText(),
                        static_cast<int>(MA_INVALID_ARGS));
        return false;
    }
    // The output has to be open before ma_encoder_init, which already writes the first header
    // through the callbacks.
    if (!m_output.Open(m_filePath)) {
        NIVRA_LOG_ERROR("WAVAudioFile::OpenForWrite(). File open failed. FilePath: {}, Result: {}", PathText(),
                        m_output.LastError());
        return false;
    }
    m_outputFailed = false;
    m_writeFailing = false;
    const ma_result result = ma_encoder_init(&OnEncoderWrite, &OnEncoderSeek, this, &config, encoder.get());
    // The flag is tested beside the result so that a header the output refused fails the open even
    // if the codec reports success. Only in that case is there an initialised encoder to
    // uninitialise; until the hand-over to m_encoder, the local pointer merely frees the memory.
    if (result != MA_SUCCESS || m_outputFailed) {
        NIVRA_LOG_ERROR("WAVAudioFile::OpenForWrite(). File open failed. FilePath: {}, Result: {}", PathText(),
                        result != MA_SUCCESS ? std::to_string(static_cast<int>(result)) : m_output.LastError());
        if (result == MA_SUCCESS) {
            ma_encoder_uninit(encoder.get());
        }
        m_output.Close();
        return false;
    }
    m_encoder.reset(encoder.release());
    // The codec has just written its header, so this is where the first sample goes, for example
    // 44 after a plain PCM header.
    m_dataStart = m_output.Position();
    m_dataBytes = 0;
    // The codec's first header is not that of an empty file.
    if (!UpdateHeader()) {
        NIVRA_LOG_ERROR("WAVAudioFile::OpenForWrite(). File open failed. FilePath: {}, Result: {}", PathText(),
                        m_output.LastError());
        FinishWrite();
        return false;
    }
    return true;
}

ma_result WAVAudioFile::OnEncoderWrite(ma_encoder* encoder, const void* data, std::size_t size, std::size_t* written) {
    auto* self = static_cast<WAVAudioFile*>(encoder->pUserData);
    if (!self->m_output.Write(data, size)) {
        self->m_outputFailed = true;
        *written = 0;
        return MA_IO_ERROR;
    }
    *written = size;
    return MA_SUCCESS;
}

ma_result WAVAudioFile::OnEncoderSeek(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin) {
    auto* self = static_cast<WAVAudioFile*>(encoder->pUserData);
    // The flag given to Seek is true for an offset from the start and false for one from the
    // current position; an origin at the end fits neither and is refused.
    if (origin == ma_seek_origin_end || !self->m_output.Seek(offset, origin == ma_seek_origin_start)) {
        self->m_outputFailed = true;
        return MA_IO_ERROR;
    }
    return MA_SUCCESS;
}

// With the data starting at byte 44 and 32,000 bytes written, the RIFF size is 44 - 8 + 32000 =
// 32036, stored as 24 7D 00 00 at offset 4, and the data size 32000 goes to offset 40. With no
// data yet the two sizes are 36 and 0.
bool WAVAudioFile::UpdateHeader() {
    // The sizes of a RIFF file are 32-bit; the codec caps them the same way.
    const auto size32 = [](std::uint64_t size) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
    };
    const auto le32 = [](std::uint32_t value) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                           static_cast<std::uint8_t>(value >> 16),
                                           static_cast<std::uint8_t>(value >> 24)};
    };
    // The RIFF size counts everything after its own field; the data size field is the
    // last four bytes before the data.
    const auto riffSize = le32(size32(m_dataStart - 8 + m_dataBytes));
    const auto dataSize = le32(size32(m_dataBytes));
    if (!m_output.WriteAt(4, riffSize.data(), riffSize.size()) ||
        !m_output.WriteAt(m_dataStart - 4, dataSize.data(), dataSize.size())) {
        return false;
    }
    // Moved on only after both fields are written, so after a failure the gap to m_dataBytes
    // remains and the next successful data write tries again.
    m_dataBytesInHeader = m_dataBytes;
    return true;
}

bool WAVAudioFile::FinishWrite() {
    // A failed Write may have left the flag set, and the result here must tell only of the codec's
    // closing writes.
    m_outputFailed = false;
    // Uninitialising the encoder writes the header's sizes through the output.
    m_encoder.reset();
    bool finished = !m_outputFailed;
    std::string error = m_outputFailed ? m_output.LastError() : std::string();
    // Close stands first in the condition so that the output is closed even after an earlier
    // failure; its own error is reported only when nothing failed before it.
    if (!m_output.Close() && finished) {
        finished = false;
        error = m_output.LastError();
    }
    if (!finished) {
        NIVRA_LOG_ERROR("WAVAudioFile::Close(). Completing the file failed. FilePath: {}, Error: {}", PathText(),
                        error);
    }
    return finished;
}

bool WAVAudioFile::OpenForRead() {
    const auto& sampleSpec = m_frameSpec->sampleSpec;
    // The decoder is asked for the spec's format, channels and rate, and miniaudio converts a file
    // that differs, so Read can use the spec's frame size whatever the file holds.
    const ma_decoder_config config =
        ma_decoder_config_init(MA::MiniAudioFormatFrom(sampleSpec.format), sampleSpec.channels, sampleSpec.sampleRate);
    auto decoder = std::make_unique<ma_decoder>();
    const auto filePath = MediaFilePath(m_filePath);
    const ma_result result = m_input.InitDecoder(filePath, config, *decoder);
    if (result != MA_SUCCESS) {
        NIVRA_LOG_ERROR("WAVAudioFile::OpenForRead(). File open failed. FilePath: {}, Result: {}", PathText(),
                        static_cast<int>(result));
        return false;
    }
    m_decoder.reset(decoder.release());
    return true;
}

bool WAVAudioFile::IsOpened() {
    return m_encoder || m_decoder;
}

MediaSPErr WAVAudioFile::Read(MediaFrameBuffer& buffer) {
    if (!m_decoder) {
        NIVRA_LOG_ERROR("WAVAudioFile::Read(). Not opened for reading. FilePath: {}", PathText());
        return MediaSPErr::NotOpened;
    }
    // The decoder delivers whole frames of the spec, so only whole frames fit.
    const std::uint64_t bytesPerFrame = std::uint64_t{BytesPerSample()} * m_frameSpec->sampleSpec.channels;
    if (bytesPerFrame == 0) {
        NIVRA_LOG_ERROR("WAVAudioFile::Read(): Unknown audio format.");
        return MediaSPErr::InvalidArgument;
    }
    if (buffer.size < bytesPerFrame || buffer.data == nullptr) {
        NIVRA_LOG_ERROR("WAVAudioFile::Read(). Insufficient buffer size. Required: {}, Provided: {}, FilePath: {}",
                        bytesPerFrame, buffer.size, PathText());
        return MediaSPErr::InvalidArgument;
    }
    ma_uint64 framesRead = 0;
    // The division rounds down to whole frames: for two-channel Float a frame is 8 bytes, so a
    // buffer of 1,004 bytes asks for 125 frames. If only 100 are left, size becomes 800.
    const ma_result result =
        ma_decoder_read_pcm_frames(m_decoder.get(), buffer.data, buffer.size / bytesPerFrame, &framesRead);
    if (result != MA_SUCCESS && result != MA_AT_END) {
        NIVRA_LOG_ERROR("WAVAudioFile::Read(). ma_decoder_read_pcm_frames failed. Result: {}, FilePath: {}",
                        static_cast<int>(result), PathText());
        return MediaSPErr::InternalError;
    }
    // Size is the capacity on the way in and the content on the way out, so a caller reusing the
    // buffer has to restore it before the next read.
    buffer.size = framesRead * bytesPerFrame;
    return MediaSPErr::NoError;
}

MediaSPErr WAVAudioFile::Write(const MediaFrameBuffer& left, const MediaFrameBuffer& right) {
    if (!m_encoder) {
        NIVRA_LOG_ERROR("WAVAudioFile::Write(). Not opened for writing. FilePath: {}", PathText());
        return MediaSPErr::NotOpened;
    }
    const std::uint32_t sampleBytes = BytesPerSample();
    if (sampleBytes == 0) {
        NIVRA_LOG_ERROR("WAVAudioFile::Write(): Unknown audio format.");
        return MediaSPErr::InvalidArgument;
    }
    if (m_frameSpec->sampleSpec.channels != 2 || left.size != right.size ||
        (left.size != 0 && (left.data == nullptr || right.data == nullptr))) {
        NIVRA_LOG_ERROR("WAVAudioFile::Write(). Channel frame buffers must be equal. lSize: {}, rSize: {}, "
                        "Channels: {}, FilePath: {}",
                        left.size, right.size, m_frameSpec->sampleSpec.channels, PathText());
        return MediaSPErr::InvalidArgument;
    }
    // Sample i of each channel makes frame i of the file.
    const std::uint64_t samples = left.size / sampleBytes;
    // For Short samples and 4 bytes a side there are 2 samples and 8 interleaved bytes: left goes
    // to offsets 0 and 4, right to 2 and 6. An odd byte at the end of each side is dropped by the
    // division above.
    m_interleaved.resize(samples * 2 * sampleBytes);
    for (std::uint64_t i = 0; i < samples; ++i) {
        std::memcpy(&m_interleaved[(2 * i) * sampleBytes], left.data + i * sampleBytes, sampleBytes);
        std::memcpy(&m_interleaved[(2 * i + 1) * sampleBytes], right.data + i * sampleBytes, sampleBytes);
    }
    return Write(MediaFrameBuffer{m_interleaved.size(), m_interleaved.data()});
}

MediaSPErr WAVAudioFile::Write(const MediaFrameBuffer& buffer) {
    if (!m_encoder) {
        NIVRA_LOG_ERROR("WAVAudioFile::Write(). Not opened for writing. FilePath: {}", PathText());
        return MediaSPErr::NotOpened;
    }
    const std::uint64_t bytesPerFrame = std::uint64_t{BytesPerSample()} * m_frameSpec->sampleSpec.channels;
    if (bytesPerFrame == 0) {
        NIVRA_LOG_ERROR("WAVAudioFile::Write(): Unknown audio format.");
        return MediaSPErr::InvalidArgument;
    }
    const std::uint64_t frameCount = buffer.data == nullptr ? 0 : buffer.size / bytesPerFrame;
    if (frameCount == 0) {
        return MediaSPErr::NoError;
    }
    m_outputFailed = false;
    ma_uint64 framesWritten = 0;
    const ma_result result = ma_encoder_write_pcm_frames(m_encoder.get(), buffer.data, frameCount, &framesWritten);
    // A write the output refused left nothing in the file, and the codec counted none
    // of it.
    bool written = result == MA_SUCCESS && framesWritten == frameCount && !m_outputFailed;
    if (written) {
        m_dataBytes += frameCount * bytesPerFrame;
        // One second of audio since the header last said how much there is.
        if (m_dataBytes - m_dataBytesInHeader >= bytesPerFrame * m_frameSpec->sampleSpec.sampleRate) {
            // For one-channel Short at 16,000 Hz the threshold is 2 * 16000 = 32,000 bytes, so
            // writes of 320 bytes refresh the header on every hundredth. A failed refresh fails
            // this call too.
            written = UpdateHeader();
        }
    }
    if (written) {
        m_writeFailing = false;
        return MediaSPErr::NoError;
    }
    if (!m_writeFailing) {
        m_writeFailing = true;
        NIVRA_LOG_ERROR("WAVAudioFile::Write(). Writing to the file failed. FilePath: {}, Error: {}", PathText(),
                        m_output.LastError());
    }
    NIVRA_LOG_TRACE("WAVAudioFile::Write(). ma_encoder_write_pcm_frames failed. Result: {}, FrameCount: {}, "
                    "FramesWritten: {}, FilePath: {}",
                    static_cast<int>(result), frameCount, framesWritten, PathText());
    return MediaSPErr::InternalError;
}

MediaSPErr WAVAudioFile::Close() {
    if (!m_encoder && !m_decoder) {
        NIVRA_LOG_ERROR("WAVAudioFile::Close(). Not opened. FilePath: {}", PathText());
        return MediaSPErr::NotOpened;
    }
    const bool finished = !m_encoder || FinishWrite();
    m_decoder.reset();
    // Cleared last, because FinishWrite still names the path in its log line.
    m_filePath.clear();
    return finished ? MediaSPErr::NoError : MediaSPErr::InternalError;
}

// The 0 for any other format makes the size checks in Read and both Writes answer InvalidArgument
// before they divide by it. A new format needs its size here before it can be read or written.
std::uint32_t WAVAudioFile::BytesPerSample() const {
    switch (m_frameSpec->sampleSpec.format) {
        case AudioSampleFormat::Short:
            return 2;
        case AudioSampleFormat::Float:
            return 4;
        default:
            return 0;
    }
}

std::string WAVAudioFile::PathText() const {
    return Utils::WideToUtf8(m_filePath);
}

}  // namespace Nivra::MediaSP
