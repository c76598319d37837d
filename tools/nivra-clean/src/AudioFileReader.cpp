/*
 * Turns an audio file into mono float samples at a chosen rate, handing them out on demand.
 * Opening runs in a fixed order: the path is checked with the file system, a WAV-family header is
 * parsed here, and then miniaudio gets the file. The constructor adds a separate converter for the
 * mix-down and the rate change. Reading moves blocks from the decoder into a pending buffer, has
 * non-finite samples replaced there, and feeds the converter until the request is met or neither
 * side yields more. At that point the decoder's position is compared with the declared length, so
 * a truncated file ends in an exception instead of a short result.
 */
#include "AudioFileReader.h"

#include <miniaudio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "MediaFiles/BoundedWavVfs.h"
#include "nivra-audio-stream/NonFiniteSamples.h"

// Defined by miniaudio's implementation, outside its declared interface: the length
// its decoder reports for a file read at another rate.
extern "C" ma_uint64 ma_calculate_frame_count_after_resampling(ma_uint32 sampleRateOut, ma_uint32 sampleRateIn,
                                                               ma_uint64 frameCountIn);

namespace NIVRA::Clean {

namespace fs = std::filesystem;

// The file decodes at its own channels and rate; the mix-down and the rate change
// come after, so that a NaN or infinite sample is replaced by 0 before the
// resampler's filter would spread it into every later sample.
struct AudioFileReader::Decoder {
    // The decoder is opened through this object, so both live together and the decoder is
    // uninitialised while this one still exists.
    Nivra::Utils::BoundedWavVfs file;
    ma_decoder decoder;
    ma_data_converter converter;
    bool converterReady = false;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t outputRate = 0;
    // Decoded samples not yet taken by the converter, from `consumed` frames on.
    std::vector<float> pending;
    // Counted in frames, while `pending` holds interleaved samples: with 2 channels, consumed =
    // 1000 points at element 2000.
    std::size_t consumed = 0;
    // Counted before the mix-down, so a stereo frame with both channels bad adds 2.
    std::uint64_t replaced = 0;
};

namespace {

// A missing or odd path is reported in the system's words, before miniaudio's
// less telling codes.
void checkInputFile(const fs::path& path) {
    // With the error-code overload a failure does not throw here. The message takes the system's
    // text if there is a code and a fixed one if there is only a not-found status.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        throw std::runtime_error("cannot open input file '" + path.string() +
                                 "': " + (error ? error.message() : std::string("No such file or directory")));
    }
    // fs::status follows links, so a link to a regular file passes, while a folder or a pipe stops
    // here.
    if (!fs::is_regular_file(status)) {
        throw std::runtime_error("cannot open input file '" + path.string() + "': not a regular file");
    }
}

[[noreturn]] void refuse(const fs::path& path, const std::string& reason) {
    throw std::runtime_error("cannot decode input file '" + path.string() + "': " + reason);
}

