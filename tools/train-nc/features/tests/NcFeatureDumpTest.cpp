/*
 * Checks the training examples against signals whose right answer is known. The fixture writes a
 * sample model container to a temporary directory and reads its configuration back, and the tests
 * then feed synthetic tones and noise either straight to addUtterance or through WAV files and a
 * manifest. The signals come from fixed seeds and are mostly rounded to whole numbers, so what
 * passes through a 16-bit file can be compared with the in-memory signal exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "NcFeatureDump.h"
#include "RateConverter.h"
#include "nc-models/SampleModels.h"
#include "nivra-nc-processor/NcFeatureExtractor.h"

namespace {

namespace fs = std::filesystem;
namespace NC = NIVRA::Audio::NoiseCancellation;
using NIVRA::TrainNc::FeatureSet;
using NIVRA::TrainNc::NcFeatureDump;

// Has to agree with the rate that writeWav puts in its header, or the tones would change pitch on
// the way through a file.
constexpr double kRate = 16000.0;

// The process id in the name keeps test processes that run at the same time apart. The destructor
// removes the directory with its contents, so files do not carry over from one test to the next.
struct TempDir {
    TempDir() : path(fs::temp_directory_path() / ("nc-features-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the 44-byte header and then the samples. Values must fit in 16 bits; the tests stay below
// 5000.
void writeWav(const fs::path& path, const std::vector<float>& samples) {
    std::vector<unsigned char> b;
    // Low byte first, as WAV needs, whatever the host's byte order.
    auto u32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto u16 = [&b](std::uint16_t v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    const auto data = static_cast<std::uint32_t>(2 * samples.size());
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first eight bytes, hence 44 - 8 = 36. For 100 samples data
    // is 200, this field is 236 and the file has 244 bytes.
    u32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // In order: chunk size, PCM tag, one channel, sample rate, bytes per second (16000 * 2), bytes
    // per sample frame and bits per sample.
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(data);
    // The detour through int16 keeps the two's complement pattern of negative samples: -1 is
    // stored as FF FF.
    for (const float x : samples) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(x))));
    writeFile(path, b);
}

// The samples are not rounded here; writeWav or plus does that.
std::vector<float> tone(std::size_t n, double hz, double amplitude) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    }
    return x;
}

// The seed fixes the engine's sequence, and rounding makes the samples survive a 16-bit file
// unchanged.
std::vector<float> noise(std::size_t n, unsigned seed, float amplitude) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x) v = std::round(uniform(engine));
    return x;
}

// Takes a by value and returns the changed copy. b must be at least as long as a. The sum is
// rounded so that it equals what a WAV file would hold.
std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::round(a[i] + b[i]);
    return a;
}

class NcFeatureDumpTest : public ::testing::Test {
protected:
    // The configuration comes from a container written to disk, so configOf is exercised before
    // each test.
    void SetUp() override {
        model = dir.path / "model.qef";
        writeFile(model, NIVRA::NcModels::SampleModels::noiseCancellation());
        config = NcFeatureDump::configOf(model);
    }
    TempDir dir;
    fs::path model;
    NC::NcFpConfig config;
};

// Gains on the windows of a pair: the clean signal alone keeps every band, silence
// under noise removes every band, and a tone under noise keeps its own band most.
TEST_F(NcFeatureDumpTest, IdealGainsFollowTheCleanShareOfEachBand) {
    const std::size_t n = 8000;
    const std::vector<float> speech = tone(n, 1000.0, 4000.0);
    const std::vector<float> hiss = noise(n, 3, 800.0f);
    struct Case {
        std::string name;
        std::vector<float> clean;
        std::vector<float> mix;
    };
    const std::vector<Case> cases = {
        {"clean only", speech, speech},
        {"noise only", std::vector<float>(n, 0.0f), hiss},
        {"tone in noise", speech, plus(speech, hiss)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureSet set;
        NcFeatureDump::addUtterance(config, c.clean, c.mix, set);
        const std::size_t step = static_cast<std::size_t>(config.step);
        ASSERT_EQ(set.windows.size(), 1u);
        // The stream starts with a hop of zeros and a window starts at every hop.
        EXPECT_EQ(set.windows[0], (n + step) / step - 1);
        // These two size checks stop the test on a mismatch, so the pointer arithmetic below stays
        // inside the arrays.
        ASSERT_EQ(set.gains.size(), set.windows[0] * set.bandCount);
        ASSERT_EQ(set.features.size(), set.windows[0] * set.featureCount);
        for (const float g : set.gains) {
            ASSERT_GE(g, 0.0f);
            ASSERT_LE(g, 1.0f);
        }
        // A window in the middle, clear of the start.
        const std::size_t w = set.windows[0] / 2;
        const float* gains = set.gains.data() + w * set.bandCount;
        if (c.name == "clean only") {
            // Both extractors get the same input here, so the two band powers are equal and their
            // ratio is 1.
            for (std::size_t b = 0; b < set.bandCount; ++b) EXPECT_FLOAT_EQ(gains[b], 1.0f) << b;
        } else if (c.name == "noise only") {
            // Exact comparison works because zero clean power gives a root of exactly zero. A band
            // without mixture power would give 1 instead, so this also relies on the hiss reaching
            // each band.
            for (std::size_t b = 0; b < set.bandCount; ++b) EXPECT_EQ(gains[b], 0.0f) << b;
        } else {
            // 1000 Hz is bin 32 of a 512-sample window; below rate 3's first octave the
            // bands are one bin each. Bands far from the tone hold mostly noise.
            const std::size_t toneBand = 32 - config.rescaleRange.filterRangeStart;
            EXPECT_GT(gains[toneBand], 0.9f);
            double far = 0.0;
            std::size_t count = 0;
            for (std::size_t b = 0; b < set.bandCount; ++b) {
                // Written as a sum because toneBand - 4 would wrap around for an unsigned toneBand
                // below 4. Four bands on either side are left out, since the tone spreads into its
                // neighbours.
                if (b + 4 < toneBand || b > toneBand + 4) {
                    far += gains[b];
                    ++count;
                }
            }
            EXPECT_LT(far / static_cast<double>(count), 0.3);
        }
    }
}

// The features are the cleaner's feature stage over the mixture, and the file keeps
// them and the gains exactly; a manifest of two items gives two utterances in order.
TEST_F(NcFeatureDumpTest, ManifestToFileKeepsTheFeatureStageOutput) {
    // The two items differ in length, so their window counts differ and a swapped order would
    // show.
    const std::vector<float> a = plus(tone(6000, 440.0, 3000.0), noise(6000, 5, 300.0f));
    const std::vector<float> b = plus(tone(4000, 2000.0, 2000.0), noise(4000, 6, 600.0f));
    fs::create_directories(dir.path / "clean");
    fs::create_directories(dir.path / "mix");
    // The clean tone is rounded by writeWav, while the mixtures are whole numbers already. The
    // file therefore holds exactly the samples of a and b, which the comparison with b below
    // depends on.
    writeWav(dir.path / "clean" / "a.wav", tone(6000, 440.0, 3000.0));
    writeWav(dir.path / "mix" / "a.wav", a);
    writeWav(dir.path / "clean" / "b.wav", tone(4000, 2000.0, 2000.0));
    writeWav(dir.path / "mix" / "b.wav", b);
    const nlohmann::json manifest = {
        {"items", {{{"clean", "clean/a.wav"}, {"mix", "mix/a.wav"}}, {{"clean", "clean/b.wav"}, {"mix", "mix/b.wav"}}}}};
    // The temporary stream is closed at the end of the statement, so the manifest is complete on
    // disk before it is read.
    std::ofstream(dir.path / "manifest.json") << manifest.dump();

    const FeatureSet set = NcFeatureDump::fromManifest(config, dir.path / "manifest.json");
    NcFeatureDump::write(set, dir.path / "features.bin");
    const FeatureSet back = NcFeatureDump::read(dir.path / "features.bin");
    ASSERT_EQ(back.windows, set.windows);
    ASSERT_EQ(back.windows.size(), 2u);
    EXPECT_EQ(back.featureCount, static_cast<std::uint32_t>(config.frameCount) * back.bandCount);
    // Floats are stored as raw bytes, so exact equality is the right test here.
    EXPECT_EQ(back.features, set.features);
    EXPECT_EQ(back.gains, set.gains);

    // The second utterance starts with a fresh feature history.
    const std::size_t step = static_cast<std::size_t>(config.step);
    // Rebuilds the second utterance by hand, with a new extractor and the same leading zeros. The
    // window length is given as two steps.
    NC::Manipulators::NcFeatureExtractor extractor(config, 2 * step);
    std::vector<float> stream(step, 0.0f);
    stream.insert(stream.end(), b.begin(), b.end());
    std::vector<float> features;
    // Skips the rows of the first utterance. With a step of 256 its 6000 samples give 23 windows,
    // so the second one starts at row 23.
    const float* stored = back.features.data() + back.windows[0] * back.featureCount;
    for (std::size_t w = 0; w < back.windows[1]; ++w) {
        // Row w is compared with the window at w * step, which holds as long as no window of this
        // utterance was left out as frozen.
        extractor.compute(stream.data() + w * step, features);
        ASSERT_EQ(std::vector<float>(stored + w * back.featureCount, stored + (w + 1) * back.featureCount), features)
            << "window " << w;
    }

    // The limit takes the first items only.
    EXPECT_EQ(NcFeatureDump::fromManifest(config, dir.path / "manifest.json", 1).windows, std::vector{set.windows[0]});
}

// A model of the 48 kHz working rate takes the 16 kHz set converted up, as the quality
// benchmark converts its held-out files, so that both see the same band-limited sound.
TEST_F(NcFeatureDumpTest, SixteenKilohertzFilesFeedAFortyEightKilohertzModelConvertedUp) {
    NIVRA::NcModels::NcModelOptions options;
    options.workingSampleRate = 48000;
    options.compressRate = 4;
    options.units = 432;
    writeFile(dir.path / "model48.qef", NIVRA::NcModels::SampleModels::noiseCancellation(options));
    const NC::NcFpConfig config48 = NcFeatureDump::configOf(dir.path / "model48.qef");
    ASSERT_EQ(config48.workingSampleRate, 48000);

    // Adding zeros changes nothing but the rounding: it gives the in-memory signal the whole
    // numbers that the WAV file will hold.
    const std::vector<float> clean = plus(tone(8000, 700.0, 3000.0), std::vector<float>(8000, 0.0f));
    const std::vector<float> mix = plus(clean, noise(8000, 7, 500.0f));
    writeWav(dir.path / "c.wav", clean);
    writeWav(dir.path / "x.wav", mix);
    std::ofstream(dir.path / "m.json") << R"({"items": [{"clean": "c.wav", "mix": "x.wav"}]})";
    const FeatureSet set = NcFeatureDump::fromManifest(config48, dir.path / "m.json");

    FeatureSet expected;
    // The expected set takes the same conversion from the same whole numbers, so the results can
    // be compared exactly, without a tolerance.
    NcFeatureDump::addUtterance(config48, NIVRA::Bench::upsample3(clean), NIVRA::Bench::upsample3(mix), expected);
    EXPECT_EQ(set.bandCount, 144u);
    EXPECT_EQ(set.windows, expected.windows);
    EXPECT_EQ(set.features, expected.features);
    EXPECT_EQ(set.gains, expected.gains);
}

// Covers unequal lengths, a shortened feature file, a wrong sample rate and a WAV chunk that
// claims more bytes than there are.
TEST_F(NcFeatureDumpTest, RefusesDamagedInput) {
    FeatureSet set;
    EXPECT_THROW(NcFeatureDump::addUtterance(config, std::vector<float>(100), std::vector<float>(99), set),
                 std::invalid_argument);

    // A valid file is written first, so the refusal below comes from the missing bytes alone.
    NcFeatureDump::addUtterance(config, tone(2000, 500.0, 1000.0), tone(2000, 500.0, 1000.0), set);
    NcFeatureDump::write(set, dir.path / "f.bin");
    // Takes off one float, the last gain. The header stays intact, so it is the comparison of
    // sizes that has to notice.
    fs::resize_file(dir.path / "f.bin", fs::file_size(dir.path / "f.bin") - 4);
    EXPECT_THROW(NcFeatureDump::read(dir.path / "f.bin"), std::runtime_error);

    // A WAV file at another rate than the model's is refused rather than mislabelled.
    std::vector<unsigned char> wrongRate;
    {
        writeWav(dir.path / "w.wav", std::vector<float>(100, 0.0f));
        std::ifstream in(dir.path / "w.wav", std::ios::binary);
        // The inner scope closes the stream before the same file is written again.
        wrongRate.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Offset 24 is the low byte of the rate: 12 bytes of RIFF header, 8 of chunk header, then the
    // tag and the channel count. 0x3E80 becomes 0x3E44, and neither 15940 nor three times it,
    // 47820, is the working rate.
    wrongRate[24] = 0x44;  // 16000 Hz becomes 15940 Hz
    writeFile(dir.path / "w.wav", wrongRate);
    std::ofstream(dir.path / "m.json") << R"({"items": [{"clean": "w.wav", "mix": "w.wav"}]})";
    EXPECT_THROW(NcFeatureDump::fromManifest(config, dir.path / "m.json"), std::runtime_error);

    // The data chunk claims 65535 bytes and the file ends right after its header. The reader
    // refuses it for the size, before it notices that the format chunk is absent.
    writeFile(dir.path / "t.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0xff, 0xff, 0, 0});
    std::ofstream(dir.path / "n.json") << R"({"items": [{"clean": "t.wav", "mix": "t.wav"}]})";
    EXPECT_THROW(NcFeatureDump::fromManifest(config, dir.path / "n.json"), std::runtime_error);
}

}  // namespace
