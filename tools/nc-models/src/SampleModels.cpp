#include "nc-models/SampleModels.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>

#include "nc-models/SpectrumBands.h"
#include "nivra-common/QefBlobLoader.h"
#include "qef-pack/QefWriter.h"

namespace NIVRA::NcModels {

namespace {

using INFER::NativeWeightsWriter;
using nlohmann::json;
using Matrix = NativeWeightsWriter::MatrixValue;

// Band levels are measured against white noise at this level, in dB full scale, so
// that a band's normalised feature is its level above that noise in nepers of power
// (one neper is about 4.3 dB). The floor tracker starts there, so it starts above the
// noise of real input and falls to it at the first window.
constexpr double kReferenceDbfs = -10.0;
// The feature floor: one unit of the 16-bit scale of white noise, below any real input.
constexpr double kFloorAmplitude = 1.0;
// How fast the noise floor may rise, in nepers of power per second (about 5.4 dB/s):
// slow enough that a spoken word does not lift it, fast enough to follow louder noise.
constexpr double kFloorRisePerSecond = 1.25;
// The mask is sigmoid(kMaskSlope (distance - kMaskOffset)) of a band's distance above
// its floor, in nepers. The floor sits below the mean of noise by the low tail of the
// noise's level, about 1.5 nepers; the offset puts the middle of the mask 0.5 neper
// above that, and the engine squares the mask.
constexpr double kMaskSlope = 2.0;
constexpr double kMaskOffset = 2.0;
// A gate bias that makes the update gate take the candidate whole.
constexpr float kTakeNew = 12.0f;
// Voice activity: sigmoid(kVoiceSlope (mean level - kVoiceLevel)), the level in
// nepers against the reference, about -60 dB full scale.
constexpr double kVoiceSlope = 2.0;
constexpr double kVoiceLevel = -11.5;
// Ringtone: sigmoid(kRingSlope (in-band mean - out-of-band mean - kRingContrast)).
constexpr double kRingSlope = 2.0;
constexpr double kRingContrast = 2.0;
constexpr double kRingLowHz = 500.0;
constexpr double kRingHighHz = 2500.0;

constexpr std::int32_t kLatencyTableDurations[] = {20, 30, 32};
// The fixed input of the "VAD_0.0.1" network.
constexpr std::size_t kFixedVoiceActivityInputs = 244;

struct WorkingFormat {
    std::size_t window;
    std::size_t step;
};

WorkingFormat workingFormat(std::int32_t rate, std::int32_t duration) {
    bool listed = false;
    for (const std::int32_t d : kLatencyTableDurations) {
        listed = listed || d == duration;
    }
    if (!listed) {
        throw std::invalid_argument("workingFrameDuration must be 20, 30 or 32 ms");
    }
    if (rate <= 0) {
        throw std::invalid_argument("workingSampleRate must be positive");
    }
    // The engines' own samplesPerFrame: the product in double precision, truncated.
    const auto window = static_cast<std::size_t>(static_cast<double>(duration) * static_cast<double>(rate) / 1000.0);
    if (window < 2 || window % 2 != 0) {
        throw std::invalid_argument("the window of " + std::to_string(duration) + " ms at " + std::to_string(rate) +
                                    " Hz must be an even number of samples");
    }
    return {window, window / 2};
}

void requireFrames(std::int32_t frameCount) {
    if (frameCount < 1) {
        throw std::invalid_argument("frameCount must be at least 1");
    }
}

// The sum of the squares of the engines' analysis windows, which scales the power of
// white noise in every bin.
double vorbisEnergy(std::size_t length) {
    double sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double s = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
        const double w = std::sin(std::numbers::pi / 2.0 * s * s);
        sum += w * w;
    }
    return sum;
}

double hannEnergy(std::size_t length) {
    double sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (static_cast<double>(length) - 1.0));
        sum += w * w;
    }
    return sum;
}

double amplitudeOf(double dbfs) {
    return 32768.0 * std::pow(10.0, dbfs / 20.0);
}