// Little-endian value of the first count bytes, built from the last one down: 0x80 0x3E gives
// 0x3E80, which is 16000. A count above 4 would shift the high bytes out of the result.
std::uint32_t le(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Pads to four digits, so 0x55 prints as 0x0055; a full 32-bit value takes 10 characters and still
// fits the buffer.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The format chunk of a WAV file, checked before miniaudio sees the file: some
// layouts crash its decoder (more channels than it can map) or decode to nothing
// while reporting success (unknown tags, sample sizes that do not fit their blocks).
void checkWavFormat(const fs::path& path, const unsigned char* fmt, std::size_t size) {
    // The fields read below end at byte 16. The size is what was really read, so a file that stops
    // inside the chunk is caught too.
    if (size < 16) {
        refuse(path, "its WAV format chunk is too short");
    }
    std::uint32_t tag = le(fmt, 2);
    const std::uint32_t channels = le(fmt + 2, 2);
    const std::uint32_t rate = le(fmt + 4, 4);
    const std::uint32_t blockAlign = le(fmt + 12, 2);
    const std::uint32_t bits = le(fmt + 14, 2);
    // Zero must be refused before the block size is divided by the channel count further down.
    if (channels == 0 || channels > MA_MAX_CHANNELS) {
        refuse(path, "it declares " + std::to_string(channels) + " channels; from 1 to " +
                         std::to_string(MA_MAX_CHANNELS) + " can be read");
    }
    if (rate == 0) {
        refuse(path, "it declares a sample rate of 0 Hz");
    }
    if (tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the real tag leads a sub-format GUID of a fixed tail.
        static constexpr unsigned char kTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                    0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // 40 bytes are the 16 basic ones, 2 for the extension's length and 22 of extension; the
        // tail compared below ends exactly at byte 40.
        if (size < 40 || le(fmt + 16, 2) < 22) {
            refuse(path, "its extensible WAV header is too short");
        }
        const std::uint32_t validBits = le(fmt + 18, 2);
        if (validBits > bits || std::memcmp(fmt + 28, kTail, sizeof kTail) != 0) {
            refuse(path, "its extensible WAV header is not valid");
        }
        // From here on an extensible file passes the same layout checks as one that carries the
        // tag directly.
        tag = le(fmt + 24, 4);
    }
    // Bytes per sample of one channel, or 0 when the block does not divide evenly: 6-byte stereo
    // blocks give 3, 5-byte ones give 0, which the PCM, float and companded cases refuse. ADPCM
    // ignores it, since its blocks pack many samples.
    const std::uint32_t container = blockAlign % channels == 0 ? blockAlign / channels : 0;
    switch (tag) {
        case 0x0001:  // PCM
            // The bits may be fewer than the container holds, but not more: 20 bits in 3 bytes
            // pass, 24 bits in 2 bytes do not.
            if (container < 1 || container > 4 || bits == 0 || bits > container * 8) {
                refuse(path, "its PCM layout (" + std::to_string(bits) + " bits a sample, blocks of " +
                                 std::to_string(blockAlign) + " bytes, " + std::to_string(channels) +
                                 " channels) cannot be read");
            }
            break;
        case 0x0003:  // IEEE float
            if (!((container == 4 && bits == 32) || (container == 8 && bits == 64))) {
                refuse(path, "it declares " + std::to_string(bits) + "-bit floating-point samples, which cannot be read");
            }
            break;
        case 0x0006:  // A-law
        case 0x0007:  // mu-law
            if (container != 1 || bits != 8) {
                refuse(path, "its 8-bit companded samples are declared as " + std::to_string(bits) + "-bit");
            }
            break;
        case 0x0002:  // Microsoft ADPCM
        case 0x0011:  // IMA ADPCM
            if (blockAlign == 0) {
                refuse(path, "its ADPCM blocks are declared empty");
            }
            break;
        default:
            refuse(path, "WAV format tag " + hex(tag) + " is not supported");
    }
}

// Finds the format chunk of a RIFF, RF64 or Wave64 file and checks it; other files
// are left to miniaudio.
void checkWavHeader(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[40] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file that is too short or cannot be opened gives a small count, matches neither signature
    // and is left to miniaudio.
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    static constexpr unsigned char kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                                   0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    bool wave64 = false;
    std::uint64_t offset = 12;
    if (got >= 12 && (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        offset = 12;
    } else if (got >= 40 && std::memcmp(head, kW64Riff, 16) == 0 && std::memcmp(head + 24, "wave", 4) == 0) {
        wave64 = true;
        // Chunks start after the file header: 4 + 4 + 4 bytes in RIFF, but 16 + 8 + 16 in Wave64,
        // where identifiers are 16-byte GUIDs. For the same reason a chunk header takes 24 bytes
        // there instead of 8.
        offset = 40;
    } else {
        return;
    }
    const std::uint64_t headerSize = wave64 ? 24 : 8;
    for (;;) {
        unsigned char chunk[24] = {};
        // A short read leaves the stream failed, and seekg would then do nothing. Reading the
        // 40-byte head of a smaller file already causes this.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(chunk), static_cast<std::streamsize>(headerSize));
        if (static_cast<std::uint64_t>(in.gcount()) < headerSize) {
            return;  // no format chunk: miniaudio refuses the file
        }
        std::uint64_t size = wave64 ? (static_cast<std::uint64_t>(le(chunk + 20, 4)) << 32 | le(chunk + 16, 4))
                                    : le(chunk + 4, 4);
        if (wave64) {
            // Wave64 sizes include the chunk's own header, so a smaller value would wrap around in
            // the subtraction below.
            if (size < headerSize) {
                return;
            }
            size -= headerSize;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The size comes from the file, so the cap keeps a huge claim from becoming a huge
            // allocation; the check reads no further than byte 40.
            std::vector<unsigned char> fmt(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64)));
            in.read(reinterpret_cast<char*>(fmt.data()), static_cast<std::streamsize>(fmt.size()));
            checkWavFormat(path, fmt.data(), static_cast<std::size_t>(in.gcount()));
            return;
        }
        if (std::memcmp(chunk, "data", 4) == 0) {
            return;  // the format comes first or not at all
        }
        // Chunks are padded, to even lengths in RIFF and to multiples of 8 in Wave64: a 17-byte
        // RIFF body advances 17 + 8 + 1 = 26 bytes, an 18-byte Wave64 body 42 rounded up to 48.
        const std::uint64_t step = wave64 ? (size + headerSize + 7) / 8 * 8 : size + headerSize + (size & 1);
        offset += step;
    }
}

