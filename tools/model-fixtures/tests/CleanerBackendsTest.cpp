// The main cleaner cleans the same audio to the same output with the trained mask
// network on the native back end, on ONNX Runtime and on OpenVINO.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "NcProcessor.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-nc-processor/MainCleaner.h"
#include "nivra-nc-processor/NcConfigLoader.h"

namespace {

namespace INFER = NIVRA::INFER;
namespace NC = NIVRA::Audio::NoiseCancellation;

std::shared_ptr<std::vector<unsigned char>> fixture(const std::string& file) {
    std::ifstream in(std::string(NIVRA_MODEL_FIXTURES_DIR) + "/" + file, std::ios::binary);
    // A fatal assertion needs a void function, so a missing file is only recorded here and the
    // caller goes on with an empty blob.
    EXPECT_TRUE(in) << "missing fixture " << file;
    return std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
}

// The exported ONNX network takes its recurrent state as a second input and gives
// the next one as a second output; the cleaner leaves that pair to the network, so
// this wrapper carries the state from one run to the next, as the native network
// and the IR variable do inside.
class StateCarrier : public INFER::IExecutableNetwork {
public:
    // The inner network must have a second input, or at() throws. That input is taken to hold
    // floats.
    explicit StateCarrier(std::shared_ptr<INFER::IExecutableNetwork> inner) : m_inner(std::move(inner)) {
        const INFER::Tensor& state = m_inner->getInputTensors().at(1);
        // Zeroing here makes the first run start from a defined state, since nothing writes this
        // buffer before the first infer().
        std::memset(state.data, 0, static_cast<std::size_t>(INFER::getTensorElementCount(state)) * sizeof(float));
    }
    std::vector<INFER::Tensor>& getInputTensors() override { return m_inner->getInputTensors(); }
    std::vector<INFER::Tensor>& getOutputTensors() override { return m_inner->getOutputTensors(); }
    void reshapeTensor(const INFER::Tensor& tensor, const std::vector<std::int64_t>& shape) override {
        m_inner->reshapeTensor(tensor, shape);
    }
    void infer() override {
        m_inner->infer();
        const INFER::Tensor& next = m_inner->getOutputTensors().at(1);
        // Both tensors are looked up again on each run, so no data pointer is kept across a
        // reshape. The copy comes after the run and takes the input's element count, so the second
        // output must hold at least as many floats.
        const INFER::Tensor& state = m_inner->getInputTensors().at(1);
        std::memcpy(state.data, next.data,
                    static_cast<std::size_t>(INFER::getTensorElementCount(state)) * sizeof(float));
    }
    void reset() override { m_inner->reset(); }

private:
    std::shared_ptr<INFER::IExecutableNetwork> m_inner;
};

// Two seconds of a vowel-like tone under deterministic noise, in the 16-bit scale.
std::vector<float> noisySpeech(std::size_t count, double rate) {
    std::vector<float> samples(count);
    std::uint64_t state = 20241219;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned 64-bit arithmetic wraps by definition, so each platform gets the same noise and
        // all back ends are fed equal audio.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves the top 24 bits, and dividing by 2^24 gives a value from 0 up to but
        // not including 1. Moved by a half and scaled, the noise lies between -1500 and 1500.
        const double noise = (static_cast<double>(state >> 40) / (1 << 24) - 0.5) * 3000.0;
        const double t = static_cast<double>(i) / rate;
        // The envelope swings between 0 and 1 twice a second, so there are stretches of bare
        // noise: at t = 0.375 the sine is -1 and the voice is gone. Voice and noise together stay
        // within 7500, well inside the 16-bit range.
        const double envelope = 0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 2.0 * t);
        const double voice = envelope * (4000.0 * std::sin(2.0 * 3.14159265358979 * 220.0 * t) +
                                         2000.0 * std::sin(2.0 * 3.14159265358979 * 660.0 * t));
        samples[i] = static_cast<float>(voice + noise);
    }
    return samples;
}

std::vector<float> clean(const NC::NcConfigLoader& loader, const NC::Manipulators::MainCleaner::NetworkLoader& networks,
                         const std::vector<float>& audio) {
    const NC::NcFpConfig& config = loader.getConfig();
    const NC::NcStreamFormats formats = NC::NcProcessor::makeFormats(
        NIVRA::Audio::StreamDescriptor{10, config.workingSampleRate}, config.workingSampleRate, config);
    // Each call builds its own cleaner, so no cleaner history passes from one back end's run to
    // the next.
    NC::Manipulators::MainCleaner cleaner(formats, config, loader.getNcNetworkConfig(), loader.getVadNetworkConfig(),
                                          loader.getCsdNetworkConfig(), networks);
    cleaner.setPerFrameConfiguration({false, false, false, false, 100.0f});
    std::vector<float> out;
    const std::size_t frame = formats.workingSamplesPerStreamFrame;
    // Only whole frames are fed. With 400 samples and a frame of 160, the starts 0 and 160 run and
    // the last 80 samples are left out.
    for (std::size_t start = 0; start + frame <= audio.size(); start += frame) {
        std::optional<std::vector<float>> cleaned =
            cleaner.cleanNoise(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(start),
                                                  audio.begin() + static_cast<std::ptrdiff_t>(start + frame)));
        // Returning the short output early also trips the caller's size checks, so a missing frame
        // cannot pass as a match.
        if (!cleaned) {
            ADD_FAILURE() << "no output frame";
            return out;
        }
        out.insert(out.end(), cleaned->begin(), cleaned->end());
    }
    return out;
}

