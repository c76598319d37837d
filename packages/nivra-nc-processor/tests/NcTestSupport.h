/*
 * Builds what a noise-cancellation test needs, from a processing configuration down to the bytes
 * of a model container. A test takes baseConfig, changes the fields it cares about, and uses the
 * struct directly or turns it into JSON with fpConfigJson and packs that with buildContainer.
 * Networks stay outside the container: FakeNetworks maps a configuration's name to a fake, and its
 * loader hands out that same object, so the test can script answers and read back inputs while
 * other code runs it. A fake must be registered before its name is loaded, and the registry must
 * outlive the loader.
 */
#pragma once
// Shared fixtures of the noise-cancellation tests: a scriptable network, a small
// valid main-cleaner configuration, its JSON form and model containers around it.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "NcProcessor.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-nc-processor/NcFpConfig.h"
#include "nivra-nc-processor/NcStreamFormats.h"
#include "qef-pack/QefWriter.h"

namespace NcTest {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace INFER = NIVRA::INFER;

// A network whose answer the test decides: "Input" starts dynamic and takes any
// reshape, "Output" holds outputSize values written by respond (a constant by
// default). It records how often it ran and what it was given last.
class FakeNetwork : public INFER::IExecutableNetwork {
public:
    // m_output gets its size in the initializer list, so the address stored in the output tensor
    // below stays valid. A copy of this object would carry tensors that still point into the
    // source's buffers, so share it by pointer.
    explicit FakeNetwork(std::size_t outputSize, float value = 0.0f) : value(value), m_output(outputSize) {
        INFER::Tensor input;
        input.name = "Input";
        input.shape = {1, -1};
        input.elementType = INFER::InferElementType::FP32;
        inputs.push_back(input);
        INFER::Tensor output;
        output.name = "Output";
        output.shape = {1, static_cast<std::int64_t>(outputSize)};
        output.elementType = INFER::InferElementType::FP32;
        output.data = m_output.data();
        outputs.push_back(output);
    }

    std::vector<INFER::Tensor>& getInputTensors() override { return inputs; }
    std::vector<INFER::Tensor>& getOutputTensors() override { return outputs; }
    // Replaces the input buffer with zeros, so values written earlier are lost. The tensor
    // argument is ignored because there is a single input. The shape needs two dimensions, both
    // resolved: {1, 256} gives 256 floats, while a leftover -1 would become a huge size in the
    // cast.
    void reshapeTensor(const INFER::Tensor& tensor, const std::vector<std::int64_t>& shape) override {
        static_cast<void>(tensor);
        m_input.assign(static_cast<std::size_t>(shape[0] * shape[1]), 0.0f);
        inputs[0].shape = shape;
        // assign may have moved the storage, so the tensor has to be pointed at it again.
        inputs[0].data = m_input.data();
    }
    void infer() override {
        ++calls;
        // Copied before the answer is written, so the test sees the input as it stood at this call
        // even after the buffer is refilled for the next one.
        lastInput = m_input;
        if (respond) {
            // The callback must write in place and keep the size: growing m_output may move its
            // storage, while the output tensor would still hold the old address.
            respond(lastInput, m_output);
        } else {
            std::fill(m_output.begin(), m_output.end(), value);
        }
    }
    // Keeps calls and lastInput, so the count runs on across a reset.
    void reset() override {}

    std::vector<INFER::Tensor> inputs;
    std::vector<INFER::Tensor> outputs;
    // Read at each infer that has no respond, so a test can change the constant between frames.
    float value;
    std::function<void(const std::vector<float>&, std::vector<float>&)> respond;
    int calls = 0;
    std::vector<float> lastInput;

private:
    std::vector<float> m_input;
    std::vector<float> m_output;
};

// Networks by the configuration's name; an empty configuration goes to the engine,
// which refuses it as it would in production.
struct FakeNetworks {
    std::map<std::string, std::shared_ptr<FakeNetwork>> byName;

    // A second add under the same name replaces the entry; whoever already holds the earlier
    // network keeps using that one.
    std::shared_ptr<FakeNetwork> add(const std::string& name, std::size_t outputSize, float value = 0.0f) {
        auto network = std::make_shared<FakeNetwork>(outputSize, value);
        byName[name] = network;
        return network;
    }

