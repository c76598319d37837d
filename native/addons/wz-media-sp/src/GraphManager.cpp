#include "GraphManager.h"

#include "Logging/Logging.h"
#include "ParallelUtils/Dispatcher.h"
#include "ProcessingDurationTracker/SparkFilter.h"

namespace Nivra::MediaSP {

namespace {

// Deletes a graph and tells whoever waits for it.
template <typename Latch>
struct GraphDeleter {
    std::shared_ptr<Latch> latch;

    void operator()(Graph* graph) const {
        delete graph;
        latch->Open();
    }
};

}  // namespace

void GraphManager::ReleaseLatch::Open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_opened.notify_all();
}

void GraphManager::ReleaseLatch::Wait() {
    std::unique_lock lock(m_mutex);
    m_opened.wait(lock, [this] { return m_open; });
}

GraphManager::GraphManager(std::shared_ptr<IProcessorFactory> processorFactory)
    : m_processorFactory(std::move(processorFactory)) {}

GraphManager::~GraphManager() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [id, graph] : m_graphs) {
            ids.push_back(id);
        }
    }
    for (const auto& id : ids) {
        DeleteGraph(id);
    }
}

MediaSPErr GraphManager::CreateGraph(const std::shared_ptr<GraphSpec>& graphSpec, const AudioFrameSpecPtr& frameSpec,
                                     const std::shared_ptr<IGenerator>& capturer,
                                     const std::vector<ProcessorSpec>& processorSpecs,
                                     const std::shared_ptr<IProcessor>& renderer,
                                     const ParameterCallback& graphErrorCallback) {
    if (!graphSpec || !frameSpec) {
        NIVRA_LOG_ERROR("GraphManager::CreateGraph(). No graphSpec or frameSpec specified");
        return MediaSPErr::InvalidArgument;
    }
    const std::string& graphId = graphSpec->id;
    if (!capturer) {
        NIVRA_LOG_ERROR("GraphManager::CreateGraph(). Capturer is not specified. Id: {}", graphId);
        return MediaSPErr::InvalidArgument;
    }
    if (!renderer && processorSpecs.empty()) {
        NIVRA_LOG_ERROR("GraphManager::CreateGraph(). Renderer is not specified and processors are empty. Id: {}",
                        graphId);
        return MediaSPErr::InvalidArgument;
    }
    {
        std::lock_guard lock(m_lock);
        if (m_graphs.count(graphId) != 0) {
            NIVRA_LOG_ERROR("GraphManager::CreateGraph(). Graph already created. Id: {}", graphId);
            return MediaSPErr::AlreadyCreated;
        }
    }
    ProcessorList processors;
    for (const auto& spec : processorSpecs) {
        auto [result, processor] = m_processorFactory->CreateProcessor(frameSpec, spec);
        if (result != MediaSPErr::NoError || !processor) {
            const auto answer = result != MediaSPErr::NoError ? result : MediaSPErr::InvalidArgument;
            NIVRA_LOG_ERROR("GraphManager::CreateGraph(). Failed creating processor. Id: {}, Spec: {}, Error: {}",
                            graphId, spec, answer);
            return answer;
        }
        processors.emplace_back(spec.id, std::move(processor));
    }
    if (renderer) {
        processors.emplace_back("Renderer_" + graphId, renderer);
    }
    const std::shared_ptr<Graph> graph(
        new Graph(graphSpec, frameSpec, capturer, std::move(processors), graphErrorCallback),
        GraphDeleter<ReleaseLatch>{std::make_shared<ReleaseLatch>()});
    {
        std::lock_guard lock(m_lock);
        m_graphs[graphId] = graph;
    }
    AttachPDTracker(graph, *graphSpec);
    return MediaSPErr::NoError;
}

MediaSPErr GraphManager::DeleteGraph(const std::string& graphId) {
    std::shared_ptr<Graph> graph;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_graphs.find(graphId);
        if (found == m_graphs.end()) {
            NIVRA_LOG_ERROR("GraphManager::DeleteGraph(). Graph doesn't exist. Id: {}", graphId);
            return MediaSPErr::NotFound;
        }
        // The feed goes first: its dispatcher stops and the tracker writes its last rows.
        if (const auto binding = m_trackerBindings.find(found->second); binding != m_trackerBindings.end()) {
            found->second->durationSignal.Disconnect(binding->second);
            m_trackerBindings.erase(binding);
        }
        graph = std::move(found->second);
        m_graphs.erase(found);
    }
    Release(std::move(graph));
    NIVRA_LOG_INFO("GraphManager::DeleteGraph(). Graph deleted. Id: {}", graphId);
    return MediaSPErr::NoError;
}

