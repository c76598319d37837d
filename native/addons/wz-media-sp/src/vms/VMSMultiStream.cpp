/*
 * Feeds a two-channel call to the core stream frame by frame and returns recognised speech through
 * a callback. ProcessAudioFrame copies each frame to a worker, where RunFrame handles it, so
 * frames need no lock around the core stream; CreateASRProcessor queues its work there too. A last
 * frame flushes the stream, removes the recogniser, closes the stream and has the worker stopped.
 * StopProcessing sends such a frame, while Close stops the worker and closes the stream directly.
 * An assertion from the core sets m_assertionFailed: later frames are ignored and StopProcessing
 * sends empty results instead.
 */
#include "vms/VMSMultiStream.h"

#include <cstdint>
#include <future>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "Asserts/Asserts.h"
#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrPerFrameConfigurationSupplier.h"
#include "nivra-asr-processor/AsrResult.h"
#include "nivra-asr-processor/AsrResultHandler.h"
#include "nivra-audio-stream/CompositeFrame.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/VmsException.h"
#include "processors/ProcessorConfigs.h"

namespace Nivra::MediaSP {
namespace {

namespace STT = NIVRA::SpeechToText::ASR;
using NIVRA::COMMON::VmsAssertException;

// The file name is filled in here, while function and line come from the caller, since inside a
// lambda the compiler's own function name would say little.
void reportAssert(const std::string& message, const char* function, int line) {
    Utils::Asserts::ExecutorHolder::Instance().executor->Execute(message, "false", __FILE__, line, function);
}

// A view, not a copy: it points into the vector and holds only while that lives and is not
// resized. The size is in bytes, so 480 samples give 1920.
MediaFrameBuffer bufferOf(std::vector<float>& samples) {
    return MediaFrameBuffer{samples.size() * sizeof(float), reinterpret_cast<std::uint8_t*>(samples.data())};
}

std::vector<ASRWord> ToASRWords(const std::vector<NIVRA::ASR::AsrResultWord>& words) {
    std::vector<ASRWord> out;
    out.reserve(words.size());
    for (const auto& word : words) {
        // Filled by position, with the end before the start. The order has to follow the
        // declaration of ASRWord; two swapped fields of the same type would compile unnoticed.
        out.push_back(ASRWord{word.confidence, word.text, word.end, word.start});
    }
    return out;
}

std::vector<ASRSpeaker> ToASRSpeakers(const std::vector<NIVRA::ASR::SpeakerSegment>& segments) {
    std::vector<ASRSpeaker> out;
    out.reserve(segments.size());
    for (const auto& segment : segments) {
        // Positional as well: the auxiliary embedding precedes the main one, and the end index
        // precedes the start index.
        out.push_back(ASRSpeaker{segment.auxiliaryEmbedding, segment.embedding, segment.endWordIndex,
                                 segment.startWordIndex, segment.speaker});
    }
    return out;
}

// Stream 0 is the call's inbound side, stream 1 its outbound side.
ASRResult ToASRResult(const STT::ResultHandler::value_type& recognised) {
    // Both sides are read by index without a check, so a result has to carry two streams.
    const auto& inbound = recognised.streams[0];
    const auto& outbound = recognised.streams[1];
    return ASRResult{ToASRWords(inbound.words),    ToASRWords(outbound.words),
                     ToASRSpeakers(inbound.speakers), ToASRSpeakers(outbound.speakers),
                     inbound.soundEvents,            outbound.soundEvents};
}

}  // namespace

// Posts nothing to the worker yet: the tasks need shared_from_this, which works only once a shared
// pointer owns the finished object. The stopper is held weakly, so a stream does not keep it alive
// after the facade has gone.
VMSMultiStream::VMSMultiStream(std::string streamId, std::shared_ptr<NIVRA::SDK> sdk, AudioFrameSpecPtr inboundSpec,
                               AudioFrameSpecPtr outboundSpec, std::shared_ptr<IMediaFile> inboundFile,
                               std::shared_ptr<IMediaFile> outboundFile, NIVRA::StreamFrameProcessorsBase* stream,
                               std::weak_ptr<AsyncStopper> stopper)
    : m_streamId(std::move(streamId)),
      m_sdk(std::move(sdk)),
      m_inboundSpec(std::move(inboundSpec)),
      m_outboundSpec(std::move(outboundSpec)),
      m_inboundFile(std::move(inboundFile)),
      m_outboundFile(std::move(outboundFile)),
      m_stream(stream),
      m_frameWorker(std::make_shared<FrameWorker>("speech-frames")),
      m_stopper(std::move(stopper)) {}

// Closes nothing in the core; StopProcessing or Close has to come before the last reference goes.
VMSMultiStream::~VMSMultiStream() = default;

// StopWorker may swap the pointer out on another thread, hence the atomic load. The result is null
// once the worker is stopped; otherwise the returned reference keeps the worker alive while the
// caller uses it.
std::shared_ptr<VMSMultiStream::FrameWorker> VMSMultiStream::Worker() const {
    return std::atomic_load(&m_frameWorker);
}

// Blocks until the frame worker has answered, so it must not be called on that worker: it would
// wait for a task that its own thread has to run.
MediaSPErr VMSMultiStream::CreateASRProcessor(const ASRProcessingConfig& config) {
    // Added on the frame worker, between two frames: the core stream's processing
    // takes no lock, so the recogniser must not appear while a frame runs.
    auto result = std::make_shared<std::promise<MediaSPErr>>();
    std::future<MediaSPErr> answer = result->get_future();
    // Without a worker no task is queued; the reset below then destroys the promise and the wait
    // ends at once with an error.
    if (auto worker = Worker()) {
        // The task and the worker reference live only in this block. The task captures the promise
        // too, and a copy still alive during the wait would keep an unrun task from breaking it.
        FrameWorker::Task task = [result, config](const std::shared_ptr<VMSMultiStream>& self) {
            result->set_value(self->AddRecogniser(config));
        };
        worker->Invoke(task, shared_from_this());
    }
    // Only the queued copy holds the promise now: a task that is never run (the
    // worker stopped, or the task was dropped from a full queue) breaks it.
    result.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        NIVRA_LOG_ERROR("VMSMultiStream::CreateASRProcessor(). The stream is stopped. Id: {}", m_streamId);
        return MediaSPErr::InternalError;
    }
}