    NC::Manipulators::MainCleaner::NetworkLoader loader() {
        // Captures the registry by pointer and looks the name up at load time, so networks added
        // after loader() was called are still found.
        return [this](const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration)
                   -> std::shared_ptr<INFER::IExecutableNetwork> {
            if (!configuration) {
                return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
            }
            // An unregistered name throws std::out_of_range here. Two loads of one name share a
            // network and therefore its calls and lastInput.
            return byName.at(configuration->name);
        };
    }
};

inline std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig(const std::string& name) {
    auto configuration = std::make_shared<INFER::ExecutableNetworkConfiguration>();
    configuration->name = name;
    // A single zero byte makes the blob present and not empty; the fake loader goes by the name
    // and does not read it.
    configuration->modelBlob = std::make_shared<std::vector<unsigned char>>(1, 0);
    return configuration;
}

// Bands per window of a feature section: N (C + 2) / 2^(C+1).
inline std::size_t maskBands(const NC::NcFeatureConfig::RescaleRange& range, int compressRate) {
    // The difference is taken unsigned, so the end must not lie below the start or the count wraps
    // to a huge number.
    const std::size_t bins = range.filterRangeEnd - range.filterRangeStart;
    // Multiplies before dividing so that the integer division loses nothing early: 256 bins give
    // 256 * 2 / 2 = 256 bands at compressRate 0, 256 * 3 / 4 = 192 at 1 and 256 * 4 / 8 = 128 at
    // 2.
    return bins * static_cast<std::size_t>(compressRate + 2) / (std::size_t{1} << (compressRate + 1));
}

// Window of workingFrameDuration at rate, two hops, every bin analysed, one band per
// bin, one window of history, every shaping stage off: the mask network's answer
// reaches the spectrum only squared.
inline NC::NcFpConfig baseConfig(int rate = 16000, int durationMs = 32) {
    NC::NcFpConfig config;
    config.workingSampleRate = rate;
    config.workingFrameDuration = durationMs;
    // 32 ms at 16000 Hz make a window of 512 samples, hence a step of 256, 256 analysed bins and
    // 257 coefficients.
    const int window = static_cast<int>(NIVRA::Audio::samplesPerFrame(durationMs, rate));
    config.step = window / 2;
    config.compressRate = 0;
    config.frameCount = 1;
    config.lpsEps = 1e-6f;
    config.rescaleRange.filterRangeStart = 0;
    config.rescaleRange.filterRangeEnd = static_cast<std::uint64_t>(window / 2);
    config.rescaleRange.coefficientNumber = window / 2 + 1;
    config.rescaleRange.en = 0.0f;
    config.rescaleRange.ampl = 1000.0f;
    // Sized for compressRate 0. A test that later sets compressRate to 1 still has 256 weights
    // where maskBands gives 192, so it should assign both vectors again.
    const std::size_t bands = maskBands(config.rescaleRange, 0);
    config.normalizationParams.weight_MU.assign(bands, 0.0f);
    config.normalizationParams.weight_SD.assign(bands, 1.0f);
    // Filled by position, so reordering the fields of this struct would silently give the numbers
    // another meaning.
    config.backgroundSpeakerFix = {10.0f, 30.0f, 20.0f, 5, 1.0f, false};
    config.smoothCoef = 1.0f;
    return config;
}

// The section of a classifier that runs at rate with the hop spanning the same time
// as the cleaner's.
inline NC::NcFeatureConfig classifierSection(int rate, int durationMs) {
    NC::NcFeatureConfig section;
    section.workingSampleRate = rate;
    section.workingFrameDuration = durationMs;
    // The hop is half the window at either rate: 32 ms at 8000 Hz give 256 samples and a step of
    // 128, which is the same 16 ms as a step of 256 at 16000 Hz.
    const int window = static_cast<int>(NIVRA::Audio::samplesPerFrame(durationMs, rate));
    section.step = window / 2;
    section.compressRate = 0;
    section.frameCount = 1;
    section.lpsEps = 1e-6f;
    section.rescaleRange.filterRangeStart = 0;
    section.rescaleRange.filterRangeEnd = static_cast<std::uint64_t>(window / 2);
    section.rescaleRange.coefficientNumber = window / 2 + 1;
    section.rescaleRange.ampl = 1000.0f;
    // One weight per analysed bin, which is what maskBands yields at compressRate 0; both vectors
    // depend on that setting.
    section.normalizationParams.weight_MU.assign(static_cast<std::size_t>(window / 2), 0.0f);
    section.normalizationParams.weight_SD.assign(static_cast<std::size_t>(window / 2), 1.0f);
    return section;
}

// The stream rate goes in twice, in the descriptor and as the separate argument, so these formats
// never describe two different outer rates.
inline NC::NcStreamFormats formatsFor(int streamDurationMs, int streamRate, const NC::NcFpConfig& config) {
    return NC::NcProcessor::makeFormats(NIVRA::Audio::StreamDescriptor{streamDurationMs, streamRate}, streamRate,
                                        config);
}

// A sum of sines in the 16-bit scale, frame by frame.
class SineSource {
public:
    // The amplitude applies to each sine, not to the sum: two tones of 10000 can peak near 20000,
    // and nothing here clips the result.
    SineSource(std::vector<double> frequencies, double amplitude, double rate)
        : m_frequencies(std::move(frequencies)), m_amplitude(amplitude), m_rate(rate) {}

