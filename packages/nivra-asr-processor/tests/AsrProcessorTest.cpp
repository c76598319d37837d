// The speech processor over the fixture container of tools/asr-models: its "tone
// alphabet" network hears token k as a tone at the centre of mel band 4 + 8 (k - 1),
// so generated audio has known words, and the whole road (features, the network
// through ONNX Runtime, the beam search over the language model, the words) can be
// checked end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CapturedLog.h"
#include "SpeechConfigTemplate.h"
#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-asr-processor/AsrResult.h"
#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/VmsException.h"
#include "qef-pack/QefWriter.h"

namespace {

namespace STT = NIVRA::SpeechToText::ASR;
using NIVRA::ASR::AsrConfig;
using NIVRA::ASR::AsrResultWord;
using NIVRA::Audio::CompositeFrame;
using NIVRA::Audio::MultiStreamDescriptor;
using Bytes = std::vector<unsigned char>;
using Recogniser = NIVRA::ASR::Processor<CompositeFrame<float>, MultiStreamDescriptor>;

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::filesystem::path kFixtures = NIVRA_ASR_FIXTURES_DIR;

// The template's configuration with a look-ahead of a whole number of output frames
// (12 of 40 ms) and that delay given back to the words: a chunk's rows end the
// look-ahead before the newest audio, and the tone network adds no delay of its own.
nlohmann::json toneConfig() {
    nlohmann::json config = NIVRA::ASR::Testing::speechConfigTemplate();
    config["generalCfg"]["future"] = 0.48;
    config["generalCfg"]["decoderDelay"] = 12;
    return config;
}

// The fixture container with a configuration of the test's choosing and any of the
// fixture networks as its acoustic network.
struct SpeechContainer {
    nlohmann::json fpConfig = toneConfig();
    std::string acoustic = "acoustic.onnx";
    // The vocabulary's lines; the fixture's own when empty.
    Bytes vocabulary;
    // The punctuation network of tools/pc-fixtures, when not empty, with its tokenizer.
    std::string punctuation;
    // Further entries of the configuration section: name and contents.
    std::vector<std::pair<std::string, Bytes>> entries;
    // Further networks: inference configuration, model file name and contents.
    struct Network {
        std::string config;
        std::string file;
        Bytes bytes;
    };
    std::vector<Network> networks;

    Bytes build() const {
        using nlohmann::json;
        json files = {{{"name", "fpConfig"}, {"fileUid", "fp"}},
                      {{"name", "lmAsrVocab"}, {"fileUid", "vocab"}},
                      {{"name", "lmAsr"}, {"fileUid", "lm"}}};
        for (const auto& [name, bytes] : entries)
            files.push_back({{"name", name}, {"fileUid", name}});
        const auto network = [](const char* config, const char* file, const char* uid) {
            return json{{"name", config},
                        {"engType", "ONNX"},
                        {"deviceToRun", "CPU"},
                        {"files", {{{"name", file}, {"fileUid", uid}}}}};
        };
        json inferConfigs = {network("acousticInferConfig", "acousticModel", "acoustic"),
                             network("vadInferConfig", "vadModel", "vad")};
        if (!punctuation.empty()) {
            for (const char* name : {"pcAdditionalWords", "pcTokenizer", "pcSpecialWords"})
                files.push_back({{"name", name}, {"fileUid", name}});
            inferConfigs.push_back(network("pcInferConfig", "pcModel", "pc"));
        }
        for (const Network& extra : networks)
            inferConfigs.push_back(network(extra.config.c_str(), extra.file.c_str(), extra.file.c_str()));
        NIVRA::QefReader::QefWriter writer(
            {{"frameProcessorConfig", {{"files", files}}}, {"inferConfigs", inferConfigs}}, "speech-test");
        const std::string fp = fpConfig.dump();
        writer.addFile("fp", Bytes(fp.begin(), fp.end()));
        writer.addFile("vocab", vocabulary.empty() ? readFile(kFixtures / "container/files/lmAsrVocab.txt") : vocabulary);
        writer.addFile("lm", readFile(kFixtures / "container/files/lmAsr.bin"));
        writer.addFile("acoustic", readFile(kFixtures / "networks" / acoustic));
        writer.addFile("vad", readFile(kFixtures / "networks/vad.onnx"));
        if (!punctuation.empty()) {
            const std::filesystem::path pc = NIVRA_PC_FIXTURES_DIR;
            writer.addFile("pcAdditionalWords", Bytes{'i', '\n'});
            writer.addFile("pcTokenizer", readFile(pc / "pc-tokenizer.model"));
            // The text stages refuse a container without special words.
            const std::string special = R"({"nivra": "Nivra"})";
            writer.addFile("pcSpecialWords", Bytes(special.begin(), special.end()));
            writer.addFile("pc", readFile(pc / punctuation));
        }
        for (const auto& [name, bytes] : entries)
            writer.addFile(name, bytes);
        for (const Network& extra : networks)
            writer.addFile(extra.file, extra.bytes);
        return writer.build();
    }
};

// One processor over a container, with the last-frame flags the test sets and every
// result the handler receives.
class Transcriber {
public:
    Transcriber(const SpeechContainer& container, AsrConfig config, MultiStreamDescriptor descriptor)
        : m_blob(container.build()) {
        config.blob = m_blob.data();
        config.blobSize = m_blob.size();
        auto supplierLambda = [this] { return STT::PerFrameConfigurationSupplier::value_type{last[0], last[1]}; };
        auto handlerLambda = [this](const STT::ResultHandler::value_type& result) { results.push_back(result); };
        processor = NIVRA::ASR::makeAsrProcessor(
            {}, descriptor, config,
            std::make_shared<NIVRA::InheritedLambdaForSupplier<STT::PerFrameConfigurationSupplier,
                                                               decltype(supplierLambda)>>(supplierLambda),
            std::make_shared<NIVRA::InheritedLambdaForHandler<STT::ResultHandler, const STT::ResultHandler::value_type&,
                                                              decltype(handlerLambda)>>(handlerLambda));
    }