// Means that make each band's feature its level above reference white noise; unit
// deviations keep the features in nepers.
json normalization(const SpectrumBands& bands, double windowEnergy) {
    const double reference = amplitudeOf(kReferenceDbfs);
    std::vector<float> mean, deviation;
    for (std::size_t b = 0; b < bands.bandCount(); ++b) {
        mean.push_back(
            static_cast<float>(std::log(reference * reference * windowEnergy * static_cast<double>(bands.width(b)))));
        deviation.push_back(1.0f);
    }
    return {{"weight_MU", mean}, {"weight_SD", deviation}};
}

float logFloor(double windowEnergy) {
    return static_cast<float>(kFloorAmplitude * kFloorAmplitude * windowEnergy);
}

// The feature keys that the main cleaner's root and its classifier sections share.
json featureSection(std::int32_t rate, std::int32_t duration, std::int32_t compressRate, std::int32_t frameCount,
                    double windowEnergy) {
    const WorkingFormat format = workingFormat(rate, duration);
    const SpectrumBands bands(format.window, compressRate);
    return {
        {"energyThresholdCut", {{"enable", false}, {"cutRefEn", 0.0}}},
        {"rescaleRange",
         {{"rescale", false},
          {"filterRangeStart", bands.firstBin()},
          {"filterRangeEnd", bands.endBin()},
          {"coefficientNumber", bands.spectrumBins()},
          {"en", 1000.0},
          {"ampl", 3000.0}}},
        {"normalizationParams", normalization(bands, windowEnergy)},
        {"workingSampleRate", rate},
        {"workingFrameDuration", duration},
        {"step", format.step},
        {"compressRate", compressRate},
        {"lpsEps", logFloor(windowEnergy)},
        {"frameCount", frameCount},
    };
}

void requireVoiceActivityVersion(const NcModelOptions& options) {
    if (options.voiceActivityVersion != "VAD_0.0.2" && options.voiceActivityVersion != "VAD_0.0.1") {
        throw std::invalid_argument("the voice-activity version must be VAD_0.0.2 or VAD_0.0.1");
    }
}

// The classifier scores the same windows at the same rate, one band frame each. For
// the fixed input of "VAD_0.0.1" the bands are the first 244 single bins above DC.
json voiceActivitySection(const NcModelOptions& options, const WorkingFormat& format) {
    requireVoiceActivityVersion(options);
    const double energy = hannEnergy(format.window);
    if (options.voiceActivityVersion == "VAD_0.0.2") {
        return featureSection(options.workingSampleRate, options.workingFrameDuration, options.compressRate, 1,
                              energy);
    }
    json section = featureSection(options.workingSampleRate, options.workingFrameDuration, 0, 1, energy);
    json& range = section["rescaleRange"];
    const std::size_t first = range["filterRangeStart"].get<std::size_t>();
    if (range["filterRangeEnd"].get<std::size_t>() < first + kFixedVoiceActivityInputs) {
        throw std::invalid_argument("the VAD_0.0.1 network takes 244 bins: the window needs at least 488 samples");
    }
    range["filterRangeEnd"] = first + kFixedVoiceActivityInputs;
    // Single bins all have the same mean, so the first 244 statistics are theirs.
    for (const char* key : {"weight_MU", "weight_SD"}) {
        json& values = section["normalizationParams"][key];
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(kFixedVoiceActivityInputs), values.end());
    }
    return section;
}

Matrix zeros(std::size_t rows, std::size_t cols) {
    return {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), std::vector<float>(rows * cols, 0.0f)};
}

void set(Matrix& m, std::size_t row, std::size_t col, float value) {
    m.values[row * static_cast<std::size_t>(m.cols) + col] = value;
}

Matrix identity(std::size_t n) {
    Matrix m = zeros(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        set(m, i, i, 1.0f);
    }
    return m;
}

