// Runs the built nivra-clean as a user would and checks what it writes.
#include <gtest/gtest.h>
#include <miniaudio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "AudioFileReader.h"
#include "nc-models/SampleModels.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::Clean::AudioFileReader;

// What one run left behind: the exit code, or -1 if the shell did not exit normally, and the full
// text of both output streams.
struct ToolRun {
    int status;
    std::string out, err;
};

// Reads in binary so that audio and model files can be compared byte for byte. A file that cannot
// be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A WAV file of the given format chunk fields, an optional extension, and a data
// chunk that may claim more bytes than it holds.
std::vector<unsigned char> wavBytes(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                                    std::uint16_t blockAlign, const std::vector<unsigned char>& extension = {},
                                    std::uint32_t dataBytes = 3200, std::uint32_t declaredBytes = 0) {
    std::vector<unsigned char> out;
    // Appends the lowest count bytes of value, least significant first, as WAV stores numbers:
    // put(16000, 4) gives 0x80, 0x3E, 0, 0.
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            out.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    };
    auto text = [&](const char* chars) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<unsigned char>(chars[i]));
        }
    };
    const std::uint32_t fmtSize = 16 + static_cast<std::uint32_t>(extension.size());
    text("RIFF");
    // The RIFF size counts what follows it: "WAVE", the two chunk headers and their contents, 4 +
    // 8 + 16 + 8 + 3200 = 3236 by default. It uses the bytes really present, even when the data
    // chunk claims another number.
    put(4 + 8 + fmtSize + 8 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    put(fmtSize, 4);
    put(tag, 2);
    put(channels, 2);
    put(16000, 4);
    // The byte rate follows from blockAlign alone, so a test can pass bits and block sizes that
    // contradict each other without tripping over this field too.
    put(16000u * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    out.insert(out.end(), extension.begin(), extension.end());
    text("data");
    // 0 stands for "declare the truth", so this helper cannot make a chunk that holds bytes but
    // claims none.
    put(declaredBytes != 0 ? declaredBytes : dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes; ++i) {
        out.push_back(static_cast<unsigned char>(i * 37));
    }
    return out;
}

// The extension of WAVE_FORMAT_EXTENSIBLE: size, valid bits, channel mask, sub-format.
std::vector<unsigned char> extensible(std::uint16_t validBits, std::uint16_t subTag) {
    // The leading 22 counts the bytes after the size field: 2 of valid bits, 4 of channel mask and
    // 16 of sub-format. The whole extension is 24 bytes, which makes the format chunk 40. Only the
    // low bytes of validBits and subTag are stored, so values must stay below 256.
    return {22,   0,    static_cast<unsigned char>(validBits), 0, 4, 0, 0, 0, static_cast<unsigned char>(subTag),
            0,    0,    0,    0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}

// Counts samples after conversion to rate, so files of different rates can be compared in length.
// The block is overwritten by each read, since only the count matters.
std::size_t decodedLength(const fs::path& path, std::uint32_t rate) {
    AudioFileReader reader(path, rate);
    std::vector<float> block(4096);
    std::size_t total = 0;
    while (const std::size_t n = reader.read(block.data(), block.size())) {
        total += n;
    }
    return total;
}

// Gives each test a fresh folder holding a working model.qef and stereo.wav, so a test only has to
// add the files that differ. The tool runs inside that folder and leaves its results there.
class NivraCleanToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nivra-clean-tool-XXXXXX").string();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder. The name is stored only afterwards, once mkdtemp has filled it in.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        writeBytes(dir_ / "model.qef", NIVRA::NcModels::SampleModels::noiseCancellation());
        // 1.5 s of stereo at 44.1 kHz: a tone on the left, noise on both.
        const std::uint32_t rate = 44100;
        std::vector<float> stereo;
        std::uint32_t seed = 1;
        for (std::uint32_t i = 0; i < rate * 3 / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The noise lies within 0.01 of zero, about a twentieth of the tone's peak.
            const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
            // The product is evaluated from left to right in double, so dividing by the integer
            // rate loses nothing.
            stereo.push_back(noise + 0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate)));
            stereo.push_back(noise);
        }
        ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, 2, rate);
        ma_encoder encoder;
        ASSERT_EQ(ma_encoder_init_file((dir_ / "stereo.wav").c_str(), &config, &encoder), MA_SUCCESS);
        ma_uint64 written = 0;
        ma_encoder_write_pcm_frames(&encoder, stereo.data(), stereo.size() / 2, &written);
        ma_encoder_uninit(&encoder);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool in the scratch folder, after the shell commands of prefix.
    ToolRun run(const std::string& args, const std::string& prefix = "") {
        // Changing folder first lets tests use bare file names, which also appear that way in the
        // messages they look for. The prefix runs in the same shell, so a limit or trap it sets
        // applies to the tool. The arguments are not quoted: the shell splits them at spaces. Both
        // capture files are overwritten by the next run.
        const std::string cmd = "cd '" + dir_.string() + "' && " + prefix + "'" + NIVRA_CLEAN_PATH + "' " + args +
                                " >stdout 2>stderr";
        const int raw = std::system(cmd.c_str());
        // A crash shows up as -1 or as the shell's own code above 128, and so matches none of the
        // expected codes 0, 1 and 2.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    fs::path dir_;
};

