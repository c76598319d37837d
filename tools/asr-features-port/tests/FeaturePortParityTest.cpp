// The training recipes' reference port computes the features the speech processor
// computes: on generated recordings, under several settings, the two agree within
// 1e-4 and count the same valid frames.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-dsp/Stft.h"
#include "nivra-dsp/WindowFunctions.h"

namespace {

namespace fs = std::filesystem;
using namespace NIVRA::ASR;

// An absolute bound on each single value, not a relative one: 0.50000 against 0.50008 passes,
// 0.5000 against 0.5002 fails.
constexpr float kTolerance = 1e-4f;

// One configuration that both sides are run with. The processor takes audio and mfcc as they are,
// the port gets them through configJson; loudness is not part of that JSON and reaches the port as
// a command-line switch. The name also becomes part of file names, so it has to be unique within
// settings().
struct Settings {
    const char* name;
    AudioModelCfg audio;
    MfccCfg mfcc;
    bool loudness;
};

// Window and hop are in samples, not seconds: 400 and 160 at 16000 Hz are 25 ms and 10 ms. The
// rate and transform length given here must equal those given to audioOf, because configJson sends
// only the audioOf copies to the port.
MfccCfg mfccOf(std::int32_t sampleRate, std::int32_t nFft, std::int32_t nMels, float winLength, float hopLength) {
    MfccCfg m{};
    m.sampleRate = sampleRate;
    m.nFft = nFft;
    m.nMels = nMels;
    m.lowFreq = 0.0f;
    // The halving is done on integers before the cast: 16000 gives 8000.0, the top of the
    // spectrum.
    m.highFreq = static_cast<float>(sampleRate / 2);
    m.preemph = 0.97f;
    m.center = true;
    m.magPower = 2.0f;
    m.power = 2.0f;
    m.logZeroGuardValue = 0x1p-24f;
    m.winLength = winLength;
    m.hopLength = hopLength;
    // The vector must have its length before hannWindow fills it. The samples of the window are
    // not sent to the port, only winLength is, so the port has to arrive at the same window by
    // itself; another window here would make the two sides differ.
    m.window.resize(static_cast<std::size_t>(winLength));
    NIVRA::DSP::hannWindow(m.window);
    m.normalization = "per_feature";
    m.padTo = 16;
    m.padValue = 0.0f;
    return m;
}

// Whatever is not set here stays value-initialised. These three fields are also the ones
// configJson writes, so a further field that affects the features needs a place in both.
AudioModelCfg audioOf(std::int32_t sampleRate, std::int32_t nFft, bool log) {
    AudioModelCfg a{};
    a.sampleRate = sampleRate;
    a.nFft = nFft;
    a.log = log;
    return a;
}

// The tests about refusals and about the tool take settings()[0], so the speech model has to stay
// first.
std::vector<Settings> settings() {
    std::vector<Settings> all;
    // The acoustic model's: 25 ms every 10 ms, 80 bands, loudness normalised.
    all.push_back({"speech model", audioOf(16000, 512, true), mfccOf(16000, 512, 80, 400, 160), true});
    // Diarization's form: no loudness, no pre-emphasis or centring, magnitude, no
    // normalisation, a window as long as the transform.
    Settings plain{"plain magnitude", audioOf(16000, 256, true), mfccOf(16000, 256, 40, 256, 100), false};
    // These changes leave winLength alone, so the window built in mfccOf still fits. Changing
    // winLength at this point would need the window built again.
    plain.mfcc.preemph = 0.0f;
    plain.mfcc.center = false;
    plain.mfcc.magPower = 1.0f;
    plain.mfcc.normalization = "none";
    // A fill value other than zero tells padding from values merely left at zero: if just one side
    // filled a frame, the two would be 3 apart there.
    plain.mfcc.padValue = -3.0f;
    all.push_back(plain);
    // Power without the logarithm, a band edge below the Nyquist rate, a fractional hop.
    Settings linear{"linear power", audioOf(16000, 512, false), mfccOf(16000, 512, 64, 320, 128.5f), true};
    // Replaces the 8000 Hz that mfccOf derives, so a port that took half the rate instead of
    // reading highFreq would place its bands differently.
    linear.mfcc.highFreq = 7600.0f;
    linear.mfcc.preemph = 0.9f;
    all.push_back(linear);
    return all;
}

// Floats widen to double without loss and are written with enough digits to read back the same, so
// 0.97f goes out as about 0.97000003 and not as 0.97. The window, the loudness switch and the rate
// and nFft of the MfccCfg are left out.
nlohmann::json configJson(const Settings& s) {
    const MfccCfg& m = s.mfcc;
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string; a lone value among the pairs would make the whole list an array.
    return {{"audioModelCfg", {{"sampleRate", s.audio.sampleRate}, {"nFft", s.audio.nFft}, {"log", s.audio.log}}},
            {"mfccCfg",
             {{"nMels", m.nMels},
              {"preemph", m.preemph},
              {"center", m.center},
              {"magPower", m.magPower},
              {"power", m.power},
              {"lowFreq", m.lowFreq},
              {"highFreq", m.highFreq},
              {"winLength", m.winLength},
              {"hopLength", m.hopLength},
              {"logZeroGuardValue", m.logZeroGuardValue},
              {"normalization", m.normalization},
              {"padTo", m.padTo},
              {"padValue", m.padValue}}}};
}

// Recordings: a voiced vowel-like sound with vibrato and breath noise whose level
// rises and falls, a chirp over noise, and speech bursts between stretches of digital
// silence. Samples are 16-bit values.
struct Recording {
    // Also the stem of the WAV file name, so two recordings must not share one.
    const char* name;
    std::vector<std::int16_t> samples;
};

// The noise generator starts from the same state on each call, so repeated calls give identical
// samples. The three signals draw from it in turn: a change in how many values one takes alters
// the noise of those after it. The voiced recording must stay first, since the tool's test takes
// recordings()[0] and expects its 1.50 s.
std::vector<Recording> recordings() {
    std::uint32_t state = 20240901;
    const auto noise = [&state] {
        // Unsigned arithmetic wraps modulo 2^32 by definition; a signed state would overflow with
        // undefined behaviour.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 lie in [0, 1), so the result lies in [-0.5, 0.5). A
        // factor of 0.03 therefore adds at most 0.015 either way.
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
    };
    const auto quantise = [](double v) {
        // Clamping comes before scaling, so the cast cannot overflow: 1.5 becomes 32767 and -1.5
        // becomes -32767. 0.5 gives 16383.5, which lround takes to 16384.
        return static_cast<std::int16_t>(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767.0));
    };
    std::vector<Recording> all;
    Recording voiced{"voiced", {}};
    double phase = 0.0;
    for (int i = 0; i < 24000; ++i) {
        const double t = i / 16000.0;
        // The phase is summed step by step because the pitch moves between 125 and 155 Hz.
        // Multiplying the current pitch by t instead would make the swings grow with time.
        phase += 2.0 * M_PI * (140.0 + 15.0 * std::sin(2.0 * M_PI * 5.0 * t)) / 16000.0;
        double v = 0.0;
        // The highest harmonic reaches 20 * 155 = 3100 Hz, well under the 8000 Hz limit, so
        // nothing folds back.
        for (int h = 1; h <= 20; ++h) {
            v += std::sin(h * phase) / h;
        }
        // Runs between 0.1 and 1.0: the peak is at t = 1/6 s, the low point at t = 0.5 s. The
        // sound never fades out entirely.
        const double envelope = 0.55 + 0.45 * std::sin(2.0 * M_PI * 1.5 * t);
        voiced.samples.push_back(quantise(0.15 * envelope * v + 0.03 * noise()));
    }
    all.push_back(voiced);
    Recording chirp{"chirp", {}};
    for (int i = 0; i < 12800; ++i) {
        const double t = i / 16000.0;
        // The phase grows with t squared, so the momentary frequency is 100 + 4000 t, twice the
        // slope the formula suggests: from 100 Hz to 3300 Hz at the end, 0.8 s in.
        chirp.samples.push_back(quantise(0.4 * std::sin(2.0 * M_PI * (100.0 + 2000.0 * t) * t) + 0.05 * noise()));
    }
    all.push_back(chirp);
    // Samples outside 3000-7999 and 11000-15999 stay exactly zero. These gaps are longer than any
    // window in settings(), so whole frames without energy occur, where a bare logarithm would be
    // minus infinity.
    Recording bursts{"bursts", std::vector<std::int16_t>(20000, 0)};
    for (int start : {3000, 11000}) {
        for (int i = 0; i < 5000; ++i) {
            // The half sine lifts the tone from zero to its peak at i = 2500 and back. The noise
            // is added outside it and so starts and stops abruptly.
            const double v = std::sin(2.0 * M_PI * 300.0 * i / 16000.0) * std::sin(M_PI * i / 5000.0);
            bursts.samples[static_cast<std::size_t>(start + i)] = quantise(0.3 * v + 0.1 * noise());
        }
    }
    all.push_back(bursts);
    return all;
}