    // The sample index runs on between calls, so frames join without a phase jump: two calls for
    // 160 samples give the same signal as one for 320.
    std::vector<float> next(std::size_t count) {
        std::vector<float> frame(count);
        for (float& sample : frame) {
            double value = 0.0;
            for (double f : m_frequencies) {
                // The phase is computed from the index each time instead of being added up, so
                // rounding errors do not build up over a long signal.
                value += m_amplitude * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(m_index) / m_rate);
            }
            sample = static_cast<float>(value);
            ++m_index;
        }
        return frame;
    }

private:
    std::vector<double> m_frequencies;
    double m_amplitude;
    double m_rate;
    std::uint64_t m_index = 0;
};

// Shared by the root object and the classifier sections, so a key added here appears in all of
// them. Each brace pair that starts with a string becomes a member of a JSON object.
inline nlohmann::json featureJson(const NC::NcFeatureConfig& section) {
    return {
        {"energyThresholdCut",
         {{"enable", section.energyThresholdCut.enable}, {"cutRefEn", section.energyThresholdCut.cutRefEn}}},
        {"rescaleRange",
         {{"rescale", section.rescaleRange.rescale},
          {"filterRangeStart", section.rescaleRange.filterRangeStart},
          {"filterRangeEnd", section.rescaleRange.filterRangeEnd},
          {"coefficientNumber", section.rescaleRange.coefficientNumber},
          {"en", section.rescaleRange.en},
          {"ampl", section.rescaleRange.ampl}}},
        {"normalizationParams",
         {{"weight_MU", section.normalizationParams.weight_MU}, {"weight_SD", section.normalizationParams.weight_SD}}},
        {"workingSampleRate", section.workingSampleRate},
        {"workingFrameDuration", section.workingFrameDuration},
        {"step", section.step},
        {"compressRate", section.compressRate},
        {"lpsEps", section.lpsEps},
        {"frameCount", section.frameCount},
    };
}

