#include "nivra-core/SDK.h"

#include <algorithm>
#include <utility>

#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-audio-stream/StreamFrameProcessors.h"
#include "nivra-common/WorkingDirectory.h"
#include "nivra-core/SDKListenerRegistry.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"
#include "nivra-nc-processor/UtilityProcessor.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"

namespace NIVRA {
namespace {

using SingleStream = StreamFrameProcessors<float, Audio::StreamDescriptor>;
using MultiStream = StreamFrameProcessors<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>;

// Calls the factory with a copy of the stream's current descriptor and appends what
// it makes, all under the processor mutex. The factory's exception leaves the stream
// unchanged; a factory that makes nothing adds nothing and yields a null handle.
template <typename Stream, typename Factory>
FrameProcessorBase* appendProcessor(std::mutex& processorMutex, StreamFrameProcessorsBase* handle, Factory&& factory) {
    auto* stream = static_cast<Stream*>(handle);
    std::lock_guard<std::mutex> lock(processorMutex);
    const auto descriptor = stream->getStreamDescriptor();
    typename Stream::ProcessorPtr processor = factory(descriptor);
    if (!processor) {
        return nullptr;
    }
    FrameProcessorBase* processorHandle = processor.get();
    stream->addProcessor(std::move(processor));
    return processorHandle;
}

// Processor operations come with a bare stream handle; the stream's kind picks the
// chain that holds the processor.
template <typename Operation>
void withChain(StreamFrameProcessorsBase* handle, Operation&& operation) {
    if (auto* single = dynamic_cast<SingleStream*>(handle)) {
        operation(*single);
    } else if (auto* multi = dynamic_cast<MultiStream*>(handle)) {
        operation(*multi);
    }
}

}  // namespace

SDK::SDK() = default;

SDK::~SDK() {
    m_streams.clear();
}

void SDK::initialize(const InitParams& params) {
    m_workingDirectory = params.workingDirectory;
    m_option = params.option;
    m_logLevel = params.logLevel;
    m_logCallback = params.logCallback;

    COMMON::setWorkingDirectory(m_workingDirectory);
    COMMON::Logger& logger = COMMON::Logger::getInstance();
    logger.setLevel(m_logLevel);
    logger.setCallback(m_logCallback);

    for (const auto& listener : SDKListenerRegistry::getInstance().initializeListeners()) {
        listener->notify(*this);
    }
}

void SDK::finalize() {
    for (const auto& listener : SDKListenerRegistry::getInstance().finalizeListeners()) {
        listener->notify(*this);
    }
    for (const auto& stream : m_streams) {
        stream->finalize();
    }
    m_streams.clear();
}

StreamFrameProcessorsBase* SDK::createStream(const Audio::StreamDescriptor& descriptor) {
    auto stream = std::make_unique<SingleStream>(descriptor);
    StreamFrameProcessorsBase* handle = stream.get();
    std::lock_guard<std::mutex> lock(m_streamListMutex);
    m_streams.push_back(std::move(stream));
    return handle;
}

StreamFrameProcessorsBase* SDK::createMultiStream(const Audio::MultiStreamDescriptor& descriptor) {
    auto stream = std::make_unique<MultiStream>(descriptor);
    StreamFrameProcessorsBase* handle = stream.get();
    std::lock_guard<std::mutex> lock(m_streamListMutex);
    m_streams.push_back(std::move(stream));
    return handle;
}

void SDK::closeStream(StreamFrameProcessorsBase*& stream) {
    const auto holds = [this](StreamFrameProcessorsBase* handle) {
        return std::find_if(m_streams.begin(), m_streams.end(),
                            [handle](const auto& owned) { return owned.get() == handle; });
    };
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_streamListMutex);
        found = holds(stream) != m_streams.end();
    }
    if (found) {
        stream->finalize();
        std::lock_guard<std::mutex> lock(m_streamListMutex);
        const auto it = holds(stream);
        if (it != m_streams.end()) {
            m_streams.erase(it);
        }
    }
    stream = nullptr;
}