TEST(CleanerBackendsTest, TrainedNetworkCleansTheSameOnEveryBackEnd) {
    // Widens the path one char at a time, which holds for ASCII paths.
    NC::NcConfigLoader loader(
        std::wstring(NIVRA_TRAINED_CONTAINER, NIVRA_TRAINED_CONTAINER + std::strlen(NIVRA_TRAINED_CONTAINER)));
    loader.load();
    // The name is the only thing that tells the mask network from the others when the cleaner asks
    // for its networks.
    const std::string maskUid = loader.getNcNetworkConfig()->name;
    const std::vector<float> audio = noisySpeech(static_cast<std::size_t>(2 * loader.getConfig().workingSampleRate),
                                                 loader.getConfig().workingSampleRate);

    // The classifiers, if the container has any, stay on the native back end.
    const auto withMask = [&](const std::function<std::shared_ptr<INFER::IExecutableNetwork>()>& mask) {
        // The mask factory is copied into the returned loader, so the loader does not rely on the
        // argument's lifetime. The rest is held by reference and belongs to the test body, which
        // outlives the clean() calls.
        return [&, mask](const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
            // For the mask network the configuration the cleaner passes in is dropped, and the
            // factory decides which engine and which files are used.
            if (configuration->name == maskUid) {
                return mask();
            }
            return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
        };
    };
    const std::vector<float> native = clean(
        loader,
        withMask([&] { return INFER::InferenceEngine::getInstance().loadNetwork(loader.getNcNetworkConfig(), {}); }),
        audio);
    const std::vector<float> onnx = clean(
        loader, withMask([&] {
            auto configuration = std::make_shared<INFER::ExecutableNetworkConfiguration>();
            configuration->engineType = INFER::InferEngineType::ONNX;
            configuration->name = maskUid + "-onnx";
            configuration->modelBlob = fixture("trained-nc.onnx");
            configuration->threadCount = 1;
            return std::make_shared<StateCarrier>(INFER::InferenceEngine::getInstance().loadNetwork(configuration, {}));
        }),
        audio);
    const std::vector<float> openVino =
        clean(loader, withMask([&] {
                  auto configuration = std::make_shared<INFER::ExecutableNetworkConfiguration>();
                  configuration->engineType = INFER::InferEngineType::OPEN_VINO;
                  configuration->name = maskUid + "-ir";
                  // An OpenVINO IR comes as a graph in XML and separate weights, so two blobs are
                  // set here where the ONNX case sets one.
                  configuration->modelXml = fixture("trained-nc.xml");
                  configuration->modelBlob = fixture("trained-nc.weights");
                  return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
              }),
              audio);

    // Holds only if two seconds divide into whole frames and each frame comes back at its own
    // length. It must stop the test, because the loop below indexes both vectors with the same
    // position.
    ASSERT_EQ(native.size(), audio.size());
    double peak = 0.0, removed = 0.0;
    for (std::size_t i = 0; i < native.size(); ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(native[i])));
        removed += std::fabs(static_cast<double>(audio[i]) - native[i]);
    }
    // Without these two checks, back ends that all gave silence, or all gave the input back
    // unchanged, would agree and the comparison would prove nothing.
    ASSERT_GT(peak, 100.0) << "the cleaner must pass some of the audio";
    ASSERT_GT(removed, 0.0);
    // Relative to the signal's peak: samples near zero carry only rounding.
    for (const auto& [name, output] : {std::pair{"ONNX Runtime", &onnx}, std::pair{"OpenVINO", &openVino}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(output->size(), native.size());
        double worst = 0.0;
        std::size_t where = 0;
        for (std::size_t i = 0; i < native.size(); ++i) {
            const double deviation = std::fabs(static_cast<double>((*output)[i]) - native[i]);
            // The strict comparison keeps the first position among equal deviations.
            if (deviation > worst) {
                worst = deviation;
                where = i;
            }
        }
        // With a peak of 5000 the allowed deviation is 0.5, half a step of the 16-bit scale.
        EXPECT_LE(worst, 1e-4 * peak) << "at sample " << where << " of a signal peaking at " << peak;
    }
}

}  // namespace