// The frame-processor JSON of a configuration; classifier sections only when enabled.
inline nlohmann::json fpConfigJson(const NC::NcFpConfig& config) {
    // The main configuration is not passed to featureJson itself, so its common fields are copied
    // into a section first. A new common field needs a copy here as well as a key in featureJson.
    NC::NcFeatureConfig root;
    root.energyThresholdCut = config.energyThresholdCut;
    root.rescaleRange = config.rescaleRange;
    root.normalizationParams = config.normalizationParams;
    root.workingSampleRate = config.workingSampleRate;
    root.workingFrameDuration = config.workingFrameDuration;
    root.step = config.step;
    root.compressRate = config.compressRate;
    root.lpsEps = config.lpsEps;
    root.frameCount = config.frameCount;
    nlohmann::json json = featureJson(root);
    json["volumeUp"] = {{"apply", config.volumeUp.apply}, {"perc", config.volumeUp.perc}};
    json["skipFrame"] = {{"skip", config.skipFrame.skip}, {"threshold", config.skipFrame.threshold}};
    const auto& fix = config.backgroundSpeakerFix;
    json["backgroundSpeakerFix"] = {{"cutStartDB", fix.cutStartDB},       {"cutEndDB", fix.cutEndDB},
                                    {"runFrameCount", fix.runFrameCount}, {"runMinLen", fix.runMinLen},
                                    {"utteranceLen", fix.utteranceLen},   {"varWindMode", fix.varWindMode}};
    json["clipFix"] = {{"apply", config.clipFix.apply}, {"point", config.clipFix.point}};
    json["pnc"] = {{"freezeLowEnThr", config.pnc.freezeLowEnThr},
                   {"freezeHighEnThr", config.pnc.freezeHighEnThr},
                   {"halfLifeInSec", config.pnc.halfLifeInSec}};
    // A disabled classifier leaves out its flag as well as its section, so a reader meets a
    // missing key and not a false.
    if (config.csdEnabled) {
        json["csdEnabled"] = true;
        json["csdConfig"] = featureJson(config.csdConfig);
        // rmPower sits at the top level of the struct but inside the classifier section in the
        // JSON; with csdEnabled off it is not written at all.
        json["csdConfig"]["rmPower"] = config.rmPower;
    }
    if (config.vadEnabled) {
        json["vadEnabled"] = true;
        json["vadConfig"] = featureJson(config.vadConfig);
    }
    json["smoothRmModify"] = config.smoothRmModify;
    json["highFreqSmooth"] = config.highFreqSmooth;
    json["smoothCoef"] = config.smoothCoef;
    json["enableRmThreshold"] = config.enableRmThreshold;
    json["rmThreshold"] = config.rmThreshold;
    return json;
}

// fileUid has to match a payload uid of the container for the entry to resolve. The explicit array
// call keeps the one-file list an array instead of leaving that to brace deduction.
inline nlohmann::json inferEntry(const std::string& name, const std::string& fileName, const std::string& fileUid) {
    return {{"name", name},
            {"engType", "NATIVE"},
            {"deviceToRun", "CPU"},
            {"files", nlohmann::json::array({{{"name", fileName}, {"fileUid", fileUid}}})}};
}

// A main-cleaner container: the frame-processor JSON under "fpConfig" (uid "fp"), the
// given inference entries, and one payload per model uid.
struct ContainerContents {
    // Left unassigned it is a JSON null, and the payload becomes the text null.
    nlohmann::json fpJson;
    bool isDeepFilterNet = false;
    // The uid here pairs with the key in models below; a test that renames one must rename the
    // other, unless the mismatch is what it wants.
    nlohmann::json inferConfigs = nlohmann::json::array({inferEntry("inferConfigNc", "nativeModelNc", "nc-model")});
    std::map<std::string, std::vector<unsigned char>> models{{"nc-model", {1, 2, 3}}};
    // Written as the fp payload instead of fpJson when set.
    std::string fpText;
};

inline std::vector<unsigned char> buildContainer(const ContainerContents& contents) {
    nlohmann::json config = {
        {"frameProcessorConfig",
         {{"isDeepFilterNet", contents.isDeepFilterNet},
          {"files", nlohmann::json::array({{{"name", "fpConfig"}, {"fileUid", "fp"}}})}}},
        {"inferConfigs", contents.inferConfigs},
    };
    NIVRA::QefReader::QefWriter writer(config);
    // fpText goes in as it is, so it can carry malformed JSON that fpJson could not express.
    const std::string text = contents.fpText.empty() ? contents.fpJson.dump() : contents.fpText;
    writer.addFile("fp", std::vector<unsigned char>(text.begin(), text.end()));
    // Model payloads follow the fp payload in the order of their uids, because the map is sorted.
    // The uid "fp" is already taken at this point.
    for (const auto& [uid, bytes] : contents.models) {
        writer.addFile(uid, bytes);
    }
    return writer.build();
}

}  // namespace NcTest
