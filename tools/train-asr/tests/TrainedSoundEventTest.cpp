// The sound-event output of the committed speech container, through the processor with
// sound events on: a held-out laugh (the drawing toy's, a package no training scene comes
// from) between held-out speech (espeak-ng voices and sentences that no training file has,
// spoken at test time) comes back as a "[Laughter]" word at the laugh's time; held-out
// speech alone and generated noise alone give none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "AudioFileReader.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-asr-processor/AsrResult.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"

namespace {

namespace fs = std::filesystem;
namespace STT = NIVRA::SpeechToText::ASR;
using NIVRA::Audio::CompositeFrame;

// Samples per second. The ffmpeg command in decode() spells out the same number, so the two must
// change together.
constexpr std::size_t kRate = 16000;
// Held-out sentences of the recipe's text and held-out voices of its split.
constexpr const char* kFirst = "a shop where flowers and ornamental plants are sold";
constexpr const char* kSecond = "the act of making something different";
constexpr const char* kVoices[] = {"en-gb-x-gbclan+croak", "en-gb+linda"};
// A held-out laugh: the noise and speech recipes hold its package out too.
constexpr const char* kLaugh = "ktuberling-data/usr/share/ktuberling/sounds/ru/tux-laugh.ogg";

// An empty XDG_CACHE_HOME counts as unset and falls back to .cache under HOME; without HOME the
// result lies under "/.cache".
fs::path packagesDir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const fs::path base = cache && *cache ? fs::path(cache) : fs::path(home ? home : "/") / ".cache";
    return base / "nivra-train-nc" / "packages";
}

// The shell's "command -v" exits with 0 when it finds the program; its output is discarded.
bool have(const char* program) { return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<float> readWav(const fs::path& wav) {
    NIVRA::Clean::AudioFileReader reader(wav, kRate);
    std::vector<float> samples;
    float block[4096];
    // Reads blocks of up to 4096 samples until the reader returns 0.
    while (const std::size_t n = reader.read(block, std::size(block)))
        samples.insert(samples.end(), block, block + n);
    return samples;
}

// The command must write the file named by wav. If it fails, a non-fatal failure is recorded and
// the result is empty, so the calling test goes on until one of its own assertions stops it. The
// file is removed once read, because later calls use the same name.
std::vector<float> run(const std::string& command, const fs::path& wav) {
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return {};
    }
    std::vector<float> samples = readWav(wav);
    fs::remove(wav);
    return samples;
}

// The process id separates test processes running at once; within one process a name is reused,
// which works because run() removes the file before the next call.
fs::path tempWav(const char* what) {
    return fs::temp_directory_path() / ("trained-sed-" + std::string(what) + "-" + std::to_string(::getpid()) + ".wav");
}

// The sentence stands in single quotes on the shell command line, so it must not contain one.
std::vector<float> speak(const std::string& voice, const std::string& sentence) {
    const fs::path wav = tempWav("speech");
    return run("espeak-ng -v " + voice + " -w '" + wav.string() + "' '" + sentence + "'", wav);
}

std::vector<float> decode(const fs::path& file) {
    const fs::path wav = tempWav("laugh");
    // Mixes down to one channel at the rate readWav expects. With -nostdin and -y ffmpeg neither
    // waits for input nor asks before overwriting.
    return run("ffmpeg -nostdin -loglevel error -y -i '" + file.string() + "' -ac 1 -ar 16000 '" + wav.string() + "'",
               wav);
}

// An empty signal gives 0, since the divisor is then 1.
double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.empty() ? 1 : x.size()));
}

// A signal with an RMS of 0.1 scaled to 0.05 gets a gain of 0.5. The small constant keeps the gain
// finite for silence, which stays silent.
void scaleTo(std::vector<float>& x, double level) {
    const double gain = level / (rms(x) + 1e-12);
    for (float& v : x)
        v = static_cast<float>(v * gain);
}

