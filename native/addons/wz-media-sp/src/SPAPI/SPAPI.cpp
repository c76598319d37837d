#include "SPAPI/SPAPI.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <locale>
#include <mutex>
#include <new>

#include "Asserts/Executor.h"
#include "Asserts/ExecutorHolder.h"
#include "Capturer.h"
#include "GraphManager.h"
#include "Logging/Logging.h"
#include "MemoryUtils/MemoryCleaner.h"
#include "MemoryUtils/StringConversions.h"
#include "ProcessorFactory.h"
#include "Renderer.h"
#include "Signals/Connection.h"
#include "TimerUtils/TimerManager.h"
#include "processors/ProcessorConfigs.h"
#include "recording/MediaFileFactory.h"
#include "recording/RecorderFactory.h"
#include "recording/RecordingManager.h"
#include "recording/WAVAudioFile.h"
#include "vms/NivraMediaSDK.h"
#include "win/MediaFactory.h"

namespace Nivra::MediaSP {
namespace {

struct Singletons {
    std::shared_ptr<INivraMediaSDK> mediaSDK;
    std::shared_ptr<IMediaFactory> mediaFactory;
    std::shared_ptr<IRecordingManager> recordingManager;
    std::shared_ptr<GraphManager> graphManager;
    std::shared_ptr<IVMSMultiStream> preloadStream;
};

std::mutex g_lock;
Singletons g_singletons;

template <typename T>
std::shared_ptr<T> Read(std::shared_ptr<T> Singletons::*member) {
    std::lock_guard lock(g_lock);
    return g_singletons.*member;
}

// The facade is uninitialised by its last owner: a worker still using it when
// GlobalDestroy lets go finishes first, and nothing uses it while it is torn down.
std::shared_ptr<INivraMediaSDK> MakeMediaSDK() {
    return std::shared_ptr<NivraMediaSDK>(new NivraMediaSDK(), [](NivraMediaSDK* sdk) {
        sdk->Finalize();
        delete sdk;
    });
}

// Reports a source's or sink's failure after the start to "GraphErrorCB". It keeps
// its own subscription, so the subscription ends when the device drops the handler.
struct GraphErrorHandler {
    ParameterCallback callback;
    std::string graphId;
    std::shared_ptr<Utils::Connection> connection;

