/*
 * Builds the chain that turns a stream frame into an optional ringtone score: samples are scaled
 * to the 16-bit range, resampled to the model's rate, clamped and given to a MainCleaner. The
 * shorter initProcessor supplies the inference engine as network loader and delegates to the
 * longer one, which reads the model, derives the frame sizes, checks them and only then builds the
 * detector. The chain member is assigned last, so an exception leaves the previous chain in place,
 * although the format members may already have changed.
 */
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"

#include <functional>
#include <memory>

#include "RingtoneConfigLoader.h"
#include "nivra-dsp/FrameManipulators.h"
#include "nivra-dsp/Manipulator.h"
#include "nivra-dsp/ManipulatorChain.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-ringtone-processor/MainCleaner.h"

namespace NIVRA::Audio::RingtoneDetection {

namespace {

// Full scale of a float sample in the 16-bit range of the classifier.
constexpr float kSampleScale = 32768.0f;

using ScoreConsumingStep = std::function<std::optional<float>(std::vector<float>)>;
using ScoreKeepingStep = std::function<std::optional<float>(const std::vector<float>&)>;
using ScoreManipulator = Manipulator<ScoreConsumingStep, ScoreKeepingStep, float, std::vector<float>>;
using InputStage = ManipulatorChain<ManipulatorChain<FrameManipulator, FrameManipulator>, FrameManipulator>;
using ScoreChain = ManipulatorChain<InputStage, ScoreManipulator>;

[[noreturn]] void refuse(const std::string& reason) {
    throw COMMON::VmsInvalidConfigurationException("Ringtone: Processor<StreamDataType>::initProcessor: " + reason);
}

std::shared_ptr<FrameManipulatorData> makeScaleData() {
    auto data = std::make_shared<FrameManipulatorData>();
    // The frame is taken by value and scaled in place. A sample of 0.5 becomes 16384, and 1.0
    // becomes 32768, one above the upper limit of the later clamp.
    data->consumingStep = [](std::vector<float> frame) -> std::optional<std::vector<float>> {
        for (float& sample : frame) {
            sample *= kSampleScale;
        }
        return frame;
    };
    return data;
}

// The blob wins when both a blob and a path are set. The loader ends with this function; the
// network configuration lives on through its shared pointer.
std::pair<FpConfig, std::shared_ptr<INFER::ExecutableNetworkConfiguration>> readModel(const ModelConfig& config) {
    RingtoneConfigLoader loader = config.modelBlob != nullptr
                                      ? RingtoneConfigLoader(config.modelBlob, config.modelBlobSize)
                                      : RingtoneConfigLoader(config.modelPath);
    loader.load();
    return loader.getConfig();
}

}  // namespace

template <typename T>
void Processor<T>::initProcessor(const StreamDescriptor& descriptor, const ModelConfig& config) {
    // The engine is reached only when the detector calls this loader, so a configuration refused
    // before that never touches it.
    initProcessor(descriptor, config, [](const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& network) {
        return INFER::InferenceEngine::getInstance().loadNetwork(network, {});
    });
}

template <typename T>
void Processor<T>::initProcessor(const StreamDescriptor& descriptor, const ModelConfig& config,
                                 const NetworkLoader& loadNetwork) {
    // Refused before the container is touched: a blob of size 0 would otherwise fall
    // back to the path.
    if (config.modelBlob != nullptr && config.modelBlobSize == 0) {
        throw COMMON::VmsInvalidConfigurationException(
            "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config blob size.");
    }
    const auto [fpConfig, networkConfig] = readModel(config);

    // Has to precede the casts to unsigned below, where a duration of -10 would become a number
    // close to 2^64.
    if (descriptor.frameDurationMs <= 0 || descriptor.samplingRate <= 0) {
        throw COMMON::VmsInvalidParameterException(
            "Ringtone: Processor<StreamDataType>::initProcessor: Invalid stream descriptor.");
    }
    if (fpConfig.workingSampleRate <= 0 || fpConfig.workingFrameDuration <= 0) {
        refuse("Invalid config: the working sample rate and frame duration must be positive.");
    }
    const auto streamDurationMs = static_cast<std::uint64_t>(descriptor.frameDurationMs);
    const auto workingRate = static_cast<std::uint64_t>(fpConfig.workingSampleRate);
    m_inputFormat = {descriptor.samplingRate,
                     samplesPerFrame(streamDurationMs, static_cast<std::uint64_t>(descriptor.samplingRate)),
                     descriptor.frameDurationMs};
    m_workingFormat = {fpConfig.workingSampleRate,
                       samplesPerFrame(static_cast<std::uint64_t>(fpConfig.workingFrameDuration), workingRate),
                       fpConfig.workingFrameDuration};
    // The stream's own frame duration at the model's rate, which is the resampler's output size.
    // It differs from m_workingFormat.frameSize, the classifier's window length.
    m_workingFrameSize = samplesPerFrame(streamDurationMs, workingRate);

    // Runs before the next test because it refuses a step that is not positive. A step of -4 cast
    // to unsigned would make the limit of 8 hops enormous and let any frame through.
    Manipulators::MainCleaner::validate(m_workingFormat, fpConfig);
    // The classifier's input FIFO holds 10 hops and keeps fewer than 2 after every
    // frame, so a frame may bring at most 8.
    if (m_workingFrameSize == 0 || m_workingFrameSize > 8 * static_cast<std::uint64_t>(fpConfig.step)) {
        refuse("Invalid config: a stream frame at the working rate must hold between 1 and 8 * step samples.");
    }

    // The clamp comes last, so it bounds the resampler's output as well as the scaled input, and
    // its limits are in the scaled units.
    InputStage inputStage(
        ManipulatorChain(FrameManipulator(makeScaleData()),
                         FrameManipulator(makeResampleManipulatorData(m_inputFormat.frameSize, m_workingFrameSize))),
        FrameManipulator(makeClampManipulatorData(-32768.0f, 32767.0f)));

    auto detector = std::make_shared<Manipulators::MainCleaner>(m_inputFormat, m_workingFormat, fpConfig, networkConfig,
                                                                loadNetwork);
    auto detectorData = std::make_shared<ScoreManipulator::Data>();
    // The closure shares ownership of the detector, so copies of this step work on one input FIFO,
    // one feature history and one kept score.
    detectorData->consumingStep = [detector](std::vector<float> frame) { return detector->process(std::move(frame)); };

    // The stages live inside the closure, which hides their nested type from the header. Running
    // initProcessor again builds a new detector, so no history carries over.
    m_chain =
        std::make_shared<Chain>([chain = ScoreChain(std::move(inputStage), ScoreManipulator(std::move(detectorData)))](
                                    const std::vector<T>& frame) { return chain(frame); });
}

// The template bodies are in this source file, so a Processor of another sample type needs its own
// instantiation here to link.
template void Processor<float>::initProcessor(const StreamDescriptor&, const ModelConfig&);
template void Processor<float>::initProcessor(const StreamDescriptor&, const ModelConfig&, const NetworkLoader&);

}  // namespace NIVRA::Audio::RingtoneDetection
