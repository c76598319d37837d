/*
 * Drives Graph through fake media ends and checks what comes out in frames, return codes, log
 * lines and printed text. In a Chain a frame delivered to TestSource goes through Capturer into
 * the graph, then through the processors in list order, and reaches TestSink through Renderer,
 * which is itself the last entry of that list. Frames are handled on another thread than the
 * test's, so tests wait on the sink, a future or a log line before they check. Log capture has to
 * be created before the graph acts, since most expectations are exact log texts. The remaining
 * tests cover start and rollback, the watch for a stalled source, control by processor id, and
 * release of a running graph.
 */
#include "Graph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Capturer.h"
#include "LogCapture.h"
#include "Processor.h"
#include "Renderer.h"
#include "TestMedia.h"
#include "ThreadWatch.h"

namespace Nivra::MediaSP {
namespace {

using Testing::Bytes;
using Testing::FloatFrame;
using Testing::TestSink;
using Testing::TestSource;

// The default frame spec: 320 float samples, 1280 bytes.
constexpr std::size_t kSamples = 320;

// Multiplies every float sample by a factor into its own buffer, or answers a fixed
// error for every frame.
class ScaleProcessor : public Processor {
public:
    explicit ScaleProcessor(std::string id, float factor, MediaSPErr status = MediaSPErr::NoError)
        : Processor(std::move(id), ProcessorType::VOL, false, {}, 100), m_factor(factor), m_status(status) {}

    // Can be changed between two starts, unlike m_status, so a test can let one Start fail and the
    // retry succeed on the same object.
    MediaSPErr startResult = MediaSPErr::NoError;

    MediaSPErr Start(const std::string& streamId) override {
        // A forced error returns before the base class is reached, so the processor does not count
        // as started after it.
        return startResult != MediaSPErr::NoError ? startResult : Processor::Start(streamId);
    }

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override {
        // When CountFrame answers false, the caller gets the input buffer itself back, unscaled
        // and not copied, and even a fixed m_status error is not reported for that frame.
        if (!CountFrame()) {
            return {MediaSPErr::NoError, input};
        }
        if (m_status != MediaSPErr::NoError) {
            return {m_status, {}};
        }
        // Works in whole floats: 1280 bytes give 320 samples, and bytes beyond the last full float
        // would be dropped.
        m_output.resize(input.size / sizeof(float));
        std::memcpy(m_output.data(), input.data, m_output.size() * sizeof(float));
        for (auto& sample : m_output) {
            sample *= m_factor;
        }
        // The result only points into m_output, so it is valid until the next frame resizes or
        // overwrites that vector or the processor is destroyed. The input buffer is left
        // untouched.
        return {MediaSPErr::NoError,
                {m_output.size() * sizeof(float), reinterpret_cast<std::uint8_t*>(m_output.data())}};
    }

private:
    const float m_factor;
    const MediaSPErr m_status;
    std::vector<float> m_output;
};

// A step that is not a Processor and throws out of ProcessFrame.
class ThrowingStep : public IProcessor {
public:
    MediaSPErr Start(const std::string&) override { return MediaSPErr::NoError; }
    // The callback is not called before the throw, so no result comes from this step; the graph
    // has to catch the exception and carry the frame on by itself.
    MediaSPErr ProcessFrame(const MediaFrameBuffer&, const ResultCallback&) override {
        throw std::runtime_error("step broke");
    }
    MediaSPErr Stop() override { return MediaSPErr::NoError; }
    MediaSPErr Suspend() override { return MediaSPErr::NoError; }
    MediaSPErr Resume() override { return MediaSPErr::NoError; }
    void ChangeSettings(const ProcessorSettings&) override {}
    void Print(std::ostream& os) override { os << "\nThrowingStep"; }
};

// A generator that answers as told and runs nothing.
class FakeGenerator : public IGenerator {
public:
    // Returned by each Start call as it stands. The frame callback given to Start is ignored, so a
    // graph on this generator never receives a frame.
    std::pair<MediaSPErr, std::string> startResult{MediaSPErr::NoError, {}};
    int starts = 0;
    // Counts calls whether or not a Start succeeded before, which lets the rollback test see a
    // Stop that follows a failed Start.
    int stops = 0;
    std::pair<MediaSPErr, std::string> Start(const std::string&, const FrameCallback&) override {
        ++starts;
        return startResult;
    }
    MediaSPErr Stop() override {
        ++stops;
        return MediaSPErr::NoError;
    }
    void Print(std::ostream& os) override { os << "FakeGenerator"; }
};

float FirstSample(const Bytes& bytes) {
    // Copying the bytes avoids reading a float through a byte pointer, with its alignment and
    // aliasing rules. The buffer must hold at least four bytes.
    float value = 0;
    std::memcpy(&value, bytes.data(), sizeof(float));
    return value;
}

// Test source, two processors and test sink, as the graph's builder puts them together.
struct Chain {
    // The defaults give a chain without parameters or error callback in which p1 doubles and p2
    // multiplies by 1, so a sent 0.25 arrives as 0.5. A secondStatus other than NoError makes p2
    // fail on its frames while still starting normally.
    explicit Chain(ParameterMap parameters = {}, ParameterCallback errorCallback = nullptr,
                   MediaSPErr secondStatus = MediaSPErr::NoError) {
        spec->id = "g1";
        spec->parameters = std::move(parameters);
        capturer = std::make_shared<Capturer>(source, frameSpec->FrameSize(), 10);
        renderer = std::make_shared<Renderer>(sink, frameSpec->FrameSize(), 10);
        doubler = std::make_shared<ScaleProcessor>("p1", 2.0F);
        second = std::make_shared<ScaleProcessor>("p2", 1.0F, secondStatus);
        // The list order is the processing order. The renderer must come last, because the sink
        // receives what the steps before it have made of the frame.
        graph = std::make_shared<Graph>(spec, frameSpec, capturer,
                                        ProcessorList{{"p1", doubler}, {"p2", second}, {"Renderer_g1", renderer}},
                                        std::move(errorCallback));
    }