// Runs on the frame worker, so m_recogniser, m_stream and m_resultCallback are used here without a
// lock.
MediaSPErr VMSMultiStream::AddRecogniser(const ASRProcessingConfig& config) {
    if (m_recogniser != nullptr) {
        NIVRA_LOG_ERROR("VMSMultiStream::CreateASRProcessor(). Already created. Id: {}", m_streamId);
        return MediaSPErr::AlreadyCreated;
    }
    if (m_stream == nullptr) {
        NIVRA_LOG_ERROR("VMSMultiStream::CreateASRProcessor(). The stream is closed. Id: {}", m_streamId);
        return MediaSPErr::InternalError;
    }
    NIVRA::ASR::AsrConfig asrConfig;
    asrConfig.modelPath = config.asrModelPath;
    Utils::NormalizePathSeparators(asrConfig.modelPath);
    asrConfig.enablePc = config.enablePc;
    asrConfig.enableItn = config.enableItn;
    asrConfig.enableRepetitionRemoval = config.enableRepetitionRemoval;
    asrConfig.enablePiiFiltering = config.enablePiiFiltering;
    asrConfig.enableVad = config.enableVad;
    asrConfig.diarizeInbound = config.diarizeInbound;
    asrConfig.diarizeOutbound = config.diarizeOutbound;
    asrConfig.customVocabulary = config.customVocabulary;
    asrConfig.enableAuxiliaryEmbeddings = config.enableAuxiliaryEmbeddings;
    asrConfig.enableBeautification = config.enableBeautification;
    // This setting and the next are fixed here and do not depend on the caller's configuration.
    asrConfig.enableCustomNamesGrouping = true;
    asrConfig.enableSoundEvents = true;
    asrConfig.forceCpuInference = config.forceCpuInference;
    asrConfig.hardwareStatusCallback = [](const auto& statuses) {
        for (const auto& [hardware, status] : statuses) {
            NIVRA_LOG_INFO("VMSMultiStream::ASR::ModelLoadingStatusCallback(). Hardware: {}, Status: {}",
                           static_cast<std::int32_t>(hardware), static_cast<std::int32_t>(status));
        }
    };

    // Asked for the configuration of a frame, it reads the flag that RunFrame stores before
    // pushing that frame. Both values are false for ordinary frames and true for the last one. It
    // captures the stream without owning it, so it must not be called after the stream is
    // destroyed.
    auto supplierLambda = [this] {
        const bool last = m_lastFrame.load();
        NIVRA_LOG_TRACE("VMSMultiStream::ASR::PerFrameConfigurationSupplier(). Id: {}, lastFrame: {}", m_streamId,
                        last);
        return STT::PerFrameConfigurationSupplier::value_type{last, last};
    };
    auto supplier = std::make_shared<NIVRA::InheritedLambdaForSupplier<STT::PerFrameConfigurationSupplier,
                                                                       decltype(supplierLambda)>>(supplierLambda);

    // Kept on the stream as well, because SendEmptyResults has to reach the listener when the
    // recogniser cannot.
    m_resultCallback = config.resultCallback;
    // Captures copies of the id and the callback instead of the stream, so delivering a result
    // touches none of its members. An exception from the conversion or the callback is logged and
    // answered with an empty result, and does not pass into the core from there.
    auto handlerLambda = [id = m_streamId, callback = config.resultCallback](const STT::ResultHandler::value_type& recognised) {
        try {
            const ASRResult result = ToASRResult(recognised);
            NIVRA_LOG_INFO("VMSMultiStream::AsrResultHandler(). Id: {}, Result: {}", id, result);
            if (callback) {
                callback(id, result);
            }
        } catch (const std::exception& e) {
            NIVRA_LOG_ERROR("VMSMultiStream::AsrResultHandler(). Id: {}, Exception: {}", id, e.what());
            reportAssert(e.what(), "operator ()", __LINE__);
            if (callback) {
                callback(id, ASRResult{});
            }
        }
    };
    auto handler = std::make_shared<NIVRA::InheritedLambdaForHandler<
        STT::ResultHandler, const STT::ResultHandler::value_type&, decltype(handlerLambda)>>(handlerLambda);

    // Shared by the handlers below: logs the failure with the configuration, reports it and hands
    // back the code to return.
    const auto fail = [&](const char* kind, const char* text, MediaSPErr code) {
        NIVRA_LOG_ERROR("{}", fmt::format("VMSMultiStream::CreateASRProcessor(). Id: {}, {}: {}, Config: {}", m_streamId,
                                          kind, text, config));
        reportAssert(text, "CreateASRProcessor", __LINE__);
        return code;
    };
    try {
        m_recogniser = m_sdk->createAsrProcessor(m_stream, asrConfig, supplier, handler);
        if (m_recogniser == nullptr) {
            NIVRA_LOG_ERROR("VMSMultiStream::CreateASRProcessor(). ASR Processor creation failed. Config: {}", config);
            return MediaSPErr::InternalError;
        }
        m_sdk->enableProcessor(m_stream, m_recogniser);
        NIVRA_LOG_INFO("VMSMultiStream::CreateASRProcessor(). ASR processor created. handle: {}, Config: {}",
                       reinterpret_cast<std::uintptr_t>(m_recogniser), config);
        return MediaSPErr::NoError;
    } catch (const VmsAssertException& e) {
        return fail("VmsAssertException", e.what(), MediaSPErr::InternalError);
    } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
        return fail("VmsModelLoadingException", e.what(), MediaSPErr::InternalError);
    } catch (const NIVRA::COMMON::VmsInitializationException& e) {
        return fail("VmsInitializationException", e.what(), MediaSPErr::InternalError);
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        return fail("VmsInvalidConfigurationException", e.what(), MediaSPErr::InternalError);
    } catch (const std::bad_alloc& e) {
        return fail("std::bad_alloc", e.what(), MediaSPErr::MemoryAllocationFailed);
    } catch (const std::exception& e) {
        return fail("Exception", e.what(), MediaSPErr::InternalError);
    }
}

