/*
 * Encodes generated tones with MP3AudioFile and checks the result from three sides: the file's own
 * byte counters, the decoded audio and the raw MPEG frame headers. Spec(), Tone() and View()
 * prepare the format, the samples and the slices handed to Write. The encoder holds samples back
 * until it has enough for a frame, so totals and file contents are compared after Close, whose
 * flush writes the rest. Further tests cover full disks, refused calls and reopening.
 */
#include "recording/MP3AudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "LogCapture.h"
#include "recording/RecordingFiles.h"

namespace Nivra::MediaSP {
namespace {

using Testing::Bytes;
using Testing::TempDir;
using Testing::Wide;

// The defaults give 320 samples per channel and frame: 1280 bytes as mono floats.
AudioFrameSpecPtr Spec(AudioSampleFormat format, std::uint8_t channels, std::uint32_t rate = 32000,
                       std::uint32_t durationMs = 10) {
    auto spec = std::make_shared<AudioFrameSpec>();
    spec->sampleSpec = {format, rate, channels};
    spec->durationMs = durationMs;
    return spec;
}

// A 440 Hz tone of `samples` samples at half scale, as floats or 16-bit samples.
Bytes Tone(AudioSampleFormat format, std::size_t samples, std::uint32_t rate) {
    // The buffer holds one channel; a stereo test passes the same bytes as left and right.
    Bytes bytes(samples * (format == AudioSampleFormat::Short ? 2 : 4));
    for (std::size_t i = 0; i < samples; ++i) {
        const float value = 0.5F * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate));
        if (format == AudioSampleFormat::Short) {
            // The peak of 0.5 becomes 16383, as 16383.5 is cut to its whole part, so the value
            // stays well inside 16 bits.
            const auto s = static_cast<std::int16_t>(value * 32767.0F);
            std::memcpy(&bytes[i * 2], &s, 2);
        } else {
            std::memcpy(&bytes[i * 4], &value, 4);
        }
    }
    return bytes;
}

// Gives a view into `bytes` without owning it, so the buffer must outlive the result. A size
// beyond the end is cut to what is left: for 128000 bytes and steps of 3840, the last slice starts
// at 126720 and has 1280 bytes. `at` may not exceed the buffer's size, or the unsigned subtraction
// wraps around.
MediaFrameBuffer View(Bytes& bytes, std::size_t at = 0, std::size_t size = SIZE_MAX) {
    return {std::min(size, bytes.size() - at), bytes.data() + at};
}

double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    // An empty decode gives 0 instead of dividing by zero, and then fails the level check of the
    // caller.
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The MPEG audio frames of a file: every one must carry the same header fields.
struct FrameHeaders {
    std::size_t count = 0;
    // Sets keep the distinct values, so one element means that all frames read agree.
    std::set<int> bitRatesKbps;
    std::set<int> sampleRates;
    std::set<int> channelModes;  // 0 stereo, 1 joint stereo, 2 dual, 3 mono
};

// Walks the file from header to header, working out each frame's length from its fields. A wrong
// length or foreign bytes between frames therefore show up as a missing sync at the next step. On
// a bad header the test is marked as failed and the values gathered so far are returned. The
// tables and length factors are those of Layer III; the layer bits are not checked.
FrameHeaders ReadFrameHeaders(const std::filesystem::path& path) {
    // Indexed by the upper four bits of the third header byte. The 0 entries at both ends stand
    // for "free" and forbidden rates, from which no frame length can be worked out.
    static const int kMpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kMpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kMpeg1SampleRates[] = {44100, 48000, 32000, 0};
    const Bytes b = Testing::ReadBytes(path);
    FrameHeaders headers;
    std::size_t at = 0;
    // A header needs four bytes. Fewer bytes at the end stop the loop without a failure, and so
    // does a last frame that is cut short, as `at` then lies past the end.
    while (at + 4 <= b.size()) {
        // A frame starts with eleven set bits: the whole first byte and the top three bits of the
        // second.
        if (b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) {
            ADD_FAILURE() << "no frame sync at byte " << at;
            break;
        }
        // Both version bits set mean MPEG-1. Other versions use the second bit rate table and
        // lower sample rates.
        const bool mpeg1 = (b[at + 1] & 0x18) == 0x18;
        const int bitRate = (mpeg1 ? kMpeg1Rates : kMpeg2Rates)[b[at + 2] >> 4];
        int sampleRate = kMpeg1SampleRates[(b[at + 2] >> 2) & 3];
        if (!mpeg1) {
            // MPEG-2 has half the MPEG-1 rate and MPEG-2.5 a quarter: 44100 becomes 22050 or
            // 11025.
            sampleRate /= (b[at + 1] & 0x18) == 0x10 ? 2 : 4;
        }
        const int padding = (b[at + 2] >> 1) & 1;
        // Has to come before the length is worked out, which divides by the sample rate; a bit
        // rate of 0 would give no usable step either.
        if (bitRate == 0 || sampleRate == 0) {
            ADD_FAILURE() << "bad frame header at byte " << at;
            break;
        }
        headers.count++;
        headers.bitRatesKbps.insert(bitRate);
        headers.sampleRates.insert(sampleRate);
        headers.channelModes.insert(b[at + 3] >> 6);
        // At 64 kbps and 32000 Hz a frame takes 144 * 64 * 1000 / 32000 = 288 bytes. Where the
        // division leaves a remainder, as with 128 kbps at 44100 Hz (417.9), the padding bit adds
        // a byte to some frames to keep the average rate.
        at += static_cast<std::size_t>((mpeg1 ? 144 : 72) * bitRate * 1000 / sampleRate + padding);
    }
    return headers;
}

