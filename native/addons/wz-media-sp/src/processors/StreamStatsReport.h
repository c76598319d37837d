#pragma once
// The statistics report that the noise canceller and the stream-statistics processor
// send to JavaScript about every 200 ms of audio.
//
// Threads: called on the processing thread; the report runs on the processor's own
// one-task worker, where a newer report replaces one that still waits.
#include <cstdint>
#include <memory>
#include <string>

#include "Definitions/Definitions.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "processors/ProcessorConfigs.h"
#include "vms/INivraMediaSDK.h"
#include "vms/IVMSStream.h"

namespace Nivra::MediaSP {

using StreamStatsInvoke = Utils::IAsyncInvoke<std::string>;

// Frames per report: 200 ms of frames, at least one.
std::uint32_t StatsPeriodFrames(std::uint32_t frameDurationMs);

// The eight counters of a noise-cancellation result.
StreamStats StatsOf(const NcResult& result);

// Copies a stream's result into storage that keeps its capacity from frame to frame.
void CopyNcResult(const NcResult& from, NcResult& to);

// Zero levels, state and counters; no samples (the capacity stays).
void ClearNcResult(NcResult& result);

// Puts the level meter on a stream made for the processor's frames: the noise-cancellation
// model named modelName (its statistics published only when asked), or the SDK's frame-energy
// processor when no model is named. The levels land in `levels`, which must outlive the
// stream. Log lines begin with `caller`, the asking method, and name the processor's and the
// stream's ids and the processor's configuration (`configText`).
MediaSPErr AddLevelMeter(INivraMediaSDK& sdk, IVMSStream& stream, const std::string& modelName, bool publishStatistics,
                         NcResult& levels, const std::string& caller, const std::string& id,
                         const std::string& streamId, const std::string& configText);

// Posts the statistics with "frameEnergy" = average to the callback, on the worker.
void PostStreamStats(StreamStatsInvoke& invoker, const std::string& processorId, const ParameterCallback& callback,
                     std::uint64_t average, const StreamStats& stats);

}  // namespace Nivra::MediaSP