void GraphManager::Release(std::shared_ptr<Graph> graph) {
    // Stopped here, so that its processing thread is joined: left to the last
    // reference, a frame under way would tear the graph down on that thread itself.
    if (graph->IsStarted()) {
        graph->Stop();
    }
    const auto latch = std::get_deleter<GraphDeleter<ReleaseLatch>>(graph)->latch;
    graph.reset();
    latch->Wait();
}

std::shared_ptr<Graph> GraphManager::FindGraph(const std::string& graphId) {
    std::lock_guard lock(m_lock);
    const auto found = m_graphs.find(graphId);
    return found == m_graphs.end() ? nullptr : found->second;
}

std::pair<MediaSPErr, std::string> GraphManager::StartGraph(const std::string& graphId, const std::string& streamId) {
    const auto graph = FindGraph(graphId);
    if (!graph) {
        NIVRA_LOG_ERROR("GraphManager::StartGraph(). Graph doesn't exist. Id: {}", graphId);
        return {MediaSPErr::NotFound, ""};
    }
    return graph->Start(streamId);
}

MediaSPErr GraphManager::StopGraph(const std::string& graphId) {
    const auto graph = FindGraph(graphId);
    if (!graph) {
        NIVRA_LOG_ERROR("GraphManager::StopGraph(). Graph doesn't exist. Id: {}", graphId);
        return MediaSPErr::NotFound;
    }
    return graph->Stop();
}

MediaSPErr GraphManager::ChangeGraphSettings(const std::string& graphId, const GraphSpec& graphSpec) {
    NIVRA_LOG_INFO("GraphManager::ChangeGraphSettings(): Change graph settings: Spec: {}", graphSpec);
    const auto graph = FindGraph(graphId);
    if (!graph) {
        NIVRA_LOG_ERROR("GraphManager::ChangeGraphSettings(). Graph doesn't exist. Id: {}", graphId);
        return MediaSPErr::NotFound;
    }
    AttachPDTracker(graph, graphSpec);
    return MediaSPErr::NoError;
}

MediaSPErr GraphManager::ChangeProcessorSettings(const std::string& graphId, const std::string& processorId,
                                                 const ProcessorSettings& settings) {
    const auto graph = FindGraph(graphId);
    if (!graph) {
        NIVRA_LOG_ERROR("GraphManager::ChangeProcessorSettings(). Graph doesn't exist. Id: {}", graphId);
        return MediaSPErr::NotFound;
    }
    return graph->ChangeProcessorSettings(processorId, settings);
}

MediaSPErr GraphManager::SuspendProcessor(const std::string& graphId, const std::string& processorId) {
    const auto graph = FindGraph(graphId);
    if (!graph) {
        NIVRA_LOG_ERROR("GraphManager::SuspendProcessor(). Graph doesn't exist. Id: {}", graphId);
        return MediaSPErr::NotFound;
    }
    return graph->SuspendProcessor(processorId);
}

MediaSPErr GraphManager::ResumeProcessor(const std::string& graphId, const std::string& processorId) {
    const auto graph = FindGraph(graphId);
    if (!graph) {
        NIVRA_LOG_ERROR("GraphManager::ResumeProcessor(). Graph doesn't exist. Id: {}", graphId);
        return MediaSPErr::NotFound;
    }
    return graph->ResumeProcessor(processorId);
}

void GraphManager::PrintGraphs(std::ostream& os) {
    std::lock_guard lock(m_lock);
    for (const auto& [id, graph] : m_graphs) {
        os << "\nGraph Id: " << id;
        graph->Print(os);
        os << "\n\n";
    }
}

void GraphManager::AttachPDTracker(const std::shared_ptr<Graph>& graph, const GraphSpec& graphSpec) {
    auto tracker = CreatePDTracker(graphSpec);
    if (!tracker) {
        return;
    }
    // The feed is the only lasting owner of the tracker and its dispatcher; queued
    // durations hold the tracker too. Nobody waits for a duration's task.
    auto dispatcher = std::make_shared<Utils::Dispatcher>("pd-tracker");
    Utils::Connection connection =
        graph->durationSignal.Connect([tracker, dispatcher](Graph::Duration duration) {
            dispatcher->AddTaskWithResult([tracker, duration] { tracker->FrameProcessed(duration); });
        });
    std::lock_guard lock(m_lock);
    if (const auto binding = m_trackerBindings.find(graph); binding != m_trackerBindings.end()) {
        graph->durationSignal.Disconnect(binding->second);
        binding->second = std::move(connection);
    } else {
        m_trackerBindings.emplace(graph, std::move(connection));
    }
}

