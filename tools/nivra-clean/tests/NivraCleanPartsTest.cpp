/*
 * Checks the parts of nivra-clean inside the test process, from argument parsing up to a whole
 * cleaning job. The pure functions are checked against tables of inputs and expected results. The
 * file tests make a ScratchDir, write a WAV into it and decode the outcome with readAll, so
 * AudioFileReader takes part in their verdicts. The two alignment tests first write a generated
 * model to disk, because CleanJob takes its model as a path.
 */
#include <gtest/gtest.h>
#include <miniaudio.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "AudioFileReader.h"
#include "CleanJob.h"
#include "CommandLine.h"
#include "ExampleSignal.h"
#include "ProcessingRate.h"
#include "UsageError.h"
#include "WavFileWriter.h"
#include "nc-models/SampleModels.h"

namespace {

namespace fs = std::filesystem;
using namespace NIVRA::Clean;

// Owns one uniquely named folder and deletes it with its contents on destruction. Declare it first
// in a test, so that it is destroyed after the readers and writers that hold files in it.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, not a
        // literal or a temporary.
        std::string pattern = (fs::temp_directory_path() / "nivra-clean-parts-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Interleaved float samples written as a 16-bit WAV file of any channel count.
void writeWav(const fs::path& path, std::uint32_t channels, std::uint32_t rate, const std::vector<float>& interleaved) {
    // Samples are stored as 32-bit floats, so the encoder takes the vector unchanged and no
    // rounding enters the tests' inputs.
    ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, channels, rate);
    ma_encoder encoder;
    // A failed ASSERT leaves only this helper, not the test that called it, and compiles only
    // because the helper returns void.
    ASSERT_EQ(ma_encoder_init_file(path.c_str(), &config, &encoder), MA_SUCCESS);
    ma_uint64 written = 0;
    // The encoder counts frames, not values: 44100 interleaved stereo values are 22050 frames.
    ASSERT_EQ(ma_encoder_write_pcm_frames(&encoder, interleaved.data(), interleaved.size() / channels, &written),
              MA_SUCCESS);
    // Closing the encoder completes the sizes in the header, so it has to happen before the file
    // is read back.
    ma_encoder_uninit(&encoder);
}

// Decodes a whole file to mono at the given rate. After each read the buffer grows by 1024, so at
// least 1024 places are free for the next one. The request is therefore never for zero samples,
// and a result of 0 can only mean the end.
std::vector<float> readAll(const fs::path& path, std::uint32_t rate) {
    AudioFileReader reader(path, rate);
    std::vector<float> samples(1024);
    std::size_t total = 0;
    while (const std::size_t n = reader.read(samples.data() + total, samples.size() - total)) {
        total += n;
        samples.resize(samples.size() + 1024);
    }
    samples.resize(total);
    return samples;
}

TEST(NivraCleanPartsTest, CommandLineTakesTwoFilesOrNoneWithOptionsAnywhere) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> input, output, model;
        float level;
    };
    // The rows cover both spellings of an option, a separate value and one after an equals sign,
    // and show that a level left out becomes 100.
    const Case cases[] = {
        {{}, {}, {}, {}, 100.0f},
        {{"in.wav", "out.wav"}, "in.wav", "out.wav", {}, 100.0f},
        {{"--level", "40", "in.wav", "--model", "m.qef", "out.wav"}, "in.wav", "out.wav", "m.qef", 40.0f},
        {{"in.wav", "out.wav", "--level=0"}, "in.wav", "out.wav", {}, 0.0f},
        {{"--model=m.qef", "--level", "99.5"}, {}, {}, "m.qef", 99.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CleanOptions options = CommandLine::parse(c.args);
        EXPECT_FALSE(options.help);
        // Comparing optionals, not paths, makes an argument left out differ from an empty path.
        EXPECT_EQ(options.input, c.input ? std::optional<fs::path>(*c.input) : std::nullopt);
        EXPECT_EQ(options.output, c.output ? std::optional<fs::path>(*c.output) : std::nullopt);
        EXPECT_EQ(options.model, c.model ? std::optional<fs::path>(*c.model) : std::nullopt);
        // Exact comparison works because 0, 40, 99.5 and 100 have exact float representations.
        EXPECT_EQ(options.level, c.level);
    }
    // One file alone is refused in the next test, so help has to win over the check on the number
    // of files.
    EXPECT_TRUE(CommandLine::parse({"in.wav", "--help"}).help);
}