void append(std::vector<float>& to, const std::vector<float>& x) { to.insert(to.end(), x.begin(), x.end()); }
// Appends zeros; 0.5 s is 8000 samples.
void pause(std::vector<float>& to, double seconds) { to.resize(to.size() + static_cast<std::size_t>(seconds * kRate), 0.0f); }

// Pink noise at the given level over the signal.
void addNoise(std::vector<float>& x, double level, unsigned seed) {
    // A fixed seed makes the noise the same on each run with the same standard library.
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> n(x.size());
    double b0 = 0, b1 = 0, b2 = 0;
    for (float& v : n) {
        const double w = white(random);
        // Three first-order filters with different decay rates, summed with some of the white
        // input, approximate the falling spectrum of pink noise.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = static_cast<float>(b0 + b1 + b2 + w * 0.1848);
    }
    // Scaled before it is added, so level is the RMS of the noise itself and does not depend on
    // the signal.
    scaleTo(n, level);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += n[i];
}

// Times in seconds from the start of the signal.
struct Span {
    double start;
    double end;
};

// The "[Laughter]" words of the stream's final result, with sound events on.
std::vector<Span> laughter(const std::vector<float>& signal) {
    NIVRA::ASR::AsrConfig config;
    config.modelPath = fs::path(TRAINED_ASR_MODEL).wstring();
    config.enableSoundEvents = true;
    // One end-of-stream flag per input stream. The supplier reads them by reference when it is
    // called, so they must be up to date before process() is.
    bool last[2] = {false, false};
    std::vector<STT::ResultHandler::value_type> results;
    auto supplierLambda = [&last] { return STT::PerFrameConfigurationSupplier::value_type{last[0], last[1]}; };
    auto handlerLambda = [&results](const STT::ResultHandler::value_type& result) { results.push_back(result); };
    auto processor = NIVRA::ASR::makeAsrProcessor(
        {}, {10, 10, static_cast<std::int32_t>(kRate), static_cast<std::int32_t>(kRate)}, config,
        std::make_shared<NIVRA::InheritedLambdaForSupplier<STT::PerFrameConfigurationSupplier, decltype(supplierLambda)>>(
            supplierLambda),
        std::make_shared<NIVRA::InheritedLambdaForHandler<STT::ResultHandler, const STT::ResultHandler::value_type&,
                                                          decltype(handlerLambda)>>(handlerLambda));
    // 160 samples, or 10 ms. The last frame is shorter when the signal is not a multiple of that.
    const std::size_t frame = kRate / 100;
    for (std::size_t start = 0; start < signal.size(); start += frame) {
        const std::size_t end = std::min(signal.size(), start + frame);
        CompositeFrame<float> f;
        f.stream0.assign(signal.begin() + static_cast<std::ptrdiff_t>(start),
                         signal.begin() + static_cast<std::ptrdiff_t>(end));
        f.stream1.assign(end - start, 0.0f);
        // True for the last frame alone. Both streams end together, though the second carries
        // nothing but silence.
        last[0] = last[1] = end == signal.size();
        processor->process(f);
    }
    std::vector<Span> spans;
    // An empty signal would also end here, as no frame is ever processed.
    if (results.empty()) {
        ADD_FAILURE() << "no result";
        return spans;
    }
    for (const auto& word : results.back().streams[0].words)
        if (word.text == L"[Laughter]")
            spans.push_back({word.start, word.end});
    // The two views of the result must agree: sound events are present exactly when laughter words
    // are.
    EXPECT_EQ(results.back().streams[0].soundEvents.empty(), spans.empty());
    return spans;
}

