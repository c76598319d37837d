#include <gtest/gtest.h>
#include <sim/Faults.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Gate.h"
#include "LogCapture.h"
#include "Logging/Logging.h"
#include "ThreadUtils/HPThread.h"
#include "ThreadUtils/win/MultimediaClassSchedulerServiceTask.h"
#include "ThreadWatch.h"
#include "TimerUtils/TimerManager.h"

namespace {

using Nivra::Testing::LogCapture;
using Nivra::Testing::ThreadWatch;
using Nivra::Utils::HPThread;
using Nivra::Utils::IHPScope;
using Nivra::Utils::MultimediaClassSchedulerServiceTask;
using Nivra::Utils::TimerManager;
using Nivra::Utils::TimerResult;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kDetachLine = "~HPThread - detaching thread\n";

// Records the ticks of a timer and lets a test wait for a number of them.
class TickLog {
public:
    void Add(const std::string& timerId) {
        std::lock_guard lock(m_mutex);
        m_times.push_back(Clock::now());
        m_ids.push_back(timerId);
        m_ticked.notify_all();
    }

    bool WaitFor(std::size_t ticks, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        return m_ticked.wait_for(lock, timeout, [&] { return m_times.size() >= ticks; });
    }

    std::vector<Clock::time_point> Times() {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

    std::vector<std::string> Ids() {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }

    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_times.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ticked;
    std::vector<Clock::time_point> m_times;
    std::vector<std::string> m_ids;
};

// Every test ends only when the threads it started have ended.
class ThreadTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(m_threads.WaitUntilBack()); }

    ThreadWatch m_threads;
    LogCapture m_log;
};

class MmcssTest : public ThreadTest {
protected:
    void TearDown() override {
        sim::ClearApiFailures();
        ThreadTest::TearDown();
    }
};

TEST_F(MmcssTest, RegistersOnceAndReleases) {
    MultimediaClassSchedulerServiceTask task;
    EXPECT_EQ(task.Initialize(), 0);
    EXPECT_EQ(task.Initialize(), 2);
    EXPECT_EQ(m_log.Count("MultimediaClassSchedulerServiceTask already initialized.", spdlog::level::warn), 1u);
    task.Release();
    EXPECT_FALSE(m_log.Has("MultimediaClassSchedulerServiceTask in not initialized."));
    // Released, it can register again.
    EXPECT_EQ(task.Initialize(), 0);
    task.Release();
}

TEST_F(MmcssTest, RefusedRegistrationIsLoggedAndReleaseOnlyWarns) {
    sim::FailApi("AvSetMmThreadCharacteristicsA", ERROR_ACCESS_DENIED);
    MultimediaClassSchedulerServiceTask task;
    EXPECT_EQ(task.Initialize(), 1);
    EXPECT_TRUE(m_log.Has("Unable to initialize Multimedia Class Scheduler Service. Error: 5", spdlog::level::err));
    task.Release();
    EXPECT_EQ(m_log.Count("MultimediaClassSchedulerServiceTask in not initialized.", spdlog::level::warn), 1u);
}

TEST_F(MmcssTest, HPThreadRunsItsBodyAlsoWhenRegistrationIsRefused) {
    sim::FailApi("AvSetMmThreadCharacteristicsA", ERROR_ACCESS_DENIED);
    std::thread::id bodyThread;
    bool scopeAnswers = false;
    {
        HPThread thread([&](IHPScope& scope) {
            bodyThread = std::this_thread::get_id();
            scopeAnswers = scope.Begin() && scope.End();
        });
    }
    // The destructor joined the thread, so the body has run to its end.
    EXPECT_NE(bodyThread, std::thread::id());
    EXPECT_NE(bodyThread, std::this_thread::get_id());
    EXPECT_TRUE(scopeAnswers);
    EXPECT_TRUE(m_log.Has("Unable to initialize Multimedia Class Scheduler Service. Error: 5", spdlog::level::err));
    EXPECT_TRUE(m_log.Has("MultimediaClassSchedulerServiceTask in not initialized.", spdlog::level::warn));
}