    void operator()(MediaSPErr error) const {
        NIVRA_LOG_ERROR("SPAPI::CreateGraph(). Error in Graph. Error code: {}, Graph ID: {}", error, graphId);
        if (!callback) {
            NIVRA_LOG_WARN("SPAPI::CreateGraph(). Graph error handler is not initialized.");
            return;
        }
        callback(graphId, ParameterMap{{"MediaSPErr", SPParameter(static_cast<std::int64_t>(error))}});
    }
};

void ConnectGraphErrorHandler(IErrorObservable& device, const ParameterCallback& callback,
                              const std::string& graphId) {
    auto connection = std::make_shared<Utils::Connection>();
    *connection = device.errorSignal.Connect(GraphErrorHandler{callback, graphId, connection});
}

std::uint32_t CacheFramesParameter(const ParameterMap& parameters, const std::string& name) {
    return ToUInt32Clamped(GetFloatParameter(parameters, name, 0.0F));
}

// The graph parameters that name files.
bool PathParameterContainsNul(const ParameterMap& parameters) {
    for (const char* name : {"captureRecFilePath", "transformRecFilePath", "pathForDumpHistogram"}) {
        if (ContainsNul(GetWStringParameter(parameters, name, L""))) {
            return true;
        }
    }
    return false;
}

bool ConfigPathContainsNul(const InitConfig& config) {
    if (ContainsNul(config.logPath) || ContainsNul(config.modelsDir) || ContainsNul(config.workingDir)) {
        return true;
    }
    return std::any_of(config.sdkModels.begin(), config.sdkModels.end(),
                       [](const SDKModelSpec& model) { return ContainsNul(model.path); });
}

// Steps of CreateGraph after its checks: the source and its Capturer, the sink and
// its Renderer, the graph.
MediaSPErr AssembleGraph(GraphManager& graphManager, IMediaFactory& mediaFactory,
                         const std::shared_ptr<GraphSpec>& graphSpec, const AudioFrameSpecPtr& frameSpec,
                         const MediaSpec& sourceMediaSpec, const std::vector<ProcessorSpec>& processorSpecs,
                         const std::shared_ptr<MediaSpec>& sinkMediaSpec) {
    const std::string& graphId = graphSpec->id;
    const ParameterMap& parameters = graphSpec->parameters;
    const std::uint64_t frameSize = frameSpec->FrameSize();
    const ParameterCallback graphErrorCallback = GetCallback(graphSpec->callbacks, "GraphErrorCB");

    auto [sourceErr, source] = mediaFactory.CreateSourceMedia(
        sourceMediaSpec, frameSpec, GetWStringParameter(parameters, "captureRecFilePath", L""),
        GetWStringParameter(parameters, "transformRecFilePath", L""));
    if (sourceErr != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("SPAPI::CreateGraph(). Failed creating source media. GraphId: {}, SourceMediaSpec: {}",
                        graphId, sourceMediaSpec);
        return sourceErr;
    }

    if (GetBoolParameter(parameters, "enableClippingDetection", false)) {
        NIVRA_LOG_INFO("SPAPI::CreateGraph(). Enable clipping detection for graph: {}", graphId);
        source->EnableClippingDetection(
            [callback = GetCallback(graphSpec->callbacks, "clippingDetectionCB"), graphId](float peak) {
                if (callback) {
                    callback(graphId, ParameterMap{{"peakValue", SPParameter(peak)}});
                }
            });
    }

    auto capturer =
        std::make_shared<Capturer>(source, frameSize, CacheFramesParameter(parameters, "capturerFramesCacheSize"));
    ConnectGraphErrorHandler(*source, graphErrorCallback, graphId);

    std::shared_ptr<Renderer> renderer;
    if (sinkMediaSpec) {
        auto [sinkErr, sink] = mediaFactory.CreateSinkMedia(*sinkMediaSpec, frameSpec);
        if (sinkErr != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("SPAPI::CreateGraph(). Failed creating sink media. GraphId: {}, SinkMediaSpec: {}",
                            graphId, *sinkMediaSpec);
            return sinkErr;
        }
        ConnectGraphErrorHandler(*sink, graphErrorCallback, graphId);
        renderer =
            std::make_shared<Renderer>(sink, frameSize, CacheFramesParameter(parameters, "rendererFramesCacheSize"));
    }

    return graphManager.CreateGraph(graphSpec, frameSpec, capturer, processorSpecs, renderer, graphErrorCallback);
}

// Opening truncates: a recording file is opened only once its stream exists, so that
// a refused start leaves the file as it was.
void OpenRecordingFile(const std::string& streamId, const std::shared_ptr<IMediaFile>& file,
                       const std::wstring& path, const char* side) {
    if (!file) {
        return;
    }
    const MediaSPErr opened = file->Open(path, OpenMode::Write);
    NIVRA_LOG_INFO("SPAPI::StartASRProcessing(). StreamId: {}, {}: {}, Ret: {}", streamId, side,
                   Utils::WideToUtf8(path), opened);
}

// Overlapping preloads would each replace the preload stream under the same id.
std::mutex g_preloadLock;

}  // namespace

const AudioFrameSpecPtr& DefaultFrameSpec() {
    static const AudioFrameSpecPtr spec = std::make_shared<AudioFrameSpec>();
    return spec;
}

MediaSPErr GlobalInitialize(const InitConfig& config, const GlobalErrorHandler& errorHandler) {
    if (ConfigPathContainsNul(config)) {
        NIVRA_LOG_ERROR("SPAPI::GlobalInitialize(). A path of the config contains a NUL character.");
        return MediaSPErr::InvalidArgument;
    }
    Logging::Init("wz-media-sp-logname", config.logLevel, config.logPath);

    Utils::Asserts::Executor::Handler handler;
    if (errorHandler) {
        handler = [errorHandler](std::string message, const char* condition, const char* file, int line,
                                 const char* function) {
            errorHandler(message, condition, file, static_cast<std::uint64_t>(line), function);
        };
    }
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(std::make_unique<Utils::Asserts::Executor>(handler));
    Logging::PrintInRectangle("Start new session");

    if (Read(&Singletons::graphManager)) {
        NIVRA_LOG_ERROR("SPAPI::GlobalInitialize(). Already initialized.");
        return MediaSPErr::AlreadyInitialized;
    }

    auto mediaSDK = MakeMediaSDK();
    std::shared_ptr<INivraMediaSDK> previous;
    {
        std::lock_guard lock(g_lock);
        previous = std::exchange(g_singletons.mediaSDK, nullptr);
    }
    previous.reset();

    // Published once Initialize has returned: a call on another thread meanwhile finds
    // no facade, never one whose core is still being set up.
    const MediaSPErr initialized = mediaSDK->Initialize(static_cast<std::int8_t>(config.logLevel), config.modelsDir,
                                                        config.sdkModels, config.workingDir);
    {
        std::lock_guard lock(g_lock);
        g_singletons.mediaSDK = mediaSDK;
    }
    if (initialized != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("SPAPI::GlobalInitialize(). Initialize failed. spErr: {}", initialized);
        return initialized;
    }

    Utils::CleanWorkingSet();

    auto mediaFactory = std::make_shared<MediaFactory>(std::make_shared<Utils::TimerManager>(),
                                                       std::make_shared<MediaFileFactory>());
    auto recordingManager =
        std::make_shared<RecordingManager>(std::make_shared<MediaFileFactory>(), std::make_shared<RecorderFactory>());
    auto graphManager =
        std::make_shared<GraphManager>(std::make_shared<ProcessorFactory>(mediaSDK, recordingManager));
    {
        std::lock_guard lock(g_lock);
        g_singletons.mediaFactory = std::move(mediaFactory);
        g_singletons.recordingManager = std::move(recordingManager);
        g_singletons.graphManager = std::move(graphManager);
    }

    NIVRA_LOG_INFO("SPAPI::GlobalInitialize(). API initialized. Config: {}", config);
    return MediaSPErr::NoError;
}

MediaSPErr GlobalDestroy() {
    Singletons released;
    {
        std::lock_guard lock(g_lock);
        if (!g_singletons.graphManager) {
            NIVRA_LOG_ERROR("SPAPI::GlobalDestroy(). Not initialized.");
            return MediaSPErr::NotInitialized;
        }
        released.graphManager = std::move(g_singletons.graphManager);
        released.recordingManager = std::move(g_singletons.recordingManager);
        released.mediaFactory = std::move(g_singletons.mediaFactory);
        released.mediaSDK = std::move(g_singletons.mediaSDK);
        // The preloaded stream runs on the SDK core: it goes with the facade, which
        // closes it, instead of outliving the core.
        released.preloadStream = std::move(g_singletons.preloadStream);
    }
    // Deleting the graphs stops the running ones.
    released.graphManager.reset();
    released.recordingManager.reset();
    released.mediaFactory.reset();
    released.preloadStream.reset();
    released.mediaSDK.reset();

    NIVRA_LOG_INFO("SPAPI::GlobalDestroy(). API destroyed.");
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    Logging::Shutdown();
    return MediaSPErr::NoError;
}

MediaSPErr CreateGraph(const std::shared_ptr<GraphSpec>& graphSpec, const AudioFrameSpecPtr& frameSpec,
                       const std::shared_ptr<MediaSpec>& sourceMediaSpec,
                       const std::vector<ProcessorSpec>& processorSpecs,
                       const std::shared_ptr<MediaSpec>& sinkMediaSpec) {
    if (graphSpec) {
        NIVRA_LOG_INFO("CreateGraph(): Id: {}, Parameters: {}", graphSpec->id, graphSpec->parameters);
    }
    if (!graphSpec || !frameSpec || !sourceMediaSpec) {
        NIVRA_LOG_ERROR("SPAPI::CreateGraph(). No graphSpec, frameSpec or sourceMediaSpec specified");
        return MediaSPErr::InvalidArgument;
    }
    std::shared_ptr<GraphManager> graphManager;
    std::shared_ptr<IMediaFactory> mediaFactory;
    {
        std::lock_guard lock(g_lock);
        graphManager = g_singletons.graphManager;
        mediaFactory = g_singletons.mediaFactory;
    }
    if (!graphManager || !mediaFactory) {
        NIVRA_LOG_ERROR("SPAPI::CreateGraph(). Not initialized. GraphId: {}", graphSpec->id);
        return MediaSPErr::NotInitialized;
    }

    if (const MediaSPErr checked = CheckFrameSpec(*frameSpec); checked != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("SPAPI::CreateGraph(). Unsupported frame spec. GraphId: {}, FrameSpec: {}, Error: {}",
                        graphSpec->id, *frameSpec, checked);
        return checked;
    }
    if (PathParameterContainsNul(graphSpec->parameters)) {
        NIVRA_LOG_ERROR("SPAPI::CreateGraph(). A path parameter contains a NUL character. GraphId: {}",
                        graphSpec->id);
        return MediaSPErr::InvalidArgument;
    }
    // Buffers are sized from the frame spec and the cache sizes: an allocation that
    // fails is an answer, not an exception for the caller.
    try {
        return AssembleGraph(*graphManager, *mediaFactory, graphSpec, frameSpec, *sourceMediaSpec, processorSpecs,
                             sinkMediaSpec);
    } catch (const std::bad_alloc&) {
        NIVRA_LOG_ERROR("SPAPI::CreateGraph(). Unable to allocate the graph. GraphId: {}, FrameSpec: {}",
                        graphSpec->id, *frameSpec);
        return MediaSPErr::MemoryAllocationFailed;
    }
}

std::pair<MediaSPErr, std::string> StartGraph(const std::string& graphId, const std::string& streamId) {
    auto graphManager = Read(&Singletons::graphManager);
    if (!graphManager) {
        NIVRA_LOG_ERROR("SPAPI::StartGraph(). Not initialized. GraphId: {}, StreamId: {}", graphId, streamId);
        return {MediaSPErr::NotInitialized, {}};
    }
    return graphManager->StartGraph(graphId, streamId);
}

MediaSPErr StopGraph(const std::string& graphId) {
    auto graphManager = Read(&Singletons::graphManager);
    if (!graphManager) {
        NIVRA_LOG_ERROR("SPAPI::StopGraph(). Not initialized. GraphId: {}", graphId);
        return MediaSPErr::NotInitialized;
    }
    return graphManager->StopGraph(graphId);
}

MediaSPErr DeleteGraph(const std::string& graphId) {
    auto graphManager = Read(&Singletons::graphManager);
    if (!graphManager) {
        NIVRA_LOG_ERROR("SPAPI::DeleteGraph(). Not initialized. GraphId: {}", graphId);
        return MediaSPErr::NotInitialized;
    }
    return graphManager->DeleteGraph(graphId);
}

MediaSPErr ChangeGraphSettings(const std::string& graphId, const std::shared_ptr<GraphSpec>& graphSpec) {
    auto graphManager = Read(&Singletons::graphManager);
    if (!graphManager) {
        NIVRA_LOG_ERROR("SPAPI::ChangeGraphSettings(). Not initialized. GraphId: {}", graphId);
        return MediaSPErr::NotInitialized;
    }
    if (!graphSpec) {
        return MediaSPErr::InvalidArgument;
    }
    if (PathParameterContainsNul(graphSpec->parameters)) {
        NIVRA_LOG_ERROR("SPAPI::ChangeGraphSettings(). A path parameter contains a NUL character. GraphId: {}",
                        graphId);
        return MediaSPErr::InvalidArgument;
    }
    return graphManager->ChangeGraphSettings(graphId, *graphSpec);
}

MediaSPErr ChangeProcessorSettings(const std::string& graphId, const std::string& processorId,
                                   const ProcessorSettings& settings) {
    auto graphManager = Read(&Singletons::graphManager);
    if (!graphManager) {
        NIVRA_LOG_ERROR("SPAPI::ChangeProcessorSettings(). Not initialized. GraphId: {}, ProcId: {}", graphId,
                        processorId);
        return MediaSPErr::NotInitialized;
    }
    return graphManager->ChangeProcessorSettings(graphId, processorId, settings);
}

MediaSPErr SuspendProcessor(const std::string& graphId, const std::string& processorId) {
    auto graphManager = Read(&Singletons::graphManager);
    if (!graphManager) {
        NIVRA_LOG_ERROR("SPAPI::SuspendProcessor(). Not initialized. GraphId: {}, ProcId: {}", graphId, processorId);
        return MediaSPErr::NotInitialized;
    }
    return graphManager->SuspendProcessor(graphId, processorId);
}

MediaSPErr ResumeProcessor(const std::string& graphId, const std::string& processorId) {
    auto graphManager = Read(&Singletons::graphManager);
    if (!graphManager) {
        NIVRA_LOG_ERROR("SPAPI::ResumeProcessor(). Not initialized. GraphId: {}, ProcId: {}", graphId, processorId);
        return MediaSPErr::NotInitialized;
    }
    return graphManager->ResumeProcessor(graphId, processorId);
}

MediaSPErr CreateRecording(const std::string& recordingId, MediaFileFormat format, RecordingMode mode,
                           std::uint32_t bitrate, const AudioFrameSpecPtr& frameSpec, const std::wstring& filePath) {
    auto recordingManager = Read(&Singletons::recordingManager);
    if (!recordingManager) {
        NIVRA_LOG_ERROR("SPAPI::CreateRecording(). Not initialized. RecorderId: {}", recordingId);
        return MediaSPErr::NotInitialized;
    }
    if (frameSpec) {
        if (const MediaSPErr checked = CheckFrameSpec(*frameSpec); checked != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("SPAPI::CreateRecording(). Unsupported frame spec. RecorderId: {}, FrameSpec: {}, Error: {}",
                            recordingId, *frameSpec, checked);
            return checked;
        }
        // The encoder would silently take the nearest rate it has instead.
        if (format == MediaFileFormat::MP3 && !IsMp3BitRate(bitrate, frameSpec->sampleSpec.sampleRate)) {
            NIVRA_LOG_ERROR("SPAPI::CreateRecording(). Unsupported MP3 bit rate. RecorderId: {}, BitRate: {}, "
                            "SampleRate: {}",
                            recordingId, bitrate, frameSpec->sampleSpec.sampleRate);
            return MediaSPErr::InvalidArgument;
        }
    }
    if (ContainsNul(filePath)) {
        NIVRA_LOG_ERROR("SPAPI::CreateRecording(). The file path contains a NUL character. RecorderId: {}",
                        recordingId);
        return MediaSPErr::InvalidArgument;
    }
    try {
        return recordingManager->CreateRecorder(recordingId, format, mode, bitrate, frameSpec, filePath);
    } catch (const std::bad_alloc&) {
        NIVRA_LOG_ERROR("SPAPI::CreateRecording(). Unable to allocate the recording. RecorderId: {}", recordingId);
        return MediaSPErr::MemoryAllocationFailed;
    }
}

MediaSPErr DestroyRecording(const std::string& recordingId) {
    auto recordingManager = Read(&Singletons::recordingManager);
    if (!recordingManager) {
        NIVRA_LOG_ERROR("SPAPI::DestroyRecording(). Not initialized. RecorderId: {}", recordingId);
        return MediaSPErr::NotInitialized;
    }
    return recordingManager->DestroyRecorder(recordingId);
}

MediaSPErr CollectReportingData(const std::string& collectDir) {
    if (collectDir.empty()) {
        NIVRA_LOG_ERROR("SPAPI::CollectReportingData(). collectDir is empty");
        return MediaSPErr::InvalidArgument;
    }
    if (ContainsNul(collectDir)) {
        NIVRA_LOG_ERROR("SPAPI::CollectReportingData(). collectDir contains a NUL character");
        return MediaSPErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("SPAPI::CollectReportingData(). Start collecting data for reporting. CollectDir: {}", collectDir);

    const std::string path = collectDir + "/" + "sp_graphs_info.log";
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        NIVRA_LOG_ERROR("SPAPI::CollectReportingData(). File open failed: {}", path);
        return MediaSPErr::InternalError;
    }
    file.imbue(std::locale::classic());
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    file << "------ SP graph information (" << std::put_time(&utc, "%c %Z") << ") ------\n\n";

    if (auto graphManager = Read(&Singletons::graphManager)) {
        graphManager->PrintGraphs(file);
    }
    file.flush();
    file.close();

    NIVRA_LOG_INFO("SPAPI::CollectReportingData(). Data collected for reporting. collectDir: {}", collectDir);
    Logging::Flush();
    return MediaSPErr::NoError;
}

MediaSPErr LoadASRModel(const std::wstring& asrModelPath, bool forceCpuInference,
                        const std::vector<std::string>& customVocabulary) {
    std::lock_guard preload(g_preloadLock);
    std::shared_ptr<INivraMediaSDK> mediaSDK;
    std::shared_ptr<IVMSMultiStream> preloaded;
    {
        std::lock_guard lock(g_lock);
        mediaSDK = g_singletons.mediaSDK;
        preloaded = g_singletons.preloadStream;
    }
    if (!mediaSDK) {
        NIVRA_LOG_ERROR("SPAPI::LoadASRModel(). Not initialized");
        return MediaSPErr::NotInitialized;
    }
    if (asrModelPath.empty()) {
        NIVRA_LOG_INFO("SPAPI::LoadASRModel(). No ASR model for preload");
        return MediaSPErr::InvalidArgument;
    }
    if (ContainsNul(asrModelPath)) {
        NIVRA_LOG_ERROR("SPAPI::LoadASRModel(). The model path contains a NUL character");
        return MediaSPErr::InvalidArgument;
    }
    if (preloaded) {
        preloaded->Close();
        mediaSDK->DeleteMultiStream(kPreloadStreamId);
        NIVRA_LOG_INFO("SPAPI::LoadASRModel(). Preloaded ASR models are unloaded");
    }
    NIVRA_LOG_INFO(
        "SPAPI::LoadASRModel(). Loading ASR model... asrModelPath: {}, forceCpuInference: {}, customVocabLen: {}",
        Utils::WideToUtf8(asrModelPath), forceCpuInference, customVocabulary.size());

    auto [created, stream] =
        mediaSDK->CreateMultiStream(kPreloadStreamId, DefaultFrameSpec(), DefaultFrameSpec(), nullptr, nullptr);
    if (created != MediaSPErr::NoError) {
        return created;
    }
    if (!stream) {
        return MediaSPErr::InternalError;
    }
    {
        std::lock_guard lock(g_lock);
        // After a GlobalDestroy the stream stays with the facade it was made on,
        // which closes it when it goes.
        if (g_singletons.mediaSDK == mediaSDK) {
            g_singletons.preloadStream = stream;
        }
    }

    ASRProcessingConfig config;
    config.asrModelPath = asrModelPath;
    config.enablePc = true;
    config.enableItn = true;
    config.enableRepetitionRemoval = true;
    config.enablePiiFiltering = true;
    config.enableVad = true;
    config.diarizeInbound = true;
    config.diarizeOutbound = true;
    config.customVocabulary = customVocabulary;
    config.enableAuxiliaryEmbeddings = true;
    config.enableBeautification = true;
    config.forceCpuInference = forceCpuInference;
    const MediaSPErr processor = stream->CreateASRProcessor(config);
    if (processor != MediaSPErr::NoError) {
        return processor;
    }

    Utils::CleanWorkingSet();
    NIVRA_LOG_INFO("SPAPI::LoadASRModel(). ASR models are loaded.");
    return MediaSPErr::NoError;
}

MediaSPErr StartASRProcessing(const std::string& streamId, const AudioFrameSpecPtr& inboundFrameSpec,
                              const AudioFrameSpecPtr& outboundFrameSpec, const std::wstring& inRecFilePath,
                              const std::wstring& outRecFilePath, const ASRProcessingConfig& config) {
    auto mediaSDK = Read(&Singletons::mediaSDK);
    if (!mediaSDK) {
        NIVRA_LOG_ERROR("SPAPI::StartASRProcessing(). Not initialized. StreamId: {}, Config: {}", streamId, config);
        return MediaSPErr::NotInitialized;
    }
    if (!inboundFrameSpec || !outboundFrameSpec) {
        NIVRA_LOG_ERROR("SPAPI::StartASRProcessing(). Wrong in/out frameSpecs. StreamId: {}, Config: {}", streamId,
                        config);
        return MediaSPErr::InvalidArgument;
    }
    if (ContainsNul(inRecFilePath) || ContainsNul(outRecFilePath) || ContainsNul(config.asrModelPath)) {
        NIVRA_LOG_ERROR("SPAPI::StartASRProcessing(). A path contains a NUL character. StreamId: {}", streamId);
        return MediaSPErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("SPAPI::StartASRProcessing(). StreamId: {}, InFrameSpec: {}, OutFrameSpec: {}, Config: {}",
                   streamId, *inboundFrameSpec, *outboundFrameSpec, config);

    const auto fileFor = [](const AudioFrameSpecPtr& frameSpec, const std::wstring& path) {
        return path.empty() ? nullptr : std::make_shared<WAVAudioFile>(frameSpec);
    };
    const std::shared_ptr<IMediaFile> inboundFile = fileFor(inboundFrameSpec, inRecFilePath);
    const std::shared_ptr<IMediaFile> outboundFile = fileFor(outboundFrameSpec, outRecFilePath);

    auto [created, stream] =
        mediaSDK->CreateMultiStream(streamId, inboundFrameSpec, outboundFrameSpec, inboundFile, outboundFile);
    if (created != MediaSPErr::NoError) {
        return created;
    }
    if (!stream) {
        return MediaSPErr::InternalError;
    }
    OpenRecordingFile(streamId, inboundFile, inRecFilePath, "Inbound");
    OpenRecordingFile(streamId, outboundFile, outRecFilePath, "Outbound");
    const MediaSPErr processor = stream->CreateASRProcessor(config);
    if (processor != MediaSPErr::NoError) {
        mediaSDK->DeleteMultiStream(streamId);
        return processor;
    }
    return MediaSPErr::NoError;
}

MediaSPErr StopASRProcessing(const std::string& streamId, bool discardResults) {
    auto mediaSDK = Read(&Singletons::mediaSDK);
    if (!mediaSDK) {
        NIVRA_LOG_ERROR("SPAPI::StopASRProcessing(). Not initialized. StreamId: {}, DiscardResults: {}", streamId,
                        discardResults);
        return MediaSPErr::NotInitialized;
    }
    NIVRA_LOG_INFO("SPAPI::StopASRProcessing(). StreamId: {}, DiscardResults: {}", streamId, discardResults);
    auto stream = mediaSDK->GetMultiStream(streamId);
    if (!stream) {
        return MediaSPErr::NotFound;
    }
    stream->StopProcessing(discardResults);
    return mediaSDK->DeleteMultiStream(streamId) ? MediaSPErr::NoError : MediaSPErr::NotFound;
}

}  // namespace Nivra::MediaSP