class TrainedSoundEventTest : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and the test body does not run, so a machine without the
    // model, the programs or the recording reports a skip and not a failure.
    void SetUp() override {
        if (!fs::exists(TRAINED_ASR_MODEL))
            GTEST_SKIP() << "no trained container at " << TRAINED_ASR_MODEL;
        if (!have("espeak-ng") || !have("ffmpeg"))
            GTEST_SKIP() << "espeak-ng or ffmpeg is not installed (tools/train-asr/install-deps)";
        if (!fs::exists(packagesDir() / kLaugh))
            GTEST_SKIP() << "no held-out laugh at " << packagesDir() / kLaugh << " (tools/train-nc/install-deps)";
    }
};

TEST_F(TrainedSoundEventTest, FindsAHeldOutLaughBetweenHeldOutSpeech) {
    std::vector<float> laugh = decode(packagesDir() / kLaugh);
    // More than a quarter of a second, or 4000 samples. A failed decode gives no samples and stops
    // the test here too.
    ASSERT_GT(laugh.size(), kRate / 4);
    scaleTo(laugh, 0.05);
    for (const bool noisy : {false, true}) {
        for (const char* voice : kVoices) {
            SCOPED_TRACE(std::string(voice) + (noisy ? " in pink noise at 20 dB" : " clean"));
            std::vector<float> first = speak(voice, kFirst), second = speak(voice, kSecond);
            ASSERT_GT(first.size(), kRate);
            scaleTo(first, 0.05);
            scaleTo(second, 0.05);
            std::vector<float> signal;
            pause(signal, 1.0);
            append(signal, first);
            pause(signal, 0.6);
            // Taken before the laugh is appended, so the current length is its start. With 3 s of
            // speech the start is 1.0 + 3.0 + 0.6 = 4.6 s.
            const Span truth{static_cast<double>(signal.size()) / kRate,
                             static_cast<double>(signal.size() + laugh.size()) / kRate};
            append(signal, laugh);
            pause(signal, 0.6);
            append(signal, second);
            pause(signal, 1.0);
            // Speech and laugh have an RMS of 0.05 and the noise 0.005, a ratio of 10, which is 20
            // dB.
            if (noisy)
                addNoise(signal, 0.005, 3);
            const std::vector<Span> found = laughter(signal);
            ASSERT_FALSE(found.empty()) << "laugh at " << truth.start << " to " << truth.end << " s";
            for (const Span& s : found) {
                std::printf("%s%s: laughter %.2f to %.2f s (the laugh %.2f to %.2f s)\n", voice,
                            noisy ? " in noise" : "", s.start, s.end, truth.start, truth.end);
                // Each word found must overlap the laugh widened by half a second on both sides,
                // so a false one in the distant speech fails as well. For a laugh from 4.6 to 6.0
                // s, a word must start before 6.5 s and end after 4.1 s.
                EXPECT_LT(s.start, truth.end + 0.5);
                // A word shorter than 0.2 s is treated as lasting 0.2 s, so one with equal start
                // and end times can still pass.
                EXPECT_GT(std::max(s.end, s.start + 0.2f), truth.start - 0.5);
            }
        }
    }
}

// The counterpart of the test above: the same voices and sentences without the laugh must give no
// laughter word.
TEST_F(TrainedSoundEventTest, LeavesHeldOutSpeechAndNoiseAlone) {
    for (const char* voice : kVoices) {
        SCOPED_TRACE(voice);
        std::vector<float> first = speak(voice, kFirst), second = speak(voice, kSecond);
        scaleTo(first, 0.05);
        scaleTo(second, 0.05);
        std::vector<float> signal;
        pause(signal, 1.0);
        append(signal, first);
        pause(signal, 0.5);
        append(signal, second);
        pause(signal, 1.0);
        EXPECT_TRUE(laughter(signal).empty());
    }
    // Eight seconds of silence, to which the noise is added at an RMS of 0.02, four times the
    // level used under the speech.
    std::vector<float> noise(8 * kRate, 0.0f);
    addNoise(noise, 0.02, 5);
    EXPECT_TRUE(laughter(noise).empty()) << "pink noise alone";
}

}  // namespace