// A sigmoid of one weighted sum of the features, in the layer-normalised recurrent
// layout without a residual layer: the state never changes, and the output is the
// sigmoid of the input through the one output layer. The state still takes `units`
// values, so that the gates have their usual width.
NativeWeightsWriter logisticNetwork(const std::string& version, std::size_t units, const std::vector<float>& weights,
                                    float bias) {
    const std::size_t inputs = weights.size();
    Matrix output = zeros(units + inputs, 1);
    for (std::size_t i = 0; i < inputs; ++i) {
        set(output, units + i, 0, weights[i]);
    }
    NativeWeightsWriter writer;
    writer.addString("Version", version)
        .addMatrixVector("WeightLinear", {zeros(units, units)})
        .addFloatVectorVector("BaesLinear", {std::vector<float>(units, 0.0f)})
        .addMatrixVector("WeightNonLinear", {output})
        .addFloatVectorVector("BaesNonLinear", {{bias}})
        .addMatrix("WeightGRU", zeros(units + inputs, units))
        .addFloatVector("BaesGRU", std::vector<float>(units, 0.0f))
        .addMatrix("WeightGRU_reset", zeros(units + inputs, units))
        .addFloatVector("BiasGRU_reset", std::vector<float>(units, 0.0f));
    return writer;
}

// A file id unique to the bytes, named by their digest as the loader checks it.
std::string fileUidOf(const std::string& prefix, const std::vector<unsigned char>& bytes) {
    return prefix + "-" + NIVRA::QefReader::fileDigest(bytes);
}

json inferenceEntry(const std::string& name, const std::string& fileName, const std::string& fileUid) {
    return {{"name", name},
            {"engType", "NATIVE"},
            {"deviceToRun", "CPU"},
            {"threadCount", 1},
            {"files", json::array({{{"name", fileName}, {"fileUid", fileUid}}})}};
}

std::vector<unsigned char> bytesOf(const json& value) {
    const std::string text = value.dump();
    return {text.begin(), text.end()};
}

}  // namespace

json SampleModels::noiseCancellationFpConfig(const NcModelOptions& options) {
    requireFrames(options.frameCount);
    const WorkingFormat format = workingFormat(options.workingSampleRate, options.workingFrameDuration);
    const double energy = vorbisEnergy(format.window);
    json config = {
        {"volumeUp", {{"apply", false}, {"perc", 0.0}}},
        {"skipFrame", {{"skip", false}, {"threshold", 32767.0}}},
        {"backgroundSpeakerFix",
         {{"cutStartDB", 10.0},
          {"cutEndDB", 30.0},
          {"runFrameCount", 30},
          {"runMinLen", 10},
          {"utteranceLen", 1.0},
          {"varWindMode", false}}},
        {"clipFix", {{"apply", false}, {"point", 32767.0}}},
        // Zero thresholds keep windows from freezing.
        {"pnc", {{"freezeLowEnThr", 0.0}, {"freezeHighEnThr", 0.0}, {"halfLifeInSec", 1.0}}},
        {"csdEnabled", false},
        {"vadEnabled", options.voiceActivity},
    };
    if (options.voiceActivity) {
        config["vadConfig"] = voiceActivitySection(options, format);
    }
    config.update(featureSection(options.workingSampleRate, options.workingFrameDuration, options.compressRate,
                                 options.frameCount, energy));
    config.update(json{{"smoothRmModify", false},
                       {"highFreqSmooth", false},
                       // Half of each window's mask is the last window's, against flicker.
                       {"smoothCoef", 0.5},
                       {"enableRmThreshold", false},
                       {"rmThreshold", 0.0}});
    return config;
}

