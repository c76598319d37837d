#pragma once
// Where the audio of a RIFF WAVE file really lies. A data chunk may claim more
// bytes than the file holds (0xFFFFFFFF from a writer that never finished its
// header); its audio then ends where the chunks that follow it begin (a "LIST" of
// tags, say), so that they are not taken for audio, or else at the file's end.
//
// Header-only and free of any audio library: the simulated machine reads its WAV
// sources with it, the decoders through BoundedWavVfs.h.
#include <algorithm>
#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

namespace Nivra::Utils {

struct WavDataChunk {
    std::uint64_t sizeFieldOffset = 0;  // where the chunk's 32-bit size is stored
    std::uint64_t offset = 0;           // the first audio byte
    std::uint64_t size = 0;             // audio bytes, within the file
    // The stored size takes in chunks that follow the audio; `size` ends where they
    // begin. A size that only overruns the file's end (a cut file) is not this.
    bool claimsFollowingChunks = false;
};

namespace WavDetail {

inline std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline bool ReadAt(std::istream& in, std::uint64_t at, unsigned char* bytes, std::size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

// A chunk id is four printable characters.
inline bool IsChunkId(const unsigned char* id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

// Whether chunks start at `at` and follow one another up to the file's end exactly
// (the last one's pad byte may be missing). A chain of a few is accepted.
inline bool ChunksEndFileAt(std::istream& in, std::uint64_t at, std::uint64_t fileSize) {
    for (int links = 0; links < 16; ++links) {
        unsigned char header[8];
        if (at + 8 > fileSize || !ReadAt(in, at, header, sizeof header) || !IsChunkId(header)) {
            return false;
        }
        const std::uint64_t end = at + 8 + LittleEndian32(header + 4);
        if (end == fileSize || (end + 1 == fileSize && (end & 1u) == 1u)) {
            return true;
        }
        const std::uint64_t next = end + (end & 1u);
        if (next >= fileSize) {
            return false;
        }
        at = next;
    }
    return false;
}

// The first place from `body` on, at an even distance, where chunks begin that
// end the file; the file's end when there is none.
inline std::uint64_t AudioEnd(std::istream& in, std::uint64_t body, std::uint64_t fileSize) {
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<unsigned char> block(kBlock + 8);
    for (std::uint64_t start = body; start + 8 <= fileSize; start += kBlock) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock + 8, fileSize - start));
        if (!ReadAt(in, start, block.data(), count)) {
            break;
        }
        for (std::size_t i = 0; i + 8 <= count && i < kBlock; i += 2) {
            if (IsChunkId(&block[i]) && ChunksEndFileAt(in, start + i, fileSize)) {
                return start + i;
            }
        }
    }
    return fileSize;
}

}  // namespace WavDetail

// The data chunk of a RIFF WAVE stream, or nothing when the stream is not one or
// has no data chunk. Other containers (RF64, Wave64) are not looked into.
inline std::optional<WavDataChunk> FindWavDataChunk(std::istream& in) {
    using namespace WavDetail;
    unsigned char head[12];
    if (!ReadAt(in, 0, head, sizeof head) || std::string_view(reinterpret_cast<char*>(head), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<char*>(head + 8), 4) != "WAVE") {
        return std::nullopt;
    }
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) {
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);
    for (std::uint64_t at = 12; at + 8 <= fileSize;) {
        unsigned char header[8];
        if (!ReadAt(in, at, header, sizeof header)) {
            break;
        }
        const std::uint64_t body = at + 8;
        const std::uint64_t claimed = LittleEndian32(header + 4);
        if (std::string_view(reinterpret_cast<char*>(header), 4) == "data") {
            WavDataChunk chunk{at + 4, body, claimed, false};
            if (body + claimed > fileSize) {
                const std::uint64_t audioEnd = AudioEnd(in, body, fileSize);
                chunk.size = audioEnd - body;
                chunk.claimsFollowingChunks = audioEnd < fileSize;
            }
            return chunk;
        }
        at = body + claimed + (claimed & 1u);
    }
    return std::nullopt;
}

}  // namespace Nivra::Utils