    // Delivers one frame and waits until the sink has it, so the cache never overflows.
    void Send(float value) {
        // The count is taken before the delivery. Taken afterwards, it could already include this
        // frame, and the wait would then be for one that is never sent. The ASSERT macros leave
        // only Send when they fail, not the calling test.
        const auto before = sink->Frames().size();
        ASSERT_TRUE(source->Deliver(FloatFrame(kSamples, value)));
        ASSERT_TRUE(sink->WaitForFrames(before + 1));
    }

    // These four have initializers here because the constructor body already uses them to build
    // the capturer, renderer and graph.
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    std::shared_ptr<TestSink> sink = std::make_shared<TestSink>();
    std::shared_ptr<GraphSpec> spec = std::make_shared<GraphSpec>();
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
    std::shared_ptr<Capturer> capturer;
    std::shared_ptr<Renderer> renderer;
    std::shared_ptr<ScaleProcessor> doubler;
    std::shared_ptr<ScaleProcessor> second;
    // Declared last and therefore released first, while the source, sink and processors are still
    // held by the struct. Tests rely on this being the only owner when they reset it or move it
    // away.
    std::shared_ptr<Graph> graph;
};

TEST(GraphTest, CarriesFramesInOrderThroughTheChainAndReportsEnergies) {
    Testing::LogCapture log;
    Chain chain;
    // Atomic because the handler runs on the graph's processing thread while the test reads the
    // value on its own.
    std::atomic<int> durations{0};
    auto connection = chain.graph->durationSignal.Connect([&](Graph::Duration) { ++durations; });
    ASSERT_EQ(chain.graph->Start("s1"), std::make_pair(MediaSPErr::NoError, std::string()));
    EXPECT_TRUE(log.Has("Graph::Start(). Id: g1, StreamId: s1", spdlog::level::info));
    for (const float value : {0.5F, 0.5F, 0.5F}) {
        chain.Send(value);
    }
    ASSERT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
    // Checked after Stop and not after the last Send, because Send waits only until the sink has
    // the frame, not until the handler has run.
    EXPECT_EQ(durations.load(), 3);
    // The figures equal the mean square of the samples times 10000: 0.5 gives 0.25 and so 2500 for
    // B, the doubled 1.0 gives 10000 for A. C is the number of frames.
    EXPECT_TRUE(log.Has("Graph::EnergyStats(). Id: g1: B: 2500.0000(2500.0000), A: 10000.0000(10000.0000), C: 3",
                        spdlog::level::info));
    const auto frames = chain.sink->Frames();
    ASSERT_EQ(frames.size(), 3U);
    EXPECT_EQ(frames[0], FloatFrame(kSamples, 1.0F));
    EXPECT_EQ(chain.source->Stops(), 1);
    EXPECT_EQ(chain.sink->Stops(), 1);

    // Started again with another stream id, frames keep their order.
    ASSERT_EQ(chain.graph->Start("s2").first, MediaSPErr::NoError);
    for (int i = 1; i <= 5; ++i) {
        chain.Send(0.01F * static_cast<float>(i));
    }
    ASSERT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
    const auto later = chain.sink->Frames();
    ASSERT_EQ(later.size(), 8U);
    for (int i = 1; i <= 5; ++i) {
        // The sink keeps the three frames of the first run at indexes 0 to 2, so i = 1 reads index
        // 3 and i = 5 reads index 7. Each value differs, which makes a swapped or lost frame
        // visible.
        EXPECT_FLOAT_EQ(FirstSample(later[2 + i]), 0.02F * static_cast<float>(i));
    }
}

TEST(GraphTest, EnergyLineEvery500FramesCoversItsOwnPeriod) {
    Testing::LogCapture log;
    Chain chain;
    ASSERT_EQ(chain.graph->Start("s").first, MediaSPErr::NoError);
    for (int i = 0; i < 1000; ++i) {
        // The level changes exactly at the period boundary. If the second line still included the
        // first 500 frames, its B would be (2500 + 625) / 2 = 1562.5 instead of 625.
        chain.Send(i < 500 ? 0.5F : 0.25F);
    }
    ASSERT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("Graph::EnergyStats(). Id: g1: B: 2500.0000(2500.0000), A: 10000.0000(10000.0000), C: 500"));
    // Only the energies start over with each period; C goes on counting and shows 1000 here. For
    // 0.25 the mean square is 0.0625, hence 625, and the doubled 0.5 gives 2500.
    EXPECT_TRUE(log.Has("Graph::EnergyStats(). Id: g1: B: 625.0000(625.0000), A: 2500.0000(2500.0000), C: 1000"));
    // Stop right after a report: nothing accumulated, shown as zeros.
    EXPECT_TRUE(log.Has("Graph::EnergyStats(). Id: g1: B: 0.0000(0.0000), A: 0.0000(0.0000), C: 1000"));
}

TEST(GraphTest, AFailingProcessorPassesItsInputOn) {
    Testing::LogCapture log;
    Chain chain({}, nullptr, MediaSPErr::InvalidArgument);
    ASSERT_EQ(chain.graph->Start("s").first, MediaSPErr::NoError);
    chain.Send(0.5F);
    chain.Send(0.5F);
    ASSERT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
    // One error line per frame: a failure is logged again for the second frame and does not take
    // p2 out of the chain.
    EXPECT_EQ(log.Count("Graph::frameCB(). ProcessFrame returned 'InvalidArgument', Id: g1, StreamId: s, ProcId: p2",
                        spdlog::level::err),
              2U);
    // The input of p2 is the output of p1, so the sink gets the doubled 1.0 and not the 0.5 that
    // was sent.
    EXPECT_EQ(chain.sink->Frames()[1], FloatFrame(kSamples, 1.0F));
}

TEST(GraphTest, AThrowingStepIsCaughtAndTheFrameGoesOn) {
    Testing::LogCapture log;
    auto source = std::make_shared<TestSource>();
    auto sink = std::make_shared<TestSink>();
    auto frameSpec = std::make_shared<AudioFrameSpec>();
    auto spec = std::make_shared<GraphSpec>();
    spec->id = "g";
    auto graph = std::make_shared<Graph>(
        spec, frameSpec, std::make_shared<Capturer>(source, frameSpec->FrameSize(), 10),
        ProcessorList{{"t", std::make_shared<ThrowingStep>()},
                      {"Renderer_g", std::make_shared<Renderer>(sink, frameSpec->FrameSize(), 10)}},
        nullptr);
    ASSERT_EQ(graph->Start("s").first, MediaSPErr::NoError);
    ASSERT_TRUE(source->Deliver(FloatFrame(kSamples, 0.5F)));
    ASSERT_TRUE(sink->WaitForFrames(1));
    ASSERT_TRUE(source->Deliver(FloatFrame(kSamples, 0.25F)));
    ASSERT_TRUE(sink->WaitForFrames(2));
    ASSERT_EQ(graph->Stop(), MediaSPErr::NoError);
    // The second frame arrives unchanged as well, so an exception neither ends the processing
    // thread nor leaves data of the first frame behind.
    EXPECT_EQ(sink->Frames()[1], FloatFrame(kSamples, 0.25F));
    EXPECT_EQ(log.Count("Graph::frameCB(). ProcessFrame threw: step broke, Id: g, StreamId: s, ProcId: t",
                        spdlog::level::err),
              2U);
    // Besides the line for each frame, Stop sums up the failures of the whole run, here one for
    // each of the two frames.
    EXPECT_TRUE(log.Has("Graph::Stop(). Processor failures: 2. Id: g, StreamId: s", spdlog::level::err));
}

TEST(GraphTest, StartAndStopAnswers) {
    Testing::LogCapture log;
    Chain chain;
    ASSERT_EQ(chain.graph->Start("s1").first, MediaSPErr::NoError);
    // A refused Start leaves the running stream alone: the printed report below still shows s1,
    // not s2.
    EXPECT_EQ(chain.graph->Start("s2"), std::make_pair(MediaSPErr::AlreadyStarted, std::string()));
    EXPECT_TRUE(log.Has("Graph::Start(). Already started. Id: g1, StreamId: s2, PrevStreamId: s1", spdlog::level::warn));
    std::ostringstream os;
    chain.graph->Print(os);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The text after the prefix is left open and shown on failure.
    EXPECT_EQ(os.str().rfind("\nStream Id: s1\nIsStarted: yes\nGenerator\n", 0), 0U) << os.str();
    EXPECT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(chain.graph->Stop(), MediaSPErr::NotStarted);
    // The stream id is empty in this line because the first Stop has already cleared it.
    EXPECT_TRUE(log.Has("Graph::Stop(). Not started. Id: g1, StreamId: ", spdlog::level::info));

    // Either missing part is answered with InvalidArgument by Start, not by the constructor, so
    // building such a graph succeeds.
    auto noGenerator = std::make_shared<Graph>(chain.spec, chain.frameSpec, nullptr, ProcessorList{}, nullptr);
    EXPECT_EQ(noGenerator->Start("s").first, MediaSPErr::InvalidArgument);
    auto noSpec = std::make_shared<Graph>(nullptr, chain.frameSpec, chain.capturer, ProcessorList{}, nullptr);
    EXPECT_EQ(noSpec->Start("s").first, MediaSPErr::InvalidArgument);
}

TEST(GraphTest, AProcessorThatFailsToStartUndoesTheStartSoARetryWorks) {
    Testing::LogCapture log;
    Chain chain;
    chain.second->startResult = MediaSPErr::InternalError;
    EXPECT_EQ(chain.graph->Start("s").first, MediaSPErr::InternalError);
    EXPECT_TRUE(log.Has("Graph::Start(). Processor.Start returned 'InternalError', Id: g1, StreamId: s, ProcId: p2",
                        spdlog::level::err));
    // Processors start in list order and the generator after them. p1 had started and is stopped
    // again, while the renderer behind p2 and the source were never reached, hence the zero
    // counts.
    EXPECT_FALSE(chain.doubler->IsStarted());
    EXPECT_EQ(chain.sink->Starts(), 0);
    EXPECT_EQ(chain.source->Starts(), 0);
    // The graph itself must not remain marked as started either, otherwise the next Start would
    // answer AlreadyStarted.
    EXPECT_EQ(chain.graph->Stop(), MediaSPErr::NotStarted);

    chain.second->startResult = MediaSPErr::NoError;
    ASSERT_EQ(chain.graph->Start("s2").first, MediaSPErr::NoError);
    chain.Send(0.25F);
    EXPECT_FLOAT_EQ(FirstSample(chain.sink->Frames().back()), 0.5F);
    EXPECT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
}

TEST(GraphTest, AGeneratorWithoutThreadRollsTheStartBack) {
    Testing::LogCapture log;
    auto generator = std::make_shared<FakeGenerator>();
    generator->startResult = {MediaSPErr::HPThreadInternalError, "no thread"};
    auto processor = std::make_shared<ScaleProcessor>("p1", 1.0F);
    auto spec = std::make_shared<GraphSpec>();
    spec->id = "g";
    auto graph = std::make_shared<Graph>(spec, std::make_shared<AudioFrameSpec>(), generator,
                                         ProcessorList{{"p1", processor}}, nullptr);
    // The error text of the generator is handed through to the caller along with the code.
    EXPECT_EQ(graph->Start("s"), std::make_pair(MediaSPErr::HPThreadInternalError, std::string("no thread")));
    EXPECT_TRUE(log.Has("Graph::Start(): Unable to create HP thread, rollback changes", spdlog::level::info));
    EXPECT_FALSE(processor->IsStarted());
    // For this error the graph goes through its normal stop, which also calls Stop on the
    // generator whose Start failed. That is why the energy line and the stop line appear too, with
    // no frames counted.
    EXPECT_EQ(generator->stops, 1);
    EXPECT_TRUE(log.Has("Graph::EnergyStats(). Id: g: B: 0.0000(0.0000), A: 0.0000(0.0000), C: 0"));
    bool stopLine = false;
    for (const auto& line : log.Lines()) {
        // Matches only the beginning of the line, up to the frame count of 0; the time figures
        // behind it are not compared.
        stopLine |= line.text.rfind("Graph::Stop(). Id: g, StreamId: s, TimeStats: \n  All - Cnt: 0,", 0) == 0;
    }
    EXPECT_TRUE(stopLine);
    EXPECT_EQ(graph->Stop(), MediaSPErr::NotStarted);

}

// A source that cannot start (a microphone held in exclusive mode) leaves nothing
// started: the sink and the processors are stopped again, and a retry starts them.
TEST(GraphTest, AGeneratorThatFailsToStartUndoesTheStartSoARetryWorks) {
    Testing::LogCapture log;
    Chain chain;
    chain.source->startResult = MediaSPErr::SystemSourceDeviceInExclusiveMode;
    EXPECT_EQ(chain.graph->Start("t").first, MediaSPErr::SystemSourceDeviceInExclusiveMode);
    EXPECT_TRUE(log.Has("Graph::Start(). Generator. Start returned 'SystemSourceDeviceInExclusiveMode'. Id: g1, "
                        "StreamId: t",
                        spdlog::level::err));
    EXPECT_FALSE(chain.doubler->IsStarted());
    EXPECT_FALSE(chain.second->IsStarted());
    // The renderer starts before the generator, so the sink has been started once when the source
    // refuses and must be stopped once. With a failing processor ahead of the renderer the count
    // stays at 0.
    EXPECT_EQ(chain.sink->Starts(), 1);
    EXPECT_EQ(chain.sink->Stops(), 1);
    EXPECT_EQ(chain.graph->Stop(), MediaSPErr::NotStarted);

    chain.source->startResult = MediaSPErr::NoError;
    ASSERT_EQ(chain.graph->Start("u").first, MediaSPErr::NoError);
    chain.Send(0.25F);
    EXPECT_FLOAT_EQ(FirstSample(chain.sink->Frames().back()), 0.5F);
    EXPECT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
}

TEST(GraphTest, AStalledSourceIsReportedOnce) {
    Testing::LogCapture log;
    // Declared before the chain and so destroyed after it: the callback refers to both variables
    // and may run as long as the graph exists.
    std::promise<std::pair<std::string, std::int64_t>> reported;
    std::atomic<int> reports{0};
    Chain chain({{"streamAvailabilityCheckInterval", SPParameter(1.0F)}},
                [&](const std::string& id, const ParameterMap& parameters) {
                    // Setting a promise twice throws, so only the first report sets it. Later ones
                    // would still be counted and fail the check at the end.
                    if (reports.fetch_add(1) == 0) {
                        reported.set_value({id, parameters.at("MediaSPErr").int64Value});
                    }
                });
    ASSERT_EQ(chain.graph->Start("s").first, MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("Graph::MonitoringStreamCapturability(). Id: g1, checkInterval: 1ms", spdlog::level::info));
    auto future = reported.get_future();
    // No frame is delivered, so the 1 ms watch must fire. The five seconds only limit how long a
    // failing test waits.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_pair(std::string("g1"), std::int64_t{30}));
    EXPECT_TRUE(log.Has("Graph::NotifyStreamCaptureError(). Id: g1", spdlog::level::err));
    // The watch ended with the report, so no second report can follow.
    EXPECT_TRUE(log.WaitFor("TimerManager::DestroyTimer timerId:StreamCapturabilityMonitor_0"));
    ASSERT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(reports.load(), 1);
}

TEST(GraphTest, WatchIntervalsBelowOneMillisecondOrOfAnotherTypeStartNoWatch) {
    Testing::LogCapture log;
    // Together with the other watch tests this fixes the lower limit: 1.0F starts a watch, 0.9F
    // does not. The first entry has no parameter at all, and the last holds text where a float is
    // expected.
    const ParameterMap cases[] = {
        {},
        {{"streamAvailabilityCheckInterval", SPParameter(0.9F)}},
        {{"streamAvailabilityCheckInterval", SPParameter(-5.0F)}},
        {{"streamAvailabilityCheckInterval", SPParameter(std::wstring(L"1500"))}},
    };
    for (const auto& parameters : cases) {
        Chain chain(parameters);
        ASSERT_EQ(chain.graph->Start("s").first, MediaSPErr::NoError);
        ASSERT_EQ(chain.graph->Stop(), MediaSPErr::NoError);
    }
    // Without a watch, a clean start and stop has no timer to destroy and no error.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("MonitoringStreamCapturability"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("DestroyTimer"), std::string::npos) << line.text;
        EXPECT_NE(line.level, spdlog::level::err) << line.text;
    }
}