// Interleaved 16-bit PCM.
void writeWav(const fs::path& path, const std::vector<std::int16_t>& samples, std::uint32_t rate,
              std::uint16_t channels = 1) {
    std::ofstream out(path, std::ios::binary);
    // Bytes go out lowest first by shifting, whatever the byte order of the host: 16000 is 0x3E80
    // and is written 80 3E 00 00.
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&out](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xff));
        out.put(static_cast<char>(v >> 8));
    };
    // The vector already holds the samples of all channels, so the channel count does not enter:
    // 44100 stereo pairs are 88200 samples and 176400 bytes.
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    // Bytes per second, then bytes per sample group, then bits per sample: stereo at 44100 Hz
    // gives 176400, 4 and 16. The three must agree with each other.
    u32(rate * 2 * channels);
    u16(static_cast<std::uint16_t>(2 * channels));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (const std::int16_t s : samples)
        u16(static_cast<std::uint16_t>(s));
}

// A float32 .npy file as numpy writes it: its shape and values.
struct Npy {
    std::vector<std::uint64_t> shape;
    std::vector<float> values;
};

// Problems are recorded without stopping, since gtest's ASSERT macros need a function returning
// void. A file that is missing or of another kind gives an empty shape.
Npy readNpy(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Npy npy;
    // Ten bytes are the magic string, two version bytes and a two-byte header length. A file that
    // could not be opened reads as empty and ends here too.
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) {
        ADD_FAILURE() << path << " is not a .npy file";
        return npy;
    }
    // The length is stored low byte first. Without the unsigned casts a byte above 127 could be
    // sign-extended; 0x76 0x00 gives 118, so the data starts at byte 128.
    const std::size_t headerLength =
        static_cast<unsigned char>(bytes[8]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    const std::string header = bytes.substr(10, headerLength);
    // The values are copied bytewise below, which is right only for 32-bit little-endian floats in
    // row-major order.
    EXPECT_NE(header.find("'descr': '<f4'"), std::string::npos) << header;
    EXPECT_NE(header.find("'fortran_order': False"), std::string::npos) << header;
    std::istringstream shape(header.substr(header.find('(') + 1));
    std::uint64_t extent = 0;
    char separator = 0;
    // For "(1, 80, 151)" this reads 1, 80 and 151 and stops at the bracket. For "(5,)" it reads 5
    // and the comma, then ends because no number follows.
    while (shape >> extent) {
        npy.shape.push_back(extent);
        if (!(shape >> separator) || separator == ')')
            break;
    }
    const std::size_t offset = 10 + headerLength;
    npy.values.resize((bytes.size() - offset) / 4);
    std::memcpy(npy.values.data(), bytes.data() + offset, npy.values.size() * 4);
    return npy;
}