NativeWeightsWriter SampleModels::noiseCancellationNetwork(const NcModelOptions& options) {
    requireFrames(options.frameCount);
    const WorkingFormat format = workingFormat(options.workingSampleRate, options.workingFrameDuration);
    const SpectrumBands bands(format.window, options.compressRate);
    const std::size_t m = bands.bandCount();
    const std::size_t h = options.units;
    if (h < 3 * m) {
        throw std::invalid_argument("the network needs at least " + std::to_string(3 * m) + " units for " +
                                    std::to_string(m) + " bands");
    }
    const auto k = static_cast<std::size_t>(options.frameCount);
    const std::size_t inputs = k * m;
    const std::size_t width = h + inputs;
    // Rows of the activation [state, features]; the features are the k band frames,
    // oldest first.
    auto feature = [&](std::size_t frame, std::size_t band) { return h + frame * m + band; };
    // State units: per band its smoothed level, its negated noise floor (so that the
    // floor's minimum becomes a maximum, which relu can form) and its distance above
    // the floor.
    auto level = [](std::size_t band) { return band; };
    auto floorUnit = [m](std::size_t band) { return m + band; };
    auto distance = [m](std::size_t band) { return 2 * m + band; };
    // The mask reads the frames of history weighted toward the newest, 1 : 2 : ... : k.
    const double weightSum = static_cast<double>(k * (k + 1)) / 2.0;
    const float rise = static_cast<float>(kFloorRisePerSecond * static_cast<double>(format.step) /
                                          static_cast<double>(options.workingSampleRate));

    // Update gate: the level units mix half of the new level in, the floor and
    // distance units take their candidates whole, and the spare units keep their zeros.
    std::vector<float> gateBias(h, 0.0f);
    for (std::size_t b = 0; b < m; ++b) {
        gateBias[floorUnit(b)] = kTakeNew;
        gateBias[distance(b)] = kTakeNew;
    }

    // The first residual layer forms the candidates, relu(n) + l:
    // - level: the newest band frame;
    // - floor (negated, g = -f): max(-level, g - rise) = -level + relu(g + level - rise),
    //   so the floor drops to the level at once and rises by `rise` a hop;
    // - distance: the weighted features less the floor.
    Matrix linear0 = zeros(width, h);
    Matrix nonLinear0 = zeros(width, h);
    std::vector<float> nonLinearBias0(h, 0.0f);
    for (std::size_t b = 0; b < m; ++b) {
        set(linear0, feature(k - 1, b), level(b), 1.0f);
        set(linear0, level(b), floorUnit(b), -1.0f);
        set(nonLinear0, floorUnit(b), floorUnit(b), 1.0f);
        set(nonLinear0, level(b), floorUnit(b), 1.0f);
        nonLinearBias0[floorUnit(b)] = -rise;
        set(linear0, floorUnit(b), distance(b), 1.0f);
        for (std::size_t f = 0; f < k; ++f) {
            set(linear0, feature(f, b), distance(b), static_cast<float>(static_cast<double>(f + 1) / weightSum));
        }
    }
    // The output layer reads the distances through a second, pass-through layer: the
    // layout's state width is the row count of its last linear matrix.
    Matrix output = zeros(h, m);
    for (std::size_t b = 0; b < m; ++b) {
        set(output, distance(b), b, static_cast<float>(kMaskSlope));
    }
    const std::vector<float> outputBias(m, static_cast<float>(-kMaskSlope * kMaskOffset));

    NativeWeightsWriter writer;
    writer.addString("Version", "0.0.5")
        .addMatrixVector("WeightLinear", {linear0, identity(h)})
        .addFloatVectorVector("BaesLinear", {std::vector<float>(h, 0.0f), std::vector<float>(h, 0.0f)})
        .addMatrixVector("WeightNonLinear", {nonLinear0, zeros(h, h), output})
        .addFloatVectorVector("BaesNonLinear", {nonLinearBias0, std::vector<float>(h, 0.0f), outputBias})
        .addMatrix("WeightGRU", zeros(width, h))
        .addFloatVector("BaesGRU", gateBias);
    return writer;
}

