/*
 * Drives GraphManager through its id-based calls, with graphs built from a TestSource and a
 * TestSink, so frames flow without audio devices. The fixture owns the manager and a log capture;
 * Parts() makes the ends of one graph and Create() registers them under an id. A test then starts
 * the graph, calls Deliver on the source and waits on the sink, the log or Reports, because frames
 * are processed on a thread of the graph. Ids live as long as the manager, so graphs made within
 * one test need different ids unless the clash is the point.
 */
#include "GraphManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Capturer.h"
#include "LogCapture.h"
#include "ProcessorFactory.h"
#include "Renderer.h"
#include "graph/TestMedia.h"
#include "recording/RecordingFiles.h"

namespace Nivra::MediaSP {
namespace {

using namespace std::chrono_literals;
using Testing::Bytes;

// Bytes in one frame: the tests deliver 320 float samples, and 320 * 4 = 1280. Capturer and
// Renderer are given the same size, so one Deliver makes one frame at the sink.
constexpr std::uint64_t kFrame = 1280;

// Overload reports as JavaScript would receive them.
class Reports {
public:
    // The returned function keeps a bare pointer to this object, so no report may arrive after the
    // object is gone. The test that uses it stops its graph before leaving the scope.
    ParameterCallback Callback() {
        return [this](const std::string& id, const ParameterMap& parameters) {
            std::lock_guard lock(m_mutex);
            // A report without a FilterId is stored with an empty name, which the comparison of
            // filter names in the test would then show.
            m_reports.push_back({id, parameters.at("ProcessingOverloadCB").int64Value,
                                 GetStringParameter(parameters, "FilterId", "")});
            m_changed.notify_all();
        };
    }
    struct Report {
        std::string graphId;
        std::int64_t state;
        std::string filterId;
    };
    // Counts the reports already stored, so one that came before the call is not missed. Answers
    // false when fewer than `count` have arrived after 5 s.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_reports.size() >= count; });
    }
    // Hands out a copy, so a test can loop over it without the lock while further reports come in.
    std::vector<Report> Get() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

// Tracker keys that stabilise both filters soon: nothing reaches an alert value of
// 10 s, so each filter reports its recovery after more than 2 spark-free frames.
void AddTrackerKeys(GraphSpec& spec, float softFir = 1.0F) {
    // The one length a test can vary: 0 and 1e7 are the values that
    // TrackerKeysDecideWhetherAGraphIsTracked expects to be refused.
    spec.parameters["softFirFilterLength"] = SPParameter(softFir);
    spec.parameters["softLinearFilterLength"] = SPParameter(1.0F);
    // The alert values are in microseconds: 1e7 is the 10 s named above.
    spec.parameters["softFilterAlertValue"] = SPParameter(1e7F);
    spec.parameters["softFilterMinNumOfValuesForIncidentDetection"] = SPParameter(1.0F);
    // Recovery needs more than this many frames, so with 2 the third frame is the first that can
    // bring the report. The tests deliver 4.
    spec.parameters["softFilterMinNumberOfValuesForRecovery"] = SPParameter(2.0F);
    spec.parameters["hardFirFilterLength"] = SPParameter(1.0F);
    spec.parameters["hardFilterAlertValue"] = SPParameter(1e7F);
    spec.parameters["hardFilterMinNumOfValuesForIncidentDetection"] = SPParameter(1.0F);
    spec.parameters["hardFilterMinNumberOfValuesForRecovery"] = SPParameter(2.0F);
    // An empty path still counts as given. Erasing the key instead makes the manager skip the
    // tracker.
    spec.parameters["pathForDumpHistogram"] = SPParameter(std::string());
}

// Members are destroyed in reverse order, so the log capture ends before the manager does. A test
// that checks what the manager logs on destruction has to reset it inside the test body.
struct GraphManagerFixture : ::testing::Test {
    std::shared_ptr<GraphManager> manager =
        std::make_shared<GraphManager>(std::make_shared<ProcessorFactory>(nullptr, nullptr));
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
    Testing::LogCapture log;
    Testing::TempDir dir;

