#include "recording/MP3AudioFile.h"

#include <lame/lame.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {

namespace {

// The quality LAME is run at: its default trade of speed against sound.
constexpr int kLameQuality = 5;

}  // namespace

MP3AudioFile::MP3AudioFile(RecordingMode mode, std::uint32_t bitRate, AudioFrameSpecPtr frameSpec)
    : m_mode(mode), m_bitRate(bitRate), m_frameSpec(std::move(frameSpec)) {}

MP3AudioFile::~MP3AudioFile() {
    // Without the flush the file would lose the samples the encoder still holds.
    if (IsOpened()) {
        Close();
    }
    ReleaseEncoder();
}

std::uint32_t MP3AudioFile::EncodedBufferSizeFor(std::uint64_t samplesPerChannel) {
    const std::uint64_t size = samplesPerChannel + samplesPerChannel / 4 + 7200;
    return size > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(size);
}

MediaSPErr MP3AudioFile::Open(const std::wstring& path, OpenMode mode) {
    if (mode == OpenMode::Read) {
        NIVRA_LOG_ERROR("MP3AudioFile::Open(). Read mode is not supported. FilePath: {}", PathText(path));
        return MediaSPErr::NotImplemented;
    }
    if (IsOpened()) {
        NIVRA_LOG_ERROR("MP3AudioFile::Open(). Already opened. FilePath: {}", PathText(m_filePath));
        return MediaSPErr::AlreadyOpened;
    }
    if (m_mode == RecordingMode::Invalid || !m_frameSpec || path.empty()) {
        NIVRA_LOG_ERROR("MP3AudioFile::Open(). Wrong arguments. FilePath: {}, FileMode: {}", PathText(path), m_mode);
        return MediaSPErr::InvalidArgument;
    }

    const auto& sampleSpec = m_frameSpec->sampleSpec;
    m_encoder = lame_init();
    const bool configured =
        m_encoder != nullptr && lame_set_in_samplerate(m_encoder, static_cast<int>(sampleSpec.sampleRate)) != -1 &&
        lame_set_num_channels(m_encoder, sampleSpec.channels) != -1 &&
        lame_set_out_samplerate(m_encoder, static_cast<int>(sampleSpec.sampleRate)) != -1 &&
        lame_set_mode(m_encoder, m_mode == RecordingMode::Mono ? MONO : STEREO) != -1 &&
        lame_set_quality(m_encoder, kLameQuality) != -1 && lame_set_VBR(m_encoder, vbr_off) != -1 &&
        lame_set_brate(m_encoder, static_cast<int>(m_bitRate)) != -1 && lame_init_params(m_encoder) != -1;
    if (!configured) {
        ReleaseEncoder();
        return MediaSPErr::InternalError;
    }

    if (!m_output.Open(path)) {
        ReleaseEncoder();
        NIVRA_LOG_ERROR("MP3AudioFile::Open(). Failed to open file. FilePath: {}", PathText(path));
        return MediaSPErr::InternalError;
    }
    m_writeFailing = false;
    m_filePath = path;
    Utils::NormalizePathSeparators(m_filePath);

    const std::uint32_t samplesPerFrame = m_frameSpec->durationMs * sampleSpec.sampleRate / 1000;
    m_encodedBufferSize = EncodedBufferSizeFor(samplesPerFrame);
    m_encodedBuffer.assign(m_encodedBufferSize, 0);
    m_timeStatistics.Reset();
    m_bytesProcessed.store(0);
    m_bytesEncoded.store(0);
    NIVRA_LOG_INFO("MP3AudioFile::Open(). FrameSpec: {}, MP3BufferSize: {}, FilePath: {}", *m_frameSpec,
                   m_encodedBufferSize, PathText(m_filePath));
    return MediaSPErr::NoError;
}

bool MP3AudioFile::IsOpened() {
    return m_encoder != nullptr && m_output.IsOpen();
}

MediaSPErr MP3AudioFile::Read(MediaFrameBuffer&) {
    NIVRA_LOG_ERROR("MP3AudioFile::Read(). Read mode is not supported.");
    return MediaSPErr::NotImplemented;
}