// What a command prints (standard error included) and its exit status.
struct CommandRun {
    std::string printed;
    // Stays -1 when the command could not be started, so a check for any real exit status fails.
    int status = -1;
};

// The command goes through the shell, so paths need quoted(). With standard error merged in, an
// exact comparison of the text also shows that no warning was printed.
CommandRun run(const std::string& command) {
    CommandRun result;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        // Reading to the end before pclose lets the command finish its output. Lines over 255
        // characters arrive in pieces and are joined again by appending.
        while (std::fgets(buffer, sizeof buffer, pipe))
            result.printed += buffer;
        const int status = pclose(pipe);
        // The status word holds an exit code only if the process exited by itself; otherwise the
        // result is -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

// Keeps names with spaces, such as "speech model.json", one argument. The path must not contain a
// single quote itself.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Loudness normalisation is the port's default, so only its absence is passed on.
CommandRun runPort(const fs::path& config, const fs::path& wav, const fs::path& npy, bool loudness) {
    return run(std::string(NIVRA_PYTHON) + " " + quoted(NIVRA_FEATURE_PORT) + " --config " + quoted(config) +
               (loudness ? "" : " --no-loudness") + " " + quoted(wav) + " " + quoted(npy));
}

// The largest difference, and where it is.
void expectClose(const std::vector<float>& port, const FloatTensor& features) {
    // A failure here leaves only this function, not the test that called it.
    ASSERT_EQ(port.size(), features.data.size());
    float worst = 0.0f;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < port.size(); ++i) {
        const float diff = std::fabs(port[i] - features.data[i]);
        if (!(diff <= worst)) {
            worst = diff;
            worstAt = i;
        }
    }
    // The tensor is {1, bands, frames} with frames running fastest: with 151 frames, index 500 is
    // band 3, frame 47. gtest builds the message only on failure, so empty inputs are never
    // indexed.
    EXPECT_LE(worst, kTolerance) << "at band " << worstAt / features.dimensions[2] << ", frame "
                                 << worstAt % features.dimensions[2] << ": port " << port[worstAt] << ", processor "
                                 << features.data[worstAt];
}