TEST(GraphTest, StopEndsARunningWatchAndAReportedOneIsNotEndedTwice) {
    Testing::LogCapture log;
    // A minute is far longer than the test runs, so the watch cannot end by itself and the
    // destroyed timer must come from Stop.
    Chain watched({{"streamAvailabilityCheckInterval", SPParameter(60000.0F)}});
    ASSERT_EQ(watched.graph->Start("s").first, MediaSPErr::NoError);
    ASSERT_EQ(watched.graph->Stop(), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("TimerManager::DestroyTimer timerId:StreamCapturabilityMonitor_0", spdlog::level::info));

    std::promise<void> reported;
    Chain stalled({{"streamAvailabilityCheckInterval", SPParameter(1.0F)}},
                  [&](const std::string&, const ParameterMap&) { reported.set_value(); });
    ASSERT_EQ(stalled.graph->Start("s").first, MediaSPErr::NoError);
    ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(stalled.graph->Stop(), MediaSPErr::NoError);
    for (const auto& line : log.Lines()) {
        // A second attempt to end the watch would leave this line, as its timer is already gone
        // when Stop runs.
        EXPECT_EQ(line.text.find("TimerManager::DestroyTimer timerId:StreamCapturabilityMonitor_0 not found"),
                  std::string::npos);
    }
}

