/*
 * Loads a whole WAV file into memory and walks its chunks until the first data chunk, whose
 * samples become floats without scaling. The format chunk has to come earlier, since it supplies
 * the rate and confirms the sample layout.
 */
#include "PcmWavReader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace NIVRA::TrainNc {

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

PcmWav PcmWavReader::read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Returns the exception instead of throwing it, so each caller shows its own throw.
    auto fail = [&path](const std::string& why) { return std::runtime_error(path.string() + ": " + why); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        throw fail("not a WAV file");
    }
    PcmWav wav;
    bool format = false;
    std::size_t at = 12;
    // Chunks are walked with every size checked against what is left, so that a
    // damaged header cannot send the reader past the file.
    while (bytes.size() - at >= 8) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = le32(chunk + 4);
        if (size > bytes.size() - at - 8) {
            throw fail("a chunk runs past the end of the file");
        }
        const unsigned char* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The size is tested first, so that the fields at offsets 0 (format tag), 2 (channels)
            // and 14 (bits per sample) lie inside the chunk.
            if (size < 16 || le16(body) != 1 || le16(body + 2) != 1 || le16(body + 14) != 16) {
                throw fail("only mono 16-bit PCM is read");
            }
            wav.sampleRate = le32(body + 4);
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) {
                throw fail("the data comes before its format");
            }
            // Halving rounds down, so an odd last byte is ignored.
            wav.samples.resize(size / 2);
            for (std::size_t i = 0; i < wav.samples.size(); ++i) {
                // The step through int16 restores the sign: bytes FF FF are 65535 unsigned and
                // become -1.
                wav.samples[i] = static_cast<float>(static_cast<std::int16_t>(le16(body + 2 * i)));
            }
            return wav;
        }
        at += 8 + size + (size & 1);
    }
    throw fail("no audio data");
}

}  // namespace NIVRA::TrainNc