class FeaturePortParity : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's files.
        // Tests within one process reuse the name, which works because TearDown empties it in
        // between.
        m_dir = fs::temp_directory_path() /
                ("asr-features-parity-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(m_dir);
    }
    // Runs after a failed ASSERT as well, so an early end leaves no files behind.
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

TEST_F(FeaturePortParity, PortAndProcessorAgreeOnGeneratedRecordings) {
    for (const Settings& s : settings()) {
        const fs::path config = m_dir / (std::string(s.name) + ".json");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the port opens it.
        std::ofstream(config) << configJson(s).dump();
        for (const Recording& r : recordings()) {
            SCOPED_TRACE(std::string(s.name) + ", " + r.name);
            const fs::path wav = m_dir / (std::string(r.name) + ".wav");
            const fs::path npy = m_dir / (std::string(s.name) + "-" + r.name + ".npy");
            writeWav(wav, r.samples, static_cast<std::uint32_t>(s.audio.sampleRate));
            const CommandRun port = runPort(config, wav, npy, s.loudness);

            FloatTensor features;
            for (const std::int16_t v : r.samples)
                features.data.push_back(static_cast<float>(v) / 32768.0f);
            // Goes in as one recording of n samples; computeMelFeatures replaces data and
            // dimensions in place with the features.
            features.dimensions = {1, features.data.size()};
            auto stft = makeMelStft(s.mfcc);
            const std::uint64_t valid = computeMelFeatures(s.loudness, s.audio, s.mfcc, *stft, features);

            EXPECT_EQ(port.status, 0);
            // Compares everything printed, so both the frame count and the absence of other output
            // are checked.
            EXPECT_EQ(port.printed, "validFrames " + std::to_string(valid) + "\n");
            const Npy written = readNpy(npy);
            // The shape comes first because equal counts alone would let 80 x 151 pass for 151 x
            // 80.
            ASSERT_EQ(written.shape, features.dimensions);
            expectClose(written.values, features);
        }
    }
}

// The port refuses what the processor refuses, with the same texts.
TEST_F(FeaturePortParity, PortRefusesWhatTheProcessorRefuses) {
    Settings s = settings()[0];
    // The smallest value beyond the limit; all else stays valid, so the refusal can only concern
    // this field.
    s.mfcc.nMels = kMaxMelBands + 1;
    const fs::path config = m_dir / "huge.json";
    std::ofstream(config) << configJson(s).dump();
    const fs::path wav = m_dir / "short.wav";
    writeWav(wav, std::vector<std::int16_t>(4000, 100), 16000);
    const CommandRun port = runPort(config, wav, m_dir / "out.npy", true);
    EXPECT_EQ(port.status, 1);
    // The processor is not called here. Its message is repeated as text, so a new wording has to
    // be carried over by hand.
    EXPECT_EQ(port.printed, "asr_features: mfccCfg.nMels is out of range\n");
    EXPECT_FALSE(fs::exists(m_dir / "out.npy"));
}

