#pragma once
// The entry point through which the media layer runs signal processing on audio:
// it owns the streams of frames, makes their processors, switches them on and off,
// pushes frames through them and carries the packages' process-wide settings
// (working directory, log level and log callback).
//
// Threading: the SDK starts no thread; every call runs on its caller's thread.
// - The stream-list mutex covers the append of a new stream and the search and
//   erase in closeStream, which may run on a stream's own worker thread while
//   another thread creates a stream; the stream's finalize runs outside it.
// - The processor mutex, one for all streams, covers processor creation (including
//   the factory, which may load models), removal, enabling and disabling.
// - processFrame and flushStream take no lock: a stream's processors must not
//   change while a frame or a flush of that stream is in progress.
// - initialize and finalize take no lock: initialize runs before any stream exists,
//   finalize after the work of all streams has stopped.
//
// The processors are made by the makers the SDK is given at construction and by
// nothing else: a program hands over the packages' own makers
// (NIVRA::standardProcessorMakers of nivra-sdk), a test its doubles.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nivra-audio-stream/CompositeFrame.h"
#include "nivra-audio-stream/FrameProcessorBase.h"
#include "nivra-audio-stream/MultiStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-audio-stream/StreamFrameProcessorsBase.h"
#include "nivra-common/Logger.h"

// The processors' own packages declare these in full; their factories include this
// header for the processor context.
namespace NIVRA::Audio::NoiseCancellation {
template <typename T, typename ResultHandler>
class Processor;
struct NcModelConfig;
class PerFrameConfigurationSupplier;
template <typename T>
class ResultHandlerWithStats;
}  // namespace NIVRA::Audio::NoiseCancellation

namespace NIVRA::Audio::RTExclusiveNC {
template <typename T, typename ResultHandler>
class Processor;
struct ModelConfig;
class PerFrameConfigurationSupplier;
}  // namespace NIVRA::Audio::RTExclusiveNC

namespace NIVRA::Audio::RingtoneDetection {
template <typename T>
class Processor;
struct ModelConfig;
class ResultHandler;
}  // namespace NIVRA::Audio::RingtoneDetection

namespace NIVRA::Audio::Utility {
template <typename T, typename ResultHandler>
class Processor;
struct ModelConfig;
class PerFrameConfigurationSupplier;
class ResultHandlerInputFrameEnergy;
}  // namespace NIVRA::Audio::Utility

namespace NIVRA::ASR {
template <typename F, typename D>
class Processor;
struct AsrConfig;
}  // namespace NIVRA::ASR

namespace NIVRA::SpeechToText::ASR {
class PerFrameConfigurationSupplier;
class ResultHandler;
}  // namespace NIVRA::SpeechToText::ASR

namespace NIVRA {

class SDK {
public:
    using LogCallback = std::function<void(const std::string& message, COMMON::Logger::Level level)>;

    struct InitParams {
        std::wstring workingDirectory;
        // Handed to every processor factory; no processor of this system reads it.
        std::int32_t option;
        // 0 to 6 as in COMMON::Logger::Level; 6 turns the package log off.
        std::int32_t logLevel;
        LogCallback logCallback;
    };

    // What every processor factory is given about the SDK.
    struct ProcessorContext {
        std::wstring workingDirectory;
        std::int32_t option;
    };

    // One maker per processor kind, called under the processor mutex with the
    // context, a copy of the stream's current descriptor (valid during the call
    // only), the model configuration and the caller's supplier and handler. A maker
    // returns the new processor or throws; an empty one refuses its kind with
    // COMMON::VmsModelLoadingException.
    struct ProcessorMakers {
        std::function<std::shared_ptr<
            Audio::NoiseCancellation::Processor<float, Audio::NoiseCancellation::ResultHandlerWithStats<float>>>(
            const ProcessorContext&, const Audio::StreamDescriptor&, const Audio::NoiseCancellation::NcModelConfig&,
            std::shared_ptr<Audio::NoiseCancellation::PerFrameConfigurationSupplier>,
            std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<float>>)>
            noiseCancellation;
        std::function<std::shared_ptr<
            Audio::RTExclusiveNC::Processor<float, Audio::NoiseCancellation::ResultHandlerWithStats<float>>>(
            const ProcessorContext&, const Audio::StreamDescriptor&, const Audio::RTExclusiveNC::ModelConfig&,
            std::shared_ptr<Audio::RTExclusiveNC::PerFrameConfigurationSupplier>,
            std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<float>>)>
            rtExclusiveNc;
        std::function<std::shared_ptr<Audio::RingtoneDetection::Processor<float>>(
            const ProcessorContext&, const Audio::StreamDescriptor&, const Audio::RingtoneDetection::ModelConfig&,
            std::shared_ptr<Audio::RingtoneDetection::ResultHandler>)>
            ringtoneDetection;
        std::function<std::shared_ptr<Audio::Utility::Processor<float, Audio::Utility::ResultHandlerInputFrameEnergy>>(
            const ProcessorContext&, const Audio::StreamDescriptor&, const Audio::Utility::ModelConfig&,
            std::shared_ptr<Audio::Utility::PerFrameConfigurationSupplier>,
            std::shared_ptr<Audio::Utility::ResultHandlerInputFrameEnergy>)>
            utility;
        std::function<std::shared_ptr<ASR::Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>>(
            const ProcessorContext&, const Audio::MultiStreamDescriptor&, const ASR::AsrConfig&,
            std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier>,
            std::shared_ptr<SpeechToText::ASR::ResultHandler>)>
            asr;
    };

