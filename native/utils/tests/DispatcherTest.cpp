/*
 * Checks a dispatcher that runs queued tasks one after another on a single worker thread. The
 * tests cover order, results and exceptions, and the ways a worker ends: suspended from another
 * thread, suspended from within its own task, or destroyed there. A gate holds the worker inside a
 * task while the test queues more or starts other threads, and captured log lines show how the
 * worker ended. Plain variables shared with tasks need no lock, as the test reads them only after
 * waiting on a future, a join or a log line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Gate.h"
#include "LogCapture.h"
#include "ParallelUtils/Dispatcher.h"
#include "ThreadWatch.h"

namespace {

using Nivra::Testing::Gate;
using Nivra::Testing::LogCapture;
using Nivra::Testing::ThreadWatch;
using Nivra::Utils::Dispatcher;
using namespace std::chrono_literals;

// The two ways a worker ends: another thread waits for it to stop (logged at debug), or it
// suspends itself and is detached (logged as a warning). The tests compare the whole text, so
// these must match the logged lines exactly.
constexpr const char* kStopped = "Dispatcher::Suspend(): Worker thread stopped";
constexpr const char* kDetached = "Dispatcher::Suspend(): Worker thread detached.";


// Calls a function when destroyed: shows when a queued task is released.
struct OnRelease {
    std::function<void()> released;
    ~OnRelease() { released(); }
};

// Every test ends only when its workers have ended, detached ones included.
class DispatcherTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its local dispatchers are already destroyed.
    void TearDown() override { EXPECT_TRUE(m_threads.WaitUntilBack()); }

    ThreadWatch m_threads;
    LogCapture m_log;
};

TEST_F(DispatcherTest, TasksRunInOrderOnOneWorkerThread) {
    Dispatcher dispatcher;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i) {
        dispatcher.AddTask([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // An empty task queued last serves as a marker: with one worker and a fixed order, its
    // completion means the three before it are done.
    dispatcher.AddTaskWithResult([] {}).wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);
}

TEST_F(DispatcherTest, TaskAddedOnTheWorkerRunsAtOnceInsideTheOuterTask) {
    Dispatcher dispatcher;
    std::vector<std::string> events;
    dispatcher
        .AddTaskWithResult([&] {
            events.push_back("outer begins");
            dispatcher.AddTask([&] { events.push_back("inner"); });
            // Had this task been queued, get() below would block the very thread that has to run
            // it.
            auto ready = dispatcher.AddTaskWithResult([] { return 42; });
            events.push_back(ready.wait_for(0s) == std::future_status::ready ? "result ready" : "result pending");
            events.push_back("result " + std::to_string(ready.get()));
            events.push_back("outer ends");
        })
        .wait();
    EXPECT_EQ(events, (std::vector<std::string>{"outer begins", "inner", "result ready", "result 42", "outer ends"}));
}

TEST_F(DispatcherTest, ResultsAndExceptionsReachTheFutureOnly) {
    Dispatcher dispatcher;
    EXPECT_EQ(dispatcher.AddTaskWithResult([] { return std::string("done"); }).get(), "done");
    auto failed = dispatcher.AddTaskWithResult([]() -> int { throw std::runtime_error("no result"); });
    EXPECT_THROW(failed.get(), std::runtime_error);
    // Ends the worker first, so a line it might have logged would be there before the check that
    // it is absent.
    dispatcher.Suspend();
    EXPECT_FALSE(m_log.Has("Dispatcher::WorkerFunc(): Exception on task execution: no result"));
}

TEST_F(DispatcherTest, TaskFailuresAreLoggedAndTheNextTaskRuns) {
    struct Case {
        const char* name;
        Dispatcher::Task task;
        std::string text;  // after "Dispatcher::WorkerFunc(): " or "Dispatcher::AddTask(): "
    };
    const std::vector<Case> cases = {
        {"standard exception", [] { throw std::runtime_error("broken task"); },
         "Exception on task execution: broken task"},
        {"integer", [] { throw 5; }, "Unknown exception on task execution"},
        {"empty task", Dispatcher::Task(), "Exception on task execution: bad_function_call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shares its sink with m_log and clears it, so the counts start from zero for each case.
        // Declared before the dispatcher, it outlives it.
        LogCapture log;
        Dispatcher dispatcher;
        dispatcher.AddTask(c.task);
        bool nextRan = false;
        // Waiting here also ensures that the failure of the earlier task has been logged before
        // the count.
        dispatcher.AddTaskWithResult([&] { nextRan = true; }).get();
        EXPECT_TRUE(nextRan);
        EXPECT_EQ(log.Count("Dispatcher::WorkerFunc(): " + c.text, spdlog::level::err), 1u);

        // The same task added on the worker thread runs inline; its failure stays there.
        bool afterInline = false;
        dispatcher
            .AddTaskWithResult([&] {
                // Were the exception to pass through this call, the next line would be skipped and
                // get() would rethrow it.
                dispatcher.AddTask(c.task);
                afterInline = true;
            })
            .get();
        EXPECT_TRUE(afterInline);
        EXPECT_EQ(log.Count("Dispatcher::AddTask(): " + c.text, spdlog::level::err), 1u);
    }
}

TEST_F(DispatcherTest, SuspendFromAnotherThreadWaitsForTheRunningTaskAndLogsOnce) {
    Dispatcher dispatcher;
    Gate gate;
    bool taskReturned = false;
    dispatcher.AddTask([&] {
        gate.Task()();
        taskReturned = true;
    });
    gate.WaitEntered();
    std::thread suspender([&] { dispatcher.Suspend(); });
    gate.Open();
    suspender.join();
    // Suspend() on another thread returns only after the running task has ended, so the flag is
    // set once the suspender is joined.
    EXPECT_TRUE(taskReturned);
    EXPECT_EQ(m_log.Count(kStopped, spdlog::level::debug), 1u);
    EXPECT_EQ(m_log.Count("Dispatcher complete. Not executed tasks: 0", spdlog::level::info), 1u);

    const auto linesBefore = m_log.Lines().size();
    // The worker is already gone, so a second call must return without logging anything.
    dispatcher.Suspend();
    EXPECT_EQ(m_log.Lines().size(), linesBefore);
}

// Several threads, the worker among them, suspend at once while a task runs: one of
// them ends the worker, and every call returns.
TEST_F(DispatcherTest, SuspendOnSeveralThreadsAtOnceEndsTheWorkerOnce) {
    // Repeated because which thread ends the worker depends on timing; one round shows just one
    // outcome.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        LogCapture log;
        Dispatcher dispatcher;
        Gate gate;
        dispatcher.AddTask([&] {
            gate.Task()();
            dispatcher.Suspend();
        });
        gate.WaitEntered();
        std::vector<std::thread> suspenders;
        for (int i = 0; i < 4; ++i) {
            suspenders.emplace_back([&] { dispatcher.Suspend(); });
        }
        // Not a wait for a result: it lets the suspenders reach the worker first.
        std::this_thread::sleep_for(1ms);
        gate.Open();
        for (auto& suspender : suspenders) {
            suspender.join();
        }
        dispatcher.Suspend();
        // If the worker detached itself, it may write this line after all the Suspend() calls have
        // returned, hence a wait instead of a plain count.
        ASSERT_TRUE(log.WaitFor("Dispatcher complete. Not executed tasks: 0", spdlog::level::info));
        // Either another thread stopped the worker or it detached itself, so the two counts add up
        // to one.
        EXPECT_EQ(log.Count(kStopped, spdlog::level::debug) + log.Count(kDetached, spdlog::level::warn), 1u);
    }
}

TEST_F(DispatcherTest, SuspendedDispatcherKeepsNewTasksUnrunUntilDestroyed) {
    auto dispatcher = std::make_unique<Dispatcher>();
    dispatcher->Suspend();
    bool ran = false;
    auto future = dispatcher->AddTaskWithResult([&] { ran = true; });
    // The task is accepted but there is no worker to run it, so the future stays pending.
    EXPECT_EQ(future.wait_for(0s), std::future_status::timeout);
    // Destroying the dispatcher releases the queued task together with its promise, which turns
    // the pending future into a broken promise instead of leaving its holder waiting forever.
    dispatcher.reset();
    try {
        future.get();
        ADD_FAILURE() << "a task of a suspended dispatcher ran";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, SuspendInsideATaskDetachesAndDropsTheWaitingTasks) {
    Dispatcher dispatcher;
    Gate gate;
    int waitingRan = 0;
    dispatcher.AddTask([&] {
        gate.Task()();
        dispatcher.Suspend();
    });
    gate.WaitEntered();
    // Queued while the gate holds the worker, so both tasks are certain to be waiting when it
    // suspends itself. They make up the 2 in the expected log line.
    dispatcher.AddTask([&] { ++waitingRan; });
    dispatcher.AddTask([&] { ++waitingRan; });
    gate.Open();
    ASSERT_TRUE(m_log.WaitFor("Dispatcher complete. Not executed tasks: 2", spdlog::level::info));
    EXPECT_EQ(m_log.Count(kDetached, spdlog::level::warn), 1u);
    EXPECT_EQ(waitingRan, 0);
}

TEST_F(DispatcherTest, DestroyedInsideItsOwnTaskTheWorkerEndsSafely) {
    auto owner = std::make_unique<Dispatcher>();
    Gate gate;
    std::promise<void> waitingReleased;
    bool waitingRan = false;
    std::thread::id workerThread;
    owner->AddTask([&] {
        gate.Task()();
        workerThread = std::this_thread::get_id();
        // Destroys the dispatcher from its own worker while this task is still running. Nothing
        // after this point in the task may use it.
        owner.reset();
    });
    gate.WaitEntered();
    auto guard = std::make_shared<OnRelease>([&] { waitingReleased.set_value(); });
    owner->AddTask([&, guard] { waitingRan = true; });
    // Leaves the copy inside the queued task as the last one, so `waitingReleased` is set when
    // that task is destroyed, run or not; `waitingRan` tells the two apart.
    guard.reset();
    gate.Open();

    ASSERT_EQ(waitingReleased.get_future().wait_for(5s), std::future_status::ready);
    // The count is 0 here although a task was dropped, unlike the suspend inside a task, where the
    // waiting tasks are counted.
    ASSERT_TRUE(m_log.WaitFor("Dispatcher complete. Not executed tasks: 0", spdlog::level::info));
    EXPECT_EQ(m_log.Count(kDetached, spdlog::level::warn), 1u);
    EXPECT_FALSE(waitingRan);
    EXPECT_EQ(owner, nullptr);
}

TEST_F(DispatcherTest, ManyProducersLoseNoTask) {
    constexpr int kProducers = 4;
    constexpr int kTasksEach = 500;
    Dispatcher dispatcher;
    // Starting at -1 lets the first task of a producer, i = 0, pass the same check as the rest:
    // the last number seen must be i - 1.
    std::vector<int> lastSeen(kProducers, -1);
    bool inOrder = true;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                // Only the worker touches `lastSeen` and `inOrder`. Tasks of different producers
                // may mix; the order is checked within one producer.
                dispatcher.AddTask([&, p, i] {
                    inOrder = inOrder && lastSeen[p] == i - 1;
                    lastSeen[p] = i;
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // The producers have been joined, so this marker stands behind all 4 * 500 tasks.
    dispatcher.AddTaskWithResult([] {}).get();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(lastSeen, std::vector<int>(kProducers, kTasksEach - 1));
}

}  // namespace