// Can be called while the worker is busy: it only queues the frame and does not wait for it to be
// processed.
void VMSMultiStream::ProcessAudioFrame(const std::vector<float>& inbound, const std::vector<float>& outbound,
                                       bool lastFrame) {
    // Counts frames offered, including those dropped below.
    ++m_receivedFrames;
    bool queued = false;
    if (auto worker = Worker()) {
        // The samples are copied because the task runs after the caller may have reused its
        // vectors. The lambda is mutable so that RunFrame can move the copies onwards.
        FrameWorker::Task task = [in = std::vector<float>(inbound), out = std::vector<float>(outbound), lastFrame](const std::shared_ptr<VMSMultiStream>& self) mutable {
            self->RunFrame(in, out, lastFrame);
        };
        queued = worker->Invoke(task, shared_from_this());
    }
    // Covers both a stopped worker and one that refused the task.
    if (!queued) {
        NIVRA_LOG_WARN("VMSMultiStream::ProcessAudioFrame(). Id: {}, Frame dropped!", m_streamId);
        ++m_droppedFrames;
    }
}

// Does nothing until a recogniser has been asked for, since AddRecogniser is what sets the
// callback.
void VMSMultiStream::SendEmptyResults() {
    if (m_resultCallback) {
        m_resultCallback(m_streamId, ASRResult{});
        m_resultCallback(m_streamId, ASRResult{});
    }
}