TEST(MP3AudioFile, EncodedBufferIsSizedForOneFrameAtOpen) {
    TempDir dir;
    struct Case {
        std::uint32_t rate;
        std::uint32_t durationMs;
        std::uint32_t bufferSize;
    };
    // The size is 5/4 of the samples in a frame plus 7200: 320 samples give 400 + 7200 = 7600, and
    // 960 samples give 1200 + 7200 = 8400.
    for (const auto& c : {Case{32000, 10, 7600}, Case{48000, 20, 8400}}) {
        SCOPED_TRACE(c.rate);
        MP3AudioFile file(RecordingMode::Mono, 64, Spec(AudioSampleFormat::Float, 1, c.rate, c.durationMs));
        ASSERT_EQ(file.Open(Wide(dir / "b.mp3"), OpenMode::Write), MediaSPErr::NoError);
        EXPECT_EQ(file.EncodedBufferSize(), c.bufferSize);
        EXPECT_EQ(file.Close(), MediaSPErr::NoError);
    }
    EXPECT_EQ(MP3AudioFile::EncodedBufferSizeFor(960), 8400U);
}

struct EncodeCase {
    const char* name;
    AudioSampleFormat format;
    std::uint8_t channels;
    RecordingMode mode;
    std::uint32_t rate;
    std::uint32_t bitRate;
    // Uses the numbering of FrameHeaders::channelModes: 3 for mono and 0 for plain stereo, so
    // joint stereo (1) would fail the stereo case.
    int channelMode;  // of the frame headers
};

class MP3Encodes : public ::testing::TestWithParam<EncodeCase> {};