NativeWeightsWriter SampleModels::voiceActivityNetwork(const NcModelOptions& options) {
    const WorkingFormat format = workingFormat(options.workingSampleRate, options.workingFrameDuration);
    requireVoiceActivityVersion(options);
    if (options.voiceActivityUnits < 1) {
        throw std::invalid_argument("the voice-activity network needs at least one unit");
    }
    if (options.voiceActivityVersion == "VAD_0.0.2") {
        const SpectrumBands bands(format.window, options.compressRate);
        const std::size_t m = bands.bandCount();
        const std::vector<float> weights(m, static_cast<float>(kVoiceSlope / static_cast<double>(m)));
        return logisticNetwork("VAD_0.0.2", options.voiceActivityUnits, weights,
                               static_cast<float>(-kVoiceSlope * kVoiceLevel));
    }
    // "VAD_0.0.1": its score is the one linear layer over [state, features] itself,
    // 0.5 + kVoiceSlope (mean level - kVoiceLevel), so that it crosses 0.5 where the
    // sigmoid of "VAD_0.0.2" does. The state never changes; the non-linear matrix only
    // gives its width.
    const std::size_t units = options.voiceActivityUnits;
    const std::size_t inputs = kFixedVoiceActivityInputs;
    Matrix score = zeros(units + inputs, 1);
    for (std::size_t i = 0; i < inputs; ++i) {
        set(score, units + i, 0, static_cast<float>(kVoiceSlope / static_cast<double>(inputs)));
    }
    NativeWeightsWriter writer;
    writer.addString("Version", "VAD_0.0.1")
        .addMatrixVector("WeightLinear", {score})
        .addFloatVectorVector("BaesLinear", {{static_cast<float>(0.5 - kVoiceSlope * kVoiceLevel)}})
        .addMatrixVector("WeightNonLinear", {zeros(units, units)})
        .addFloatVectorVector("BaesNonLinear", {std::vector<float>(units, 0.0f)})
        .addMatrix("WeightGRU", zeros(units + inputs, units))
        .addFloatVector("BaesGRU", std::vector<float>(units, 0.0f));
    return writer;
}

json SampleModels::ringtoneFpConfig(const RingtoneModelOptions& options) {
    requireFrames(options.frameCount);
    const WorkingFormat format = workingFormat(options.workingSampleRate, options.workingFrameDuration);
    json config = featureSection(options.workingSampleRate, options.workingFrameDuration, options.compressRate,
                                 options.frameCount, hannEnergy(format.window));
    config["skipFrame"] = {{"skip", false}, {"threshold", 32767.0}};
    return config;
}

NativeWeightsWriter SampleModels::ringtoneNetwork(const RingtoneModelOptions& options) {
    requireFrames(options.frameCount);
    const WorkingFormat format = workingFormat(options.workingSampleRate, options.workingFrameDuration);
    const SpectrumBands bands(format.window, options.compressRate);
    if (options.units < 1) {
        throw std::invalid_argument("the ringtone network needs at least one unit");
    }
    std::vector<bool> inBand(bands.bandCount());
    std::size_t inside = 0;
    for (std::size_t b = 0; b < bands.bandCount(); ++b) {
        const double hz = bands.centreHz(b, options.workingSampleRate);
        inBand[b] = hz >= kRingLowHz && hz <= kRingHighHz;
        inside += inBand[b] ? 1 : 0;
    }
    const std::size_t outside = bands.bandCount() - inside;
    if (inside == 0 || outside == 0) {
        throw std::invalid_argument("the ringtone bands need bands inside and outside 500 to 2500 Hz");
    }
    // Each frame of the history counts equally.
    const double frames = options.frameCount;
    std::vector<float> weights;
    for (std::int32_t f = 0; f < options.frameCount; ++f) {
        for (std::size_t b = 0; b < bands.bandCount(); ++b) {
            const double share = inBand[b] ? 1.0 / static_cast<double>(inside) : -1.0 / static_cast<double>(outside);
            weights.push_back(static_cast<float>(kRingSlope * share / frames));
        }
    }
    return logisticNetwork("0.0.6", options.units, weights, static_cast<float>(-kRingSlope * kRingContrast));
}

