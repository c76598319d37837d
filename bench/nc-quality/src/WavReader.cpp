/*
 * Walks a WAV stream chunk by chunk until it meets the samples, and returns them as floats
 * together with their rate. After the container check, the multi-byte fields are decoded with le16
 * and le32, and the format chunk has to come before the data chunk. The problems it detects end in
 * a std::runtime_error built by one lambda, which puts the path in front of the reason.
 */
#include "WavReader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace NIVRA::Bench {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

WavData readWav(const std::filesystem::path& path) {
    const auto fail = [&](const std::string& why) {
        return std::runtime_error(path.string() + ": " + why);
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw fail("cannot open");
    }
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        throw fail("not a RIFF/WAVE file");
    }
    WavData wav;
    bool haveFormat = false;
    unsigned char chunk[8];
    while (in.read(reinterpret_cast<char*>(chunk), 8)) {
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) {
                throw fail("short format chunk");
            }
            if (le16(fmt) != 1 || le16(fmt + 2) != 1 || le16(fmt + 14) != 16) {
                throw fail("expected 16-bit PCM mono");
            }
            wav.sampleRate = static_cast<int>(le32(fmt + 4));
            haveFormat = true;
            // A longer format chunk is accepted: the bytes past the 16 already read are skipped,
            // plus the pad byte RIFF puts after an odd-sized chunk. A size of 18 skips 2 bytes.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                throw fail("data before format");
            }
            std::vector<std::int16_t> raw(size / 2);
            in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
            // The chunk size is only an upper bound. When the stream ends early, gcount holds the
            // bytes that did arrive, and the division drops half a sample: 7 bytes leave 3
            // samples.
            raw.resize(static_cast<std::size_t>(in.gcount()) / 2);
            wav.samples.resize(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // The files are little-endian, as is this machine.
                wav.samples[i] = static_cast<float>(raw[i]) / 32768.0f;
            }
            return wav;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    throw fail("no data chunk");
}

}  // namespace NIVRA::Bench
