/*
 * Encodes a short tone with LAME at a constant bit rate and checks size and sync bytes of the
 * resulting MP3 stream.
 */
#include <gtest/gtest.h>
#include <lame.h>

#include <cmath>
#include <numbers>
#include <vector>

TEST(LameSmokeTest, EncodesPcmIntoMpegFrames) {
    lame_global_flags* lame = lame_init();
    ASSERT_NE(lame, nullptr);
    lame_set_in_samplerate(lame, 16000);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 32);
    // Without the tag frame the stream holds nothing but encoded audio frames.
    lame_set_bWriteVbrTag(lame, 0);
    ASSERT_EQ(lame_init_params(lame), 0);

    // Four frames' worth of a tone (576 samples per frame at 16 kHz).
    std::vector<short> pcm(4 * 576);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<short>(8000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0));
    // LAME's worst-case bound of 1.25 * samples + 7200: 2304 samples need 10080 bytes.
    std::vector<unsigned char> mp3(pcm.size() * 5 / 4 + 7200);
    int bytes = lame_encode_buffer(lame, pcm.data(), nullptr, static_cast<int>(pcm.size()), mp3.data(),
                                   static_cast<int>(mp3.size()));
    ASSERT_GE(bytes, 0);
    // The encoder holds back samples, so the flush must append the remaining frames behind the
    // bytes already written.
    const int tail = lame_encode_flush(lame, mp3.data() + bytes, static_cast<int>(mp3.size()) - bytes);
    ASSERT_GE(tail, 0);
    bytes += tail;
    lame_close(lame);

    // MPEG-2 layer III at 32 kbit/s and 16 kHz: 72 * 32000 / 16000 = 144 bytes a frame.
    ASSERT_GE(bytes, 144 * 4);
    EXPECT_EQ(bytes % 144, 0);
    EXPECT_EQ(mp3[0], 0xff);
    // A frame starts with 11 set bits: all of byte 0 and the top three of byte 1.
    EXPECT_EQ(mp3[1] & 0xe0, 0xe0);
    EXPECT_EQ(mp3[144], 0xff);
}
