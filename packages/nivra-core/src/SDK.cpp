/*
 * Owns audio streams and their processor chains, and hands out bare pointers as handles to both. A
 * caller applies settings with initialize, creates a stream, adds processors through the makers
 * given to the constructor, enables them and then passes frames through the stream. Adding,
 * removing and switching processors share one mutex, and the stream list has another. A single
 * stream takes plain float frames and a multi stream takes composite ones, so the call that
 * created a handle decides which later calls fit it. Closing a stream or finalizing the SDK
 * finalizes the processors before deleting them.
 */
#include "nivra-core/SDK.h"

#include <algorithm>
#include <string>
#include <utility>

#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-audio-stream/StreamFrameProcessors.h"
#include "nivra-common/VmsException.h"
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

// Calls the maker with a copy of the stream's current descriptor and appends what
// it makes, all under the processor mutex. The maker's exception leaves the stream
// unchanged; a maker that makes nothing adds nothing and yields a null handle.
template <typename Stream, typename Maker, typename... Args>
FrameProcessorBase* appendProcessor(std::mutex& processorMutex, StreamFrameProcessorsBase* handle, const Maker& maker,
                                    const char* kind, const SDK::ProcessorContext& context, const Args&... args) {
    // Checked before the lock and the cast, so a refusal leaves the stream untouched. The text
    // names the create call that was refused.
    if (!maker) {
        throw COMMON::VmsModelLoadingException(std::string("SDK::") + kind +
                                               ": No maker of this processor kind was given.");
    }
    // The cast is unchecked: the handle must come from createStream when Stream is SingleStream
    // and from createMultiStream when it is MultiStream.
    auto* stream = static_cast<Stream*>(handle);
    // Held while the maker runs, so a slow maker delays processor calls on every stream of this
    // SDK. A maker must not call those methods itself, as std::mutex cannot be locked twice by one
    // thread.
    std::lock_guard<std::mutex> lock(processorMutex);
    const auto descriptor = stream->getStreamDescriptor();
    typename Stream::ProcessorPtr processor = maker(context, descriptor, args...);
    if (!processor) {
        return nullptr;
    }
    // Read before the move, which gives ownership to the stream. The handle stays valid until the
    // processor is removed or its stream is deleted.
    FrameProcessorBase* processorHandle = processor.get();
    stream->addProcessor(std::move(processor));
    return processorHandle;
}

// Processor operations come with a bare stream handle; the stream's kind picks the
// chain that holds the processor.
template <typename Operation>
void withChain(StreamFrameProcessorsBase* handle, Operation&& operation) {
    // A null handle fails both casts, so the operation is skipped without an error.
    if (auto* single = dynamic_cast<SingleStream*>(handle)) {
        operation(*single);
    } else if (auto* multi = dynamic_cast<MultiStream*>(handle)) {
        operation(*multi);
    }
}

}  // namespace

// A kind may be left without a maker; appendProcessor refuses it when its create method is called.
SDK::SDK(ProcessorMakers makers) : m_makers(std::move(makers)) {}

SDK::~SDK() {
    // Deletes the streams without finalizing them or telling the listeners; finalize must be
    // called first where that matters.
    m_streams.clear();
}

void SDK::initialize(const InitParams& params) {
    m_workingDirectory = params.workingDirectory;
    m_option = params.option;
    m_logLevel = params.logLevel;
    m_logCallback = params.logCallback;

    // The working directory and the logger belong to the process, so the latest initialize of any
    // SDK decides them.
    COMMON::setWorkingDirectory(m_workingDirectory);
    COMMON::Logger& logger = COMMON::Logger::getInstance();
    logger.setLevel(m_logLevel);
    logger.setCallback(m_logCallback);

    // Runs last, so a listener sees the new settings. A listener must not change this list while
    // it is being walked.
    for (const auto& listener : SDKListenerRegistry::getInstance().initializeListeners()) {
        listener->notify(*this);
    }
}