    // The source and sink stay reachable here after the capturer and renderer have been given
    // them, which lets a test feed frames in at one end and look at what comes out of the other,
    // even after the graph is deleted.
    struct Made {
        std::shared_ptr<Testing::TestSource> source = std::make_shared<Testing::TestSource>();
        std::shared_ptr<Testing::TestSink> sink = std::make_shared<Testing::TestSink>();
        std::shared_ptr<Capturer> capturer;
        std::shared_ptr<Renderer> renderer;
    };

    // Each call makes a fresh set, so two graphs of one test share neither source nor sink.
    Made Parts() {
        Made made;
        made.capturer = std::make_shared<Capturer>(made.source, kFrame, 0);
        made.renderer = std::make_shared<Renderer>(made.sink, kFrame, 0);
        return made;
    }

    // Overwrites the id in `spec`, so a caller fills in only parameters and callbacks. The spec is
    // taken by value, and the caller's own copy keeps its id.
    MediaSPErr Create(const std::string& id, const Made& made, std::vector<ProcessorSpec> specs = {},
                      GraphSpec spec = {}) {
        spec.id = id;
        return manager->CreateGraph(std::make_shared<GraphSpec>(std::move(spec)), frameSpec, made.capturer,
                                    std::move(specs), made.renderer, nullptr);
    }
};

TEST_F(GraphManagerFixture, UnknownIdsAnswerNotFound) {
    EXPECT_EQ(manager->DeleteGraph("g"), MediaSPErr::NotFound);
    EXPECT_EQ(manager->StartGraph("g", "s").first, MediaSPErr::NotFound);
    EXPECT_EQ(manager->StopGraph("g"), MediaSPErr::NotFound);
    EXPECT_EQ(manager->ChangeGraphSettings("g", GraphSpec{"g", {}, {}}), MediaSPErr::NotFound);
    EXPECT_EQ(manager->ChangeProcessorSettings("g", "p", {}), MediaSPErr::NotFound);
    EXPECT_EQ(manager->SuspendProcessor("g", "p"), MediaSPErr::NotFound);
    EXPECT_EQ(manager->ResumeProcessor("g", "p"), MediaSPErr::NotFound);
    // ChangeGraphSettings is left out of this list: its answer is checked above, its log line is
    // not.
    for (const char* operation : {"DeleteGraph", "StartGraph", "StopGraph", "ChangeProcessorSettings",
                                  "SuspendProcessor", "ResumeProcessor"}) {
        EXPECT_TRUE(log.Has(std::string("GraphManager::") + operation + "(). Graph doesn't exist. Id: g"))
            << operation;
    }
    std::ostringstream printed;
    manager->PrintGraphs(printed);
    EXPECT_EQ(printed.str(), "");
}

// Each of the first four calls leaves out one needed part. The id "g" stays unused through all of
// them and through the failed processor, which the successful Create further down proves.
TEST_F(GraphManagerFixture, CreateRefusals) {
    auto made = Parts();
    EXPECT_EQ(manager->CreateGraph(nullptr, frameSpec, made.capturer, {}, made.renderer, nullptr),
              MediaSPErr::InvalidArgument);
    EXPECT_EQ(manager->CreateGraph(std::make_shared<GraphSpec>(), nullptr, made.capturer, {}, made.renderer, nullptr),
              MediaSPErr::InvalidArgument);
    EXPECT_EQ(manager->CreateGraph(std::make_shared<GraphSpec>(GraphSpec{"g", {}, {}}), frameSpec, nullptr, {},
                                   made.renderer, nullptr),
              MediaSPErr::InvalidArgument);
    // With neither a renderer nor processors the graph would have no step to hand a frame to, and
    // the log line names both conditions.
    EXPECT_EQ(manager->CreateGraph(std::make_shared<GraphSpec>(GraphSpec{"g", {}, {}}), frameSpec, made.capturer, {},
                                   nullptr, nullptr),
              MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("GraphManager::CreateGraph(). Renderer is not specified and processors are empty. Id: g"));

    // A kind the factory cannot make fails the whole graph and leaves the id free.
    ProcessorSpec ac;
    ac.id = "ac";
    ac.type = ProcessorType::AC;
    EXPECT_EQ(Create("g", made, {ac}), MediaSPErr::NotImplemented);
    // The count of exactly one also shows that the failure is reported once for the graph. The
    // text holds the whole printed spec, so a change in how a spec prints breaks this line.
    EXPECT_EQ(log.Count("GraphManager::CreateGraph(). Failed creating processor. Id: g, Spec: \n  Id: ac, Type: AC, "
                        "Suspended: no\n  Parameters:\n  Callbacks: , Error: 'NotImplemented'"),
              1U);
    EXPECT_EQ(Create("g", made), MediaSPErr::NoError);
    // Fresh parts are used here, so the refusal can come only from the id being taken.
    EXPECT_EQ(Create("g", Parts()), MediaSPErr::AlreadyCreated);
    EXPECT_TRUE(log.Has("GraphManager::CreateGraph(). Graph already created. Id: g"));

    // The renderer is the graph's only step, under its own name.
    std::ostringstream printed;
    manager->PrintGraphs(printed);
    // rfind with position 0 looks at the start of the text only, so this asks whether the output
    // begins with the graph's heading.
    EXPECT_EQ(printed.str().rfind("\nGraph Id: g", 0), 0U);
    EXPECT_NE(printed.str().find("Renderer_g"), std::string::npos) << printed.str();
    EXPECT_TRUE(printed.str().ends_with("\n\n"));
}

// A graph made by id runs end to end; settings changed by id reach the processor at
// its next frame (here a file recorder switching files), and deleting a running graph
// stops it.
TEST_F(GraphManagerFixture, GraphsRunAndChangeById) {
    auto made = Parts();
    ProcessorSpec recorder;
    recorder.id = "rec";
    recorder.type = ProcessorType::FILE_REC;
    // Format 1 is the one the factory accepts as WAV.
    recorder.settings.parameters["fileFormat"] = SPParameter(1.0F);
    recorder.settings.parameters["filePath"] = SPParameter(Testing::Wide(dir / "a.wav"));
    ASSERT_EQ(Create("g", made, {recorder}), MediaSPErr::NoError);
    ASSERT_EQ(manager->StartGraph("g", "s1").first, MediaSPErr::NoError);
    const Bytes frame = Testing::FloatFrame(320, 0.25F);
    ASSERT_TRUE(made.source->Deliver(frame));
    // The sink comes after the recorder, so a frame here has already been through it. Without this
    // wait the new path could be set before the first frame was recorded, and a.wav would not get
    // it.
    ASSERT_TRUE(made.sink->WaitForFrames(1));

    ASSERT_EQ(manager->ChangeProcessorSettings("g", "rec", {{{"filePath", SPParameter(Testing::Wide(dir / "b.wav"))}},
                                                            {}}),
              MediaSPErr::NoError);
    // The change has been accepted but not carried out: the recorder opens the new file on the
    // processing thread when the next frame comes, not inside ChangeProcessorSettings.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wav"));
    ASSERT_TRUE(made.source->Deliver(frame));
    ASSERT_TRUE(made.sink->WaitForFrames(2));
    EXPECT_TRUE(std::filesystem::exists(dir / "b.wav"));
    // One frame of data, 1280 bytes: the second frame went to b.wav alone. The file is read after
    // the switch, while the graph is still running.
    EXPECT_EQ(Testing::ParseWav(dir / "a.wav").dataSize, kFrame);

    EXPECT_EQ(manager->SuspendProcessor("g", "rec"), MediaSPErr::NoError);
    EXPECT_EQ(manager->ResumeProcessor("g", "rec"), MediaSPErr::NoError);

    EXPECT_EQ(manager->DeleteGraph("g"), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("GraphManager::DeleteGraph(). Graph deleted. Id: g", spdlog::level::info));
    // The graph may be released last by its processing thread, which then stops it.
    EXPECT_TRUE(made.source->WaitForStops(1));
    // The first call has removed the id, so a repeated delete is answered like one for an id that
    // never existed.
    EXPECT_EQ(manager->DeleteGraph("g"), MediaSPErr::NotFound);
}

// The tracker's reports reach the graph's "ProcessingOverloadCB" with the graph's id,
// the state and the filter.
TEST_F(GraphManagerFixture, OverloadReportsReachTheCallback) {
    auto made = Parts();
    Reports reports;
    GraphSpec spec;
    AddTrackerKeys(spec);
    spec.callbacks["ProcessingOverloadCB"] = reports.Callback();
    ASSERT_EQ(Create("g", made, {}, spec), MediaSPErr::NoError);
    // Shows the spec's keys arriving in the filter configs. The hard keys hold two values of 1,
    // the FIR length and the incident count, while the hard config holds three, so one of them
    // does not come from a hard key. The recovery count of 2 shows in neither config.
    EXPECT_TRUE(log.Has("GraphManager::CreatePDTracker(): PDTracker created. Spark config: " +
                        fmt::format("{}", ProcessingDurationTracker::SparkFilterConfig{"Soft", 1, 1, 1e7F, 1}) +
                        ", Hard config: " +
                        fmt::format("{}", ProcessingDurationTracker::SparkFilterConfig{"Hard", 1, 1, 1e7F, 1})));
    ASSERT_EQ(manager->StartGraph("g", "s1").first, MediaSPErr::NoError);
    const Bytes frame = Testing::FloatFrame(320, 0.1F);
    // Three frames are enough for both filters to recover, since more than 2 are needed; the
    // fourth leaves a margin.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(made.source->Deliver(frame));
    }
    ASSERT_TRUE(reports.WaitFor(2));
    for (const auto& report : reports.Get()) {
        EXPECT_EQ(report.graphId, "g");
        EXPECT_EQ(report.state, 1);  // Stabilized
    }
    std::vector<std::string> filters;
    for (const auto& report : reports.Get()) {
        filters.push_back(report.filterId);
    }
    // The test does not depend on which filter reports first, so the names are sorted. The exact
    // comparison also fails if a filter has reported twice.
    std::sort(filters.begin(), filters.end());
    EXPECT_EQ(filters, (std::vector<std::string>{"Hard", "Soft"}));
    EXPECT_TRUE(log.Has("GraphManager::CreatePDTracker(): Performance incident. FilterID: Soft, State: 'Stabilized'"));
    EXPECT_EQ(manager->StopGraph("g"), MediaSPErr::NoError);
}

// Goes through the ways a graph ends up with or without a tracker: a missing key, lengths that are
// refused, and keys that come later through ChangeGraphSettings. CreateGraph answers NoError in
// each case, so the log is what tells them apart.
TEST_F(GraphManagerFixture, TrackerKeysDecideWhetherAGraphIsTracked) {
    {
        GraphSpec spec;
        AddTrackerKeys(spec);
        // One missing key is enough to skip the tracker, even though the filters have all their
        // values. The log names the key.
        spec.parameters.erase("pathForDumpHistogram");
        EXPECT_EQ(Create("g1", Parts(), {}, spec), MediaSPErr::NoError);
        EXPECT_TRUE(log.Has("GraphManager::CreatePDTracker(): PDTracker creation skiped. Parameter for PDTracker is "
                            "not given. param name: pathForDumpHistogram"));
    }
    // A length of 0, or one so long that every step would keep the tracker's thread
    // busy: the graph is made without a tracker.
    std::size_t refusals = 0;
    for (const float softFir : {0.0F, 1e7F}) {
        SCOPED_TRACE(softFir);
        GraphSpec spec;
        AddTrackerKeys(spec, softFir);
        // `refusals` also makes the ids differ, "g2-0" and then "g2-1", because the first graph is
        // still in the manager when the second is made.
        EXPECT_EQ(Create("g2-" + std::to_string(refusals), Parts(), {}, spec), MediaSPErr::NoError);
        const ProcessingDurationTracker::SparkFilterConfig config{"Soft", static_cast<std::uint64_t>(softFir), 1,
                                                                  1e7F, 1};
        EXPECT_TRUE(log.Has("GraphManager::CreateFilter(): Unable to create SparkFilter. Config: " +
                            fmt::format("{}", config)));
        // The log is shared by both rounds, so the expected number of lines grows with them: 1
        // after the length 0, 2 after 1e7.
        EXPECT_EQ(log.Count("GraphManager::CreatePDTracker(): Unable to create filters.", spdlog::level::err),
                  ++refusals);
    }
    // A later spec with the keys gives the graph a tracker; its reports without a
    // callback only log a warning.
    auto made = Parts();
    ASSERT_EQ(Create("g3", made), MediaSPErr::NoError);
    GraphSpec tracked{"g3", {}, {}};
    AddTrackerKeys(tracked);
    // The tracker is added before the graph starts, so all four frames below are measured by it.
    EXPECT_EQ(manager->ChangeGraphSettings("g3", tracked), MediaSPErr::NoError);
    ASSERT_EQ(manager->StartGraph("g3", "s1").first, MediaSPErr::NoError);
    const Bytes frame = Testing::FloatFrame(320, 0.1F);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(made.source->Deliver(frame));
    }
    // Waits instead of looking once, because the warning is written on another thread than the one
    // delivering frames.
    EXPECT_TRUE(log.WaitFor("GraphManager::CreatePDTracker(). Processing overload handler is not initialized.",
                            spdlog::level::warn));
    // A spec without the keys keeps the tracker.
    EXPECT_EQ(manager->ChangeGraphSettings("g3", GraphSpec{"g3", {}, {}}), MediaSPErr::NoError);
    EXPECT_EQ(manager->DeleteGraph("g3"), MediaSPErr::NoError);
}