TEST(GraphTest, ProcessorControlById) {
    Testing::LogCapture log;
    Chain chain;
    // The graph is not started in this test, so control by id works without a stream and the log
    // lines show an empty stream id. The renderer counts as a processor that was found, although
    // it answers NotImplemented.
    EXPECT_EQ(chain.graph->SuspendProcessor("Renderer_g1"), MediaSPErr::NotImplemented);
    EXPECT_TRUE(log.Has("Graph::SuspendProcessor(). Suspended 1 processor(s). Id: g1, StreamId: , ProcId: Renderer_g1, "
                        "RetVal: 'NotImplemented'",
                        spdlog::level::info));
    EXPECT_EQ(chain.graph->SuspendProcessor("p1"), MediaSPErr::NoError);
    // Repeating a suspend or resume is not silently accepted: the answer of the processor itself
    // comes back through the graph.
    EXPECT_EQ(chain.graph->SuspendProcessor("p1"), MediaSPErr::AlreadySuspended);
    EXPECT_EQ(chain.graph->ResumeProcessor("p1"), MediaSPErr::NoError);
    EXPECT_EQ(chain.graph->ResumeProcessor("p1"), MediaSPErr::NotSuspended);
    EXPECT_EQ(chain.graph->ResumeProcessor("nope"), MediaSPErr::InvalidArgument);
    EXPECT_EQ(chain.graph->SuspendProcessor("nope"), MediaSPErr::InvalidArgument);
    EXPECT_EQ(chain.graph->ChangeProcessorSettings("nope", {}), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("Graph::ChangeProcessorSettings(). Wrong ProcId. Id: g1, StreamId: , ProcId: nope",
                        spdlog::level::err));
    EXPECT_EQ(chain.graph->ChangeProcessorSettings("p2", {}), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("Graph::ChangeProcessorSettings(). Changed settings for 1 processor(s). Id: g1, StreamId: , "
                        "ProcId: p2",
                        spdlog::level::info));
}