TEST_F(NivraCleanToolTest, CleansAStereoFileIntoMonoAtTheNearestRateWithTheSameLength) {
    const ToolRun result = run("stereo.wav cleaned.wav --model model.qef --level 80");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The report is searched for fragments, not compared whole, because figures such as the cost
    // differ from run to run.
    for (const char* line : {"input:      stereo.wav (2 channels, 44100 Hz), 1.50 s", "processing: 48000 Hz mono, ",
                             "level 80.0", "cost:", "talk time:", "noise:      none", "secondary speech: cleaned"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }

    const AudioFileReader::Format format = AudioFileReader::probe(dir_ / "cleaned.wav");
    EXPECT_EQ(format.channels, 1u);
    EXPECT_EQ(format.sampleRate, 48000u);
    // The input holds 66150 frames at 44.1 kHz, which is 72000 at 48 kHz. Decoding both files at
    // 48 kHz puts the input through the reader's conversion too, so the lengths can be required to
    // match exactly.
    EXPECT_EQ(decodedLength(dir_ / "cleaned.wav", 48000), decodedLength(dir_ / "stereo.wav", 48000));
}

std::vector<float> decoded(const fs::path& path, std::uint32_t rate) {
    AudioFileReader reader(path, rate);
    std::vector<float> samples(4096), all;
    while (const std::size_t n = reader.read(samples.data(), samples.size())) {
        // Only the n samples just read are appended, because the last block is usually not full
        // and still holds older samples behind them.
        all.insert(all.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

TEST_F(NivraCleanToolTest, CleansWithADeepFilteringContainerLinedUpWithTheInput) {
    std::ifstream in(fs::path(NIVRA_MODEL_FIXTURES_DIR) / "df-passthrough.onnx", std::ios::binary);
    // Stops here if the fixture is absent; otherwise an empty network would be packed and the
    // failure would appear later as a model error.
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<unsigned char> network((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    writeBytes(dir_ / "df.qef", NIVRA::NcModels::SampleModels::packDeepFilter(
                                    NIVRA::NcModels::SampleModels::deepFilterFpConfig(), network));
    // One second of a tone in noise at the engine's working rate.
    std::vector<float> mono;
    std::uint32_t seed = 2;
    for (std::uint32_t i = 0; i < 16000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.1f;
        mono.push_back(noise + 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 300.0 * i / 16000)));
    }
    ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, 1, 16000);
    ma_encoder encoder;
    ASSERT_EQ(ma_encoder_init_file((dir_ / "mono.wav").c_str(), &config, &encoder), MA_SUCCESS);
    ma_uint64 written = 0;
    ma_encoder_write_pcm_frames(&encoder, mono.data(), mono.size(), &written);
    ma_encoder_uninit(&encoder);

    // No level is given, so the default of 100 applies: the signal gets through because of the
    // network, not because cleaning is turned down.
    const ToolRun result = run("mono.wav cleaned.wav --model df.qef");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("processing: 16000 Hz mono, "), std::string::npos) << result.out;
    // The network passes everything, so the output is the input itself, in place.
    const std::vector<float> cleaned = decoded(dir_ / "cleaned.wav", 16000);
    ASSERT_EQ(cleaned.size(), mono.size());
    for (std::size_t n = 0; n < cleaned.size(); ++n) {
        // Comparing sample by sample also checks alignment. The tone alone changes by up to about
        // 0.035 between neighbours, so a shift by one sample would far exceed the tolerance of
        // 0.001.
        ASSERT_NEAR(cleaned[n], mono[n], 1e-3) << n;
    }
}

TEST_F(NivraCleanToolTest, WithoutArgumentsCleansTheBuiltInExampleWithTheDefaultModel) {
    const ToolRun result = run("");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("nivra-clean-model.qef"), std::string::npos) << result.out;
    const AudioFileReader::Format noisy = AudioFileReader::probe(dir_ / "nivra-clean-example.wav");
    const AudioFileReader::Format cleaned = AudioFileReader::probe(dir_ / "nivra-clean-example-cleaned.wav");
    EXPECT_EQ(cleaned.channels, 1u);
    // The example is at 22050 Hz, nearer to 16000 than to 32000.
    EXPECT_EQ(cleaned.sampleRate, 16000u);
    EXPECT_EQ(decodedLength(dir_ / "nivra-clean-example-cleaned.wav", 16000),
              decodedLength(dir_ / "nivra-clean-example.wav", 16000));
    EXPECT_EQ(noisy.sampleRate, 22050u);
    // The same example on the next run.
    const std::string first = slurp(dir_ / "nivra-clean-example.wav");
    // The first file's bytes have been saved by now, because this run writes to the same name.
    ASSERT_EQ(run("").status, 0);
    EXPECT_EQ(slurp(dir_ / "nivra-clean-example.wav"), first);
}

TEST_F(NivraCleanToolTest, BadInputGivesOneErrorLineAndAnExitCodeNeverACrash) {
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before the tool runs.
    std::ofstream(dir_ / "notes.txt") << "not audio at all\n";
    writeBytes(dir_ / "broken.qef", {'Q', 'E', 'F', 0, 1, 2, 3});
    // A proper container of a different model kind: it has to be refused for what it holds, not
    // for being damaged.
    writeBytes(dir_ / "ringtone.qef", NIVRA::NcModels::SampleModels::ringtone());
    // A network for two frames of history where the configuration stacks three: it
    // loads, and its first inference fails the network's own check.
    {
        using NIVRA::NcModels::SampleModels;
        NIVRA::NcModels::NcModelOptions shorter;
        // Only the network is built for two frames; the configuration packed with it keeps its
        // default. The mismatch therefore passes loading and ends the run at frame 2, after
        // cleaning has begun.
        shorter.frameCount = 2;
        writeBytes(dir_ / "misfit.qef",
                   SampleModels::packNoiseCancellation(SampleModels::noiseCancellationFpConfig({}),
                                                       SampleModels::noiseCancellationNetwork(shorter)));
    }
    // WAV layouts that the decoder cannot read, one of them crashing it, and files
    // whose decoder would stop early.
    writeBytes(dir_ / "ch255.wav", wavBytes(1, 255, 16, 510, {}, 5100));
    // Block sizes are consistent here, 256 channels of 2 bytes being 512, so the channel count is
    // the only reason to refuse. Together with 255 it tests the values just above the limit of
    // 254.
    writeBytes(dir_ / "ch256.wav", wavBytes(1, 256, 16, 512, {}, 5120));
    // A 12-bit sample needs two bytes, but the block offers one. The next file goes further, with
    // blocks of zero bytes.
    writeBytes(dir_ / "pcm12.wav", wavBytes(1, 1, 12, 1));
    writeBytes(dir_ / "pcm7.wav", wavBytes(1, 1, 7, 0));
    writeBytes(dir_ / "tag.wav", wavBytes(0x1234, 1, 16, 2));
    // The extension consists of a size field that says 0, so there is no sub-format to read.
    writeBytes(dir_ / "ext-short.wav", wavBytes(0xFFFE, 1, 16, 2, {0, 0}));
    // The outer tag is the extensible one; the message must name the inner tag, 0x0077, which
    // decides the encoding.
    writeBytes(dir_ / "ext-tag.wav", wavBytes(0xFFFE, 1, 16, 2, extensible(16, 0x77)));
    // 24 valid bits cannot fit in a 16-bit sample.
    writeBytes(dir_ / "ext-bits.wav", wavBytes(0xFFFE, 1, 16, 2, extensible(24, 1)));
    // Holds 3200 bytes, or 1600 samples, but declares 32000 bytes, or 16000 samples. Both counts
    // appear in the expected message.
    writeBytes(dir_ / "cut.wav", wavBytes(1, 1, 16, 2, {}, 3200, 32000));
    {
        // A stream header that declares 4800 samples, and frames of noise.
        std::vector<unsigned char> flac = {'f',  'L',  'a',  'C',  0x80, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xE8, 0x00, 0xF0, 0x00, 0x00,
                                           0x12, 0xC0};
        // Pads the header to its full length: 4 bytes of marker, 4 of block header and 34 of
        // stream information.
        flac.resize(4 + 4 + 34, 0);
        for (int i = 0; i < 2000; ++i) {
            flac.push_back(static_cast<unsigned char>(i * 73 + 11));
        }
        writeBytes(dir_ / "corrupt.flac", flac);
    }
    // The status tells the kinds of failure apart: 1 when a file, a model or the cleaning fails, 2
    // when the command line itself is wrong.
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"255 channels", "ch255.wav out.wav --model model.qef", 1, "it declares 255 channels; from 1 to 254"},
        {"256 channels", "ch256.wav out.wav --model model.qef", 1, "it declares 256 channels; from 1 to 254"},
        {"12-bit samples in 1-byte blocks", "pcm12.wav out.wav --model model.qef", 1,
         "its PCM layout (12 bits a sample, blocks of 1 bytes, 1 channels) cannot be read"},
        {"7-bit samples in empty blocks", "pcm7.wav out.wav --model model.qef", 1, "its PCM layout (7 bits"},
        {"unknown format tag", "tag.wav out.wav --model model.qef", 1, "WAV format tag 0x1234 is not supported"},
        {"extensible header too short", "ext-short.wav out.wav --model model.qef", 1,
         "its extensible WAV header is too short"},
        {"extensible of an unknown sub-format", "ext-tag.wav out.wav --model model.qef", 1,
         "WAV format tag 0x0077 is not supported"},
        {"extensible with more valid bits than bits", "ext-bits.wav out.wav --model model.qef", 1,
         "its extensible WAV header is not valid"},
        {"data chunk longer than the file", "cut.wav out.wav --model model.qef", 1,
         "cannot decode input file 'cut.wav': it ends after 1600 of the 16000 samples that its header declares"},
        {"corrupted FLAC", "corrupt.flac out.wav --model model.qef", 1,
         "cannot decode input file 'corrupt.flac': it ends after 0 of the 4800 samples"},
        {"missing input", "absent.wav out.wav --model model.qef", 1, "cannot open input file 'absent.wav'"},
        {"input is a folder", ". out.wav --model model.qef", 1, "cannot open input file '.': not a regular file"},
        {"not audio", "notes.txt out.wav --model model.qef", 1, "cannot decode input file 'notes.txt'"},
        {"output is the input", "stereo.wav stereo.wav --model model.qef", 1, "is the input file"},
        {"output folder missing", "stereo.wav no/out.wav --model model.qef", 1, "cannot write output file"},
        {"missing model", "stereo.wav out.wav --model absent.qef", 1, "cannot load model 'absent.qef'"},
        {"broken model", "stereo.wav out.wav --model broken.qef", 1, "cannot load model 'broken.qef'"},
        {"model of another kind", "stereo.wav out.wav --model ringtone.qef", 1, "cannot load model 'ringtone.qef'"},
        {"model whose network does not fit", "stereo.wav out.wav --model misfit.qef", 1,
         "cleaning failed at frame 2: GruModifyExecutableNetworkRuntime::run: incorrect input dimensions."},
        {"level above 100", "stereo.wav out.wav --level 101", 2, "--level must be a number from 0 to 100"},
        {"level not a number", "stereo.wav out.wav --level loud", 2, "--level must be a number from 0 to 100"},
        {"one file", "stereo.wav", 2, "expected INPUT and OUTPUT"},
        {"unknown option", "--fast", 2, "unknown option --fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        // Searching backwards from position 0 tests only the start of the text. This check is
        // fatal because the next one subtracts 1 from the length, which must not be 0.
        ASSERT_EQ(result.err.rfind("nivra-clean: ", 0), 0u) << result.err;
        // The first newline has to be the last character, which proves that there is exactly one
        // line.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Holds even for the model that fails at frame 2, since the report is printed only once
        // the job has returned.
        EXPECT_EQ(result.out, "");
        // The cases share one folder, so an output left by one of them would also fail those after
        // it.
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    }
    // The input survives the refused overwrite.
    EXPECT_EQ(AudioFileReader::probe(dir_ / "stereo.wav").channels, 2u);
}

