#pragma once
// The native face of the media addon behind its JavaScript functions: owns the
// module's singletons (SDK facade, media factory, recording manager, graph manager,
// preloaded speech stream), builds them in GlobalInitialize, tears them down in
// GlobalDestroy and turns every other call into calls on them. Every function
// answers a MediaSPErr and logs what fails; none throws on its own account.
//
// Threads: every function runs on the JavaScript thread, except LoadASRModel and
// StartASRProcessing, which run on worker-pool threads at the same time as later
// calls. The singletons are read and replaced under one lock and used through
// copies taken under it, so a worker keeps what it uses alive while GlobalDestroy
// drops the module's references; the SDK facade is uninitialised by whoever lets
// go of it last. Graph error and clipping handlers run on the threads that raise
// them and only post to their callbacks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

// The stream id under which LoadASRModel preloads the speech models.
inline constexpr const char* kPreloadStreamId = "4fbc2960-aca4-4209-a570-15a9fe1e8ade";

// Float, 32000 Hz, mono, 10 ms (1280 bytes a frame); shared and never modified.
const AudioFrameSpecPtr& DefaultFrameSpec();

// Receives every failed internal check once the addon is initialised: message,
// condition, file, line and function (the three texts are static strings).
using GlobalErrorHandler = std::function<void(const std::string& message, const char* condition, const char* file,
                                              std::uint64_t line, const char* function)>;

MediaSPErr GlobalInitialize(const InitConfig& config, const GlobalErrorHandler& errorHandler);
MediaSPErr GlobalDestroy();

// The sink spec may be empty: the graph then ends in its last processor.
MediaSPErr CreateGraph(const std::shared_ptr<GraphSpec>& graphSpec, const AudioFrameSpecPtr& frameSpec,
                       const std::shared_ptr<MediaSpec>& sourceMediaSpec,
                       const std::vector<ProcessorSpec>& processorSpecs,
                       const std::shared_ptr<MediaSpec>& sinkMediaSpec);
std::pair<MediaSPErr, std::string> StartGraph(const std::string& graphId, const std::string& streamId);
MediaSPErr StopGraph(const std::string& graphId);
MediaSPErr DeleteGraph(const std::string& graphId);
MediaSPErr ChangeGraphSettings(const std::string& graphId, const std::shared_ptr<GraphSpec>& graphSpec);
MediaSPErr ChangeProcessorSettings(const std::string& graphId, const std::string& processorId,
                                   const ProcessorSettings& settings);
MediaSPErr SuspendProcessor(const std::string& graphId, const std::string& processorId);
MediaSPErr ResumeProcessor(const std::string& graphId, const std::string& processorId);

MediaSPErr CreateRecording(const std::string& recordingId, MediaFileFormat format, RecordingMode mode,
                           std::uint32_t bitrate, const AudioFrameSpecPtr& frameSpec, const std::wstring& filePath);
MediaSPErr DestroyRecording(const std::string& recordingId);

// Writes "sp_graphs_info.log" into the folder; works whether or not the addon is
// initialised.
MediaSPErr CollectReportingData(const std::string& collectDir);

MediaSPErr LoadASRModel(const std::wstring& asrModelPath, bool forceCpuInference,
                        const std::vector<std::string>& customVocabulary);
MediaSPErr StartASRProcessing(const std::string& streamId, const AudioFrameSpecPtr& inboundFrameSpec,
                              const AudioFrameSpecPtr& outboundFrameSpec, const std::wstring& inRecFilePath,
                              const std::wstring& outRecFilePath, const ASRProcessingConfig& config);
MediaSPErr StopASRProcessing(const std::string& streamId, bool discardResults);

}  // namespace Nivra::MediaSP