    explicit SDK(ProcessorMakers makers);
    // Deletes the streams that are still open without finalising them.
    ~SDK();

    SDK(const SDK&) = delete;
    SDK& operator=(const SDK&) = delete;

    // Copies the settings, sets the packages' working directory and the package
    // logger's threshold and callback, then notifies the initialise listeners.
    // A later call overwrites every value.
    void initialize(const InitParams& params);
    // Notifies the finalise listeners, finalises every stream in order and deletes
    // them all; every earlier handle is invalid afterwards.
    void finalize();

    // Stream handles. The descriptor is validated while the stream is made; a refused
    // one throws COMMON::VmsException and adds no stream.
    StreamFrameProcessorsBase* createStream(const Audio::StreamDescriptor& descriptor);
    StreamFrameProcessorsBase* createMultiStream(const Audio::MultiStreamDescriptor& descriptor);
    // Finalises and deletes the stream and clears the caller's handle; an unknown or
    // null handle only clears it.
    void closeStream(StreamFrameProcessorsBase*& stream);

    // Each makes a processor through its maker under the processor mutex, appends it
    // to the stream (processors run in creation order) and returns its handle. The new
    // processor is disabled. A maker's exception leaves the stream unchanged. The
    // four audio processors need a single stream, speech recognition a multi-stream.
    FrameProcessorBase* createNcProcessor(
        StreamFrameProcessorsBase* stream, const Audio::NoiseCancellation::NcModelConfig& config,
        std::shared_ptr<Audio::NoiseCancellation::PerFrameConfigurationSupplier> supplier,
        std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<float>> handler);
    FrameProcessorBase* createRtExclusiveNcProcessor(
        StreamFrameProcessorsBase* stream, const Audio::RTExclusiveNC::ModelConfig& config,
        std::shared_ptr<Audio::RTExclusiveNC::PerFrameConfigurationSupplier> supplier,
        std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<float>> handler);
    FrameProcessorBase* createRingtoneDetectionProcessor(
        StreamFrameProcessorsBase* stream, const Audio::RingtoneDetection::ModelConfig& config,
        std::shared_ptr<Audio::RingtoneDetection::ResultHandler> handler);
    FrameProcessorBase* createUtilityProcessor(StreamFrameProcessorsBase* stream,
                                               const Audio::Utility::ModelConfig& config,
                                               std::shared_ptr<Audio::Utility::PerFrameConfigurationSupplier> supplier,
                                               std::shared_ptr<Audio::Utility::ResultHandlerInputFrameEnergy> handler);
    FrameProcessorBase* createAsrProcessor(StreamFrameProcessorsBase* stream, const ASR::AsrConfig& config,
                                           std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
                                           std::shared_ptr<SpeechToText::ASR::ResultHandler> handler);

    // A processor handle that the stream does not hold throws COMMON::VmsException
    // "Wrong frame processor handle" and changes nothing.
    void removeProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor);
    void enableProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor);
    void disableProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor);

    // Every enabled processor of the stream, in order, on the same frame. A processor's
    // exception ends the pass and reaches the caller.
    static void processFrame(StreamFrameProcessorsBase* stream, std::vector<float>& frame);
    static void processFrame(StreamFrameProcessorsBase* stream, Audio::CompositeFrame<float>& frame);
    // Flushes the stream's enabled processors in order.
    static void flushStream(StreamFrameProcessorsBase* stream);

private:
    ProcessorContext makeProcessorContext() const;
    void setProcessorEnabled(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor, bool enabled);

    ProcessorMakers m_makers;
    std::vector<std::unique_ptr<StreamFrameProcessorsBase>> m_streams;
    std::wstring m_workingDirectory;
    std::int32_t m_option = 0;
    std::int32_t m_logLevel = static_cast<std::int32_t>(COMMON::Logger::Level::Off);
    LogCallback m_logCallback;
    std::mutex m_streamListMutex;
    std::mutex m_processorMutex;
};

}  // namespace NIVRA