std::shared_ptr<GraphManager::PDTracker> GraphManager::CreatePDTracker(const GraphSpec& graphSpec) {
    const auto& parameters = graphSpec.parameters;
    for (const char* key : {"softFirFilterLength", "softLinearFilterLength", "softFilterAlertValue",
                            "softFilterMinNumOfValuesForIncidentDetection", "hardFirFilterLength",
                            "softFilterMinNumberOfValuesForRecovery", "hardFilterAlertValue",
                            "hardFilterMinNumOfValuesForIncidentDetection", "hardFilterMinNumberOfValuesForRecovery",
                            "pathForDumpHistogram"}) {
        if (parameters.count(key) == 0) {
            NIVRA_LOG_INFO("GraphManager::CreatePDTracker(): PDTracker creation skiped. Parameter for PDTracker is "
                           "not given. param name: {}",
                           key);
            return nullptr;
        }
    }
    const std::string dumpPath = GetStringParameter(parameters, "pathForDumpHistogram", "");
    const std::uint64_t softRecovery =
        ToUInt64Clamped(GetFloatParameter(parameters, "softFilterMinNumberOfValuesForRecovery", 0.0F));
    const std::uint64_t hardRecovery =
        ToUInt64Clamped(GetFloatParameter(parameters, "hardFilterMinNumberOfValuesForRecovery", 0.0F));
    // There is no linear length of its own for "Hard": both take the soft one.
    const auto soft = CreateFilter(parameters, "softFirFilterLength", "softLinearFilterLength",
                                   "softFilterAlertValue", "softFilterMinNumOfValuesForIncidentDetection", "Soft");
    const auto hard = CreateFilter(parameters, "hardFirFilterLength", "softLinearFilterLength",
                                   "hardFilterAlertValue", "hardFilterMinNumOfValuesForIncidentDetection", "Hard");
    if (!soft || !hard) {
        NIVRA_LOG_ERROR("GraphManager::CreatePDTracker(): Unable to create filters.");
        return nullptr;
    }
    auto tracker = std::make_shared<PDTracker>(PDTracker::FilterList{{soft, softRecovery}, {hard, hardRecovery}},
                                               dumpPath, kOverloadReportSpacingNs);

    // The handler keeps its own connection, so it stays connected for the tracker's
    // whole life and goes with the tracker's signal.
    auto connection = std::make_shared<Utils::Connection>();
    *connection = tracker->overloadSignal.Connect(
        [graphId = graphSpec.id, callback = GetCallback(graphSpec.callbacks, "ProcessingOverloadCB"),
         connection](ProcessingOverloadState state, const std::string& filterId) {
            if (!callback) {
                NIVRA_LOG_WARN("GraphManager::CreatePDTracker(). Processing overload handler is not initialized.");
                return;
            }
            NIVRA_LOG_INFO("GraphManager::CreatePDTracker(): Performance incident. FilterID: {}, State: {}", filterId,
                           state);
            callback(graphId, ParameterMap{{"ProcessingOverloadCB", SPParameter(static_cast<std::int64_t>(state))},
                                           {"FilterId", SPParameter(filterId)}});
        });
    NIVRA_LOG_INFO("GraphManager::CreatePDTracker(): PDTracker created. Spark config: {}, Hard config: {}",
                   soft->GetConfig(), hard->GetConfig());
    return tracker;
}

std::shared_ptr<GraphManager::ISparkFilter> GraphManager::CreateFilter(const ParameterMap& parameters,
                                                                       const std::string& firKey,
                                                                       const std::string& linearKey,
                                                                       const std::string& alertKey,
                                                                       const std::string& sparkCountKey,
                                                                       const std::string& filterId) {
    // Negative or non-numeric lengths and counts become 0, which the filter refuses.
    ProcessingDurationTracker::SparkFilter::Config config;
    config.id = filterId;
    config.firFilterLength = ToUInt64Clamped(GetFloatParameter(parameters, firKey, 0.0F));
    config.linearFilterLength = ToUInt64Clamped(GetFloatParameter(parameters, linearKey, 0.0F));
    config.alertValue = GetFloatParameter(parameters, alertKey, 0.0F);
    config.minNumOfValuesForSpark = ToUInt64Clamped(GetFloatParameter(parameters, sparkCountKey, 0.0F));
    auto filter = ProcessingDurationTracker::SparkFilter::Create(config);
    if (!filter) {
        NIVRA_LOG_ERROR("GraphManager::CreateFilter(): Unable to create SparkFilter. Config: {}", config);
        return nullptr;
    }
    return filter;
}

}  // namespace Nivra::MediaSP