std::vector<unsigned char> SampleModels::packNoiseCancellation(const json& fpConfig, const NativeWeightsWriter& network,
                                                               const NativeWeightsWriter* voiceActivity) {
    const std::string ncUid = fileUidOf("nativeModelNc", network.bytes());
    json inferConfigs = json::array({inferenceEntry("inferConfigNc", "nativeModelNc", ncUid)});
    std::string vadUid;
    if (voiceActivity != nullptr) {
        vadUid = fileUidOf("nativeModelVad", voiceActivity->bytes());
        inferConfigs.push_back(inferenceEntry("inferConfigVad", "nativeModelVad", vadUid));
    }
    const json config = {
        {"frameProcessorConfig",
         {{"isDeepFilterNet", false}, {"files", json::array({{{"name", "fpConfig"}, {"fileUid", "fpConfig"}}})}}},
        {"inferConfigs", inferConfigs},
    };
    QefReader::QefWriter writer(config);
    writer.addFile("fpConfig", bytesOf(fpConfig));
    writer.addFile(ncUid, network.bytes());
    if (voiceActivity != nullptr) {
        writer.addFile(vadUid, voiceActivity->bytes());
    }
    return writer.build();
}

std::vector<unsigned char> SampleModels::packRingtone(const json& fpConfig, const NativeWeightsWriter& network) {
    const std::string uid = fileUidOf("ringtoneModel", network.bytes());
    const json config = {
        {"frameProcessorConfig", {{"files", json::array({{{"name", "fpConfig"}, {"fileUid", "fpConfig"}}})}}},
        {"inferConfigs", json::array({inferenceEntry("inferConfig", "ringtoneModel", uid)})},
    };
    QefReader::QefWriter writer(config);
    writer.addFile("fpConfig", bytesOf(fpConfig));
    writer.addFile(uid, network.bytes());
    return writer.build();
}

json SampleModels::deepFilterFpConfig() {
    return {
        {"dfPreprocessingParams",
         {{"rescaledCoeffParams",
           {{"trainVolume", 2000.0},
            {"initialBufferSize", 0},
            {"maxBufferSize", 100},
            {"energyThreshold", 0.001},
            {"nCalculateSum", 50}}},
          {"frameLength", 320},
          {"ndDf", 8}}},
        {"dfPostprocessingParams", {{"numFreqs", 8}, {"dfOrder", 2}}},
        {"dfGeneralParams", {{"workingSampleRate", 16000}, {"workingFrameDuration", 20}, {"step", 160}}},
    };
}

std::vector<unsigned char> SampleModels::packDeepFilter(const json& fpConfig,
                                                        const std::vector<unsigned char>& onnxNetwork) {
    const std::string uid = fileUidOf("onnx", onnxNetwork);
    json entry = inferenceEntry("inferConfig", "onnx", uid);
    entry["engType"] = "ONNX";
    const json config = {
        {"frameProcessorConfig",
         {{"isDeepFilterNet", true}, {"files", json::array({{{"name", "fpConfig"}, {"fileUid", "fpConfig"}}})}}},
        {"inferConfigs", json::array({entry})},
    };
    QefReader::QefWriter writer(config);
    writer.addFile("fpConfig", bytesOf(fpConfig));
    writer.addFile(uid, onnxNetwork);
    return writer.build();
}

std::vector<unsigned char> SampleModels::noiseCancellation(const NcModelOptions& options) {
    const json fpConfig = noiseCancellationFpConfig(options);
    const NativeWeightsWriter network = noiseCancellationNetwork(options);
    if (!options.voiceActivity) {
        return packNoiseCancellation(fpConfig, network);
    }
    const NativeWeightsWriter vad = voiceActivityNetwork(options);
    return packNoiseCancellation(fpConfig, network, &vad);
}

std::vector<unsigned char> SampleModels::ringtone(const RingtoneModelOptions& options) {
    return packRingtone(ringtoneFpConfig(options), ringtoneNetwork(options));
}

}  // namespace NIVRA::NcModels
