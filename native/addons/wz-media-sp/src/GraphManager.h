#pragma once
// Owns every processing graph of the addon by its id. A new graph gets its processors
// from the factory in spec order, then the Renderer as its last step, and, when its
// spec carries the duration-tracker keys, a tracker of its own: the processing thread
// posts each frame's duration to the tracker's own dispatcher thread, where the
// filters run and overloads and recoveries go to the graph's "ProcessingOverloadCB".
// Everything else is forwarded to the graph.
//
// Threads: every public call comes from the JavaScript thread. The lock guards the two
// maps only: calls copy the graph's pointer and call the graph after releasing it,
// except PrintGraphs. The duration feed runs on the graph's processing thread and only
// posts a task; the tracker, its overload signal and the callback run on the tracker's
// dispatcher thread.
//
// Lifetime: DeleteGraph (and so the destructor) stops a running graph on the caller's
// thread and returns only once the graph is destroyed: a frame or a stall check that
// still held it has let go by then, and none of the graph's threads is left.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Definitions/Definitions.h"
#include "Graph.h"
#include "IGenerator.h"
#include "IProcessor.h"
#include "IProcessorFactory.h"
#include "ProcessingDurationTracker/ISparkFilter.h"
#include "ProcessingDurationTracker/PDTracker.h"
#include "Signals/Connection.h"

namespace Nivra::MediaSP {

class GraphManager {
public:
    // The least time between two overload reports of one tracker.
    static constexpr std::uint64_t kOverloadReportSpacingNs = 2'000'000'000;

    explicit GraphManager(std::shared_ptr<IProcessorFactory> processorFactory);
    // Deletes every graph.
    ~GraphManager();

    GraphManager(const GraphManager&) = delete;
    GraphManager& operator=(const GraphManager&) = delete;

    MediaSPErr CreateGraph(const std::shared_ptr<GraphSpec>& graphSpec, const AudioFrameSpecPtr& frameSpec,
                           const std::shared_ptr<IGenerator>& capturer, const std::vector<ProcessorSpec>& processorSpecs,
                           const std::shared_ptr<IProcessor>& renderer, const ParameterCallback& graphErrorCallback);
    MediaSPErr DeleteGraph(const std::string& graphId);
    std::pair<MediaSPErr, std::string> StartGraph(const std::string& graphId, const std::string& streamId);
    MediaSPErr StopGraph(const std::string& graphId);
    // Only the tracker keys of the new spec are applied: a spec that yields a tracker
    // replaces the graph's, any other keeps it.
    MediaSPErr ChangeGraphSettings(const std::string& graphId, const GraphSpec& graphSpec);
    MediaSPErr ChangeProcessorSettings(const std::string& graphId, const std::string& processorId,
                                       const ProcessorSettings& settings);
    MediaSPErr SuspendProcessor(const std::string& graphId, const std::string& processorId);
    MediaSPErr ResumeProcessor(const std::string& graphId, const std::string& processorId);
    // Every graph's section of the report file.
    void PrintGraphs(std::ostream& os);

private:
    using PDTracker = ProcessingDurationTracker::PDTracker;
    using ISparkFilter = ProcessingDurationTracker::ISparkFilter;

    // Opened when a graph made here is destroyed, on whichever thread let go last.
    class ReleaseLatch {
    public:
        void Open();
        void Wait();

    private:
        std::mutex m_mutex;
        std::condition_variable m_opened;
        bool m_open = false;
    };

    std::shared_ptr<Graph> FindGraph(const std::string& graphId);
    // Stops the graph when it runs, drops the caller's reference and waits until
    // every other holder has let go.
    static void Release(std::shared_ptr<Graph> graph);
    void AttachPDTracker(const std::shared_ptr<Graph>& graph, const GraphSpec& graphSpec);
    std::shared_ptr<PDTracker> CreatePDTracker(const GraphSpec& graphSpec);
    std::shared_ptr<ISparkFilter> CreateFilter(const ParameterMap& parameters, const std::string& firKey,
                                               const std::string& linearKey, const std::string& alertKey,
                                               const std::string& sparkCountKey, const std::string& filterId);

    const std::shared_ptr<IProcessorFactory> m_processorFactory;
    std::unordered_map<std::string, std::shared_ptr<Graph>> m_graphs;
    std::unordered_map<std::shared_ptr<Graph>, Utils::Connection> m_trackerBindings;
    std::mutex m_lock;
};

}  // namespace Nivra::MediaSP
