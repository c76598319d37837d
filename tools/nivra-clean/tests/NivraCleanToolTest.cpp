// Runs the built nivra-clean as a user would and checks what it writes.
#include <gtest/gtest.h>
#include <miniaudio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "AudioFileReader.h"
#include "nc-models/SampleModels.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::Clean::AudioFileReader;

struct ToolRun {
    int status;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::size_t decodedLength(const fs::path& path, std::uint32_t rate) {
    AudioFileReader reader(path, rate);
    std::vector<float> block(4096);
    std::size_t total = 0;
    while (const std::size_t n = reader.read(block.data(), block.size())) {
        total += n;
    }
    return total;
}

class NivraCleanToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nivra-clean-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        writeBytes(dir_ / "model.qef", NIVRA::NcModels::SampleModels::noiseCancellation());
        // 1.5 s of stereo at 44.1 kHz: a tone on the left, noise on both.
        const std::uint32_t rate = 44100;
        std::vector<float> stereo;
        std::uint32_t seed = 1;
        for (std::uint32_t i = 0; i < rate * 3 / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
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

    // Runs the tool in the scratch folder.
    ToolRun run(const std::string& args) {
        const std::string cmd =
            "cd '" + dir_.string() + "' && '" + NIVRA_CLEAN_PATH + "' " + args + " >stdout 2>stderr";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    fs::path dir_;
};

TEST_F(NivraCleanToolTest, CleansAStereoFileIntoMonoAtTheNearestRateWithTheSameLength) {
    const ToolRun result = run("stereo.wav cleaned.wav --model model.qef --level 80");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const char* line : {"input:      stereo.wav (2 channels, 44100 Hz), 1.50 s", "processing: 48000 Hz mono, ",
                             "level 80.0", "cost:", "talk time:", "noise:      none", "secondary speech: cleaned"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }

    const AudioFileReader::Format format = AudioFileReader::probe(dir_ / "cleaned.wav");
    EXPECT_EQ(format.channels, 1u);
    EXPECT_EQ(format.sampleRate, 48000u);
    EXPECT_EQ(decodedLength(dir_ / "cleaned.wav", 48000), decodedLength(dir_ / "stereo.wav", 48000));
}

TEST_F(NivraCleanToolTest, WithoutArgumentsCleansTheBuiltInExampleWithTheDefaultModel) {
    const ToolRun result = run("");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("nivra-clean-model.qef"), std::string::npos) << result.out;
    const AudioFileReader::Format noisy = AudioFileReader::probe(dir_ / "nivra-clean-example.wav");
    const AudioFileReader::Format cleaned = AudioFileReader::probe(dir_ / "nivra-clean-example-cleaned.wav");
    EXPECT_EQ(cleaned.channels, 1u);
    EXPECT_EQ(cleaned.sampleRate, 16000u);
    EXPECT_EQ(decodedLength(dir_ / "nivra-clean-example-cleaned.wav", 16000),
              decodedLength(dir_ / "nivra-clean-example.wav", 16000));
    EXPECT_EQ(noisy.sampleRate, 22050u);
    // The same example on the next run.
    const std::string first = slurp(dir_ / "nivra-clean-example.wav");
    ASSERT_EQ(run("").status, 0);
    EXPECT_EQ(slurp(dir_ / "nivra-clean-example.wav"), first);
}

TEST_F(NivraCleanToolTest, BadInputGivesOneErrorLineAndAnExitCodeNeverACrash) {
    std::ofstream(dir_ / "notes.txt") << "not audio at all\n";
    writeBytes(dir_ / "broken.qef", {'Q', 'E', 'F', 0, 1, 2, 3});
    writeBytes(dir_ / "ringtone.qef", NIVRA::NcModels::SampleModels::ringtone());
    // A network for two frames of history where the configuration stacks three: it
    // loads, and its first inference fails the network's own check.
    {
        using NIVRA::NcModels::SampleModels;
        NIVRA::NcModels::NcModelOptions shorter;
        shorter.frameCount = 2;
        writeBytes(dir_ / "misfit.qef",
                   SampleModels::packNoiseCancellation(SampleModels::noiseCancellationFpConfig({}),
                                                       SampleModels::noiseCancellationNetwork(shorter)));
    }
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string message;
    };
    const Case cases[] = {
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
        ASSERT_EQ(result.err.rfind("nivra-clean: ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    }
    // The input survives the refused overwrite.
    EXPECT_EQ(AudioFileReader::probe(dir_ / "stereo.wav").channels, 2u);
}

TEST_F(NivraCleanToolTest, AnInputWithoutSamplesGivesAnEmptyOutput) {
    ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, ma_format_s16, 1, 16000);
    ma_encoder encoder;
    ASSERT_EQ(ma_encoder_init_file((dir_ / "empty.wav").c_str(), &config, &encoder), MA_SUCCESS);
    ma_encoder_uninit(&encoder);

    const ToolRun result = run("empty.wav cleaned.wav --model model.qef");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(AudioFileReader::probe(dir_ / "cleaned.wav").sampleRate, 16000u);
    EXPECT_EQ(decodedLength(dir_ / "cleaned.wav", 16000), 0u);
}

}  // namespace