    // Feeds the signal of stream 0 in frames of frameSamples, the last one marked.
    void feed(const std::vector<float>& signal, std::size_t frameSamples) {
        for (std::size_t start = 0; start < signal.size(); start += frameSamples) {
            const std::size_t end = std::min(signal.size(), start + frameSamples);
            CompositeFrame<float> frame;
            frame.stream0.assign(signal.begin() + static_cast<std::ptrdiff_t>(start),
                                 signal.begin() + static_cast<std::ptrdiff_t>(end));
            last[0] = end == signal.size();
            processor->process(frame);
        }
    }

    bool last[2] = {false, false};
    std::vector<STT::ResultHandler::value_type> results;
    std::shared_ptr<Recogniser> processor;

private:
    Bytes m_blob;
};

// Centre frequency of mel band m of the fixture's filterbank (80 Slaney bands, 0 to 8 kHz).
float bandCentre(int band) {
    const float low = NIVRA::ASR::hzToMel(0.0F, false);
    const float high = NIVRA::ASR::hzToMel(8000.0F, false);
    return NIVRA::ASR::melToHz(low + (high - low) * static_cast<float>(band + 1) / 81.0F, false);
}

struct Tone {
    int token;  // 1-based index of the vocabulary line
    double start;
    double seconds;
};

// Tones over a steady noise floor 40 dB below them, at the given rate. The features
// are normalised per band, so every band moves; the floor keeps the bands of other
// tokens moving at random, where the tone's own leak would make them move with it.
std::vector<float> tones(const std::vector<Tone>& spoken, double seconds, int rate, float floor = 0.003F) {
    std::vector<float> signal(static_cast<std::size_t>(seconds * rate));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0F, floor);
    for (float& x : signal)
        x = noise(random);
    for (const Tone& tone : spoken) {
        const double f = bandCentre(4 + 8 * (tone.token - 1));
        const auto first = static_cast<std::size_t>(tone.start * rate);
        const auto count = static_cast<std::size_t>(tone.seconds * rate);
        // Faded in and out: an abrupt edge would be heard in every band.
        const double fade = 0.03 * rate;
        for (std::size_t i = 0; i < count && first + i < signal.size(); ++i) {
            const double edge = std::min(static_cast<double>(i), static_cast<double>(count - 1 - i));
            const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * edge / fade);
            signal[first + i] +=
                static_cast<float>(0.3 * gain * std::sin(2.0 * M_PI * f * static_cast<double>(i) / rate));
        }
    }
    return signal;
}

std::vector<std::wstring> texts(const std::vector<AsrResultWord>& words) {
    std::vector<std::wstring> out;
    for (const auto& word : words)
        out.push_back(word.text);
    return out;
}

const MultiStreamDescriptor k16k{10, 10, 16000, 16000};

}  // namespace