SDK::ProcessorContext SDK::makeProcessorContext() const {
    return ProcessorContext{m_workingDirectory, m_option};
}

FrameProcessorBase* SDK::createNcProcessor(
    StreamFrameProcessorsBase* stream, const Audio::NoiseCancellation::NcModelConfig& config,
    std::shared_ptr<Audio::NoiseCancellation::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<float>> handler) {
    const ProcessorContext context = makeProcessorContext();
    return appendProcessor<SingleStream>(m_processorMutex, stream, [&](const Audio::StreamDescriptor& descriptor) {
        return Audio::NoiseCancellation::createProcessor(context, &descriptor, config, supplier, handler);
    });
}

FrameProcessorBase* SDK::createRtExclusiveNcProcessor(
    StreamFrameProcessorsBase* stream, const Audio::RTExclusiveNC::ModelConfig& config,
    std::shared_ptr<Audio::RTExclusiveNC::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<float>> handler) {
    const ProcessorContext context = makeProcessorContext();
    return appendProcessor<SingleStream>(m_processorMutex, stream, [&](const Audio::StreamDescriptor& descriptor) {
        return Audio::RTExclusiveNC::createProcessor(context, &descriptor, config, supplier, handler);
    });
}

FrameProcessorBase* SDK::createRingtoneDetectionProcessor(
    StreamFrameProcessorsBase* stream, const Audio::RingtoneDetection::ModelConfig& config,
    std::shared_ptr<Audio::RingtoneDetection::ResultHandler> handler) {
    const ProcessorContext context = makeProcessorContext();
    return appendProcessor<SingleStream>(m_processorMutex, stream, [&](const Audio::StreamDescriptor& descriptor) {
        return Audio::RingtoneDetection::createProcessor(context, &descriptor, config, handler);
    });
}

FrameProcessorBase* SDK::createUtilityProcessor(
    StreamFrameProcessorsBase* stream, const Audio::Utility::ModelConfig& config,
    std::shared_ptr<Audio::Utility::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<Audio::Utility::ResultHandlerInputFrameEnergy> handler) {
    const ProcessorContext context = makeProcessorContext();
    return appendProcessor<SingleStream>(m_processorMutex, stream, [&](const Audio::StreamDescriptor& descriptor) {
        return Audio::Utility::createProcessor(context, &descriptor, config, supplier, handler);
    });
}

FrameProcessorBase* SDK::createAsrProcessor(StreamFrameProcessorsBase* stream, const ASR::AsrConfig& config,
                                            std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
                                            std::shared_ptr<SpeechToText::ASR::ResultHandler> handler) {
    return appendProcessor<MultiStream>(m_processorMutex, stream, [&](const Audio::MultiStreamDescriptor& descriptor) {
        return ASR::makeAsrProcessor(descriptor, config, supplier, handler);
    });
}

void SDK::removeProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor) {
    std::lock_guard<std::mutex> lock(m_processorMutex);
    withChain(stream, [processor](auto& chain) { chain.removeProcessor(processor); });
}

void SDK::setProcessorEnabled(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor, bool enabled) {
    std::lock_guard<std::mutex> lock(m_processorMutex);
    withChain(stream, [processor, enabled](auto& chain) { chain.getProcessor(processor)->setEnabled(enabled); });
}

void SDK::enableProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor) {
    setProcessorEnabled(stream, processor, true);
}

void SDK::disableProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor) {
    setProcessorEnabled(stream, processor, false);
}

void SDK::processFrame(StreamFrameProcessorsBase* stream, std::vector<float>& frame) {
    static_cast<SingleStream*>(stream)->processFrame(frame);
}

void SDK::processFrame(StreamFrameProcessorsBase* stream, Audio::CompositeFrame<float>& frame) {
    static_cast<MultiStream*>(stream)->processFrame(frame);
}

void SDK::flushStream(StreamFrameProcessorsBase* stream) {
    stream->flush();
}

}  // namespace NIVRA