using HPThreadTest = ThreadTest;

TEST_F(HPThreadTest, DestroyedOnItsOwnThreadDetachesAndTheBodyRunsOn) {
    auto owner = std::make_shared<std::unique_ptr<HPThread>>();
    std::promise<void> created;
    // Shared with the thread, which still uses it while the test goes on.
    auto finished = std::make_shared<std::promise<void>>();
    auto finishedFuture = finished->get_future();
    testing::internal::CaptureStderr();
    *owner = std::make_unique<HPThread>([owner, createdFuture = created.get_future().share(), finished](IHPScope&) {
        createdFuture.wait();
        owner->reset();
        // The HPThread is gone; the body and what it holds are still here.
        finished->set_value();
    });
    created.set_value();
    ASSERT_EQ(finishedFuture.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kDetachLine);
    EXPECT_EQ(*owner, nullptr);
}

using TimerManagerTest = ThreadTest;

TEST_F(TimerManagerTest, ArgumentsAndIdsAreChecked) {
    TimerManager manager;
    auto ticks = std::make_shared<TickLog>();
    auto record = [ticks](const std::string& id) { ticks->Add(id); };

    EXPECT_EQ(manager.CreateTimer("", 10, record), TimerResult::InvalidArgument);
    EXPECT_TRUE(m_log.Has("TimerManager::CreateTimer empty timerId", spdlog::level::err));
    EXPECT_EQ(manager.CreateTimer("t", 0, record), TimerResult::InvalidArgument);
    EXPECT_TRUE(m_log.Has("TimerManager::CreateTimer intervalMS must be >=1", spdlog::level::err));

    EXPECT_EQ(manager.CreateTimer("t", 10, record), TimerResult::Ok);
    EXPECT_TRUE(m_log.Has("TimerManager::CreateTimer timerId:t, intervalMS:10", spdlog::level::info));
    EXPECT_EQ(manager.CreateTimer("t", 20, [](const std::string&) { FAIL() << "duplicate timer ticked"; }),
              TimerResult::AlreadyExists);
    EXPECT_TRUE(m_log.Has("TimerManager::CreateTimer timerId:t exists", spdlog::level::err));
    // The first timer keeps running.
    EXPECT_TRUE(ticks->WaitFor(3));

    EXPECT_EQ(manager.DestroyTimer(""), TimerResult::InvalidArgument);
    EXPECT_TRUE(m_log.Has("TimerManager::DestroyTimer empty timerId", spdlog::level::err));
    EXPECT_EQ(manager.DestroyTimer("unknown"), TimerResult::NotFound);
    EXPECT_TRUE(m_log.Has("TimerManager::DestroyTimer timerId:unknown not found", spdlog::level::err));
    EXPECT_EQ(manager.DestroyTimer("t"), TimerResult::Ok);
    EXPECT_TRUE(m_log.Has("TimerManager::DestroyTimer timerId:t", spdlog::level::info));
    EXPECT_EQ(manager.DestroyTimer("t"), TimerResult::NotFound);
    // Ended on the stop flag or on finding the timer gone: only the thread's end is certain.
    EXPECT_TRUE(m_threads.WaitUntilBack());

    for (const auto& id : ticks->Ids()) {
        EXPECT_EQ(id, "t");
    }
}

