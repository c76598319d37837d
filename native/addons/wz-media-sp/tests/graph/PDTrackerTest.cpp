/*
 * Checks how spark filters smooth durations and flag peaks, and how a tracker turns those flags
 * into overload and stabilized reports and into CSV rows. The filter tests call ProcessValue
 * directly; the tracker tests feed FrameProcessed and read what the signal delivered through
 * Reports, which gathers it under a lock. ScriptedFilter and a hand-set clock stand in where the
 * spacing of reports is checked. Rows still held are written when the tracker is destroyed, so the
 * final look at a file comes after the tracker is gone. The last test joins these pieces through a
 * graph and a dispatcher.
 */
#include "ProcessingDurationTracker/PDTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Capturer.h"
#include "Graph.h"
#include "LogCapture.h"
#include "ParallelUtils/Dispatcher.h"
#include "ProcessingDurationTracker/SparkFilter.h"
#include "Renderer.h"
#include "TestMedia.h"

namespace Nivra::MediaSP::ProcessingDurationTracker {
namespace {

using namespace std::chrono_literals;

// The arguments follow the field order of the aggregate: average length, median length, alert
// value, then the number of values a spark needs.
SparkFilter::Config Config(std::uint64_t fir, std::uint64_t linear, float alert, std::uint64_t sparkCount,
                           std::string id = "Soft") {
    return SparkFilter::Config{std::move(id), fir, linear, alert, sparkCount};
}

TEST(SparkFilterTest, CreateRefusesUnusableConfigs) {
    Testing::LogCapture log;
    // Each entry breaks one limit and keeps the other fields valid. The length of 2^62 would wrap
    // to 0 in 64 bits if multiplied by a four-byte float size, so it is refused only if the length
    // itself is compared.
    const SparkFilter::Config refused[] = {
        Config(1, 1, 0.0F, 1), Config(0, 1, 1.0F, 1), Config(1, 0, 1.0F, 1), Config(1, 1, 1.0F, 0),
        Config(1, 1, -2.0F, 1),
        // Every step walks both windows: lengths past 1000 would keep the tracker's
        // thread busy and let its queue grow.
        Config(1001, 1, 1.0F, 1), Config(1, 1001, 1.0F, 1), Config(10000000, 1, 1.0F, 1),
        Config(std::uint64_t{1} << 62, 1, 1.0F, 1),
    };
    for (const auto& config : refused) {
        // The printed config labels the trace and also completes the expected log text. All
        // entries print differently, so a match cannot come from an earlier pass of the loop.
        std::ostringstream text;
        text << config;
        SCOPED_TRACE(text.str());
        EXPECT_FALSE(SparkFilter::Create(config));
        EXPECT_TRUE(log.Has("SparkFilter::Create(): The SparkFilter::Config is invalid! Config: " + text.str(),
                            spdlog::level::err));
    }
    std::ostringstream text;
    // The median length is 0 and the average length 1, so the text shows that the linear length is
    // printed first, the reverse of the argument order. The trailing space is part of the format.
    text << Config(1, 0, 1000.0F, 1);
    EXPECT_EQ(text.str(), "Id: Soft, AlertValue: 1000, LinearFilterLength: 0, FirFilterLength: 1, "
                          "MinNumOfValuesForSpark: 1 ");
    EXPECT_TRUE(SparkFilter::Create(Config(1, 1, 0.5F, 1)));
    // 1000 is the largest length accepted for either window; 1001 is refused above.
    EXPECT_TRUE(SparkFilter::Create(Config(1000, 1000, 0.5F, 1)));
}

TEST(SparkFilterTest, AverageMedianAndSparkSpacing) {
    struct Step {
        float value;
        bool spark;
        float filtered;
    };
    struct Case {
        const char* name;
        SparkFilter::Config config;
        std::vector<Step> steps;
    };
    // Windows start out filled with zeros. With an average over two, the first 100 gives (0 + 100)
    // / 2 = 50. With a median over four, 10 and 20 leave {0, 0, 10, 20}, whose middle pair
    // averages 5. The alert limit is inclusive: 999 stays quiet and 1000 sparks. With a count of
    // three, a constant value above the limit sparks on the 3rd, 6th and 9th step, so the count
    // starts again after a spark.
    const Case cases[] = {
        {"alert", Config(1, 1, 1000.0F, 1), {{999, false, 999}, {1000, true, 1000}, {1000, true, 1000}}},
        {"average", Config(2, 1, 1e9F, 1), {{100, false, 50}, {100, false, 100}}},
        {"median", Config(1, 4, 1e9F, 1), {{10, false, 0}, {20, false, 5}, {30, false, 15}, {40, false, 25}}},
        {"spacing",
         Config(1, 1, 1.0F, 3),
         {{5, false, 5}, {5, false, 5}, {5, true, 5}, {5, false, 5}, {5, false, 5}, {5, true, 5}, {5, false, 5},
          {5, false, 5}, {5, true, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter per case keeps window contents and the spark count from leaking into the
        // next one.
        auto filter = SparkFilter::Create(c.config);
        ASSERT_TRUE(filter);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto result = filter->ProcessValue(c.steps[i].value);
            EXPECT_EQ(result.isSpark, c.steps[i].spark);
            EXPECT_FLOAT_EQ(result.value, c.steps[i].filtered);
            // The getter must repeat the value just returned, without feeding the filter again.
            EXPECT_FLOAT_EQ(filter->GetFilteredValue(), c.steps[i].filtered);
        }
    }
}

// A filter that sparks when the test says so.
class ScriptedFilter : public ISparkFilter {
public:
    // The alert value of 100 reappears in the incident log line that the spacing test expects.
    explicit ScriptedFilter(std::string id) : m_config{std::move(id), 1, 1, 100.0F, 1} {}
    bool sparkNext = false;
    SparkResult ProcessValue(float value) override {
        // The flag is read and cleared in one call, so one request gives exactly one spark and the
        // following frame is quiet again.
        const bool spark = sparkNext;
        sparkNext = false;
        return {spark, value};
    }
    float GetFilteredValue() override { return 0.0F; }
    const SparkFilterConfig& GetConfig() const override { return m_config; }

private:
    SparkFilterConfig m_config;
};

// Collects reports in arrival order. The lock is needed because the graph test receives them on
// the dispatcher's thread and reads them from the test's own.
struct Reports {
    std::mutex mutex;
    std::vector<std::pair<ProcessingOverloadState, std::string>> list;
    Utils::Connection Attach(PDTracker& tracker) {
        // The handler keeps a pointer to this object, so the object must outlive the connection.
        // The tests declare it before the connection, which is therefore destroyed first.
        return tracker.overloadSignal.Connect([this](ProcessingOverloadState state, const std::string& id) {
            std::lock_guard lock(mutex);
            list.emplace_back(state, id);
        });
    }
    std::vector<std::pair<ProcessingOverloadState, std::string>> Take() {
        std::lock_guard lock(mutex);
        // Taking the list also empties it, so each check sees just the reports that came since the
        // previous one.
        return std::exchange(list, {});
    }
};

constexpr auto kOverloaded = ProcessingOverloadState::Overloaded;
constexpr auto kStabilized = ProcessingOverloadState::Stabilized;
using ReportList = std::vector<std::pair<ProcessingOverloadState, std::string>>;

TEST(PDTrackerTest, QuietFiltersStabilizeOnceAfterTheirRecoveryCount) {
    // An alert value of 1e9 microseconds is out of reach for frames of 1 microsecond, so both
    // filters stay quiet throughout. The last argument is the report spacing in nanoseconds, here
    // 2 s.
    PDTracker tracker({{SparkFilter::Create(Config(1, 1, 1e9F, 1, "Soft")), 5},
                       {SparkFilter::Create(Config(1, 1, 1e9F, 1, "Hard")), 5}},
                      "", 2'000'000'000);
    Reports reports;
    auto connection = reports.Attach(tracker);
    for (int frame = 1; frame <= 5; ++frame) {
        tracker.FrameProcessed(PDTracker::Duration(1000));
    }
    EXPECT_TRUE(reports.Take().empty());
    // A recovery count of 5 has to be exceeded: five quiet frames report nothing and the sixth
    // reports both filters, in list order.
    tracker.FrameProcessed(PDTracker::Duration(1000));
    EXPECT_EQ(reports.Take(), (ReportList{{kStabilized, "Soft"}, {kStabilized, "Hard"}}));
    // Once stable, a filter that stays quiet is not reported again.
    for (int frame = 7; frame <= 30; ++frame) {
        tracker.FrameProcessed(PDTracker::Duration(1000));
    }
    EXPECT_TRUE(reports.Take().empty());
}

TEST(PDTrackerTest, RepeatedOverloadsAreSpacedAcrossFilters) {
    Testing::LogCapture log;
    auto now = std::chrono::steady_clock::time_point{};
    auto soft = std::make_shared<ScriptedFilter>("Soft");
    auto hard = std::make_shared<ScriptedFilter>("Hard");
    // The tracker reads the time through a reference to `now`, which is declared earlier and so
    // outlives it. With a recovery count of 0, a single quiet frame is enough to stabilize a
    // filter.
    PDTracker tracker({{soft, 0}, {hard, 0}}, "", 2'000'000'000, [&] { return now; });
    Reports reports;
    auto connection = reports.Attach(tracker);
    tracker.FrameProcessed(PDTracker::Duration(0));
    EXPECT_EQ(reports.Take(), (ReportList{{kStabilized, "Soft"}, {kStabilized, "Hard"}}));

    const auto sparkAt = [&](std::chrono::milliseconds at, ScriptedFilter& filter) {
        // Time and spark request are set before the frame, since the tracker consults both while
        // it processes that frame.
        now = std::chrono::steady_clock::time_point{} + at;
        filter.sparkNext = true;
        tracker.FrameProcessed(PDTracker::Duration(0));
    };
    sparkAt(10s, *soft);  // stabilized: reported at once; the last report time stays at 0 s
    EXPECT_EQ(reports.Take(), (ReportList{{kOverloaded, "Soft"}}));
    sparkAt(11s, *soft);  // 11 s after the last report time, which becomes 11 s
    EXPECT_EQ(reports.Take(), (ReportList{{kOverloaded, "Soft"}}));
    // Only 1 s has passed since the report at 11 s, which is less than the 2 s spacing. At 13.5 s
    // the gap is 2.5 s and the report goes out.
    sparkAt(12s, *soft);
    EXPECT_TRUE(reports.Take().empty());
    EXPECT_TRUE(log.Has("PDTracker::TriggerIncident(): Ignore the incident to suppress high-frequency notifying.",
                        spdlog::level::trace));
    sparkAt(13500ms, *soft);
    EXPECT_EQ(reports.Take(), (ReportList{{kOverloaded, "Soft"}}));
    // "Hard" is forced out of its stable state at once, but its next repeat shares
    // the spacing of "Soft".
    sparkAt(14s, *hard);
    // One frame yields both reports: "Soft" is quiet in it and recovers at once, while "Hard"
    // sparks.
    EXPECT_EQ(reports.Take(), (ReportList{{kStabilized, "Soft"}, {kOverloaded, "Hard"}}));
    // The last spaced report was at 13.5 s, so this repeat comes 1 s after it and is held back,
    // although it belongs to another filter.
    sparkAt(14500ms, *hard);
    EXPECT_TRUE(reports.Take().empty());
    EXPECT_TRUE(log.Has("PDTracker::HandleBestPerformanceIncident(): [Performance Incident] Detected high load with "
                        "Hard filter, Alert Value: 100mcs, Current Value: 0mcs",
                        spdlog::level::info));
}

// A missing file gives an empty list instead of an error, so the callers' size checks also cover a
// file that was not written.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

class DurationFileTest : public ::testing::Test {
protected:
    // Removing a file that does not exist is not an error, which suits the test that writes none.
    void TearDown() override { std::filesystem::remove(path); }
    // Process id and test name keep runs in parallel processes, and tests within one process, from
    // sharing a file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("pdtracker-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv");
};

// "Soft" averages two values and "Hard" passes the value through, so their columns differ whenever
// the duration changes. Filters carry state, so each call builds new ones.
PDTracker::FilterList TwoFilters() {
    return {{SparkFilter::Create(Config(2, 1, 1e9F, 1, "Soft")), 5},
            {SparkFilter::Create(Config(1, 1, 1e9F, 1, "Hard")), 5}};
}

TEST_F(DurationFileTest, RowsAreAppendedAThousandAtATimeWithOneHeader) {
    Testing::LogCapture log;
    {
        PDTracker tracker(TwoFilters(), path.string(), 2'000'000'000);
        tracker.FrameProcessed(PDTracker::Duration(1999));  // 1 microsecond
        tracker.FrameProcessed(PDTracker::Duration(999));   // 0
        // 1234567 microseconds averaged with the previous 0 is 617283.5. Streams print six
        // significant digits by default, hence 617284 and 1.23457e+06 in the file.
        tracker.FrameProcessed(PDTracker::Duration(1'234'567'000));
        EXPECT_FALSE(std::filesystem::exists(path));
        // These 996 frames bring the total to 999, one short of a write.
        for (int i = 3; i < 999; ++i) {
            tracker.FrameProcessed(PDTracker::Duration(812'000));
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        tracker.FrameProcessed(PDTracker::Duration(812'000));
        EXPECT_TRUE(log.Has("PDTracker::DumpHistogram(): Histogram written. Number of Data: 1000", spdlog::level::info));
        auto lines = ReadLines(path);
        ASSERT_EQ(lines.size(), 1001U);
        EXPECT_EQ(lines[0], "Duration,Soft,Hard,");
        EXPECT_EQ(lines[1], "1,0.5,1,");
        EXPECT_EQ(lines[2], "0,0.5,0,");
        EXPECT_EQ(lines[3], "1.23457e+06,617284,1.23457e+06,");
        EXPECT_EQ(lines[1000], "812,812,812,");
        for (int i = 0; i < 10; ++i) {
            tracker.FrameProcessed(PDTracker::Duration(5'000'000));
        }
    }
    // The destructor writes the ten rows left, without a second header.
    EXPECT_TRUE(log.Has("PDTracker::DumpHistogram(): Histogram written. Number of Data: 10", spdlog::level::info));
    auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1011U);
    // The average window survives the write: (812 + 5000) / 2 = 2906 in the first new row, then
    // 5000 once both values are new.
    EXPECT_EQ(lines[1001], "5000,2906,5000,");
    EXPECT_EQ(lines[1010], "5000,5000,5000,");
}

TEST_F(DurationFileTest, WithoutAPathNothingIsWritten) {
    Testing::LogCapture log;
    {
        PDTracker tracker(TwoFilters(), "", 2'000'000'000);
        // 1500 frames would pass the thousand-row mark, yet the log shows a single write with zero
        // rows, so no rows pile up when the path is empty.
        for (int i = 0; i < 1500; ++i) {
            tracker.FrameProcessed(PDTracker::Duration(1000));
        }
    }
    EXPECT_EQ(log.Count("PDTracker::DumpHistogram(): Histogram written. Number of Data: 0"), 1U);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A graph's processing thread feeds durations into a tracker on a dispatcher of its
// own, as the graph manager wires them, while the overload reports arrive on that
// dispatcher.
TEST_F(DurationFileTest, DurationsFromAGraphReachTheTrackerOnItsDispatcher) {
    using Testing::TestSink;
    using Testing::TestSource;
    auto source = std::make_shared<TestSource>();
    auto sink = std::make_shared<TestSink>();
    auto frameSpec = std::make_shared<AudioFrameSpec>();
    auto spec = std::make_shared<GraphSpec>();
    spec->id = "g";
    auto graph = std::make_shared<Graph>(
        spec, frameSpec, std::make_shared<Capturer>(source, frameSpec->FrameSize(), 10),
        ProcessorList{{"Renderer_g", std::make_shared<Renderer>(sink, frameSpec->FrameSize(), 10)}}, nullptr);

    auto tracker = std::make_shared<PDTracker>(TwoFilters(), path.string(), 2'000'000'000);
    Reports reports;
    auto overloadConnection = reports.Attach(*tracker);
    auto dispatcher = std::make_shared<Utils::Dispatcher>();
    // The handler shares ownership of tracker and dispatcher, and each queued task holds the
    // tracker too. After the reset below, these captures alone keep the tracker alive.
    auto feed = graph->durationSignal.Connect([tracker, dispatcher](Graph::Duration duration) {
        dispatcher->AddTaskWithResult([tracker, duration] { tracker->FrameProcessed(duration); });
    });
    tracker.reset();

    ASSERT_EQ(graph->Start("s").first, MediaSPErr::NoError);
    constexpr std::size_t kFrames = 40;
    std::thread sourceThread([&] {
        for (std::size_t i = 0; i < kFrames; ++i) {
            source->Deliver(Testing::FloatFrame(320, 0.5F));
            // Waiting for each frame at the sink before delivering the next keeps the source from
            // outrunning the graph, so the row count at the end is exact.
            sink->WaitForFrames(i + 1);
        }
    });
    sourceThread.join();
    ASSERT_EQ(graph->Stop(), MediaSPErr::NoError);
    // Everything posted before this marker has run once it has.
    ASSERT_EQ(dispatcher->AddTaskWithResult([] {}).wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reports.Take(), (ReportList{{kStabilized, "Soft"}, {kStabilized, "Hard"}}));

    // Dropping the feed stops the dispatcher and destroys the tracker, which writes
    // its rows.
    graph->durationSignal.Disconnect(feed);
    graph.reset();
    dispatcher.reset();
    EXPECT_EQ(ReadLines(path).size(), kFrames + 1);
}

}  // namespace
}  // namespace Nivra::MediaSP::ProcessingDurationTracker