// Releasing the manager deletes every graph, running or not.
TEST_F(GraphManagerFixture, DestructionDeletesEveryGraph) {
    auto first = Parts();
    auto second = Parts();
    // Only "a" gets a tracker and is started, so the destruction has to deal with a running
    // tracked graph and with an idle one.
    GraphSpec spec;
    AddTrackerKeys(spec);
    ASSERT_EQ(Create("a", first, {}, spec), MediaSPErr::NoError);
    ASSERT_EQ(Create("b", second), MediaSPErr::NoError);
    ASSERT_EQ(manager->StartGraph("a", "s").first, MediaSPErr::NoError);
    // Done here rather than left to the fixture, so that the log capture is still there to count
    // the two lines.
    manager.reset();
    EXPECT_EQ(log.Count("GraphManager::DeleteGraph(). Graph deleted. Id: a"), 1U);
    EXPECT_EQ(log.Count("GraphManager::DeleteGraph(). Graph deleted. Id: b"), 1U);
    // Only the started graph is checked: "b" never had its source started.
    EXPECT_TRUE(first.source->WaitForStops(1));
}

// A last step that holds the frame in the chain until the test lets it go, and tells
// when it is destroyed.
class HeldStep : public IProcessor {
public:
    explicit HeldStep(std::shared_ptr<std::atomic<bool>> destroyed) : m_destroyed(std::move(destroyed)) {}
    ~HeldStep() override { m_destroyed->store(true); }