// Zero for channels or rate keeps the file's own value. Failure throws, so a caller has a decoder
// to uninitialise only after a normal return.
void openDecoder(Nivra::Utils::BoundedWavVfs& file, ma_decoder& decoder, const fs::path& path, ma_uint32 channels,
                 ma_uint32 rate) {
    checkInputFile(path);
    checkWavHeader(path);
    const ma_decoder_config config = ma_decoder_config_init(ma_format_f32, channels, rate);
    const ma_result result = file.InitDecoder(path, config, decoder);
    if (result != MA_SUCCESS) {
        throw std::runtime_error("cannot decode input file '" + path.string() +
                                 "': not a WAV, FLAC or MP3 file that can be read (" + ma_result_description(result) +
                                 ")");
    }
}

}  // namespace

AudioFileReader::Format AudioFileReader::probe(const fs::path& path) {
    Decoder decoder;
    openDecoder(decoder.file, decoder.decoder, path, 0, 0);
    // Opened without conversion, the decoder's output format is the file's own; it is copied
    // before the decoder is released.
    const Format format{decoder.decoder.outputChannels, decoder.decoder.outputSampleRate};
    ma_decoder_uninit(&decoder.decoder);
    if (format.channels == 0 || format.sampleRate == 0) {
        throw std::runtime_error("cannot decode input file '" + path.string() + "': it has no channels or no rate");
    }
    return format;
}

// The destructor does not run when a constructor throws, so each failure after the decoder is open
// must uninitialise it by hand.
AudioFileReader::AudioFileReader(const fs::path& path, std::uint32_t outputRate)
    : m_path(path), m_decoder(std::make_unique<Decoder>()) {
    Decoder& d = *m_decoder;
    openDecoder(d.file, d.decoder, path, 0, 0);
    ma_format format = ma_format_unknown;
    ma_channel channelMap[MA_MAX_CHANNELS] = {};
    if (ma_decoder_get_data_format(&d.decoder, &format, &d.channels, &d.sampleRate, channelMap, MA_MAX_CHANNELS) !=
            MA_SUCCESS ||
        d.channels == 0 || d.sampleRate == 0) {
        ma_decoder_uninit(&d.decoder);
        throw std::runtime_error("cannot decode input file '" + path.string() + "': it has no channels or no rate");
    }
    // An output rate of 0 means no rate change.
    d.outputRate = outputRate == 0 ? d.sampleRate : outputRate;
    // The conversion the decoder itself would have made towards mono at that rate.
    const ma_decoder_config reference = ma_decoder_config_init(ma_format_f32, 1, d.outputRate);
    ma_data_converter_config config =
        ma_data_converter_config_init(ma_format_f32, ma_format_f32, d.channels, 1, d.sampleRate, d.outputRate);
    config.pChannelMapIn = channelMap;
    config.pChannelMapOut = reference.pChannelMap;
    config.channelMixMode = reference.channelMixMode;
    config.ditherMode = reference.ditherMode;
    config.allowDynamicSampleRate = MA_FALSE;
    config.resampling = reference.resampling;
    if (const ma_result result = ma_data_converter_init(&config, nullptr, &d.converter); result != MA_SUCCESS) {
        ma_decoder_uninit(&d.decoder);
        throw std::runtime_error("cannot decode input file '" + path.string() + "': cannot convert it to mono at " +
                                 std::to_string(d.outputRate) + " Hz (" + ma_result_description(result) + ")");
    }
    d.converterReady = true;
}

AudioFileReader::~AudioFileReader() {
    if (m_decoder->converterReady) {
        ma_data_converter_uninit(&m_decoder->converter, nullptr);
    }
    ma_decoder_uninit(&m_decoder->decoder);
}