MediaSPErr MP3AudioFile::Write(const MediaFrameBuffer& left, const MediaFrameBuffer& right) {
    if (!IsOpened()) {
        NIVRA_LOG_ERROR("MP3AudioFile::Write(). Not opened. FilePath: {}", PathText(m_filePath));
        return MediaSPErr::NotOpened;
    }
    const bool stereo = m_frameSpec->sampleSpec.channels == 2;
    if (stereo && left.size != right.size) {
        NIVRA_LOG_ERROR("MP3AudioFile::Write(). Channel frame buffers must be equal. lSize: {}, rSize: {}", left.size,
                        right.size);
        return MediaSPErr::InvalidArgument;
    }
    m_bytesProcessed.fetch_add(left.size);

    const auto format = m_frameSpec->sampleSpec.format;
    const std::uint64_t sampleBytes = format == AudioSampleFormat::Short ? 2 : 4;
    if (format != AudioSampleFormat::Short && format != AudioSampleFormat::Float) {
        NIVRA_LOG_TRACE("MP3AudioFile::Write(). Unsupported sample format. FilePath: {}, FrameSpec: {}",
                        PathText(m_filePath), *m_frameSpec);
        return MediaSPErr::InvalidArgument;
    }
    const std::uint64_t samples = left.data == nullptr ? 0 : left.size / sampleBytes;
    if (samples > static_cast<std::uint64_t>(std::numeric_limits<int>::max() / 2)) {
        return MediaSPErr::InvalidArgument;
    }
    // One frame's worst case does not hold a call of several frames (the recorder
    // writes three at a time, and at its stop whatever its caches held).
    const std::uint32_t needed = EncodedBufferSizeFor(samples);
    if (needed > m_encodedBufferSize) {
        m_encodedBufferSize = needed;
        m_encodedBuffer.resize(m_encodedBufferSize);
    }
    // LAME ignores the right channel of a one-channel stream, but must not be given
    // a null one.
    const std::uint8_t* rightData = stereo ? right.data : left.data;

    m_timeStatistics.StartMeasurement();
    int result = 0;
    if (samples > 0) {
        const int bufferSize = static_cast<int>(std::min<std::uint32_t>(m_encodedBufferSize, std::numeric_limits<int>::max()));
        if (format == AudioSampleFormat::Short) {
            result = lame_encode_buffer(m_encoder, reinterpret_cast<const short*>(left.data),
                                        reinterpret_cast<const short*>(rightData), static_cast<int>(samples),
                                        m_encodedBuffer.data(), bufferSize);
        } else {
            result = lame_encode_buffer_ieee_float(m_encoder, reinterpret_cast<const float*>(left.data),
                                                   reinterpret_cast<const float*>(rightData),
                                                   static_cast<int>(samples), m_encodedBuffer.data(), bufferSize);
        }
    }
    m_timeStatistics.StopMeasurement();
    if (static_cast<std::uint32_t>(result) > m_encodedBufferSize) {
        return MediaSPErr::InternalError;
    }
    NIVRA_LOG_TRACE("MP3AudioFile::Write(). BytesProcessed: {}, BytesEncoded: {}", left.size, result);
    return WriteEncoded(static_cast<std::size_t>(result)) ? MediaSPErr::NoError : MediaSPErr::InternalError;
}

MediaSPErr MP3AudioFile::Write(const MediaFrameBuffer& buffer) {
    return Write(buffer, MediaFrameBuffer{});
}

MediaSPErr MP3AudioFile::Close() {
    if (!IsOpened()) {
        NIVRA_LOG_ERROR("MP3AudioFile::Close(). Not opened. FilePath: {}", PathText(m_filePath));
        return MediaSPErr::NotOpened;
    }
    const int flushed = lame_encode_flush(m_encoder, m_encodedBuffer.data(), static_cast<int>(m_encodedBufferSize));
    bool complete = true;
    if (static_cast<std::uint32_t>(flushed) <= m_encodedBufferSize) {
        NIVRA_LOG_TRACE("MP3AudioFile::Close(). BytesEncoded: {}", flushed);
        complete = WriteEncoded(static_cast<std::size_t>(flushed));
    }
    ReleaseEncoder();
    if (!m_output.Close()) {
        complete = false;
        NIVRA_LOG_ERROR("MP3AudioFile::Close(). Closing the file failed. FilePath: {}, Error: {}",
                        PathText(m_filePath), m_output.LastError());
    }
    NIVRA_LOG_INFO("MP3AudioFile::Close(). FilePath: {}, BytesProcessed: {}, BytesEncoded: {}, Time Statistics:{}",
                   PathText(m_filePath), m_bytesProcessed.load(), m_bytesEncoded.load(),
                   m_timeStatistics.GetStatistics());
    m_filePath.clear();
    return complete ? MediaSPErr::NoError : MediaSPErr::InternalError;
}

bool MP3AudioFile::WriteEncoded(std::size_t size) {
    // The encoder holding its output back says nothing about the file.
    if (size == 0) {
        return true;
    }
    if (!m_output.Write(m_encodedBuffer.data(), size)) {
        if (!m_writeFailing) {
            m_writeFailing = true;
            NIVRA_LOG_ERROR("MP3AudioFile::Write(). Writing to the file failed. FilePath: {}, Error: {}",
                            PathText(m_filePath), m_output.LastError());
        }
        return false;
    }
    m_writeFailing = false;
    m_bytesEncoded.fetch_add(size);
    return true;
}

void MP3AudioFile::ReleaseEncoder() {
    if (m_encoder != nullptr) {
        lame_close(m_encoder);
        m_encoder = nullptr;
    }
}

std::string MP3AudioFile::PathText(const std::wstring& path) const {
    return Utils::WideToUtf8(path);
}

}  // namespace Nivra::MediaSP
