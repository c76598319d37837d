#include "WavFileWriter.h"

#include <miniaudio.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace NIVRA::Clean {

struct WavFileWriter::Encoder {
    ma_encoder encoder;
};

WavFileWriter::WavFileWriter(const std::filesystem::path& path, std::uint32_t sampleRate)
    : m_path(path), m_encoder(std::make_unique<Encoder>()) {
    const ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_s16, 1, sampleRate);
    const ma_result result = ma_encoder_init_file(path.c_str(), &config, &m_encoder->encoder);
    if (result != MA_SUCCESS) {
        throw std::runtime_error("cannot write output file '" + path.string() + "': " + ma_result_description(result));
    }
    m_open = true;
}

WavFileWriter::~WavFileWriter() {
    close();
}

void WavFileWriter::write(const float* samples, std::size_t count) {
    // miniaudio refuses a write of no frames.
    if (count == 0) {
        return;
    }
    m_pcm.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_pcm[i] = toPcm16(samples[i]);
    }
    ma_uint64 written = 0;
    const ma_result result = ma_encoder_write_pcm_frames(&m_encoder->encoder, m_pcm.data(), count, &written);
    if (result != MA_SUCCESS || written != count) {
        throw std::runtime_error("cannot write output file '" + m_path.string() +
                                 "': " + ma_result_description(result));
    }
}

void WavFileWriter::close() {
    if (m_open) {
        ma_encoder_uninit(&m_encoder->encoder);
        m_open = false;
    }
}

std::int16_t WavFileWriter::toPcm16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const float scaled = std::round(sample * 32768.0f);
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    return static_cast<std::int16_t>(scaled);
}

}  // namespace NIVRA::Clean