// The output is put in place only when the whole run succeeds: a failure leaves
// what was at the output path as it was, and no temporary file behind.
TEST_F(NivraCleanToolTest, FailedRunsReportAnErrorAndKeepTheOutputPathAsItWas) {
    using NIVRA::NcModels::SampleModels;
    NIVRA::NcModels::NcModelOptions shorter;
    shorter.frameCount = 2;
    writeBytes(dir_ / "misfit.qef", SampleModels::packNoiseCancellation(SampleModels::noiseCancellationFpConfig({}),
                                                                        SampleModels::noiseCancellationNetwork(shorter)));
    // 16-bit mono at 16 kHz, declaring 2^31 samples: more than a WAV output can hold.
    writeBytes(dir_ / "long.wav", wavBytes(1, 1, 16, 2, {}, 3200, 0xFFFFFFF0u));
    // Taken before any run, as the reference for the case that names the model as its output.
    const std::string model = slurp(dir_ / "model.qef");
    struct Case {
        const char* name;
        std::string prefix, args, message;
    };
    // The 4 GiB case follows from 32-bit sizes. 0xFFFFFFF0 bytes are 2147483640 samples of 2
    // bytes, while a RIFF size of at most 4294967295, less 36 bytes of headers, leaves room for
    // 2147483629. The file itself holds only 3200 bytes, so the refusal rests on the declared
    // length.
    const Case cases[] = {
        // The shell ignores the signal of the file-size limit, so that writes past
        // it fail as on a full disk.
        {"writes fail part way", "trap '' XFSZ; ulimit -f 8; ", "stereo.wav cleaned.wav --model model.qef",
         "cannot write output file 'cleaned.wav': File too large"},
        {"cleaning fails part way", "", "stereo.wav cleaned.wav --model misfit.qef", "cleaning failed at frame 2"},
        {"output over 4 GiB", "", "long.wav cleaned.wav --model model.qef",
         "the output file 'cleaned.wav' would hold 2147483640 samples, more than the 2147483629 (4 GiB)"},
        {"output is a device", "", "stereo.wav /dev/full --model model.qef",
         "cannot write output file '/dev/full': not a regular file"},
        {"output is the model", "", "stereo.wav model.qef --model model.qef", "the output file 'model.qef' is the model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that damage done by one run cannot be blamed on the next.
        std::ofstream(dir_ / "cleaned.wav") << "previous output";
        const ToolRun result = run(c.args, c.prefix);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("nivra-clean: ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Comparing inside EXPECT_TRUE keeps binary contents out of the failure message.
        EXPECT_TRUE(slurp(dir_ / "cleaned.wav") == "previous output") << "the output was replaced";
        EXPECT_TRUE(slurp(dir_ / "model.qef") == model) << "the model was changed";
        // Scans the whole folder, because the temporary file's full name is not known here, only
        // that it contains ".partial-".
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
        }
    }
    // A successful run replaces the file.
    ASSERT_EQ(run("stereo.wav cleaned.wav --model model.qef").status, 0);
    // The old text was not audio, so a successful probe proves that the file was replaced.
    EXPECT_EQ(AudioFileReader::probe(dir_ / "cleaned.wav").sampleRate, 48000u);
}

// The checks of the WAV header let through the layouts that the decoder reads.
TEST_F(NivraCleanToolTest, ReadableWavLayoutsAreCleaned) {
    // The same 12 bits that are refused in 1-byte blocks are accepted in 2-byte ones. The
    // extensible file likewise differs from the refused ones in its valid bits or its sub-format.
    writeBytes(dir_ / "pcm12.wav", wavBytes(1, 1, 12, 2));
    writeBytes(dir_ / "ext-pcm.wav", wavBytes(0xFFFE, 1, 16, 2, extensible(16, 1)));
    writeBytes(dir_ / "stereo8.wav", wavBytes(1, 2, 8, 2));
    for (const char* name : {"pcm12.wav", "ext-pcm.wav", "stereo8.wav"}) {
        SCOPED_TRACE(name);
        const ToolRun result = run(std::string(name) + " cleaned.wav --model model.qef");
        EXPECT_EQ(result.status, 0) << result.err;
        // All three inputs have 2-byte frames, so their 3200 data bytes make 1600 frames each, and
        // at 16 kHz nothing is resampled.
        EXPECT_EQ(decodedLength(dir_ / "cleaned.wav", 16000), decodedLength(dir_ / name, 16000));
    }
}

// A data chunk that claims 0xFFFFFFFF bytes, as an unfinished writer leaves it, ends
// where the chunk after it begins: the tags are not read as audio.
TEST_F(NivraCleanToolTest, ADataChunkClaimingMoreThanTheFileHoldsEndsAtTheChunkAfterIt) {
    std::vector<unsigned char> claims = wavBytes(1, 1, 16, 2, {}, 3200, 0xFFFFFFFF);
    // The chunk declares 12 bytes: "INFO", "ISFT" and a size of zero. With its own 8-byte header
    // it adds 20 bytes, which would turn into 10 extra samples if taken for audio.
    const std::vector<unsigned char> tags = {'L', 'I', 'S', 'T', 12, 0,   0,   0,   'I', 'N',
                                             'F', 'O', 'I', 'S', 'F', 'T', 0,   0,   0,   0};
    claims.insert(claims.end(), tags.begin(), tags.end());
    writeBytes(dir_ / "claims.wav", claims);
    writeBytes(dir_ / "true.wav", wavBytes(1, 1, 16, 2));
    auto samples = [](const fs::path& path) {
        AudioFileReader reader(path, 16000);
        std::vector<float> all(4096);
        // One read is enough, and its 4096 places are more than the 1600 samples expected, so
        // surplus samples would show up as a longer result.
        all.resize(reader.read(all.data(), all.size()));
        return all;
    };
    const std::vector<float> expected = samples(dir_ / "true.wav");
    // Without this check, two empty results would compare equal and the test would pass.
    ASSERT_EQ(expected.size(), 1600u);
    EXPECT_EQ(samples(dir_ / "claims.wav"), expected);
}

TEST_F(NivraCleanToolTest, AnInputWithoutSamplesGivesAnEmptyOutput) {
    ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_s16, 1, 16000);
    ma_encoder encoder;
    ASSERT_EQ(ma_encoder_init_file((dir_ / "empty.wav").c_str(), &config, &encoder), MA_SUCCESS);
    // Closing the encoder without writing a frame leaves a valid header that declares no samples.
    // This differs from the corrupted FLAC, which also yields none but declares 4800, and is an
    // error.
    ma_encoder_uninit(&encoder);

    const ToolRun result = run("empty.wav cleaned.wav --model model.qef");
    ASSERT_EQ(result.status, 0) << result.err;
    // Even without samples, the output must be a readable WAV with its processing rate set.
    EXPECT_EQ(AudioFileReader::probe(dir_ / "cleaned.wav").sampleRate, 16000u);
    EXPECT_EQ(decodedLength(dir_ / "cleaned.wav", 16000), 0u);
}