TEST_F(TimerManagerTest, LateTicksCatchUpAndTheGridResumes) {
    static constexpr auto kInterval = 100ms;
    // Ends well past tick 3's time, so ticks 2 and 3 are both overdue.
    static constexpr auto kSlowCallback = 270ms;
    // How late a tick may come on a loaded machine. A schedule restarted from the
    // last catch-up tick would put tick 4 at least 70 ms later than the grid.
    static constexpr auto kLateness = 60ms;

    TimerManager manager;
    auto ticks = std::make_shared<TickLog>();
    const auto created = Clock::now();
    ASSERT_EQ(manager.CreateTimer("grid", 100,
                                  [ticks, calls = 0](const std::string& id) mutable {
                                      ticks->Add(id);
                                      if (++calls == 1) {
                                          std::this_thread::sleep_for(kSlowCallback);
                                      }
                                  }),
              TimerResult::Ok);
    ASSERT_TRUE(ticks->WaitFor(6));
    ASSERT_EQ(manager.DestroyTimer("grid"), TimerResult::Ok);
    // Ended on the stop flag or on finding the timer gone: only the thread's end is certain.
    EXPECT_TRUE(m_threads.WaitUntilBack());

    const auto times = ticks->Times();
    auto at = [&](int k) { return times[k - 1] - created; };
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE("tick " + std::to_string(k));
        // No tick comes before its time on the grid.
        EXPECT_GE(at(k), k * kInterval);
    }
    // Ticks 2 and 3 run back to back right after the slow callback.
    EXPECT_GE(times[1] - times[0], kSlowCallback);
    EXPECT_LT(times[2] - times[1], kInterval / 2);
    // Then the ticks are on the grid again: tick 4 is due at 400 ms, not 100 ms after tick 3.
    for (int k = 4; k <= 6; ++k) {
        SCOPED_TRACE("tick " + std::to_string(k));
        EXPECT_LT(at(k), k * kInterval + kLateness);
    }
}

// A timer asleep towards its next tick ends at once: no further callback, and its
// thread has been joined when DestroyTimer returns, so its owner may go right after.
TEST_F(TimerManagerTest, DestroyEndsASleepingTimerAndJoinsItsThread) {
    TimerManager manager;
    auto ticks = std::make_shared<TickLog>();
    ASSERT_EQ(manager.CreateTimer("fast", 5, [ticks](const std::string& id) { ticks->Add(id); }), TimerResult::Ok);
    // Its first tick would come long after the test.
    ASSERT_EQ(manager.CreateTimer("late", 3'600'000, [ticks](const std::string& id) { ticks->Add(id); }),
              TimerResult::Ok);
    ASSERT_TRUE(ticks->WaitFor(1));

    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.DestroyTimer("fast"), TimerResult::Ok);
    const auto ticked = ticks->Count();
    EXPECT_EQ(manager.DestroyTimer("late"), TimerResult::Ok);
    EXPECT_TRUE(m_threads.WaitUntilBack(0ms)) << "a timer's thread outlived DestroyTimer";
    EXPECT_EQ(ticks->Count(), ticked);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TimerManagerTest, DestroyingTheManagerEndsItsTimers) {
    auto ticks = std::make_shared<TickLog>();
    // Set once the manager's destructor has returned; a tick after that is a fault
    // (ticks while it runs are not: one may be under way). A bound on the ticks
    // counted before it would race the timer on a loaded machine.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto late = std::make_shared<std::atomic<int>>(0);
    const auto tick = [ticks, gone, late](const std::string& id) {
        if (gone->load()) ++*late;
        ticks->Add(id);
    };
    {
        TimerManager manager;
        ASSERT_EQ(manager.CreateTimer("a", 5, tick), TimerResult::Ok);
        ASSERT_EQ(manager.CreateTimer("b", 3'600'000, tick), TimerResult::Ok);
        ASSERT_TRUE(ticks->WaitFor(2));
    }
    gone->store(true);
    EXPECT_TRUE(m_threads.WaitUntilBack(0ms)) << "a timer's thread outlived its manager";
    EXPECT_EQ(late->load(), 0) << "a timer ticked after its manager was gone";
}