TEST(NivraCleanPartsTest, CommandLineRefusesWhatItCannotRun) {
    // The level rows probe different traps: out of range, trailing characters as in 50%, an empty
    // value, and nan, for which both "below 0" and "above 100" are false. Giving an option twice
    // is an error, not a case of the last one winning.
    const std::vector<std::vector<std::string>> cases = {
        {"in.wav"},
        {"a.wav", "b.wav", "c.wav"},
        {"-x"},
        {"--verbose"},
        {"in.wav", "out.wav", "--level"},
        {"--level", "150"},
        {"--level", "-1"},
        {"--level", "abc"},
        {"--level", "50%"},
        {"--level", "nan"},
        {"--level", "inf"},
        {"--level="},
        {"--level", "1", "--level", "2"},
        {"--model="},
        {"--model", "a", "--model", "b"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_THROW(CommandLine::parse(args), UsageError);
    }
}

TEST(NivraCleanPartsTest, ProcessingRateIsTheNearestSupportedOneAndTheHigherOnATie) {
    // 24000 lies 8000 from both 16000 and 32000 and goes up, as does 40000. 22050 is 6050 from
    // 16000 but 9950 from 32000, so it goes down. Rates outside the supported range land on its
    // nearest end.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0, 16000},     {8000, 16000},  {16000, 16000}, {22050, 16000}, {24000, 32000},
        {32000, 32000}, {40000, 48000}, {44100, 48000}, {48000, 48000}, {192000, 48000},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(nearestProcessingRate(input), expected) << input;
    }
}

TEST(NivraCleanPartsTest, SamplesBecomeSixteenBitStepsClampedAtFullScale) {
    // The scale is 32768 steps: 0.5 gives 16384. 1.0 would give 32768, one more than the type
    // holds, so it is clamped to 32767, while -1.0 fits. NaN needs its own rule, since converting
    // it to an integer is undefined in C++.
    const std::pair<float, std::int16_t> cases[] = {
        {0.0f, 0},
        {1e-6f, 0},
        {0.5f, 16384},
        {-0.5f, -16384},
        {1.0f, 32767},
        {-1.0f, -32768},
        {3.0f, 32767},
        {-3.0f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1.0f / 32768.0f, 1},
    };
    for (const auto& [sample, expected] : cases) {
        EXPECT_EQ(WavFileWriter::toPcm16(sample), expected) << sample;
    }
}

TEST(NivraCleanPartsTest, ReaderMixesChannelsDownAndConvertsTheRate) {
    ScratchDir dir;
    // Half a second of stereo at 44.1 kHz: left 0.5, right 0.1.
    std::vector<float> stereo;
    for (int i = 0; i < 22050; ++i) {
        stereo.push_back(0.5f);
        stereo.push_back(0.1f);
    }
    writeWav(dir / "stereo.wav", 2, 44100, stereo);
    const AudioFileReader::Format format = AudioFileReader::probe(dir / "stereo.wav");
    EXPECT_EQ(format.channels, 2u);
    EXPECT_EQ(format.sampleRate, 44100u);

    // Reading at the file's own rate leaves out resampling, so the length must match exactly and
    // each sample must be the channel average, (0.5 + 0.1) / 2 = 0.3.
    const std::vector<float> same = readAll(dir / "stereo.wav", 44100);
    ASSERT_EQ(same.size(), 22050u);
    for (const float x : same) {
        ASSERT_NEAR(x, 0.3f, 1e-6f);
    }
    // 22050 * 48000 / 44100 = 24000; the tolerance of 2 leaves room for the resampler's ends.
    const std::vector<float> converted = readAll(dir / "stereo.wav", 48000);
    EXPECT_NEAR(static_cast<double>(converted.size()), 24000.0, 2.0);
}

TEST(NivraCleanPartsTest, WrittenWavReadsBackAsTheSameSteps) {
    ScratchDir dir;
    std::vector<float> samples(1000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The peak of 0.9 stays clear of clamping, which would break the error bound below.
        samples[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 0.9);
    }
    {
        // Two unequal writes show that blocks are joined without a gap. The scope destroys the
        // writer before the file is opened for reading.
        WavFileWriter writer(dir / "out.wav", 32000);
        writer.write(samples.data(), 600);
        writer.write(samples.data() + 600, 400);
        writer.commit();
    }
    const AudioFileReader::Format format = AudioFileReader::probe(dir / "out.wav");
    EXPECT_EQ(format.channels, 1u);
    EXPECT_EQ(format.sampleRate, 32000u);
    const std::vector<float> back = readAll(dir / "out.wav", 32000);
    ASSERT_EQ(back.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Rounding to the nearest step costs at most half a step; the remaining tenth covers float
        // arithmetic.
        ASSERT_NEAR(back[i], samples[i], 0.6f / 32768.0f) << i;
    }
    EXPECT_THROW(WavFileWriter(dir / "no-such-folder" / "out.wav", 16000), std::runtime_error);
}