// Runs on the frame worker and consumes both vectors. An ordinary frame is recorded and processed;
// a last frame takes the whole stream down.
void VMSMultiStream::RunFrame(std::vector<float>& inbound, std::vector<float>& outbound, bool lastFrame) {
    // Counts frames taken from the queue, including those that the two checks below turn away.
    ++m_processedFrames;
    if (m_stream == nullptr) {
        NIVRA_LOG_TRACE("VMSMultiStream::ProcessAudioFrame(). VMS stream is not valid. Id: {}", m_streamId);
        return;
    }
    if (m_assertionFailed.load()) {
        NIVRA_LOG_TRACE("VMSMultiStream::ProcessAudioFrame(). VMS is in assertion failed state. Id: {}", m_streamId);
        return;
    }
    // An assertion bars the stream from further frames; after any other failure the next frame is
    // tried as usual. If the last frame fails, empty results are sent so that the listener still
    // gets an answer. Failures of ordinary frames are only logged unless they are assertions.
    const auto fail = [&](const char* kind, const char* text, bool assertion) {
        NIVRA_LOG_ERROR("{}", fmt::format("VMSMultiStream::ProcessAudioFrame(). Id: {}, {}: {}", m_streamId, kind, text));
        if (assertion) {
            m_assertionFailed.store(true);
        }
        if (m_lastFrame.load()) {
            SendEmptyResults();
        }
        if (assertion || m_lastFrame.load()) {
            reportAssert(text, "operator()", __LINE__);
        }
    };
    try {
        // Stored before anything that can throw or ask for a configuration: the supplier, the
        // failure helper and the check at the end all read it.
        m_lastFrame.store(lastFrame);
        NIVRA::Audio::CompositeFrame<float> frame{std::move(inbound), std::move(outbound)};
        if (!lastFrame) {
            // Written before processing, so the recording holds the samples as they arrived. An
            // empty side or a missing or closed file is skipped.
            if (!frame.stream0.empty() && m_inboundFile && m_inboundFile->IsOpened()) {
                m_inboundFile->Write(bufferOf(frame.stream0));
            }
            if (!frame.stream1.empty() && m_outboundFile && m_outboundFile->IsOpened()) {
                m_outboundFile->Write(bufferOf(frame.stream1));
            }
            m_frameStats.StartMeasurement();
            NIVRA::SDK::processFrame(m_stream, frame);
            m_frameStats.StopMeasurement();
        } else {
            // The files are closed before the last frame is pushed, so the silence that
            // StopProcessing sends does not end up in the recordings.
            for (const auto& file : {m_inboundFile, m_outboundFile}) {
                if (file && file->IsOpened()) {
                    file->Close();
                }
            }
            m_lastFrameStats.StartMeasurement();
            NIVRA_LOG_INFO("VMSMultiStream::ProcessAudioFrame(). Pushing last frame, Id: {}", m_streamId);
            NIVRA::SDK::processFrame(m_stream, frame);
            NIVRA_LOG_INFO("VMSMultiStream::ProcessAudioFrame(). Flushing VMS stream, Id: {}", m_streamId);
            // Comes after the last frame and before the recogniser is removed, so that speech
            // still held in the stream can be delivered.
            NIVRA::SDK::flushStream(m_stream);
            m_lastFrameStats.StopMeasurement();
            NIVRA_LOG_INFO("VMSMultiStream::ProcessAudioFrame(). Id: {}, Last frame Stats: {}", m_streamId,
                           m_lastFrameStats.GetStatistics());
            if (m_recogniser != nullptr) {
                NIVRA_LOG_INFO("VMSMultiStream::ProcessAudioFrame(). Deleting ASR processor, Id: {}", m_streamId);
                try {
                    // Disabled first, then removed. The two errors caught here are only logged, so
                    // that the stream is still closed below.
                    m_sdk->disableProcessor(m_stream, m_recogniser);
                    m_sdk->removeProcessor(m_stream, m_recogniser);
                } catch (const VmsAssertException& e) {
                    NIVRA_LOG_ERROR("VMSMultiStream::ProcessAudioFrame(). Id: {}, VmsAssertException: {}", m_streamId,
                                    e.what());
                } catch (const NIVRA::COMMON::VmsFinalizationException& e) {
                    NIVRA_LOG_ERROR("VMSMultiStream::ProcessAudioFrame(). Id: {}, VmsFinalizationException: {}",
                                    m_streamId, e.what());
                }
                // The handle is given up even if the removal failed, so it is not used again.
                m_recogniser = nullptr;
            }
            NIVRA_LOG_INFO("VMSMultiStream::ProcessAudioFrame(). Closing VMS stream, Id: {}", m_streamId);
            m_sdk->closeStream(m_stream);
        }
    } catch (const VmsAssertException& e) {
        fail("VmsAssertException", e.what(), true);
    } catch (const NIVRA::COMMON::VmsInvalidInputFrameException& e) {
        fail("VmsInvalidInputFrameException", e.what(), false);
    } catch (const NIVRA::COMMON::VmsInvalidPerFrameConfiguration& e) {
        fail("VmsInvalidPerFrameConfiguration", e.what(), false);
    } catch (const NIVRA::COMMON::VmsFrameProcessingException& e) {
        fail("VmsFrameProcessingException", e.what(), false);
    } catch (const NIVRA::COMMON::VmsInitializationException& e) {
        fail("VmsInitializationException", e.what(), false);
    } catch (const std::exception& e) {
        fail("std::exception", e.what(), false);
    }
    // Outside the try block, so the worker is stopped whether the last frame succeeded or failed.
    if (m_lastFrame.load()) {
        StopWorkerAsync(false);
    }
}