// Unlike the earlier case with a size limit, the shell does not ignore the signal here. The run
// can end with status 1, not by a signal, only because main ignores SIGXFSZ itself, so that the
// write fails and the normal error path cleans up.
TEST_F(NivraCleanToolTest, AFileSizeLimitFailsTheRunAndLeavesNoPartialFile) {
    // 20 KiB: far less than the 144 kB of the cleaned file.
    const ToolRun result = run("stereo.wav cleaned.wav --model model.qef", "ulimit -f 20 && ");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err.rfind("nivra-clean: ", 0), 0u) << result.err;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        // Looks for "cleaned" anywhere in a name, which covers the output itself and a temporary
        // file named after it.
        EXPECT_EQ(entry.path().filename().string().find("cleaned"), std::string::npos) << entry.path();
    }
}

TEST_F(NivraCleanToolTest, ANaNSampleInTheMiddleIsCleanedAsA0AndTheSpeechAfterItStays) {
    // Two seconds of syllables in noise, once with a 0 and once with a NaN in the
    // middle: at the working rate, and at espeak-ng's 22050 Hz, which is resampled to
    // it (the NaN is replaced before the resampler could spread it).
    for (const std::uint32_t rate : {16000u, 22050u}) {
        SCOPED_TRACE(rate);
        std::vector<float> mono;
        std::uint32_t seed = 3;
        for (std::uint32_t i = 0; i < 2 * rate; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
            // The positive halves of a 3 Hz sine make three bursts a second, each a sixth of a
            // second long with an equal pause after it.
            const double syllable = std::max(0.0, std::sin(2.0 * std::numbers::pi * 3.0 * i / rate));
            mono.push_back(noise +
                           static_cast<float>(0.3 * syllable * std::sin(2.0 * std::numbers::pi * 220.0 * i / rate)));
        }
        // At 16 kHz this is sample 16007 of 32000, so speech lies on both sides of it.
        const std::size_t middle = mono.size() / 2 + 7;
        const std::string tag = std::to_string(rate);
        for (const std::string name : {"zero", "nan"}) {
            // Both files come from the same vector and differ in this one sample. They must be
            // float files, as 16-bit samples cannot hold a NaN.
            mono[middle] = name == "nan" ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
            ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, 1, rate);
            ma_encoder encoder;
            ASSERT_EQ(ma_encoder_init_file((dir_ / (name + tag + ".wav")).c_str(), &config, &encoder), MA_SUCCESS);
            ma_uint64 written = 0;
            ma_encoder_write_pcm_frames(&encoder, mono.data(), mono.size(), &written);
            ma_encoder_uninit(&encoder);
        }

        const ToolRun zero = run("zero" + tag + ".wav zero" + tag + "-cleaned.wav --model model.qef");
        const ToolRun nan = run("nan" + tag + ".wav nan" + tag + "-cleaned.wav --model model.qef");
        ASSERT_EQ(zero.status, 0) << zero.err;
        ASSERT_EQ(nan.status, 0) << nan.err;
        EXPECT_EQ(zero.out.find("non-finite:"), std::string::npos) << zero.out;
        EXPECT_NE(nan.out.find("non-finite: 1 input sample (NaN or infinite) cleaned as 0\n"), std::string::npos)
            << nan.out;
        // Requiring identical bytes shows that the NaN left no trace in the reader, the resampler
        // or the cleaner's state.
        EXPECT_TRUE(slurp(dir_ / ("nan" + tag + "-cleaned.wav")) == slurp(dir_ / ("zero" + tag + "-cleaned.wav")))
            << "the file with a NaN is not cleaned as the one with a 0";
        const std::vector<float> cleaned = decoded(dir_ / ("nan" + tag + "-cleaned.wav"), 16000);
        // Both input rates are processed at 16 kHz, so two seconds give 32000 samples in either
        // pass.
        ASSERT_EQ(cleaned.size(), 32000u);
        double after = 0.0;
        // Measuring starts 0.1 s after the middle, at sample 17600, and covers the remaining
        // 14400.
        for (std::size_t n = 16000 + 1600; n < cleaned.size(); ++n) {
            after += static_cast<double>(cleaned[n]) * cleaned[n];
        }
        // The input's speech has an RMS of about 0.1 here and its noise about 0.006, so 0.02 can
        // be passed only if speech remains.
        EXPECT_GT(std::sqrt(after / static_cast<double>(cleaned.size() - 16000 - 1600)), 0.02)
            << "the speech after the sample is not silenced";
    }
}

}  // namespace