TEST(GraphTest, PrintWritesTheReportSection) {
    auto spec = std::make_shared<GraphSpec>();
    spec->id = "g";
    auto processor = std::make_shared<ScaleProcessor>("p1", 1.0F);
    Graph withoutGenerator(spec, std::make_shared<AudioFrameSpec>(), nullptr, ProcessorList{{"p1", processor}},
                           nullptr);
    std::ostringstream os;
    withoutGenerator.Print(os);
    std::ostringstream expectedProcessor;
    processor->Print(expectedProcessor);
    // The processor's part is taken from its own Print, so this comparison pins down only what the
    // graph writes around it. Without a generator there is no Generator section.
    EXPECT_EQ(os.str(), "\nStream Id: \nIsStarted: no\nProcessorId: p1" + expectedProcessor.str() +
                            "\nTime Statistics \n  All - Cnt: 0, Avg: 0, Min: 0, Max: 0\n  Overrun - Dur: 10000, Cnt: "
                            "0, Avg: 0\n" +
                            std::string(62, '-') + "\n");

    Graph withGenerator(spec, std::make_shared<AudioFrameSpec>(), std::make_shared<FakeGenerator>(), {}, nullptr);
    // Empties the stream; otherwise the second report would be appended to the first and the
    // prefix test would match the wrong text.
    os.str("");
    withGenerator.Print(os);
    EXPECT_EQ(os.str().rfind("\nStream Id: \nIsStarted: no\nGenerator\nFakeGenerator\nTime Statistics ", 0), 0U);
}

