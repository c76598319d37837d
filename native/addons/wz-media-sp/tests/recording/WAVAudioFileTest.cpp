/*
 * Drives WAVAudioFile through real files in a temporary folder and checks the results byte by
 * byte, then checks which concrete file class MediaFileFactory makes. Spec and Samples build the
 * format description and the audio, View wraps a byte vector as the buffer that Write takes, and
 * ParseWav reads the finished header and data back. A usual test opens, writes, closes and only
 * then parses, because the header's final counts are settled at the close. Others parse or measure
 * the file while it is still open, to pin down what is on disk in the middle of a recording.
 * Expected sizes rest on Spec's defaults: 10 ms at 32000 Hz is 320 samples per channel.
 */
#include "recording/WAVAudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "recording/MP3AudioFile.h"
#include "recording/MediaFileFactory.h"
#include "recording/RecordingFiles.h"

namespace Nivra::MediaSP {
namespace {

using Testing::Bytes;
using Testing::ParseWav;
using Testing::TempDir;
using Testing::Wide;

// The values go into the spec unchecked, so a test can also build one that Open must refuse, such
// as a rate or channel count of zero.
AudioFrameSpecPtr Spec(AudioSampleFormat format, std::uint8_t channels, std::uint32_t rate = 32000,
                       std::uint32_t durationMs = 10) {
    auto spec = std::make_shared<AudioFrameSpec>();
    spec->sampleSpec = {format, rate, channels};
    spec->durationMs = durationMs;
    return spec;
}

// Sample i of a buffer of `count` samples in the spec's format, each distinct.
Bytes Samples(AudioSampleFormat format, std::size_t count, int offset) {
    // Anything other than Short is sized and filled as 4-byte floats.
    Bytes bytes(count * (format == AudioSampleFormat::Short ? 2 : 4));
    for (std::size_t i = 0; i < count; ++i) {
        // The ramp starts again after 1000 samples: with offset 5, samples 0 and 1000 both hold 5.
        // Offsets used here keep the value within 16 bits.
        const int value = offset + static_cast<int>(i % 1000);
        if (format == AudioSampleFormat::Short) {
            const auto s = static_cast<std::int16_t>(value);
            std::memcpy(&bytes[i * 2], &s, 2);
        } else {
            // Dividing by a power of two is exact in a float, and the offsets in use keep the
            // result inside -1 to 1: -2000 becomes -0.48828125.
            const float f = static_cast<float>(value) / 4096.0F;
            std::memcpy(&bytes[i * 4], &f, 4);
        }
    }
    return bytes;
}

// The view owns nothing; it points into the vector, which must outlive it and must not be resized
// while it is in use.
MediaFrameBuffer View(Bytes& bytes) {
    return {bytes.size(), bytes.data()};
}

// One parameter set: what goes into the spec, and the format tag and bit depth the header must
// then show. In a WAV header tag 1 is integer PCM and tag 3 is IEEE float.
struct FormatCase {
    AudioSampleFormat format;
    std::uint8_t channels;
    std::uint16_t formatTag;
    std::uint16_t bits;
};

class WAVFormats : public ::testing::TestWithParam<FormatCase> {};

// 100 frames of 10 ms at 32000 Hz: the header says what the spec says, and the data
// holds exactly the bytes given, whether they came interleaved or one buffer per
// channel.
TEST_P(WAVFormats, HeaderAndDataOfAHundredFrames) {
    const auto& c = GetParam();
    TempDir dir;
    const auto spec = Spec(c.format, c.channels);
    // 320 samples in each of 100 frames make 32000 samples, exactly one second per channel.
    const std::size_t samplesPerChannel = 320 * 100;
    const auto path = dir / "rec.wav";
    Bytes expected;
    {
        WAVAudioFile file(spec);
        ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
        EXPECT_TRUE(file.IsOpened());
        if (c.channels == 1) {
            expected = Samples(c.format, samplesPerChannel, 0);
            // The step has to divide the buffer evenly, or the last view would run past its end.
            // For Float a frame is 1280 bytes, so 128000 bytes take 100 writes.
            for (std::size_t at = 0; at < expected.size(); at += spec->FrameSize()) {
                ASSERT_EQ(file.Write(MediaFrameBuffer{spec->FrameSize(), expected.data() + at}), MediaSPErr::NoError);
            }
        } else {
            // Three frames per channel at a time, as the recorder writes them.
            const std::size_t sampleBytes = c.format == AudioSampleFormat::Short ? 2 : 4;
            // Left runs from 1 to 1000 and right from -2000 to -1001. The ranges do not overlap,
            // so swapped or repeated channels cannot compare equal.
            Bytes left = Samples(c.format, samplesPerChannel, 1);
            Bytes right = Samples(c.format, samplesPerChannel, -2000);
            // The file must hold the channels sample by sample, left first: L0 R0 L1 R1 and so on.
            for (std::size_t i = 0; i < samplesPerChannel; ++i) {
                expected.insert(expected.end(), left.begin() + i * sampleBytes, left.begin() + (i + 1) * sampleBytes);
                expected.insert(expected.end(), right.begin() + i * sampleBytes, right.begin() + (i + 1) * sampleBytes);
            }
            const std::size_t chunk = 3 * 320 * sampleBytes;
            for (std::size_t at = 0; at < left.size(); at += chunk) {
                // 100 frames do not divide by 3, so the last pass is short: for Float, 33 chunks
                // of 3840 bytes cover 126720 of 128000, and the 34th carries the remaining 1280.
                const std::size_t size = std::min(chunk, left.size() - at);
                ASSERT_EQ(file.Write(MediaFrameBuffer{size, left.data() + at}, MediaFrameBuffer{size, right.data() + at}),
                          MediaSPErr::NoError);
            }
        }
        ASSERT_EQ(file.Close(), MediaSPErr::NoError);
        EXPECT_FALSE(file.IsOpened());
    }
    const auto header = ParseWav(path);
    ASSERT_TRUE(header.valid);
    EXPECT_EQ(header.fmtSize, 16U);
    EXPECT_EQ(header.formatTag, c.formatTag);
    EXPECT_EQ(header.channels, c.channels);
    EXPECT_EQ(header.sampleRate, 32000U);
    EXPECT_EQ(header.bitsPerSample, c.bits);
    // Stereo Float gives 2 * 32 / 8 = 8 bytes per sample frame, hence 256000 bytes per second and,
    // for this one second, a data size of 256000.
    EXPECT_EQ(header.blockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(header.byteRate, header.blockAlign * 32000U);
    EXPECT_EQ(header.dataSize, samplesPerChannel * header.blockAlign);
    // The RIFF size leaves out the 8 bytes of the RIFF tag and of the size field itself.
    EXPECT_EQ(header.riffSize + 8, std::filesystem::file_size(path));
    EXPECT_EQ(header.data, expected);
    Testing::ExpectSoxReads(path, c.channels, 32000, samplesPerChannel);
}

// The empty first argument leaves the suite without a prefix, so the generated name alone tells
// the cases apart, as in Float2ch.
INSTANTIATE_TEST_SUITE_P(, WAVFormats,
                         ::testing::Values(FormatCase{AudioSampleFormat::Float, 1, 3, 32},
                                           FormatCase{AudioSampleFormat::Float, 2, 3, 32},
                                           FormatCase{AudioSampleFormat::Short, 1, 1, 16},
                                           FormatCase{AudioSampleFormat::Short, 2, 1, 16}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores here, and each
                             // name must be unique. to_string takes the 8-bit channel count as a
                             // number, not as a character.
                             return std::string(info.param.format == AudioSampleFormat::Float ? "Float" : "Short") +
                                    std::to_string(info.param.channels) + "ch";
                         });

// Both refusals must come back as InvalidArgument from a file that is properly open, so neither
// can be mistaken for NotOpened.
TEST(WAVAudioFile, TwoBufferWriteRefusesUnequalBuffersAndOneChannelFiles) {
    TempDir dir;
    Bytes left(8, 1);
    Bytes right(4, 2);
    WAVAudioFile stereo(Spec(AudioSampleFormat::Float, 2));
    ASSERT_EQ(stereo.Open(Wide(dir / "s.wav"), OpenMode::Write), MediaSPErr::NoError);
    EXPECT_EQ(stereo.Write(View(left), View(right)), MediaSPErr::InvalidArgument);
    WAVAudioFile mono(Spec(AudioSampleFormat::Float, 1));
    ASSERT_EQ(mono.Open(Wide(dir / "m.wav"), OpenMode::Write), MediaSPErr::NoError);
    // The two buffers are equal in size here, so only the channel count can be the ground for the
    // refusal.
    EXPECT_EQ(mono.Write(View(left), View(left)), MediaSPErr::InvalidArgument);
    ASSERT_EQ(stereo.Close(), MediaSPErr::NoError);
    // The refused write must not have left part of the longer buffer behind.
    EXPECT_EQ(ParseWav(dir / "s.wav").dataSize, 0U);
}

// Reading gives whole frames only, however the buffer's size falls: it never writes
// past the bytes it was given.
TEST(WAVAudioFile, ReadsWholeFramesOfAMultiChannelFileWithinTheBuffer) {
    TempDir dir;
    const auto spec = Spec(AudioSampleFormat::Float, 2);
    Bytes written = Samples(AudioSampleFormat::Float, 2 * 10, 5);  // 10 stereo frames
    {
        // The writer goes out of scope without a Close; its destructor completes the header before
        // the same path is opened for reading.
        WAVAudioFile file(spec);
        ASSERT_EQ(file.Open(Wide(dir / "r.wav"), OpenMode::Write), MediaSPErr::NoError);
        ASSERT_EQ(file.Write(View(written)), MediaSPErr::NoError);
    }
    WAVAudioFile file(spec);
    ASSERT_EQ(file.Open(Wide(dir / "r.wav"), OpenMode::Read), MediaSPErr::NoError);
    constexpr std::uint8_t kGuard = 0xAB;
    Bytes space(8 * 3 + 5 + 16, kGuard);  // room for 3 frames and 5 bytes, then a guard
    Bytes read;
    for (;;) {
        // The size works both ways: it carries the capacity in and the number of bytes read out,
        // so the buffer is rebuilt on each pass. Of the 29 bytes offered at most 24 can be filled,
        // which is three 8-byte stereo frames.
        MediaFrameBuffer buffer{8 * 3 + 5, space.data()};
        ASSERT_EQ(file.Read(buffer), MediaSPErr::NoError);
        EXPECT_EQ(buffer.size % 8, 0U);
        // Checking starts at byte 29, the first one beyond the stated capacity. The 5 bytes before
        // it, too few for a frame, are not checked.
        for (std::size_t i = 8 * 3 + 5; i < space.size(); ++i) {
            ASSERT_EQ(space[i], kGuard) << "byte " << i;
        }
        // The end of the file is NoError with a size of zero, not an error code.
        if (buffer.size == 0) {
            break;
        }
        read.insert(read.end(), space.begin(), space.begin() + static_cast<std::ptrdiff_t>(buffer.size));
    }
    EXPECT_EQ(read, written);
    // 7 bytes cannot hold one 8-byte frame. That must be an error, since a size of zero with
    // NoError would look like the end of the file.
    Bytes small(7);
    MediaFrameBuffer tooSmall{small.size(), small.data()};
    EXPECT_EQ(file.Read(tooSmall), MediaSPErr::InvalidArgument);
    EXPECT_EQ(file.Close(), MediaSPErr::NoError);
}

// A data chunk that claims 0xFFFFFFFF bytes, as a writer that never finished its
// header leaves it, ends where the chunk after it begins: its tags are not played.
TEST(WAVAudioFile, ADataChunkClaimingMoreThanTheFileHoldsEndsAtTheChunkAfterIt) {
    TempDir dir;
    const auto spec = Spec(AudioSampleFormat::Short, 1);
    Bytes written = Samples(AudioSampleFormat::Short, 320, 7);
    {
        WAVAudioFile file(spec);
        ASSERT_EQ(file.Open(Wide(dir / "r.wav"), OpenMode::Write), MediaSPErr::NoError);
        ASSERT_EQ(file.Write(View(written)), MediaSPErr::NoError);
    }
    Bytes bytes = Testing::ReadBytes(dir / "r.wav");
    const auto data = std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1);
    ASSERT_NE(data, bytes.end());
    // The 4 bytes after the tag are the chunk's size field.
    std::fill(data + 4, data + 8, 0xFF);
    // A LIST chunk of 20 bytes: 8 for its tag and size, then the 12 it announces, little-endian,
    // made up of INFO and an ISFT entry of length zero.
    const Bytes tags = {'L', 'I', 'S', 'T', 12, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0, 0, 0, 0};
    bytes.insert(bytes.end(), tags.begin(), tags.end());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading.
    std::ofstream(dir / "r.wav", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    WAVAudioFile file(spec);
    ASSERT_EQ(file.Open(Wide(dir / "r.wav"), OpenMode::Read), MediaSPErr::NoError);
    Bytes read;
    Bytes space(1024);
    for (;;) {
        MediaFrameBuffer buffer{space.size(), space.data()};
        ASSERT_EQ(file.Read(buffer), MediaSPErr::NoError);
        if (buffer.size == 0) {
            break;
        }
        read.insert(read.end(), space.begin(), space.begin() + static_cast<std::ptrdiff_t>(buffer.size));
    }
    // A reader that stopped only at the end of the file would return 660 bytes here, the 640 of
    // audio and the 20 of the tag chunk.
    EXPECT_EQ(read, written);
}

TEST(WAVAudioFile, OpenRefusals) {
    TempDir dir;
    Testing::LogCapture log;
    WAVAudioFile noSpec(nullptr);
    // Path and spec are both unusable here, and the log must name the path: it is checked first.
    EXPECT_EQ(noSpec.Open(L"", OpenMode::Write), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("WAVAudioFile::Open(). Empty file path specified"));
    // With a usable path the same object gets as far as the missing spec.
    EXPECT_EQ(noSpec.Open(Wide(dir / "x.wav"), OpenMode::Write), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("WAVAudioFile::Open(). Wrong FrameSpec specified. FilePath: " + (dir / "x.wav").string()));

    // The name only labels a failure through SCOPED_TRACE.
    struct BadSpec {
        const char* name;
        AudioFrameSpecPtr spec;
    };
    for (const auto& bad : {BadSpec{"unknown format", Spec(AudioSampleFormat::Unknown, 1)},
                            BadSpec{"zero channels", Spec(AudioSampleFormat::Float, 0)},
                            BadSpec{"zero rate", Spec(AudioSampleFormat::Float, 1, 0)}}) {
        SCOPED_TRACE(bad.name);
        WAVAudioFile file(bad.spec);
        // A spec that exists but holds unusable values answers InternalError, unlike the null spec
        // above.
        EXPECT_EQ(file.Open(Wide(dir / "bad.wav"), OpenMode::Write), MediaSPErr::InternalError);
        EXPECT_FALSE(file.IsOpened());
        Bytes bytes(8);
        // A failed Open must leave the object closed, so a later Write is refused.
        EXPECT_EQ(file.Write(View(bytes)), MediaSPErr::NotOpened);
    }

    WAVAudioFile missing(Spec(AudioSampleFormat::Float, 1));
    EXPECT_EQ(missing.Open(Wide(dir / "no-such-folder" / "x.wav"), OpenMode::Write), MediaSPErr::InternalError);
    // The same object is opened again after a failure, so the first failure must not have left it
    // in a state that answers AlreadyOpened.
    EXPECT_EQ(missing.Open(Wide(dir / "absent.wav"), OpenMode::Read), MediaSPErr::InternalError);
    EXPECT_FALSE(missing.IsOpened());
    EXPECT_EQ(missing.Close(), MediaSPErr::NotOpened);
}

// Also covers what Write does with an empty buffer and with one that ends inside a frame: both
// answer NoError.
TEST(WAVAudioFile, SecondOpenKeepsTheFirstFileAndCloseTwiceIsRefused) {
    TempDir dir;
    Testing::LogCapture log;
    WAVAudioFile file(Spec(AudioSampleFormat::Short, 2));
    ASSERT_EQ(file.Open(Wide(dir / "first.wav"), OpenMode::Write), MediaSPErr::NoError);
    // The refusal must come before the second path is touched; the check further down finds no
    // such file on disk.
    EXPECT_EQ(file.Open(Wide(dir / "second.wav"), OpenMode::Write), MediaSPErr::AlreadyOpened);
    EXPECT_TRUE(log.Has("WAVAudioFile::Open(). Already opened. FilePath: " + (dir / "second.wav").string() +
                        ", OpenMode: 1"));
    Bytes empty;
    EXPECT_EQ(file.Write(View(empty)), MediaSPErr::NoError);
    // A 16-bit stereo frame is 4 bytes, so 6 bytes hold one frame and 2 bytes over. The 2 extra
    // bytes never reach the file, although the write succeeds.
    Bytes sixBytes = {1, 0, 2, 0, 3, 0};  // one stereo frame and a partial one
    EXPECT_EQ(file.Write(View(sixBytes)), MediaSPErr::NoError);
    EXPECT_EQ(file.Close(), MediaSPErr::NoError);
    EXPECT_EQ(file.Close(), MediaSPErr::NotOpened);
    EXPECT_FALSE(std::filesystem::exists(dir / "second.wav"));
    const auto header = ParseWav(dir / "first.wav");
    EXPECT_EQ(header.data, (Bytes{1, 0, 2, 0}));
}

// No Close is called, so the destructor alone has to bring the header's count up to the 1280 bytes
// written.
TEST(WAVAudioFile, DestructionFinalisesAnOpenFile) {
    TempDir dir;
    Bytes frame = Samples(AudioSampleFormat::Float, 320, 0);
    {
        WAVAudioFile file(Spec(AudioSampleFormat::Float, 1));
        ASSERT_EQ(file.Open(Wide(dir / "d.wav"), OpenMode::Write), MediaSPErr::NoError);
        ASSERT_EQ(file.Write(View(frame)), MediaSPErr::NoError);
    }
    const auto header = ParseWav(dir / "d.wav");
    EXPECT_EQ(header.dataSize, frame.size());
    EXPECT_EQ(header.data, frame);
}

// A disk that fills up during a recording: the write that does not fit answers
// InternalError, leaves nothing of itself and is logged once for the run of failures;
// once there is room the next frame follows the last whole one, and the header
// counts exactly the frames the file holds.
TEST(WAVAudioFile, AWriteThatDoesNotFitLeavesNothingAndTheNextGoesOn) {
    TempDir dir;
    Testing::LogCapture log;
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    const std::size_t frameBytes = spec->FrameSize();
    std::vector<Bytes> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(Samples(AudioSampleFormat::Float, 320, 100 * i));
    }
    const auto path = dir / "full.wav";
    WAVAudioFile file(spec);
    ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
    {
        // The header takes 44 bytes and a frame 1280, so the limit is 3244. Two frames end at
        // 2604; the third would need 3884, so half of it fits, and a partial write has to be taken
        // back.
        Testing::FileSizeLimit limit(44 + 2 * frameBytes + frameBytes / 2);
        EXPECT_EQ(file.Write(View(frames[0])), MediaSPErr::NoError);
        EXPECT_EQ(file.Write(View(frames[1])), MediaSPErr::NoError);
        EXPECT_EQ(file.Write(View(frames[2])), MediaSPErr::InternalError);
        EXPECT_EQ(file.Write(View(frames[3])), MediaSPErr::InternalError);
        // Measured with the file still open and the limit in force, so the cut back to whole
        // frames cannot be left to Close.
        EXPECT_EQ(std::filesystem::file_size(path), 44 + 2 * frameBytes);
    }
    EXPECT_EQ(file.Write(View(frames[4])), MediaSPErr::NoError);
    EXPECT_EQ(file.Close(), MediaSPErr::NoError);
    // Two writes failed in a row, yet one line is expected. The error text is the one for a file
    // size limit, which stands in here for a full disk.
    EXPECT_EQ(log.Count("WAVAudioFile::Write(). Writing to the file failed. FilePath: " + path.string() +
                            ", Error: File too large",
                        spdlog::level::err),
              1U);

    const auto header = ParseWav(path);
    ASSERT_TRUE(header.valid);
    // Frames 0, 1 and 4 were accepted: 3 * 1280 = 3840 bytes.
    EXPECT_EQ(header.dataSize, 3 * frameBytes);
    EXPECT_EQ(header.riffSize + 8, std::filesystem::file_size(path));
    Bytes expected = frames[0];
    expected.insert(expected.end(), frames[1].begin(), frames[1].end());
    expected.insert(expected.end(), frames[4].begin(), frames[4].end());
    EXPECT_EQ(header.data, expected);
}

// A device that takes nothing (as a full disk takes no header) fails the open.
TEST(WAVAudioFile, ADeviceThatTakesNothingFailsTheOpen) {
    Testing::LogCapture log;
    WAVAudioFile file(Spec(AudioSampleFormat::Float, 1));
    // On Linux this device can be opened, but each write to it fails with "No space left on
    // device". Open can therefore notice only if it writes the header and checks that it arrived.
    EXPECT_EQ(file.Open(L"/dev/full", OpenMode::Write), MediaSPErr::InternalError);
    EXPECT_FALSE(file.IsOpened());
    EXPECT_TRUE(log.Has("WAVAudioFile::OpenForWrite(). File open failed. FilePath: /dev/full, Result: No space left "
                        "on device",
                        spdlog::level::err));
}

// What the disk holds while a recording runs (what a process that dies leaves) is a
// readable file: an empty one at first, then one that counts every whole second of
// audio written so far.
TEST(WAVAudioFile, TheHeaderCountsEachSecondWrittenBeforeTheClose) {
    TempDir dir;
    const auto spec = Spec(AudioSampleFormat::Short, 2);
    const auto path = dir / "running.wav";
    // One second of 16-bit stereo: 32000 sample frames of 4 bytes, 128000 bytes.
    const std::size_t second = 32000 * 4;
    // 96000 samples are 48000 per channel, or 1.5 seconds and 192000 bytes, so the audio ends
    // halfway between two header updates.
    const Bytes audio = Samples(AudioSampleFormat::Short, 2 * 32000 * 3 / 2, 0);
    WAVAudioFile file(spec);
    ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
    // Parsed while the writer still has the file open, so a valid header has to be on disk as soon
    // as Open returns.
    auto onDisk = ParseWav(path);
    ASSERT_TRUE(onDisk.valid);
    EXPECT_EQ(onDisk.dataSize, 0U);
    EXPECT_EQ(onDisk.riffSize + 8, std::filesystem::file_size(path));
    for (std::size_t at = 0; at < audio.size(); at += spec->FrameSize()) {
        // MediaFrameBuffer holds a pointer to non-const bytes, hence the cast.
        ASSERT_EQ(file.Write(MediaFrameBuffer{spec->FrameSize(), const_cast<std::uint8_t*>(audio.data()) + at}),
                  MediaSPErr::NoError);
    }
    onDisk = ParseWav(path);
    ASSERT_TRUE(onDisk.valid);
    // 192000 bytes have been written, but the header still counts the 128000 of the last whole
    // second; Close adds the other 64000.
    EXPECT_EQ(onDisk.dataSize, second);
    // The 44-byte header less the 8 bytes that the RIFF size leaves out is 36.
    EXPECT_EQ(onDisk.riffSize, 36 + second);
    EXPECT_EQ(onDisk.data, Bytes(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(second)));
    ASSERT_EQ(file.Close(), MediaSPErr::NoError);
    EXPECT_EQ(ParseWav(path).data, audio);
}

// JavaScript hands Windows paths; their separators become this platform's, and the
// name reaches the file system as UTF-8 whatever the C locale says.
TEST(WAVAudioFile, PathsUseThePlatformSeparatorAndKeepTheirCharacters) {
    TempDir dir;
    // The folder must exist beforehand, since Open fails for a path in a folder that does not.
    std::filesystem::create_directories(dir / "sub");
    const std::wstring path = Wide(dir.Path()) + L"\\sub\\caf\u00e9 \u65e5.wav";
    WAVAudioFile file(Spec(AudioSampleFormat::Float, 1));
    ASSERT_EQ(file.Open(path, OpenMode::Write), MediaSPErr::NoError);
    ASSERT_EQ(file.Close(), MediaSPErr::NoError);
    // The name is spelt as its UTF-8 bytes: U+00E9 is C3 A9 and U+65E5 is E6 97 A5. The space and
    // the dot after them end the hex escapes.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "sub" / "caf\xc3\xa9 \xe6\x97\xa5.wav"));
}

TEST(MediaFileFactory, MakesClosedFilesByFormat) {
    MediaFileFactory factory;
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    // A WAV file is made even with an Invalid recording mode and a zero in the next argument.
    auto [wavResult, wav] = factory.Create(MediaFileFormat::WAV, RecordingMode::Invalid, 0, spec);
    EXPECT_EQ(wavResult, MediaSPErr::NoError);
    // The factory returns a general file pointer, so the cast is what proves the concrete class. A
    // failure stops the test before the pointer is used.
    ASSERT_NE(dynamic_cast<WAVAudioFile*>(wav.get()), nullptr);
    EXPECT_FALSE(wav->IsOpened());
    auto [mp3Result, mp3] = factory.Create(MediaFileFormat::MP3, RecordingMode::Mono, 64, spec);
    EXPECT_EQ(mp3Result, MediaSPErr::NoError);
    ASSERT_NE(dynamic_cast<MP3AudioFile*>(mp3.get()), nullptr);
    EXPECT_FALSE(mp3->IsOpened());
    // None of these numbers is a known format; each must give an error together with a null file,
    // not a default kind.
    for (const int format : {0, 3, 200}) {
        SCOPED_TRACE(format);
        auto [result, file] = factory.Create(static_cast<MediaFileFormat>(format), RecordingMode::Mono, 64, spec);
        EXPECT_EQ(result, MediaSPErr::InvalidArgument);
        EXPECT_EQ(file, nullptr);
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