TEST(AsrProcessorTest, RefusesSettingsItCannotHonour) {
    SpeechContainer container;
    container.fpConfig["sedCfg"]["windowSize"] = 0;
    const auto flags = [](auto set) {
        AsrConfig config;
        set(config);
        return config;
    };
    const struct {
        const char* name;
        AsrConfig config;
        MultiStreamDescriptor descriptor;
        const char* text;
    } cases[] = {
        {"itn without pc", flags([](AsrConfig& c) { c.enableItn = true; }), k16k,
         "ITN can be enabled only if PC is enabled."},
        {"pii without itn", flags([](AsrConfig& c) { c.enablePc = c.enablePiiFiltering = true; }), k16k,
         "PII filtering can be enabled only if ITN is enabled."},
        {"beautification without pc", flags([](AsrConfig& c) { c.enableBeautification = true; }), k16k,
         "Beautification can be enabled only if Pc is enabled."},
        {"names grouping without pc", flags([](AsrConfig& c) { c.enableCustomNamesGrouping = true; }), k16k,
         "Custom names grouping can be enabled only if Pc is enabled."},
        {"25 ms frames", AsrConfig{}, {10, 25, 16000, 16000}, "Wrong input frame duration."},
        {"a sound-event window of no frames", flags([](AsrConfig& c) { c.enableSoundEvents = true; }), k16k,
         "Invalid speech configuration: sedCfg.windowSize is 0, allowed at least 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Transcriber transcriber(container, c.config, c.descriptor);
            ADD_FAILURE() << "accepted";
        } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(AsrProcessorTest, RefusesConfigurationsThatWouldOverrunOrOverlap) {
    const struct {
        const char* name;
        const char* group;
        const char* key;
        nlohmann::json value;
        const char* text;
    } cases[] = {
        {"both window sizes", "mfccCfg", "nWindowSize", 400,
         "Received both windowSize and nWindowSize. Only one should be specified."},
        {"both strides", "mfccCfg", "nWindowStride", 160,
         "Received both windowStride and nWindowStride. Only one should be specified."},
        {"a chunk between output frames", "generalCfg", "chunkLen", 1.02,
         "ASR::Processor: chunkLen 1.020000 is not a whole number of output frames."},
        {"diarization at another rate", "audioModelCfgDiariz", "sampleRate", 8000,
         "The working sampling rates of the models are different"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechContainer container;
        container.fpConfig[c.group][c.key] = c.value;
        try {
            Transcriber transcriber(container, {}, k16k);
            ADD_FAILURE() << "accepted";
        } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // A frame longer than a chunk could not be taken whole by the two-chunk ring.
    SpeechContainer shortChunks;
    shortChunks.fpConfig["generalCfg"]["chunkLen"] = 0.008;
    shortChunks.fpConfig["generalCfg"]["modelStride"] = 1;
    shortChunks.fpConfig["audioModelCfg"]["windowStride"] = 0.008;
    EXPECT_THROW(Transcriber(shortChunks, {}, k16k), NIVRA::COMMON::VmsInvalidConfigurationException);
}

TEST(AsrProcessorTest, NetworksWithoutTheTensorsRecognitionNeedsAreRefused) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"acoustic-three-outputs.onnx", "Wrong number of output tensors."},
        {"acoustic-int32-input.onnx", "Wrong precision of input tensor."},
        {"acoustic-int32-length.onnx", "Wrong precision of length tensor."},
        {"acoustic-int32-output.onnx", "Wrong precision of output tensor."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SpeechContainer container;
        container.acoustic = c.file;
        try {
            Transcriber transcriber(container, {}, k16k);
            ADD_FAILURE() << "accepted";
        } catch (const NIVRA::COMMON::VmsAssertException& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    SpeechContainer lengthInput;
    lengthInput.acoustic = "acoustic-length.onnx";
    EXPECT_NO_THROW(Transcriber(lengthInput, {}, k16k));
}

// The vocabulary names the network's labels: one more or one fewer is refused when the
// model is loaded, not at the first chunk.
TEST(AsrProcessorTest, AVocabularyThatDoesNotMatchTheNetworksLabelsIsRefused) {
    const Bytes vocabulary = readFile(kFixtures / "container/files/lmAsrVocab.txt");
    const std::string text(vocabulary.begin(), vocabulary.end());
    const std::string shorter = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    const struct {
        const char* name;
        std::string lines;
        const char* error;
    } cases[] = {
        {"a line more", text + "i\n",
         "ASR::Processor: the vocabulary gives 11 labels with \"<unk>\" and the blank, the network 10."},
        {"a line fewer", shorter,
         "ASR::Processor: the vocabulary gives 9 labels with \"<unk>\" and the blank, the network 10."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechContainer container;
        container.vocabulary.assign(c.lines.begin(), c.lines.end());
        try {
            Transcriber transcriber(container, {}, k16k);
            ADD_FAILURE() << "accepted";
        } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Every frame asks the supplier which streams end; without one there is no processor.
TEST(AsrProcessorTest, ANullPerFrameSupplierIsRefusedAtConstruction) {
    const Bytes blob = SpeechContainer().build();
    AsrConfig config;
    config.blob = blob.data();
    config.blobSize = blob.size();
    auto handlerLambda = [](const STT::ResultHandler::value_type&) {};
    try {
        NIVRA::ASR::makeAsrProcessor(
            {}, k16k, config, nullptr,
            std::make_shared<NIVRA::InheritedLambdaForHandler<STT::ResultHandler, const STT::ResultHandler::value_type&,
                                                              decltype(handlerLambda)>>(handlerLambda));
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "ASR::Processor: No per-frame configuration supplier.");
    }
}

// Tones for "a", "c", "b" and "d" come back as those words at the same times whatever
// the stream's rate, with or without the voice gate, the "length" input and resets:
// each word is the 40 ms frame in which its band stands out most, in the middle of its
// tone. "d" lies in the final partial chunk, the last quarter second.
TEST(AsrProcessorTest, TranscribesGeneratedTonesIntoTheirWordsAndTimes) {
    const std::vector<Tone> spoken = {{1, 0.6, 0.16}, {3, 1.7, 0.16}, {2, 3.1, 0.16}, {4, 4.01, 0.14}};
    const struct {
        const wchar_t* text;
        float start;
        float end;
    } expected[] = {{L"a", 0.68F, 0.72F}, {L"c", 1.76F, 1.80F}, {L"b", 3.12F, 3.16F}, {L"d", 4.08F, 4.12F}};
    const struct {
        const char* name;
        int rate;
        const char* acoustic;
        bool vad;
        int resetEvery;
    } cases[] = {
        {"16 kHz", 16000, "acoustic.onnx", false, 10},
        {"48 kHz", 48000, "acoustic.onnx", false, 10},
        {"a reset every chunk", 16000, "acoustic.onnx", false, 1},
        {"a reset every third chunk", 16000, "acoustic.onnx", false, 3},
        {"length input", 16000, "acoustic-length.onnx", false, 10},
        {"voice gate", 16000, "acoustic.onnx", true, 10},
        {"voice gate and length input", 16000, "acoustic-length.onnx", true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechContainer container;
        container.acoustic = c.acoustic;
        container.fpConfig["lmCfg"]["offlineResetEvery"] = c.resetEvery;
        AsrConfig config;
        config.enableVad = c.vad;
        Transcriber transcriber(container, config, {10, 10, c.rate, c.rate});
        transcriber.feed(tones(spoken, 4.25, c.rate), static_cast<std::size_t>(c.rate / 100));
        ASSERT_EQ(transcriber.results.size(), 1U);
        const auto& got = transcriber.results[0].streams[0].words;
        ASSERT_EQ(got.size(), std::size(expected));
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].text, expected[i].text);
            EXPECT_NEAR(got[i].start, expected[i].start, 1e-5);
            EXPECT_NEAR(got[i].end, expected[i].end, 1e-5);
            EXPECT_GT(got[i].confidence, 0.99F);
        }
        EXPECT_TRUE(transcriber.results[0].streams[1].words.empty());
    }
}

// The voice gate: a chunk that the voice detector finds silent does not run the
// network, so a tone too quiet for the detector is not heard, though the network
// would hear it; a chunk whose look-ahead is silent runs the network without the
// look-ahead, and its words keep their times.
TEST(AsrProcessorTest, TheVoiceGateSkipsSilentChunksAndCutsASilentLookAhead) {
    const auto quietFrom = [](std::vector<float> signal, double from, double to) {
        for (std::size_t i = static_cast<std::size_t>(from * 16000); i < static_cast<std::size_t>(to * 16000); ++i)
            signal[i] *= 0.01F;
        return signal;
    };
    const struct {
        const char* name;
        std::vector<float> signal;
        std::vector<std::wstring> withoutGate;
        std::vector<std::wstring> withGate;
    } cases[] = {
        {"a quiet first word", quietFrom(tones({{1, 0.6, 0.16}, {2, 3.1, 0.16}}, 4.25, 16000), 0.0, 2.0),
         {L"a", L"b"}, {L"b"}},
        {"silence after the words", quietFrom(tones({{1, 0.6, 0.16}, {3, 1.7, 0.16}}, 4.25, 16000), 2.0, 4.25),
         {L"a", L"c"}, {L"a", L"c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* acoustic : {"acoustic.onnx", "acoustic-length.onnx"}) {
            SCOPED_TRACE(acoustic);
            SpeechContainer container;
            container.acoustic = acoustic;
            std::vector<AsrResultWord> heard[2];
            for (const bool gate : {false, true}) {
                AsrConfig config;
                config.enableVad = gate;
                Transcriber transcriber(container, config, k16k);
                transcriber.feed(c.signal, 160);
                ASSERT_EQ(transcriber.results.size(), 1U);
                heard[gate] = transcriber.results[0].streams[0].words;
            }
            EXPECT_EQ(texts(heard[false]), c.withoutGate);
            EXPECT_EQ(texts(heard[true]), c.withGate);
            // A word heard both ways is heard at the same time.
            for (const AsrResultWord& word : heard[true]) {
                const auto same = std::find_if(heard[false].begin(), heard[false].end(),
                                               [&word](const AsrResultWord& w) { return w.text == word.text; });
                ASSERT_NE(same, heard[false].end());
                EXPECT_EQ(word.start, same->start);
                EXPECT_EQ(word.end, same->end);
            }
        }
    }
}

// Streams that need resampling keep their words at their ends and through faults: a
// last frame of a sample or two gives no sample at the model rate, and the stream ends
// on the audio before it; a non-finite sample is heard as silence, never carried by the
// resampler into the rest of the stream.
TEST(AsrProcessorTest, ResampledStreamsKeepTheirWordsThroughAShortEndOrABadSample) {
    const std::vector<Tone> spoken = {{1, 0.6, 0.16}, {3, 1.7, 0.16}, {2, 3.1, 0.16}};
    const auto transcribe = [](int rate, const std::vector<float>& signal) {
        Transcriber transcriber(SpeechContainer{}, {}, {10, 10, rate, rate});
        transcriber.feed(signal, static_cast<std::size_t>(rate / 100));
        EXPECT_EQ(transcriber.results.size(), 1U);
        return transcriber.results.empty() ? std::vector<AsrResultWord>{} : transcriber.results[0].streams[0].words;
    };
    const auto expectSameWords = [](const std::vector<AsrResultWord>& got, const std::vector<AsrResultWord>& expected) {
        ASSERT_EQ(texts(got), texts(expected));
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, expected[i].start) << i;
            EXPECT_EQ(got[i].end, expected[i].end) << i;
        }
    };
    const struct {
        int rate;
        std::size_t fragment;
    } cases[] = {{48000, 1}, {44100, 2}, {32000, 1}, {24000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<float> signal = tones(spoken, 4.0, c.rate);
        const auto reference = transcribe(c.rate, signal);
        ASSERT_EQ(texts(reference), (std::vector<std::wstring>{L"a", L"c", L"b"}));

        std::vector<float> longer = signal;
        longer.insert(longer.end(), c.fragment, 0.001F);
        expectSameWords(transcribe(c.rate, longer), reference);

        for (const float bad : {NAN, INFINITY}) {
            SCOPED_TRACE(bad);
            std::vector<float> faulty = signal;
            faulty[faulty.size() / 2] = bad;
            expectSameWords(transcribe(c.rate, faulty), reference);
        }
    }
}

// Punctuation runs after the decoding of chunks 2, 2 + N, ... and of the last one: a
// punctuation network whose output the stage refuses shows when it ran. Its failure
// is logged once and costs the stream its punctuation, never its words.
TEST(AsrProcessorTest, PunctuationRunsEveryNChunksAndOnTheLast) {
    const std::vector<Tone> spoken = {{1, 0.3, 0.16}, {3, 1.7, 0.16}, {2, 3.1, 0.16}};
    const auto signal = tones(spoken, 4.25, 16000);
    const struct {
        const char* name;
        int every;
        std::size_t failingFrame;
    } cases[] = {
        {"every second chunk", 2, 199},
        {"every fifth chunk", 5, 199},
        {"only the last chunk", 1, 424},
    };
    const std::string failure = "ASR::Processor: the punctuation of stream 0 failed: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechContainer container;
        container.punctuation = "pc-short-rows.onnx";
        container.fpConfig["lmCfg"]["offlineResetEvery"] = 1;
        container.fpConfig["generalCfg"]["pcPunctuateEvery"] = c.every;
        AsrConfig config;
        config.enablePc = true;
        Transcriber transcriber(container, config, k16k);
        CapturedLog log;
        const auto failures = [&log, &failure] {
            return std::count_if(log.lines.begin(), log.lines.end(), [&failure](const auto& line) {
                return line.first.rfind(failure, 0) == 0 && line.second == CapturedLog::Level::Error;
            });
        };
        std::optional<std::size_t> failedAt;
        for (std::size_t frame = 0; frame * 160 < signal.size(); ++frame) {
            const std::size_t end = std::min(signal.size(), (frame + 1) * 160);
            CompositeFrame<float> input;
            input.stream0.assign(signal.begin() + static_cast<std::ptrdiff_t>(frame * 160),
                                 signal.begin() + static_cast<std::ptrdiff_t>(end));
            transcriber.last[0] = end == signal.size();
            transcriber.processor->process(input);
            if (!failedAt && failures() > 0)
                failedAt = frame;
        }
        EXPECT_EQ(failedAt, c.failingFrame);
        EXPECT_EQ(failures(), 1);
        const auto found = std::find_if(log.lines.begin(), log.lines.end(),
                                        [&failure](const auto& line) { return line.first.rfind(failure, 0) == 0; });
        ASSERT_NE(found, log.lines.end());
        EXPECT_THAT(found->first, ::testing::HasSubstr("\"punct_logits\" has the shape"));
        // The words as recognised: no capital, no mark.
        ASSERT_EQ(transcriber.results.size(), 1U);
        EXPECT_EQ(texts(transcriber.results[0].streams[0].words), (std::vector<std::wstring>{L"a", L"c", L"b"}));
    }
    // A sound network punctuates the words without failing.
    SpeechContainer container;
    container.punctuation = "pc.onnx";
    AsrConfig config;
    config.enablePc = true;
    Transcriber transcriber(container, config, k16k);
    transcriber.feed(signal, 160);
    ASSERT_EQ(transcriber.results.size(), 1U);
    const auto& got = transcriber.results[0].streams[0].words;
    ASSERT_EQ(got.size(), 3U);
    // The text stages start the transcript with a capital.
    EXPECT_EQ(got[0].text, L"A");
    EXPECT_EQ(got[2].text, L"b");
}

// With masking asked for, words whose text stages did not run go out masked whole:
// without the networks' tags no rule can tell a name from any other word. A diarised
// stream's provisional words are masked the same way until its text stages have run.
TEST(AsrProcessorTest, WithMaskingOnNoWordGoesOutUnmasked) {
    const std::filesystem::path pc = NIVRA_PC_FIXTURES_DIR;
    const std::filesystem::path embedding =
        std::filesystem::path(NIVRA_EMBEDDING_FIXTURES_DIR) / "speaker-embedding-main.onnx";
    const std::vector<std::wstring> masked(3, L"<PII_DATA>");
    const struct {
        const char* name;
        bool diarized;
    } cases[] = {{"stream without speakers", false}, {"diarised stream", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechContainer container;
        container.punctuation = "pc-short-rows.onnx";
        const std::string abbreviations = R"({"BBC": ["b b c"]})";
        container.entries = {{"pcAbbs", Bytes(abbreviations.begin(), abbreviations.end())},
                             {"itnLabelMap", readFile(pc / "itnLabelMap.txt")},
                             {"itnSemioticClasses", readFile(pc / "itnSemioticClasses.txt")}};
        container.networks = {{"itnInferConfig", "itnModel", readFile(pc / "itn.onnx")}};
        AsrConfig config;
        config.enablePc = config.enableItn = config.enablePiiFiltering = true;
        if (c.diarized) {
            config.diarizeInbound = true;
            container.fpConfig["mfccCfgDiariz"]["nMels"] = 32;
            container.fpConfig["mfccCfgDiariz"]["normalization"] = "none";
            container.entries.push_back({"diarLm", readFile(kFixtures / "container/files/lmAsr.bin")});
            container.networks.push_back({"diarEmbeddingsInferConfig", "diarEmbeddingsModel", readFile(embedding)});
        }
        CapturedLog log;
        Transcriber transcriber(container, config, k16k);
        transcriber.feed(tones({{1, 0.3, 0.16}, {3, 1.7, 0.16}, {2, 3.1, 0.16}}, 4.25, 16000), 160);
        transcriber.processor->flush();
        ASSERT_EQ(transcriber.results.size(), c.diarized ? 2U : 1U);
        for (const auto& result : transcriber.results)
            EXPECT_EQ(texts(result.streams[0].words), masked);
        const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const auto& line) {
            return line.first ==
                       "ASR::Processor: the words of stream 0 are masked whole: its punctuation failed" &&
                   line.second == CapturedLog::Level::Error;
        });
        EXPECT_TRUE(logged);
    }
}

TEST(AsrProcessorTest, FrameErrorsLeaveTheStreamUsable) {
    const SpeechContainer container;
    Transcriber transcriber(container, {}, k16k);
    CompositeFrame<float> wrong{std::vector<float>(100, 0.0F), {}};
    try {
        transcriber.processor->process(wrong);
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Wrong input size.");
    }
    transcriber.last[1] = true;
    CompositeFrame<float> emptyLast{std::vector<float>(160, 0.0F), {}};
    try {
        transcriber.processor->process(emptyLast);
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Empty last frame pushed for stream1.");
    }
    transcriber.last[1] = false;

    // The stream still transcribes; its last frame ends it once.
    transcriber.feed(tones({{2, 0.5, 0.24}}, 2.0, 16000), 160);
    ASSERT_EQ(transcriber.results.size(), 1U);
    EXPECT_EQ(texts(transcriber.results[0].streams[0].words), std::vector<std::wstring>{L"b"});
    CompositeFrame<float> again{std::vector<float>(160, 0.0F), {}};
    try {
        transcriber.processor->process(again);
        ADD_FAILURE() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Last frame was already processed for stream0.");
    }
    // Without diarization nothing is left for the flush.
    transcriber.processor->flush();
    EXPECT_EQ(transcriber.results.size(), 1U);
}

// Both streams end in one composite frame: one handler call carries both. A last frame
// longer than two chunks is taken in chunks, never written past the window.
TEST(AsrProcessorTest, BothLastFramesInOneFrameGiveOneResult) {
    const SpeechContainer container;
    Transcriber transcriber(container, {}, k16k);
    const auto first = tones({{1, 0.5, 0.24}}, 3.0, 16000);
    const auto second = tones({{4, 0.5, 0.24}}, 3.0, 16000);
    CompositeFrame<float> frame{{first.begin(), first.begin() + 160}, {second.begin(), second.begin() + 160}};
    transcriber.processor->process(frame);
    transcriber.last[0] = transcriber.last[1] = true;
    CompositeFrame<float> rest{{first.begin() + 160, first.end()}, {second.begin() + 160, second.end()}};
    transcriber.processor->process(rest);
    ASSERT_EQ(transcriber.results.size(), 1U);
    EXPECT_EQ(texts(transcriber.results[0].streams[0].words), std::vector<std::wstring>{L"a"});
    EXPECT_EQ(texts(transcriber.results[0].streams[1].words), std::vector<std::wstring>{L"d"});
}

// Processors built at the same time on two threads (each loading its network on a
// thread of its own, both taking the process's scorer) transcribe independently.
TEST(AsrProcessorTest, ProcessorsBuiltAtOnceTranscribeIndependently) {
    const SpeechContainer container;
    const auto signal = tones({{3, 0.6, 0.16}}, 2.0, 16000);
    std::vector<std::vector<std::wstring>> words(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < words.size(); ++i) {
        threads.emplace_back([&, i] {
            Transcriber transcriber(container, {}, k16k);
            transcriber.feed(signal, 160);
            if (transcriber.results.size() == 1)
                words[i] = texts(transcriber.results[0].streams[0].words);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& got : words)
        EXPECT_EQ(got, std::vector<std::wstring>{L"c"});
}

TEST(AsrProcessorTest, SoundEventsAndRepetitionRemovalRunAtTheEndOfAStream) {
    const std::vector<Tone> spoken = {{1, 0.6, 0.16}, {3, 1.7, 0.16}, {2, 3.1, 0.16}};
    const std::vector<std::wstring> heard{L"a", L"c", L"b"};
    AsrConfig config;
    config.enableSoundEvents = true;
    config.enableRepetitionRemoval = true;
    {
        // The fixture's sound-event output stays far below the threshold.
        const SpeechContainer container;
        Transcriber transcriber(container, config, k16k);
        transcriber.feed(tones(spoken, 4.25, 16000), 160);
        ASSERT_EQ(transcriber.results.size(), 1U);
        EXPECT_EQ(texts(transcriber.results[0].streams[0].words), heard);
        EXPECT_TRUE(transcriber.results[0].streams[0].soundEvents.empty());
    }
    {
        // With a threshold below that output every window is an event: one laughter
        // over the whole stream, placed before the first word.
        SpeechContainer container;
        container.fpConfig["sedCfg"]["probabilityThreshold"] = 0.01;
        Transcriber transcriber(container, config, k16k);
        transcriber.feed(tones(spoken, 4.25, 16000), 160);
        ASSERT_EQ(transcriber.results.size(), 1U);
        const auto& stream = transcriber.results[0].streams[0];
        EXPECT_EQ(stream.soundEvents, std::vector<std::string>{"[Laughter]"});
        EXPECT_EQ(texts(stream.words), (std::vector<std::wstring>{L"[Laughter]", L"a", L"c", L"b"}));
        EXPECT_LE(stream.words[0].end, stream.words[1].start);
    }
    {
        // Infinite probabilities fail the detection: it is logged, and the words go out.
        SpeechContainer container;
        container.acoustic = "acoustic-infinite-events.onnx";
        CapturedLog log;
        Transcriber transcriber(container, config, k16k);
        transcriber.feed(tones(spoken, 4.25, 16000), 160);
        ASSERT_EQ(transcriber.results.size(), 1U);
        EXPECT_EQ(texts(transcriber.results[0].streams[0].words), heard);
        EXPECT_TRUE(transcriber.results[0].streams[0].soundEvents.empty());
        const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const auto& line) {
            return line.first.rfind("ASR::Processor: the sound events of stream 0 could not be found: ", 0) == 0 &&
                   line.first.find("Denominator is zero.") != std::string::npos &&
                   line.second == CapturedLog::Level::Error;
        });
        EXPECT_TRUE(logged);
    }
}
// A custom vocabulary is read from the container and boosts its phrases: a rejected
// line leaves the others, and tones that spell a vocabulary word come back as its pieces.
TEST(AsrProcessorTest, TakesACustomVocabularyFromTheContainer) {
    SpeechContainer container;
    const std::string stopWords = "the\nand\n";
    container.entries = {{"cvStopWords", Bytes(stopWords.begin(), stopWords.end())},
                         {"cvAspCommonWords", Bytes{}},
                         {"cvAspTokenizer", Bytes{}}};
    AsrConfig config;
    config.customVocabulary = {"Cde", "the"};
    Transcriber transcriber(container, config, k16k);
    transcriber.feed(tones({{3, 0.6, 0.12}, {4, 0.72, 0.12}, {5, 0.84, 0.12}}, 2.0, 16000), 160);
    ASSERT_EQ(transcriber.results.size(), 1U);
    // The result holds the word's pieces until the text stages join them.
    EXPECT_EQ(texts(transcriber.results[0].streams[0].words), (std::vector<std::wstring>{L"c", L"d", L"e"}));

    // Without its entries the container cannot serve a custom vocabulary.
    SpeechContainer bare;
    EXPECT_THROW(Transcriber(bare, config, k16k), NIVRA::COMMON::VmsException);
}

// A diarised stream: the words after its last frame are provisional, in seconds like
// any other result; flush finishes the stream once and calls the handler again with
// them. A failing speaker network costs the speakers, never the words.
TEST(AsrProcessorTest, DiarisedStreamsFinishAtFlushAndKeepTheirWords) {
    const std::filesystem::path network =
        std::filesystem::path(NIVRA_EMBEDDING_FIXTURES_DIR) / "speaker-embedding-main.onnx";
    const auto diarized = [&](int bands) {
        SpeechContainer container;
        nlohmann::json& fp = container.fpConfig;
        fp["audioModelCfgDiariz"]["nSkip"] = 0;
        fp["mfccCfgDiariz"]["nMels"] = bands;
        fp["mfccCfgDiariz"]["normalization"] = "none";
        fp["mfccCfgDiariz"]["padTo"] = 0;
        fp["embExtCfg"]["minSubsegmentDuration"] = 0.1;
        // Every piece of a word is speech, however short.
        fp["vadCfgDiariz"]["minDurationOn"] = 0.0;
        container.entries = {{"diarLm", readFile(kFixtures / "container/files/lmAsr.bin")}};
        container.networks = {{"diarEmbeddingsInferConfig", "diarEmbeddingsModel", readFile(network)}};
        return container;
    };
    // The network takes 32 bands: given 80 it fails at every inference.
    const struct {
        const char* name;
        int bands;
        bool fails;
    } cases[] = {
        {"speaker network", 32, false},
        {"a speaker network that fails", 80, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        AsrConfig config;
        config.diarizeInbound = true;
        Transcriber transcriber(diarized(c.bands), config, k16k);
        // Two words of six pieces each, long enough to be embedded.
        std::vector<Tone> spoken;
        for (const auto& [first, start] : {std::pair{1, 0.5}, std::pair{3, 2.4}}) {
            spoken.push_back({first, start, 0.12});
            for (int piece = 4; piece <= 8; ++piece)
                spoken.push_back({piece, start + 0.12 * (piece - 3), 0.12});
        }
        transcriber.feed(tones(spoken, 4.25, 16000), 160);
        ASSERT_EQ(transcriber.results.size(), 1U);
        const auto provisional = transcriber.results[0].streams[0].words;
        ASSERT_FALSE(provisional.empty());
        EXPECT_EQ(provisional.front().text, L"a");
        EXPECT_NEAR(provisional.front().start, 0.56F, 1e-5F);

        transcriber.processor->flush();
        ASSERT_EQ(transcriber.results.size(), 2U);
        const auto& final = transcriber.results[1].streams[0].words;
        ASSERT_EQ(final.size(), provisional.size());
        for (std::size_t i = 0; i < final.size(); ++i) {
            EXPECT_EQ(final[i].text, provisional[i].text);
            EXPECT_EQ(final[i].start, provisional[i].start);
        }
        // With speakers the words come in turns that cover them all; without, in none.
        const auto& turns = transcriber.results[1].streams[0].speakers;
        if (c.fails) {
            EXPECT_TRUE(turns.empty());
        } else {
            ASSERT_FALSE(turns.empty());
            EXPECT_EQ(turns.front().startWordIndex, 0U);
            EXPECT_EQ(turns.back().endWordIndex, final.size() - 1);
            EXPECT_FALSE(turns.front().embedding.empty());
        }
        transcriber.processor->flush();
        EXPECT_EQ(transcriber.results.size(), 2U);
        const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const auto& line) {
            return line.first.find("ASR::Processor: the speakers of stream 0 could not be found") != std::string::npos;
        });
        EXPECT_EQ(logged, c.fails);
    }
}

// A stream whose last frame never came is not finished by flush.
TEST(AsrProcessorTest, FlushLeavesAStreamThatHasNotEnded) {
    AsrConfig config;
    config.diarizeOutbound = true;
    SpeechContainer container;
    container.entries = {{"diarLm", readFile(kFixtures / "container/files/lmAsr.bin")}};
    container.networks = {{"diarEmbeddingsInferConfig", "diarEmbeddingsModel",
                           readFile(std::filesystem::path(NIVRA_EMBEDDING_FIXTURES_DIR) / "speaker-embedding-main.onnx")}};
    container.fpConfig["mfccCfgDiariz"]["nMels"] = 32;
    container.fpConfig["mfccCfgDiariz"]["normalization"] = "none";
    Transcriber transcriber(container, config, k16k);
    transcriber.feed(tones({{1, 0.5, 0.24}}, 2.0, 16000), 160);
    ASSERT_EQ(transcriber.results.size(), 1U);
    transcriber.processor->flush();
    EXPECT_EQ(transcriber.results.size(), 1U);
}
