/*
 * Encodes samples as a WAV file in memory with miniaudio, decodes that memory again and expects
 * identical samples. The encoder reaches the MemoryFile through its user data pointer, by way of
 * the two callbacks.
 */
#include <gtest/gtest.h>
#include <miniaudio.h>

#include <cstring>
#include <vector>

namespace {

// An in-memory file that the encoder writes and seeks in.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    size_t position = 0;
};

// Writes at the current position, overwriting what is there and growing the buffer only when the
// data runs past its end. The encoder needs this to go back and fill in the sizes in the header.
ma_result WriteToMemory(ma_encoder* encoder, const void* data, size_t size, size_t* written) {
    auto* file = static_cast<MemoryFile*>(encoder->pUserData);
    if (file->bytes.size() < file->position + size)
        file->bytes.resize(file->position + size);
    std::memcpy(file->bytes.data() + file->position, data, size);
    file->position += size;
    *written = size;
    return MA_SUCCESS;
}

// A target before the start is refused and leaves the position as it was. One past the end is
// accepted; the next write then fills the gap with zeros.
ma_result SeekInMemory(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin) {
    auto* file = static_cast<MemoryFile*>(encoder->pUserData);
    const ma_int64 base = origin == ma_seek_origin_start     ? 0
                          : origin == ma_seek_origin_current ? static_cast<ma_int64>(file->position)
                                                             : static_cast<ma_int64>(file->bytes.size());
    if (base + offset < 0)
        return MA_INVALID_ARGS;
    file->position = static_cast<size_t>(base + offset);
    return MA_SUCCESS;
}

}  // namespace

TEST(MiniaudioSmokeTest, WavEncodedToMemoryDecodesToTheSameSamples) {
    constexpr ma_uint32 kRate = 16000, kChannels = 2, kFrames = 160;
    std::vector<ma_int16> samples(kFrames * kChannels);
    // Covers both signs and wraps around at 16 bits: index 158 gives 32726, index 159 gives
    // -32413.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<ma_int16>(i * 397 - 30000);

    MemoryFile file;
    ma_encoder_config encoderConfig = ma_encoder_config_init(ma_encoding_format_wav, ma_format_s16, kChannels, kRate);
    ma_encoder encoder;
    ASSERT_EQ(ma_encoder_init(WriteToMemory, SeekInMemory, &file, &encoderConfig, &encoder), MA_SUCCESS);
    ma_uint64 written = 0;
    EXPECT_EQ(ma_encoder_write_pcm_frames(&encoder, samples.data(), kFrames, &written), MA_SUCCESS);
    // Completes the WAV header, so it has to come before the bytes are read.
    ma_encoder_uninit(&encoder);
    ASSERT_EQ(written, kFrames);
    ASSERT_EQ(std::memcmp(file.bytes.data(), "RIFF", 4), 0);

    // Zero for channels and rate keeps those of the file.
    ma_decoder_config decoderConfig = ma_decoder_config_init(ma_format_s16, 0, 0);
    ma_decoder decoder;
    ASSERT_EQ(ma_decoder_init_memory(file.bytes.data(), file.bytes.size(), &decoderConfig, &decoder), MA_SUCCESS);
    EXPECT_EQ(decoder.outputChannels, kChannels);
    EXPECT_EQ(decoder.outputSampleRate, kRate);
    // Has room for one frame more than was written. Asking for 161 frames and getting 160 shows
    // that the data ends where it should.
    std::vector<ma_int16> decoded(samples.size() + kChannels);
    ma_uint64 read = 0;
    EXPECT_EQ(ma_decoder_read_pcm_frames(&decoder, decoded.data(), kFrames + 1, &read), MA_SUCCESS);
    ma_decoder_uninit(&decoder);
    ASSERT_EQ(read, kFrames);
    decoded.resize(samples.size());
    EXPECT_EQ(decoded, samples);
}