// DestroyTimer on another thread finishes the callback under way before it returns.
TEST_F(TimerManagerTest, DestroyWaitsForTheCallbackUnderWay) {
    TimerManager manager;
    Nivra::Testing::Gate gate;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    ASSERT_EQ(manager.CreateTimer("busy", 5,
                                  [task = gate.Task(), finished, calls = 0](const std::string& id) mutable {
                                      if (++calls == 1) {
                                          task(id);
                                          finished->store(true);
                                      }
                                  }),
              TimerResult::Ok);
    gate.WaitEntered();
    auto destroyed = std::async(std::launch::async, [&] {
        EXPECT_EQ(manager.DestroyTimer("busy"), TimerResult::Ok);
        return finished->load();
    });
    EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout) << "DestroyTimer did not wait";
    gate.Open();
    EXPECT_TRUE(destroyed.get());
}

TEST_F(TimerManagerTest, ThrowingCallbackIsLoggedAndTheTimerGoesOn) {
    TimerManager manager;
    auto ticks = std::make_shared<TickLog>();
    ASSERT_EQ(manager.CreateTimer("flaky", 5,
                                  [ticks, calls = 0](const std::string& id) mutable {
                                      ticks->Add(id);
                                      ++calls;
                                      if (calls == 1) {
                                          throw std::runtime_error("tick failed");
                                      }
                                      if (calls == 2) {
                                          throw 7;
                                      }
                                  }),
              TimerResult::Ok);
    EXPECT_TRUE(ticks->WaitFor(4));
    EXPECT_EQ(manager.DestroyTimer("flaky"), TimerResult::Ok);
    // Ended on the stop flag or on finding the timer gone: only the thread's end is certain.
    EXPECT_TRUE(m_threads.WaitUntilBack());
    EXPECT_TRUE(
        m_log.Has("TimerManager::InternalTimer callback of timerId:flaky threw: tick failed", spdlog::level::err));
    EXPECT_TRUE(m_log.Has("TimerManager::InternalTimer callback of timerId:flaky threw an unknown exception",
                          spdlog::level::err));
}

TEST_F(TimerManagerTest, CallbackMayDestroyItsOwnTimerAndCreateAnother) {
    auto manager = std::make_shared<TimerManager>();
    auto ticks = std::make_shared<TickLog>();
    std::weak_ptr<TimerManager> weakManager = manager;
    ASSERT_EQ(manager->CreateTimer("first", 5,
                                   [weakManager, ticks](const std::string& id) {
                                       ticks->Add(id);
                                       if (auto owner = weakManager.lock(); owner && id == "first") {
                                           owner->DestroyTimer("first");
                                           owner->CreateTimer("second", 5,
                                                              [ticks](const std::string& next) { ticks->Add(next); });
                                       }
                                   }),
              TimerResult::Ok);
    ASSERT_TRUE(ticks->WaitFor(3));
    // Destroyed inside its own callback, the first timer ticked exactly once.
    const auto ids = ticks->Ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "first"), 1);
    manager.reset();
}

// A timer that still ticks while the process exits, with the addon's logger set up
// or not: its thread logs nothing once the logger and the library's registry are
// being destroyed.
TEST(TimerManagerExitTest, TimerThreadLogsNothingWhileTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nivra-timer-exit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const bool withLogger : {true, false}) {
        SCOPED_TRACE(withLogger);
        EXPECT_EXIT(
            {
                if (withLogger) {
                    Nivra::Logging::Init("wz-test-logname", Nivra::Logging::LogLevel::Info,
                                         (dir / "exit.log").wstring());
                }
                std::promise<void> ticking;
                // Never destroyed: its timer goes on through the exit. Held by a static,
                // so that the leak checker sees it as reachable.
                static TimerManager* const manager = new TimerManager;
                manager->CreateTimer("exit", 1, [&ticking](const std::string& id) {
                    ticking.set_value();
                    for (;;) {
                        NIVRA_LOG_INFO("timer {} still ticks", id);
                    }
                });
                ticking.get_future().wait();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