// The tool runs the processor's front end: on a recording at the model's rate it writes
// what the port computes.
TEST_F(FeaturePortParity, TheToolWritesWhatThePortComputes) {
    // The tool is given no configuration, so these settings have to match the ones it uses by
    // itself.
    const Settings s = settings()[0];
    const Recording r = recordings()[0];
    const fs::path wav = m_dir / "voiced.wav";
    writeWav(wav, r.samples, 16000);
    const CommandRun tool =
        run(std::string(NIVRA_ASR_FEATURES_TOOL) + " " + quoted(wav) + " --npy " + quoted(m_dir / "tool.npy"));
    ASSERT_EQ(tool.status, 0) << tool.printed;
    // 24000 samples at a hop of 160 are 150 valid frames, and centring adds one more to the
    // tensor. The search starts at the colon because the file name stands before it.
    EXPECT_NE(tool.printed.find(": 16000 Hz, 1 channel, 1.50 s\nfeatures: 1 x 80 x 151, 150 valid frames at 16000 "
                                "Hz\nvalid values: min "),
              std::string::npos)
        << tool.printed;

    const fs::path config = m_dir / "speech.json";
    std::ofstream(config) << configJson(s).dump();
    ASSERT_EQ(runPort(config, wav, m_dir / "port.npy", true).status, 0);
    const Npy written = readNpy(m_dir / "tool.npy");
    const Npy port = readNpy(m_dir / "port.npy");
    ASSERT_EQ(written.shape, port.shape);
    // The tool's values take the processor's place, so a failure message calls them "processor".
    FloatTensor features{written.values, written.shape};
    expectClose(port.values, features);
}

TEST_F(FeaturePortParity, TheToolTakesAnyRateAndChannelCount) {
    // One second of a stereo tone at 44.1 kHz: 100 hops at 16 kHz.
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 44100; ++i) {
        const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
        stereo.push_back(v);
        // The second channel has half the level, so the two are not copies of each other.
        stereo.push_back(static_cast<std::int16_t>(v / 2));
    }
    const fs::path wav = m_dir / "stereo.wav";
    writeWav(wav, stereo, 44100, 2);
    const CommandRun tool = run(std::string(NIVRA_ASR_FEATURES_TOOL) + " " + quoted(wav));
    ASSERT_EQ(tool.status, 0) << tool.printed;
    EXPECT_NE(tool.printed.find(": 44100 Hz, 2 channels, 1.00 s\nfeatures: 1 x 80 x 101, 100 valid frames at 16000 Hz"),
              std::string::npos)
        << tool.printed;
}

TEST_F(FeaturePortParity, TheToolReportsWrongCommandLinesAndUnreadableFiles) {
    const std::string tool = NIVRA_ASR_FEATURES_TOOL;
    struct Case {
        std::string arguments;
        int status;
        std::string firstLine;
    };
    // Status 2 marks a wrong command line, 1 a file that cannot be read. The names in the first
    // four cases need not exist, as the arguments are refused first.
    const Case cases[] = {
        {"", 2, "nivra-asr-features: no input file"},
        {"a.wav --npy", 2, "nivra-asr-features: --npy needs a file name"},
        {"a.wav --vad model.qef", 2, "nivra-asr-features: unknown option --vad"},
        {"a.wav b.wav", 2, "nivra-asr-features: more than one input file"},
        {quoted(m_dir / "missing.wav"), 1, "nivra-asr-features: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun result = run(tool + " " + c.arguments);
        EXPECT_EQ(result.status, c.status);
        // rfind from position 0 tests for a prefix, so further text such as the usage may follow.
        EXPECT_EQ(result.printed.rfind(c.firstLine, 0), 0u) << result.printed;
    }
}

}  // namespace