// Each pass refills `pending` when it is empty, then lets the converter take what it can. Input
// left over stays for the next call, so the caller's block sizes need not match the decoder's.
std::size_t AudioFileReader::read(float* samples, std::size_t count) {
    // Decoded frames are taken in blocks of this many.
    constexpr ma_uint64 kBlockFrames = 4096;
    Decoder& d = *m_decoder;
    std::size_t total = 0;
    while (total < count) {
        const std::size_t pendingFrames = d.pending.size() / d.channels - d.consumed;
        if (pendingFrames == 0) {
            ma_uint64 required = 0;
            ma_data_converter_get_required_input_frame_count(&d.converter, count - total, &required);
            // At least one frame is requested even if the estimate is 0, so that the end of the
            // file shows as an empty read. Going from 48000 to 16000 Hz, 16384 samples need about
            // 49152 frames, fetched in about twelve blocks.
            const ma_uint64 wanted = std::min<ma_uint64>(std::max<ma_uint64>(required, 1), kBlockFrames);
            d.pending.resize(static_cast<std::size_t>(wanted) * d.channels);
            d.consumed = 0;
            ma_uint64 read = 0;
            const ma_result result = ma_decoder_read_pcm_frames(&d.decoder, d.pending.data(), wanted, &read);
            if (result != MA_SUCCESS && result != MA_AT_END) {
                throw std::runtime_error("cannot decode input file '" + m_path.string() +
                                         "': " + ma_result_description(result));
            }
            // Shrinks the buffer to what was decoded, or the unfilled rest would be converted as
            // silence. At the end it becomes empty.
            d.pending.resize(static_cast<std::size_t>(read) * d.channels);
            d.replaced += NIVRA::Audio::replaceNonFiniteSamples(d.pending);
        }
        // The converter may still hold frames for its filter at the end of the input.
        ma_uint64 in = d.pending.size() / d.channels - d.consumed;
        ma_uint64 out = count - total;
        const ma_result result = ma_data_converter_process_pcm_frames(
            &d.converter, d.pending.data() + d.consumed * d.channels, &in, samples + total, &out);
        if (result != MA_SUCCESS) {
            throw std::runtime_error("cannot decode input file '" + m_path.string() +
                                     "': " + ma_result_description(result));
        }
        d.consumed += static_cast<std::size_t>(in);
        total += static_cast<std::size_t>(out);
        // Input taken without output is normal when the rate goes down, so only a pass that moves
        // nothing on either side means the end.
        if (in == 0 && out == 0) {
            checkComplete();
            break;
        }
    }
    return total;
}

std::uint64_t AudioFileReader::replacedSamples() const { return m_decoder->replaced; }

std::optional<std::uint64_t> AudioFileReader::declaredLength() {
    ma_uint64 length = 0;
    // A length of 0 counts as not declared. The decoder runs at the file's rate, so the length
    // still needs converting: 480000 frames at 48000 Hz become about 160000 at 16000 Hz.
    if (ma_decoder_get_length_in_pcm_frames(&m_decoder->decoder, &length) != MA_SUCCESS || length == 0) {
        return std::nullopt;
    }
    return ma_calculate_frame_count_after_resampling(m_decoder->outputRate, m_decoder->sampleRate, length);
}

// A decoder that stops early (a corrupt FLAC frame, a data chunk that claims more
// than the file holds) reports the end like any other: what it read of the file is
// compared with what the file declares.
void AudioFileReader::checkComplete() {
    if (m_checked) {
        return;
    }
    // Set before the comparison, so a cut-short file throws once and a further read returns 0.
    m_checked = true;
    ma_data_source* source = m_decoder->decoder.pBackend;
    ma_uint64 cursor = 0, length = 0;
    // Without a known length and position there is nothing to compare, and the file is accepted.
    // Both are in frames at the file's own rate: stopping at 30000 of 48000 is refused.
    if (source == nullptr || ma_data_source_get_length_in_pcm_frames(source, &length) != MA_SUCCESS ||
        ma_data_source_get_cursor_in_pcm_frames(source, &cursor) != MA_SUCCESS || cursor >= length) {
        return;
    }
    refuse(m_path, "it ends after " + std::to_string(cursor) + " of the " + std::to_string(length) +
                       " samples that its header declares (the file is cut short or corrupt)");
}

std::vector<float> AudioFileReader::readAll(const std::filesystem::path& path, std::uint32_t outputRate,
                                            std::uint64_t* replaced) {
    AudioFileReader reader(path, outputRate);
    std::vector<float> samples;
    std::vector<float> block(16384);
    // A short block does not end the loop; the next call returns 0 and does. If the file proves
    // incomplete, read throws and the samples gathered so far are discarded.
    while (const std::size_t n = reader.read(block.data(), block.size()))
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    if (replaced != nullptr)
        *replaced = reader.replacedSamples();
    return samples;
}

}  // namespace NIVRA::Clean