// The lock is held across Stop: a second caller finds the pointer empty but gets there only after
// the first stop has finished. Close relies on this before it closes the core stream.
void VMSMultiStream::StopWorker() {
    std::lock_guard guard(m_stopLock);
    // Emptied before the stop, so that new frames find no worker and are counted as dropped.
    std::shared_ptr<FrameWorker> worker = std::atomic_exchange(&m_frameWorker, std::shared_ptr<FrameWorker>());
    if (worker) {
        worker->Stop();
    }
    // The worker and the tasks it never ran (each holding this stream) go with the
    // last reference to it, which may be held a moment longer by a producer.
}

// Both callers run on the frame worker itself, so the stop is handed to the stopper's thread as
// long as the stopper exists.
void VMSMultiStream::StopWorkerAsync(bool afterAssertion) {
    // The job owns a reference, so the stream outlives its entry in the table until the stop is
    // done.
    auto self = shared_from_this();
    auto job = [self, afterAssertion] {
        if (!afterAssertion) {
            NIVRA_LOG_INFO("VMSMultiStream::ProcessAudioFrame(). Waiting for async operations, Id: {}",
                           self->m_streamId);
        }
        self->StopWorker();
        if (afterAssertion) {
            NIVRA_LOG_WARN("VMSMultiStream::StopProcessing(). VMS assertion failed, Id: {}, Frames: (recv - {}, drop - "
                           "{}, proc - {}), Stats: {}",
                           self->m_streamId, self->m_receivedFrames.load(), self->m_droppedFrames.load(),
                           self->m_processedFrames.load(), self->m_frameStats.GetStatistics());
        } else {
            NIVRA_LOG_INFO("VMSMultiStream::ProcessAudioFrame(). Async operations completed, Id: {}, Frames: (recv - "
                           "{}, drop - {}, proc - {}), Stats: {}",
                           self->m_streamId, self->m_receivedFrames.load(), self->m_droppedFrames.load(),
                           self->m_processedFrames.load(), self->m_frameStats.GetStatistics());
        }
    };
    if (auto stopper = m_stopper.lock()) {
        stopper->Run(std::move(job));
    } else {
        // The facade is gone: its Finalize has closed the stream. Stopping here lets the
        // worker end when this task returns.
        job();
    }
}

