#pragma once
// The ringtone-detection processor of one mono stream: for every frame it hands one
// score, the output of the window classifier, to its result handler. The frame is
// never changed.
//
// Frames are scaled to the 16-bit range, resampled to the classifier's working rate
// and clamped before they reach the classifier, so its thresholds and levels are in
// that scale.
//
// Threading: driven by the thread that pushes the stream's frames, one frame at a
// time; no locks. The formats, the chain and the classifier are fixed from
// construction to destruction.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-core/SDK.h"
#include "nivra-ringtone-processor/FrameFormat.h"
#include "nivra-ringtone-processor/NetworkLoader.h"
#include "nivra-ringtone-processor/RingtoneDetectionModelConfig.h"
#include "nivra-ringtone-processor/RingtoneDetectionResultHandler.h"

namespace NIVRA::Audio::RingtoneDetection {

// Scores every stream frame for a ringtone; the frame is never changed.
template <typename T>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
public:
    // The input stage and the classifier, run on a copy of each stream frame; nothing
    // when the input stage yields no frame.
    using Chain = std::function<std::optional<float>(const std::vector<T>&)>;

    // The handler must be set (COMMON::VmsInvalidParameterException otherwise);
    // initProcessor completes the processor.
    Processor(const StreamDescriptor& descriptor, std::shared_ptr<ResultHandler> handler)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor), m_handler(std::move(handler)) {
        if (!m_handler) {
            throw COMMON::VmsInvalidParameterException(
                "Ringtone: Processor<StreamDataType>::Processor: No result handler.");
        }
    }
    ~Processor() override = default;

    // Reads the model, sizes the formats and builds the chain and the classifier.
    // Throws COMMON::VmsInvalidConfigurationException for a blob of size 0 or a model
    // whose sizes the stream cannot use, COMMON::VmsFileReadFailureException when the
    // container cannot be read, and whatever loading the network throws. The loader
    // form takes the classifier's network from the loader.
    void initProcessor(const StreamDescriptor& descriptor, const ModelConfig& config);
    void initProcessor(const StreamDescriptor& descriptor, const ModelConfig& config, const NetworkLoader& loadNetwork);

    // The frame must hold the stream's frame size: COMMON::VmsInvalidParameterException
    // otherwise, and nothing changes. Calls the handler once with the frame's score.
    void process(std::vector<T>& frame) override {
        if (frame.size() != m_inputFormat.frameSize) {
            throw COMMON::VmsInvalidParameterException(
                "Ringtone: Processor<StreamDataType>::process: Invalid input frame size.");
        }
        const std::optional<float> score = m_chain ? (*m_chain)(std::as_const(frame)) : std::nullopt;
        if (!score) {
            COMMON::handleAssert("Ringtone: Processor<StreamDataType>::process: Invalid manipulator.",
                                 "audio/frame_processors/ringtone/src/nivra_ringtonedetectionprocessor", 77, "process");
        }
        (*m_handler)(*score);
    }

    // The formats are fixed at construction, so a new descriptor changes nothing.
    void setStreamDescriptor(const StreamDescriptor& descriptor) override { static_cast<void>(descriptor); }

    const FrameFormat& inputFormat() const { return m_inputFormat; }
    const FrameFormat& workingFormat() const { return m_workingFormat; }
    std::uint64_t workingFrameSize() const { return m_workingFrameSize; }

protected:
    // Processors built on this one, such as stand-ins that need no model, start from
    // the stream's descriptor alone.
    explicit Processor(const StreamDescriptor& descriptor)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor) {}

    std::shared_ptr<ResultHandler> m_handler;
    FrameFormat m_inputFormat{};
    FrameFormat m_workingFormat{};
    std::uint64_t m_workingFrameSize = 0;
    std::shared_ptr<Chain> m_chain;
};

// The descriptor is valid during the call only; the handler must be set. Throws the
// COMMON::VmsException family on model or configuration failures.
std::shared_ptr<Processor<float>> createProcessor(const SDK::ProcessorContext& context,
                                                  const StreamDescriptor* descriptor, const ModelConfig& config,
                                                  std::shared_ptr<ResultHandler> handler);

}  // namespace NIVRA::Audio::RingtoneDetection