TEST(NivraCleanPartsTest, ExampleIsTheSameOnEveryRunWithNoiseAroundTheSpeech) {
    const std::uint32_t rate = 22050;
    std::vector<float> speech(rate);
    for (std::size_t i = 0; i < speech.size(); ++i) {
        speech[i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 300.0 * static_cast<double>(i) / rate));
    }
    const std::vector<float> first = ExampleSignal::mix(speech, rate);
    // Vector equality is exact, so the noise must come from a repeatable sequence.
    EXPECT_EQ(first, ExampleSignal::mix(speech, rate));
    // The mix is 1.5 s longer than the speech: 22050 + 22050 + 11025 = 55125 samples.
    ASSERT_EQ(first.size(), speech.size() + rate + rate / 2);

    auto power = [&](std::size_t from, std::size_t count) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + count; ++i) {
            sum += static_cast<double>(first[i]) * first[i];
        }
        return sum / static_cast<double>(count);
    };
    // The lead-in holds noise alone, 10 dB below the speech scaled to a peak of 0.5.
    const double speechPower = 0.5 * 0.5 / 2.0;
    // A sine of peak 0.5 has mean power 0.125, so noise 10 dB lower is near 0.0125.
    EXPECT_NEAR(10.0 * std::log10(power(0, rate) / speechPower), -10.0, 1.0);
    EXPECT_GT(power(rate, rate), speechPower);
}

// At level 0 the cleaner passes the signal through: the output is the input, at
// the same place to the sample, whatever conversions of rate the engine makes. No
// thread runs beside the cleaner.
TEST(NivraCleanPartsTest, CleanedFileLinesUpToTheSampleAtEveryRate) {
    ScratchDir dir;
    {
        // The block closes the stream, which flushes the model to disk before the job opens it.
        std::ofstream out(dir / "model.qef", std::ios::binary);
        const std::vector<unsigned char> model = NIVRA::NcModels::SampleModels::noiseCancellation();
        out.write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
    }
    for (const std::uint32_t rate : {16000u, 32000u, 48000u}) {
        SCOPED_TRACE(rate);
        // Noise below 4 kHz, which the conversions to the working rate keep.
        std::vector<float> input(rate);
        std::uint32_t seed = 7;
        float smooth = 0.0f;
        // One-pole low-pass coefficient for 4 kHz: about 0.21 at 16 kHz and 0.59 at 48 kHz.
        const float pole = std::exp(-2.0f * std::numbers::pi_v<float> * 4000.0f / static_cast<float>(rate));
        for (float& x : input) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed fit a float exactly and scale to -0.5 up to just under
            // 0.5.
            smooth = pole * smooth + (1.0f - pole) * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
            x = 2.0f * smooth;
        }
        writeWav(dir / "in.wav", 1, rate, input);
        CleanJob::run(dir / "in.wav", dir / "out.wav", dir / "model.qef", 0.0f);
        const std::vector<float> output = readAll(dir / "out.wav", rate);
        ASSERT_EQ(output.size(), input.size());
        const int maxLag = static_cast<int>(rate / 100);
        // Starts outside the searched range, so a silent output, with no positive sum, fails the
        // check for lag 0.
        int bestLag = -maxLag - 1;
        double best = 0.0;
        for (int lag = -maxLag; lag <= maxLag; ++lag) {
            double sum = 0.0;
            // Skipping a tenth of a second at both ends keeps i + lag inside the output, as the
            // lag is at most a hundredth.
            for (std::size_t i = rate / 10; i + rate / 10 < input.size(); ++i) {
                sum += static_cast<double>(input[i]) * output[static_cast<std::size_t>(static_cast<int>(i) + lag)];
            }
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 0);
    }
    // The test's own thread, and at most a sanitizer's helper.
    EXPECT_LE(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()), 2);
}

TEST(NivraCleanPartsTest, CleanedFileLinesUpWithTheInputAndKeepsItsLength) {
    ScratchDir dir;
    {
        std::ofstream out(dir / "model.qef", std::ios::binary);
        const std::vector<unsigned char> model = NIVRA::NcModels::SampleModels::noiseCancellation();
        out.write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
    }
    for (const std::uint32_t rate : {16000u, 32000u, 48000u}) {
        SCOPED_TRACE(rate);
        // Silence, then a loud tone from 1.0 s on, and a length that is no whole number
        // of frames.
        std::vector<float> input(rate * 3 / 2 + 37, 0.0f);
        for (std::size_t i = rate; i < input.size(); ++i) {
            input[i] =
                static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
        }
        writeWav(dir / "in.wav", 1, rate, input);
        const CleanReport report = CleanJob::run(dir / "in.wav", dir / "out.wav", dir / "model.qef", 100.0f);
        EXPECT_EQ(report.sampleRate, static_cast<std::int32_t>(rate));
        EXPECT_EQ(report.samples, input.size());

        const std::vector<float> output = readAll(dir / "out.wav", rate);
        ASSERT_EQ(output.size(), input.size());
        // The tone starts where it started in the input, within the window's spread of
        // the mask and the resampler's few samples.
        std::size_t onset = 0;
        // If the tone never reaches 0.05, onset stops at the output's length, about half a second
        // late, and the bound below fails.
        while (onset < output.size() && std::abs(output[onset]) < 0.05f) {
            ++onset;
        }
        // Converting before subtracting lets an early onset come out negative: 15920 at 16 kHz
        // gives -5 ms.
        const double onsetMs = (static_cast<double>(onset) - rate) * 1000.0 / rate;
        EXPECT_GT(onsetMs, -8.0);
        EXPECT_LT(onsetMs, 8.0);
    }
}

}  // namespace