TEST(GraphTest, ReleasingAStartedGraphStopsIt) {
    Testing::LogCapture log;
    Chain chain;
    ASSERT_EQ(chain.graph->Start("s").first, MediaSPErr::NoError);
    chain.graph.reset();
    EXPECT_TRUE(log.Has("Graph::~Graph(). GraphId: g1, StreamId: s", spdlog::level::info));
    // Read without waiting, so the destructor must have finished stopping before reset returns.
    // The chain still holds the capturer and renderer, so these stops come from the graph and not
    // from their destruction.
    EXPECT_EQ(chain.source->Stops(), 1);
    EXPECT_EQ(chain.sink->Stops(), 1);
}

// Frames flow from a source thread while the JavaScript thread controls processors
// and prints; then the last owner lets go of the graph from inside a frame, on the
// processing thread, and every thread the graph started still ends.
TEST(GraphThreadsTest, ControlWhileFramesFlowAndReleaseInsideAFrame) {
    // Created before the graph has any thread and checked after the inner block, when the chain
    // and the source thread are gone.
    Testing::ThreadWatch watch;
    {
        Chain chain({{"streamAvailabilityCheckInterval", SPParameter(10000.0F)}});
        ASSERT_EQ(chain.graph->Start("s").first, MediaSPErr::NoError);
        std::atomic<bool> done{false};
        std::thread sourceThread([&] {
            while (!done.load()) {
                // The result is ignored, unlike in Send: this thread does not wait for the sink,
                // and it keeps delivering after the graph has been released.
                chain.source->Deliver(FloatFrame(kSamples, 0.5F));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // No result is checked here; the point is that suspend, settings, resume and print overlap
        // with frames that use the same processors.
        for (int i = 0; i < 50; ++i) {
            chain.graph->SuspendProcessor("p1");
            ProcessorSettings settings;
            settings.parameters = {{"n", SPParameter(static_cast<float>(i))}};
            chain.graph->ChangeProcessorSettings("p2", settings);
            chain.graph->ResumeProcessor("p1");
            std::ostringstream os;
            chain.graph->Print(os);
        }
        ASSERT_TRUE(chain.sink->WaitForFrames(5));

        // Hand the only reference to a duration handler, which drops it on the
        // processing thread.
        std::promise<void> released;
        // The graph sits in a shared box, so the handler can empty it from the inside. The handler
        // is stored in the graph's own signal and keeps the box alive, which forms a cycle until
        // the box is emptied.
        auto holder = std::make_shared<std::shared_ptr<Graph>>(std::move(chain.graph));
        std::atomic<bool> once{false};
        auto connection = (*holder)->durationSignal.Connect([holder, &released, &once](Graph::Duration) {
            // Guards the promise: if the handler runs for a further frame, set_value must not be
            // called again.
            if (!once.exchange(true)) {
                holder->reset();
                released.set_value();
            }
        });
        // Drops only the test's hold on the box, not the graph. From here on the copy in the
        // handler is the last one.
        holder.reset();
        ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // Waits for the stop instead of reading the count, so the test does not require the source
        // to be stopped by the time reset returns on the processing thread.
        EXPECT_TRUE(chain.source->WaitForStops(1));
        done.store(true);
        sourceThread.join();
    }
    EXPECT_TRUE(watch.WaitUntilBack());
}

}  // namespace
}  // namespace Nivra::MediaSP