void SDK::finalize() {
    // Listeners are told first, while the streams still exist.
    for (const auto& listener : SDKListenerRegistry::getInstance().finalizeListeners()) {
        listener->notify(*this);
    }
    // Deletion alone does not finalize a processor, so this must come before the clear. Afterwards
    // all stream handles are dangling.
    for (const auto& stream : m_streams) {
        stream->finalize();
    }
    m_streams.clear();
}

StreamFrameProcessorsBase* SDK::createStream(const Audio::StreamDescriptor& descriptor) {
    // Built before the list is touched: a descriptor that the constructor rejects with an
    // exception leaves no entry behind.
    auto stream = std::make_unique<SingleStream>(descriptor);
    // Points at the heap object, so it stays valid when the vector grows.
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

// Takes the handle by reference to null it, even when the stream is not in the list. Other copies
// of the handle keep their old value.
void SDK::closeStream(StreamFrameProcessorsBase*& stream) {
    // Compares addresses without dereferencing the handle. The caller must hold m_streamListMutex.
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
        // Runs without the list lock, so other streams can be created or looked up meanwhile.
        stream->finalize();
        std::lock_guard<std::mutex> lock(m_streamListMutex);
        // Searched again because the list may have changed while unlocked, which would make an
        // earlier iterator invalid.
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
    return appendProcessor<SingleStream>(m_processorMutex, stream, m_makers.noiseCancellation, "createNcProcessor",
                                         makeProcessorContext(), config, supplier, handler);
}

FrameProcessorBase* SDK::createRtExclusiveNcProcessor(
    StreamFrameProcessorsBase* stream, const Audio::RTExclusiveNC::ModelConfig& config,
    std::shared_ptr<Audio::RTExclusiveNC::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<float>> handler) {
    return appendProcessor<SingleStream>(m_processorMutex, stream, m_makers.rtExclusiveNc,
                                         "createRtExclusiveNcProcessor", makeProcessorContext(), config, supplier,
                                         handler);
}

FrameProcessorBase* SDK::createRingtoneDetectionProcessor(
    StreamFrameProcessorsBase* stream, const Audio::RingtoneDetection::ModelConfig& config,
    std::shared_ptr<Audio::RingtoneDetection::ResultHandler> handler) {
    return appendProcessor<SingleStream>(m_processorMutex, stream, m_makers.ringtoneDetection,
                                         "createRingtoneDetectionProcessor", makeProcessorContext(), config, handler);
}

FrameProcessorBase* SDK::createUtilityProcessor(
    StreamFrameProcessorsBase* stream, const Audio::Utility::ModelConfig& config,
    std::shared_ptr<Audio::Utility::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<Audio::Utility::ResultHandlerInputFrameEnergy> handler) {
    return appendProcessor<SingleStream>(m_processorMutex, stream, m_makers.utility, "createUtilityProcessor",
                                         makeProcessorContext(), config, supplier, handler);
}

// The one create method that needs a handle from createMultiStream.
FrameProcessorBase* SDK::createAsrProcessor(StreamFrameProcessorsBase* stream, const ASR::AsrConfig& config,
                                            std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
                                            std::shared_ptr<SpeechToText::ASR::ResultHandler> handler) {
    return appendProcessor<MultiStream>(m_processorMutex, stream, m_makers.asr, "createAsrProcessor",
                                        makeProcessorContext(), config, supplier, handler);
}

void SDK::removeProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor) {
    std::lock_guard<std::mutex> lock(m_processorMutex);
    withChain(stream, [processor](auto& chain) { chain.removeProcessor(processor); });
}

void SDK::setProcessorEnabled(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor, bool enabled) {
    std::lock_guard<std::mutex> lock(m_processorMutex);
    // The lookup throws for a handle that this chain does not hold, so nothing is switched then.
    withChain(stream, [processor, enabled](auto& chain) { chain.getProcessor(processor)->setEnabled(enabled); });
}

void SDK::enableProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor) {
    setProcessorEnabled(stream, processor, true);
}

void SDK::disableProcessor(StreamFrameProcessorsBase* stream, FrameProcessorBase* processor) {
    setProcessorEnabled(stream, processor, false);
}

// Needs a handle from createStream; the processors may change the caller's frame in place.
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
