#include "AudioFileReader.h"

#include <miniaudio.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace NIVRA::Clean {

namespace fs = std::filesystem;

struct AudioFileReader::Decoder {
    ma_decoder decoder;
};

namespace {

// A missing or odd path is reported in the system's words, before miniaudio's
// less telling codes.
void checkInputFile(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        throw std::runtime_error("cannot open input file '" + path.string() +
                                 "': " + (error ? error.message() : std::string("No such file or directory")));
    }
    if (!fs::is_regular_file(status)) {
        throw std::runtime_error("cannot open input file '" + path.string() + "': not a regular file");
    }
}

void openDecoder(ma_decoder& decoder, const fs::path& path, ma_uint32 channels, ma_uint32 rate) {
    checkInputFile(path);
    const ma_decoder_config config = ma_decoder_config_init(ma_format_f32, channels, rate);
    const ma_result result = ma_decoder_init_file(path.c_str(), &config, &decoder);
    if (result != MA_SUCCESS) {
        throw std::runtime_error("cannot decode input file '" + path.string() +
                                 "': not a WAV, FLAC or MP3 file that can be read (" + ma_result_description(result) +
                                 ")");
    }
}

}  // namespace

AudioFileReader::Format AudioFileReader::probe(const fs::path& path) {
    ma_decoder decoder;
    openDecoder(decoder, path, 0, 0);
    const Format format{decoder.outputChannels, decoder.outputSampleRate};
    ma_decoder_uninit(&decoder);
    if (format.channels == 0 || format.sampleRate == 0) {
        throw std::runtime_error("cannot decode input file '" + path.string() + "': it has no channels or no rate");
    }
    return format;
}

AudioFileReader::AudioFileReader(const fs::path& path, std::uint32_t outputRate)
    : m_path(path), m_decoder(std::make_unique<Decoder>()) {
    openDecoder(m_decoder->decoder, path, 1, outputRate);
}

AudioFileReader::~AudioFileReader() {
    ma_decoder_uninit(&m_decoder->decoder);
}

std::size_t AudioFileReader::read(float* samples, std::size_t count) {
    std::size_t total = 0;
    // miniaudio may return fewer frames than asked before the end.
    while (total < count) {
        ma_uint64 read = 0;
        const ma_result result = ma_decoder_read_pcm_frames(&m_decoder->decoder, samples + total, count - total, &read);
        total += static_cast<std::size_t>(read);
        if (result == MA_AT_END || (result == MA_SUCCESS && read == 0)) {
            break;
        }
        if (result != MA_SUCCESS) {
            throw std::runtime_error("cannot decode input file '" + m_path.string() +
                                     "': " + ma_result_description(result));
        }
    }
    return total;
}

}  // namespace NIVRA::Clean
