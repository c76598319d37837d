#include "recording/WAVAudioFile.h"

#include <cstring>
#include <utility>

#include "Logging/Logging.h"
#include "MA/MAUtils.h"
#include "MemoryUtils/StringConversions.h"
#include "recording/MediaFilePath.h"

namespace Nivra::MediaSP {

void WAVAudioFile::EncoderDeleter::operator()(ma_encoder* encoder) const {
    ma_encoder_uninit(encoder);
    delete encoder;
}

void WAVAudioFile::DecoderDeleter::operator()(ma_decoder* decoder) const {
    ma_decoder_uninit(decoder);
    delete decoder;
}

WAVAudioFile::WAVAudioFile(AudioFrameSpecPtr frameSpec) : m_frameSpec(std::move(frameSpec)) {}

WAVAudioFile::~WAVAudioFile() = default;

MediaSPErr WAVAudioFile::Open(const std::wstring& path, OpenMode mode) {
    if (path.empty()) {
        NIVRA_LOG_ERROR("WAVAudioFile::Open(). Empty file path specified");
        return MediaSPErr::InvalidArgument;
    }
    m_filePath = path;
    Utils::NormalizePathSeparators(m_filePath);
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
    const auto filePath = MediaFilePath(m_filePath);
#ifdef _WIN32
    const ma_result result = ma_encoder_init_file_w(filePath.c_str(), &config, encoder.get());
#else
    const ma_result result = ma_encoder_init_file(filePath.c_str(), &config, encoder.get());
#endif
    if (result != MA_SUCCESS) {
        NIVRA_LOG_ERROR("WAVAudioFile::OpenForWrite(). File open failed. FilePath: {}, Result: {}", PathText(),
                        static_cast<int>(result));
        return false;
    }
    m_encoder.reset(encoder.release());
    return true;
}

bool WAVAudioFile::OpenForRead() {
    const auto& sampleSpec = m_frameSpec->sampleSpec;
    const ma_decoder_config config =
        ma_decoder_config_init(MA::MiniAudioFormatFrom(sampleSpec.format), sampleSpec.channels, sampleSpec.sampleRate);
    auto decoder = std::make_unique<ma_decoder>();
    const auto filePath = MediaFilePath(m_filePath);
#ifdef _WIN32
    const ma_result result = ma_decoder_init_file_w(filePath.c_str(), &config, decoder.get());
#else
    const ma_result result = ma_decoder_init_file(filePath.c_str(), &config, decoder.get());
#endif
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
    const ma_result result =
        ma_decoder_read_pcm_frames(m_decoder.get(), buffer.data, buffer.size / bytesPerFrame, &framesRead);
    if (result != MA_SUCCESS && result != MA_AT_END) {
        NIVRA_LOG_ERROR("WAVAudioFile::Read(). ma_decoder_read_pcm_frames failed. Result: {}, FilePath: {}",
                        static_cast<int>(result), PathText());
        return MediaSPErr::InternalError;
    }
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
    ma_uint64 framesWritten = 0;
    const ma_result result = ma_encoder_write_pcm_frames(m_encoder.get(), buffer.data, frameCount, &framesWritten);
    if (result == MA_SUCCESS && framesWritten == frameCount) {
        return MediaSPErr::NoError;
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
    // Uninitialising the encoder writes the header's sizes.
    m_encoder.reset();
    m_decoder.reset();
    m_filePath.clear();
    return MediaSPErr::NoError;
}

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