// With discardResults the stream is closed at once and frames still queued may never run.
// Otherwise the call returns early, and the results and the stop follow from the worker.
void VMSMultiStream::StopProcessing(bool discardResults) {
    if (discardResults) {
        Close();
        return;
    }
    if (m_assertionFailed.load()) {
        if (auto worker = Worker()) {
            // RunFrame would turn a last frame away in this state, so a task of its own ends the
            // stream. It runs on the worker because the callback is also set there, without a
            // lock.
            FrameWorker::Task task = [](const std::shared_ptr<VMSMultiStream>& self) {
                self->SendEmptyResults();
                self->StopWorkerAsync(true);
            };
            worker->Invoke(task, shared_from_this());
        }
        return;
    }
    NIVRA_LOG_INFO("VMSMultiStream::StopProcessing(). Sending last frame. Id: {}", m_streamId);
    // The division turns a size in bytes into a number of samples: 1920 bytes make 480 zeros. Each
    // side has its own spec, so the two lengths may differ.
    const std::vector<float> inboundZeros(static_cast<std::size_t>(m_inboundSpec->FrameSize() / sizeof(float)), 0.0F);
    const std::vector<float> outboundZeros(static_cast<std::size_t>(m_outboundSpec->FrameSize() / sizeof(float)), 0.0F);
    ProcessAudioFrame(inboundZeros, outboundZeros, true);
}

void VMSMultiStream::Close() {
    try {
        // Has to come first: frames use the core stream without a lock, so none may be running
        // when it is closed.
        StopWorker();
        // After an assertion the core stream is left alone here, as RunFrame also does.
        if (!m_assertionFailed.load()) {
            m_sdk->closeStream(m_stream);
        }
        NIVRA_LOG_INFO("VMSMultiStream::Close(). Id: {}, Frames: (recv - {}, drop - {}, proc - {}), Stats: {}",
                       m_streamId, m_receivedFrames.load(), m_droppedFrames.load(), m_processedFrames.load(),
                       m_frameStats.GetStatistics());
    } catch (const VmsAssertException& e) {
        NIVRA_LOG_ERROR("VMSMultiStream::Close(). Id: {}, VmsAssertException: {}", m_streamId, e.what());
        reportAssert(e.what(), "Close", __LINE__);
    } catch (const NIVRA::COMMON::VmsFinalizationException& e) {
        NIVRA_LOG_ERROR("VMSMultiStream::Close(). Id: {}, VmsFinalizationException: {}", m_streamId, e.what());
        reportAssert(e.what(), "Close", __LINE__);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("VMSMultiStream::Close(). Id: {}, std::exception: {}", m_streamId, e.what());
        reportAssert(e.what(), "Close", __LINE__);
    }
}

}  // namespace Nivra::MediaSP