    MediaSPErr Start(const std::string&) override { return MediaSPErr::NoError; }
    MediaSPErr ProcessFrame(const MediaFrameBuffer& input, const ResultCallback& resultCallback) override {
        // Only the first frame is held and later ones pass straight through. The exchange also
        // keeps set_value from being called twice, which would throw.
        if (!m_held.exchange(true)) {
            m_entered.set_value();
            m_release.wait();
        }
        resultCallback(input);
        return MediaSPErr::NoError;
    }
    MediaSPErr Stop() override { return MediaSPErr::NoError; }
    MediaSPErr Suspend() override { return MediaSPErr::NotImplemented; }
    MediaSPErr Resume() override { return MediaSPErr::NotImplemented; }
    void ChangeSettings(const ProcessorSettings&) override {}
    void Print(std::ostream&) override {}

    // May be called once only, as a promise gives out its future a single time.
    std::future<void> Entered() { return m_entered.get_future(); }
    // Works whether or not the frame is already waiting, because the future stays ready once set.
    // A second call would throw.
    void Release() { m_releaser.set_value(); }

private:
    // Shared with the test, so the flag can still be read after the step is gone.
    const std::shared_ptr<std::atomic<bool>> m_destroyed;
    std::atomic<bool> m_held{false};
    std::promise<void> m_entered;
    std::promise<void> m_releaser;
    // Has to stay below m_releaser: members are initialised in order of declaration, and this one
    // takes its future from that promise.
    std::shared_future<void> m_release = m_releaser.get_future().share();
};