// One second written three frames at a time (as the recorder writes) decodes to one
// second at the spec's rate: the flush at Close delivers the tail. Every frame of the
// file has the constant bit rate asked for and the mode's channel layout.
TEST_P(MP3Encodes, DecodesToTheRecordedLengthAndRate) {
    const auto& c = GetParam();
    TempDir dir;
    const auto spec = Spec(c.format, c.channels, c.rate);
    const std::size_t samples = c.rate;  // one second per channel
    Bytes tone = Tone(c.format, samples, c.rate);
    const auto path = dir / "tone.mp3";
    MP3AudioFile file(c.mode, c.bitRate, spec);
    ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
    // FrameSize covers all channels while each buffer holds one, hence the division. Stereo floats
    // at 48000 Hz have frames of 3840 bytes, so a chunk is 3 * 3840 / 2 = 5760 bytes per channel.
    // The tone is no whole number of chunks, so the last write is shorter.
    const std::size_t chunk = 3 * spec->FrameSize() / c.channels;
    for (std::size_t at = 0; at < tone.size(); at += chunk) {
        if (c.channels == 2) {
            ASSERT_EQ(file.Write(View(tone, at, chunk), View(tone, at, chunk)), MediaSPErr::NoError);
        } else {
            ASSERT_EQ(file.Write(View(tone, at, chunk)), MediaSPErr::NoError);
        }
    }
    // For stereo the total counts the bytes of one channel, not the sum of left and right.
    EXPECT_EQ(file.BytesProcessed(), tone.size());
    ASSERT_EQ(file.Close(), MediaSPErr::NoError);
    EXPECT_FALSE(file.IsOpened());
    // Holds after Close, because the flush adds its bytes to both the file and the counter.
    EXPECT_EQ(file.BytesEncoded(), std::filesystem::file_size(path));

    const auto decoded = Testing::DecodeFile(path);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.sampleRate, c.rate);
    EXPECT_EQ(decoded.channels, c.channels == 2 && c.mode == RecordingMode::Stereo ? 2U : 1U);
    // The encoder adds its delay and pads to whole MPEG frames: at most two frames
    // beyond the input, never less than the input.
    EXPECT_GE(decoded.Frames(), samples);
    EXPECT_LE(decoded.Frames(), samples + 2 * 1152 + 1105);
    // A sine with a peak of 0.5 has an RMS of about 0.354. The padding is nearly silent and pulls
    // this down: 3409 extra samples on 32000 give about 0.336, still inside the tolerance.
    EXPECT_NEAR(Rms(decoded.samples), 0.5 / std::sqrt(2.0), 0.05);

    const auto headers = ReadFrameHeaders(path);
    EXPECT_GT(headers.count, 0U);
    // Comparing with a set of one value also fails if no frame was read.
    EXPECT_EQ(headers.bitRatesKbps, std::set<int>{static_cast<int>(c.bitRate)});
    EXPECT_EQ(headers.sampleRates, std::set<int>{static_cast<int>(c.rate)});
    EXPECT_EQ(headers.channelModes, std::set<int>{c.channelMode});
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(, MP3Encodes,
                         ::testing::Values(EncodeCase{"FloatMono32k", AudioSampleFormat::Float, 1, RecordingMode::Mono,
                                                      32000, 64, 3},
                                           EncodeCase{"ShortMono48k", AudioSampleFormat::Short, 1, RecordingMode::Mono,
                                                      48000, 128, 3},
                                           EncodeCase{"FloatStereo48k", AudioSampleFormat::Float, 2,
                                                      RecordingMode::Stereo, 48000, 192, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A whole second in one call is far more than one frame's worst case; the buffer
// grows to the call instead of LAME refusing and the chunk being dropped.
TEST(MP3AudioFile, ACallOfManyFramesIsEncodedWhole) {
    TempDir dir;
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    Bytes tone = Tone(AudioSampleFormat::Float, 32000, 32000);
    MP3AudioFile file(RecordingMode::Mono, 320, spec);
    ASSERT_EQ(file.Open(Wide(dir / "long.mp3"), OpenMode::Write), MediaSPErr::NoError);
    ASSERT_EQ(file.Write(View(tone)), MediaSPErr::NoError);
    // 32000 samples need 40000 + 7200 = 47200 bytes, against the 7600 reserved at Open for one
    // frame of 320 samples.
    EXPECT_GE(file.EncodedBufferSize(), 32000U * 5 / 4 + 7200);
    ASSERT_EQ(file.Close(), MediaSPErr::NoError);
    EXPECT_GE(Testing::DecodeFile(dir / "long.mp3").Frames(), 32000U);
}

// One short frame is all held back by the encoder; only the flush writes it, at Close
// or when the file is destroyed still open.
TEST(MP3AudioFile, TheFlushKeepsTheLastSamples) {
    TempDir dir;
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    // 320 samples are fewer than the 1152 of one MPEG-1 frame, so Write succeeds without putting
    // anything into the file.
    Bytes frame = Tone(AudioSampleFormat::Float, 320, 32000);
    for (const bool closeIt : {true, false}) {
        SCOPED_TRACE(closeIt ? "Close" : "destruction");
        const auto path = dir / (closeIt ? "closed.mp3" : "destroyed.mp3");
        {
            // The inner block ends the file's life before the checks, so that in the second round
            // the destructor has done the flush by then.
            MP3AudioFile file(RecordingMode::Mono, 64, spec);
            ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
            ASSERT_EQ(file.Write(View(frame)), MediaSPErr::NoError);
            if (closeIt) {
                ASSERT_EQ(file.Close(), MediaSPErr::NoError);
            }
        }
        EXPECT_GT(std::filesystem::file_size(path), 0U);
        EXPECT_GE(Testing::DecodeFile(path).Frames(), 320U);
    }
}

// A disk that fills up: the writes whose output does not fit answer InternalError and
// are logged once for the run of them, the file keeps whole outputs of the encoder
// only, and the recording goes on once there is room.
TEST(MP3AudioFile, AWriteThatDoesNotFitFailsAndTheNextGoesOn) {
    TempDir dir;
    Testing::LogCapture log;
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    const auto path = dir / "full.mp3";
    Bytes tone = Tone(AudioSampleFormat::Float, 32000, 32000);
    MP3AudioFile file(RecordingMode::Mono, 64, spec);
    ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
    const std::size_t frameBytes = spec->FrameSize();
    std::size_t at = 0;
    int failed = 0;
    {
        // The limit holds until the end of this block; leaving it is what makes room for the
        // second half of the tone.
        Testing::FileSizeLimit limit(0);
        for (; at < tone.size() / 2; at += frameBytes) {
            // Half a second makes 50 writes. Those whose samples are just held back have nothing
            // to store and answer NoError, so the test asks for more than one failure and not for
            // an exact number.
            failed += file.Write(View(tone, at, frameBytes)) == MediaSPErr::InternalError ? 1 : 0;
        }
        EXPECT_EQ(std::filesystem::file_size(path), 0U);
    }
    EXPECT_GT(failed, 1);
    // `at` goes on from where the failing half stopped, so the rest of the tone follows on the
    // same open file and encoder.
    for (; at < tone.size(); at += frameBytes) {
        ASSERT_EQ(file.Write(View(tone, at, frameBytes)), MediaSPErr::NoError);
    }
    ASSERT_EQ(file.Close(), MediaSPErr::NoError);
    EXPECT_EQ(log.Count("MP3AudioFile::Write(). Writing to the file failed. FilePath: " + path.string() +
                            ", Error: File too large",
                        spdlog::level::err),
              1U);
    // Output that could not be written is not counted, so the counter still matches the file after
    // the failures.
    EXPECT_EQ(file.BytesEncoded(), std::filesystem::file_size(path));
    // The first half is lost, which leaves at least the 16000 samples written after the limit was
    // lifted.
    EXPECT_GE(Testing::DecodeFile(path).Frames(), 32000U / 2);
}

// A device that takes nothing: the writes that have output and the close fail.
TEST(MP3AudioFile, ADeviceThatTakesNothingFailsItsWritesAndItsClose) {
    Testing::LogCapture log;
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    Bytes tone = Tone(AudioSampleFormat::Float, 32000, 32000);
    MP3AudioFile file(RecordingMode::Mono, 64, spec);
    // On Linux this device can be opened for writing, but each write to it fails for lack of
    // space.
    ASSERT_EQ(file.Open(L"/dev/full", OpenMode::Write), MediaSPErr::NoError);
    // A whole second in one call is sure to produce output, so the error shows in this first
    // write.
    EXPECT_EQ(file.Write(View(tone)), MediaSPErr::InternalError);
    // The flush has output as well and fails like the write, but the file still counts as closed
    // afterwards.
    EXPECT_EQ(file.Close(), MediaSPErr::InternalError);
    EXPECT_FALSE(file.IsOpened());
    EXPECT_TRUE(log.Has("MP3AudioFile::Write(). Writing to the file failed. FilePath: /dev/full, Error: No space "
                        "left on device",
                        spdlog::level::err));
    EXPECT_EQ(file.BytesEncoded(), 0U);
}

TEST(MP3AudioFile, RefusalsLeaveTheFileAsItWas) {
    TempDir dir;
    Testing::LogCapture log;
    const auto stereoSpec = Spec(AudioSampleFormat::Float, 2);
    MP3AudioFile file(RecordingMode::Stereo, 64, stereoSpec);
    // The refused open leaves the object closed, as the NotOpened answers below show.
    EXPECT_EQ(file.Open(Wide(dir / "r.mp3"), OpenMode::Read), MediaSPErr::NotImplemented);
    Bytes space(16);
    MediaFrameBuffer buffer{space.size(), space.data()};
    EXPECT_EQ(file.Read(buffer), MediaSPErr::NotImplemented);
    EXPECT_TRUE(log.Has("MP3AudioFile::Read(). Read mode is not supported."));
    Bytes left(1280);
    Bytes right(640);
    EXPECT_EQ(file.Write(View(left), View(left)), MediaSPErr::NotOpened);
    EXPECT_EQ(file.Close(), MediaSPErr::NotOpened);

    ASSERT_EQ(file.Open(Wide(dir / "s.mp3"), OpenMode::Write), MediaSPErr::NoError);
    EXPECT_EQ(file.Open(Wide(dir / "t.mp3"), OpenMode::Write), MediaSPErr::AlreadyOpened);
    // 1280 bytes against 640: the lengths are compared before anything is encoded, so the
    // processed total stays 0.
    EXPECT_EQ(file.Write(View(left), View(right)), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("MP3AudioFile::Write(). Channel frame buffers must be equal. lSize: 1280, rSize: 640"));
    EXPECT_EQ(file.BytesProcessed(), 0U);
    // One buffer on a two-channel spec has an empty right channel.
    EXPECT_EQ(file.Write(View(left)), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(file.IsOpened());
    // A correct write after the refusals shows that the encoder and the open file are still
    // usable.
    EXPECT_EQ(file.Write(View(left), View(left)), MediaSPErr::NoError);
    EXPECT_EQ(file.Close(), MediaSPErr::NoError);

    // Each case breaks one argument of an otherwise valid open: the mode, the frame spec or the
    // path.
    for (const auto& [mode, spec, path] :
         {std::tuple{RecordingMode::Invalid, stereoSpec, Wide(dir / "i.mp3")},
          std::tuple{RecordingMode::Mono, AudioFrameSpecPtr{}, Wide(dir / "i.mp3")},
          std::tuple{RecordingMode::Mono, stereoSpec, std::wstring()}}) {
        MP3AudioFile bad(mode, 64, spec);
        EXPECT_EQ(bad.Open(path, OpenMode::Write), MediaSPErr::InvalidArgument);
        EXPECT_FALSE(bad.IsOpened());
    }
    EXPECT_TRUE(log.Has("MP3AudioFile::Open(). Wrong arguments. FilePath: " + (dir / "i.mp3").string() +
                        ", FileMode: 'Invalid'"));
    // The arguments are checked before the file is created, so a refused open leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "i.mp3"));
}

TEST(MP3AudioFile, EncoderRefusalLeavesNoEncoderAndTheFileUntouched) {
    TempDir dir;
    // LAME takes one or two channels only.
    MP3AudioFile file(RecordingMode::Stereo, 64, Spec(AudioSampleFormat::Float, 3));
    EXPECT_EQ(file.Open(Wide(dir / "three.mp3"), OpenMode::Write), MediaSPErr::InternalError);
    EXPECT_FALSE(file.IsOpened());
    // The encoder is set up before the file is created or truncated; in the other order a refusal
    // would destroy an earlier recording at this path.
    EXPECT_FALSE(std::filesystem::exists(dir / "three.mp3"));
    EXPECT_EQ(file.Close(), MediaSPErr::NotOpened);

    MP3AudioFile noFolder(RecordingMode::Mono, 64, Spec(AudioSampleFormat::Float, 1));
    // Here the encoder accepts the format and opening the file is what fails, as its folder does
    // not exist.
    EXPECT_EQ(noFolder.Open(Wide(dir / "missing" / "x.mp3"), OpenMode::Write), MediaSPErr::InternalError);
    EXPECT_FALSE(noFolder.IsOpened());
}

TEST(MP3AudioFile, ReopeningTruncatesAndRestartsTheTotals) {
    TempDir dir;
    const auto path = dir / "again.mp3";
    Bytes tone = Tone(AudioSampleFormat::Float, 32000, 32000);
    MP3AudioFile file(RecordingMode::Mono, 64, Spec(AudioSampleFormat::Float, 1));
    ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
    ASSERT_EQ(file.Write(View(tone)), MediaSPErr::NoError);
    ASSERT_EQ(file.Close(), MediaSPErr::NoError);
    const auto firstSize = std::filesystem::file_size(path);
    ASSERT_EQ(file.Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
    // Open resets the totals, not Close, so they can still be read after a recording has ended.
    EXPECT_EQ(file.BytesProcessed(), 0U);
    EXPECT_EQ(file.BytesEncoded(), 0U);
    ASSERT_EQ(file.Write(View(tone, 0, 1280)), MediaSPErr::NoError);
    ASSERT_EQ(file.Close(), MediaSPErr::NoError);
    // One frame of 320 samples after a whole second. Appending would make the file larger, and
    // overwriting without truncating would leave its size unchanged, so "smaller" rules out both.
    EXPECT_LT(std::filesystem::file_size(path), firstSize);
    EXPECT_EQ(file.BytesEncoded(), std::filesystem::file_size(path));
}

}  // namespace
}  // namespace Nivra::MediaSP
