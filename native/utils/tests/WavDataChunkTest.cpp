/*
 * Builds small WAV files in memory and checks where FindWavDataChunk places the audio, and how
 * much of it there is, when the data chunk's size field is true or too large. Each Layout row is
 * one case: Wav turns it into bytes with the help of Chunk, and the test compares the chunk found
 * with the row's expected values. A second test feeds streams in which no data chunk may be found.
 */
#include "MediaFiles/WavDataChunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace Nivra::Utils {
namespace {

struct Layout {
    const char* name;
    std::uint32_t audioBytes;    // audio in the file
    std::uint32_t claimedBytes;  // what the data chunk's header says
    std::string after;           // what follows the audio
    std::uint64_t expected;      // audio bytes found
    bool claimsFollowingChunks;
};

std::string Chunk(const char* id, const std::string& body) {
    std::string out(id, 4);
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, as RIFF stores sizes: 3 becomes 03 00 00 00.
        out.push_back(static_cast<char>(size >> (8 * i)));
    }
    // An odd body gets a pad byte that the size field does not count: "TAG" has size 3, yet its
    // chunk takes 12 bytes.
    return out + body + (body.size() % 2 == 1 ? std::string(1, '\0') : std::string());
}

// RIFF, a format chunk, the data chunk and what follows it. The audio bytes are
// printable on purpose: letters that look like chunk ids must not end the audio.
std::string Wav(const Layout& layout) {
    std::string audio;
    for (std::uint32_t i = 0; i < layout.audioBytes; ++i) {
        audio.push_back(static_cast<char>('A' + i % 26));
    }
    std::string data = "data";
    for (int i = 0; i < 4; ++i) {
        data.push_back(static_cast<char>(layout.claimedBytes >> (8 * i)));
    }
    const std::string body = "WAVE" + Chunk("fmt ", std::string(16, '\x01')) + data + audio + layout.after;
    std::string riff = "RIFF";
    for (int i = 0; i < 4; ++i) {
        // The outer size is 0xFFFFFFFF in every layout, so it never tells where the file ends.
        riff.push_back(static_cast<char>(0xFF));
    }
    return riff + body;
}

TEST(WavDataChunk, AClaimBeyondTheFileEndsAtTheChunksThatFollowOrAtTheFilesEnd) {
    const std::string tags = Chunk("LIST", "INFOISFT\x06\0\0\0nivra\0");
    const Layout layouts[] = {
        {"a true claim", 3200, 3200, tags, 3200, false},
        {"0xFFFFFFFF, a tag chunk after", 3200, 0xFFFFFFFF, tags, 3200, true},
        {"0xFFFFFFFF, two chunks after", 3200, 0xFFFFFFFF, tags + Chunk("id3 ", "TAG"), 3200, true},
        {"0xFFFFFFFF, a last chunk without its pad byte", 3200, 0xFFFFFFFF,
         Chunk("id3 ", "TAG").substr(0, 11), 3200, true},
        {"0xFFFFFFFF, nothing after", 3200, 0xFFFFFFFF, "", 3200, false},
        {"a cut file", 3000, 3200, "", 3000, false},
        {"odd audio, nothing after", 3201, 0xFFFFFFFF, "", 3201, false},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string bytes = Wav(layout);
        std::istringstream in(bytes);
        const auto chunk = FindWavDataChunk(in);
        ASSERT_TRUE(chunk.has_value());
        // RIFF header 12, format chunk 8 + 16, data header 8: the audio starts at 44 and its size
        // field at 40.
        EXPECT_EQ(chunk->offset, 12u + 24u + 8u);
        EXPECT_EQ(chunk->sizeFieldOffset, chunk->offset - 4);
        EXPECT_EQ(chunk->size, layout.expected);
        EXPECT_EQ(chunk->claimsFollowingChunks, layout.claimsFollowingChunks);
    }
}

TEST(WavDataChunk, OtherStreamsHaveNone) {
    // The explicit lengths keep the zero bytes, at which a string made from a bare literal would
    // end.
    for (const std::string& bytes : {std::string(), std::string("RIFF\x04\0\0\0WAVE", 12),
                                    std::string("RF64\xFF\xFF\xFF\xFFWAVE", 12), std::string("fLaC\0\0\0\x22", 8)}) {
        std::istringstream in(bytes);
        EXPECT_FALSE(FindWavDataChunk(in).has_value());
    }
}

}  // namespace
}  // namespace Nivra::Utils