// A frame under way holds its graph; DeleteGraph and the manager's destruction wait
// for it and return only once the graph is destroyed, its processing thread joined.
TEST_F(GraphManagerFixture, DeleteReturnsOnlyOnceARunningGraphIsGone) {
    // Each round builds its own manager, since it is moved into the task below and, in the second
    // round, destroyed there. The fixture's manager takes no part.
    for (const bool byDestruction : {false, true}) {
        SCOPED_TRACE(byDestruction ? "manager destroyed" : "DeleteGraph");
        auto graphManager = std::make_shared<GraphManager>(std::make_shared<ProcessorFactory>(nullptr, nullptr));
        auto source = std::make_shared<Testing::TestSource>();
        auto destroyed = std::make_shared<std::atomic<bool>>(false);
        auto step = std::make_shared<HeldStep>(destroyed);
        // Released through a plain pointer: a reference taken here would keep the step
        // alive past the graph's end.
        HeldStep* held = step.get();
        auto entered = step->Entered();
        // The held step sits in the renderer's place, so it ends the chain and no sink is needed.
        // Moving it in leaves the graph with the ownership, and its destruction then marks the
        // graph's end.
        ASSERT_EQ(graphManager->CreateGraph(std::make_shared<GraphSpec>(GraphSpec{"g", {}, {}}), frameSpec,
                                            std::make_shared<Capturer>(source, kFrame, 0), {}, std::move(step),
                                            nullptr),
                  MediaSPErr::NoError);
        ASSERT_EQ(graphManager->StartGraph("g", "s").first, MediaSPErr::NoError);
        // Returns although the step holds the frame, because the chain runs on the graph's own
        // thread and not on the delivering one.
        ASSERT_TRUE(source->Deliver(Testing::FloatFrame(320, 0.5F)));
        // From here the processing thread is known to be inside the step. Deleting earlier could
        // find the graph idle and prove nothing.
        ASSERT_EQ(entered.wait_for(5s), std::future_status::ready);

        // Runs on a thread of its own because the call is expected to block. The flag is read
        // straight after the call returns, so it tells whether the step was already destroyed at
        // that moment.
        auto deleted = std::async(std::launch::async, [&, manager = std::move(graphManager)]() mutable {
            if (byDestruction) {
                manager.reset();
            } else {
                EXPECT_EQ(manager->DeleteGraph("g"), MediaSPErr::NoError);
            }
            return destroyed->load();
        });
        // Returned before the frame is let go, the graph would still be alive.
        EXPECT_EQ(deleted.wait_for(200ms), std::future_status::timeout);
        // The plain pointer is still valid here, as the frame held inside the step keeps the graph
        // alive.
        held->Release();
        EXPECT_TRUE(deleted.get()) << "returned before the graph was destroyed";
        // A timeout of 0 checks without waiting: the stop must already have happened when the
        // delete returned.
        EXPECT_TRUE(source->WaitForStops(1, 0ms)) << "the source was not stopped before the return";
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
