#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
#include "ParallelUtils/AsyncInvoke.h"
#include "ThreadWatch.h"

namespace {

using Nivra::Testing::Gate;
using Nivra::Testing::LogCapture;
using Nivra::Testing::ThreadWatch;
using Nivra::Utils::AsyncInvoke;
using Nivra::Utils::IAsyncInvoke;
using namespace std::chrono_literals;


// The values that tasks were run with, in order.
class Recorder {
public:
    IAsyncInvoke<int>::Task Task() {
        return [this](const int& value) {
            std::lock_guard lock(m_mutex);
            m_values.push_back(value);
            m_changed.notify_all();
        };
    }
    // Waits until `value` has been recorded; returns everything recorded so far.
    std::vector<int> WaitFor(int value) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return !m_values.empty() && m_values.back() == value; });
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_values;
};

// Every test ends only when its workers have ended, detached ones included.
class AsyncInvokeTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(m_threads.WaitUntilBack()); }

    ThreadWatch m_threads;
    LogCapture m_log;
};

TEST_F(AsyncInvokeTest, BoundOfOneKeepsOnlyTheNewestWaitingEntry) {
    AsyncInvoke<int, 1> invoker;
    Gate gate;
    Recorder recorder;
    ASSERT_TRUE(invoker.Invoke(gate.Task(), 0));
    gate.WaitEntered();
    EXPECT_TRUE(invoker.Invoke(recorder.Task(), 1));
    EXPECT_FALSE(invoker.Invoke(recorder.Task(), 2));
    gate.Open();
    EXPECT_EQ(recorder.WaitFor(2), std::vector<int>{2});
}

TEST_F(AsyncInvokeTest, LargeBoundDropsTheOldestOnceFullAndRunsTheRestInOrder) {
    constexpr int kBound = 20000;
    AsyncInvoke<int, kBound> invoker;
    Gate gate;
    Recorder recorder;
    ASSERT_TRUE(invoker.Invoke(gate.Task(), -1));
    gate.WaitEntered();
    for (int i = 0; i < kBound; ++i) {
        // The last of these fills the queue to its bound without a drop.
        ASSERT_TRUE(invoker.Invoke(recorder.Task(), i)) << i;
    }
    EXPECT_FALSE(invoker.Invoke(recorder.Task(), kBound));
    gate.Open();
    const auto values = recorder.WaitFor(kBound);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kBound));
    for (int i = 0; i < kBound; ++i) {
        ASSERT_EQ(values[i], i + 1) << "entry " << i;
    }
}

TEST_F(AsyncInvokeTest, FailingTasksAreLoggedAndTheBatchGoesOn) {
    AsyncInvoke<int, 8> invoker;
    Gate gate;
    Recorder recorder;
    ASSERT_TRUE(invoker.Invoke(gate.Task(), 0));
    gate.WaitEntered();
    // All of these are taken as one batch.
    invoker.Invoke([](const int&) { throw std::runtime_error("broken entry"); }, 1);
    invoker.Invoke(recorder.Task(), 2);
    invoker.Invoke([](const int& value) { throw value; }, 3);
    invoker.Invoke(IAsyncInvoke<int>::Task(), 4);
    invoker.Invoke(recorder.Task(), 5);
    gate.Open();
    EXPECT_EQ(recorder.WaitFor(5), (std::vector<int>{2, 5}));
    EXPECT_EQ(m_log.Count("AsyncInvoke: Exception on task execution: broken entry", spdlog::level::err), 1u);
    EXPECT_EQ(m_log.Count("AsyncInvoke: Unknown exception on task execution", spdlog::level::err), 1u);
    EXPECT_EQ(m_log.Count("AsyncInvoke: Exception on task execution: bad_function_call", spdlog::level::err), 1u);
}

TEST_F(AsyncInvokeTest, TaskMayInvokeItsOwnInvoker) {
    AsyncInvoke<int, 4> invoker;
    Recorder recorder;
    auto record = recorder.Task();
    invoker.Invoke(
        [&](const int& value) {
            record(value);
            invoker.Invoke(record, value + 1);
        },
        1);
    EXPECT_EQ(recorder.WaitFor(2), (std::vector<int>{1, 2}));
}

TEST_F(AsyncInvokeTest, StopRunsTheTakenBatchAndDropsTheRest) {
    // Large enough that the loop below never drops an entry: a drop, too, makes
    // Invoke return false.
    AsyncInvoke<std::shared_ptr<int>, (1u << 20)> invoker;
    Gate gate;
    bool takenFinished = false;
    ASSERT_TRUE(invoker.Invoke(
        [&](const std::shared_ptr<int>& value) {
            gate.Task()(value);
            takenFinished = true;
        },
        nullptr));
    gate.WaitEntered();
    bool waitingRan = false;
    auto waitingValue = std::make_shared<int>(7);
    std::weak_ptr<int> waitingWeak = waitingValue;
    ASSERT_TRUE(invoker.Invoke([&](const std::shared_ptr<int>&) { waitingRan = true; }, waitingValue));
    waitingValue.reset();

    std::thread stopper([&] { invoker.Stop(); });
    // Invoke turns false once the stopped flag is set; only then may the worker go on.
    while (invoker.Invoke([](const std::shared_ptr<int>&) {}, nullptr)) {
        std::this_thread::yield();
    }
    gate.Open();
    stopper.join();
    EXPECT_TRUE(takenFinished);
    EXPECT_FALSE(waitingRan);
    // Entries left unrun are kept until the invoker is destroyed.
    EXPECT_FALSE(waitingWeak.expired());

    bool afterStopRan = false;
    EXPECT_FALSE(invoker.Invoke([&](const std::shared_ptr<int>&) { afterStopRan = true; }, nullptr));
    invoker.Stop();
    EXPECT_FALSE(afterStopRan);
}

// Several threads, the worker among them, stop at once while a task runs: every
// call returns and the worker ends.
TEST_F(AsyncInvokeTest, StopOnSeveralThreadsAtOnceEndsTheWorkerOnce) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        AsyncInvoke<int, 4> invoker;
        Gate gate;
        ASSERT_TRUE(invoker.Invoke(
            [&](const int& value) {
                gate.Task()(value);
                invoker.Stop();
            },
            0));
        gate.WaitEntered();
        std::vector<std::thread> stoppers;
        for (int i = 0; i < 4; ++i) {
            stoppers.emplace_back([&] { invoker.Stop(); });
        }
        // Not a wait for a result: it lets the stoppers reach the worker first.
        std::this_thread::sleep_for(1ms);
        gate.Open();
        for (auto& stopper : stoppers) {
            stopper.join();
        }
        invoker.Stop();
        EXPECT_FALSE(invoker.Invoke([](const int&) {}, 1));
        EXPECT_TRUE(m_threads.WaitUntilBack());
    }
}

TEST_F(AsyncInvokeTest, DroppedValueMayInvokeAgainWhenReleased) {
    // A value whose release posts to the invoker, as an owner going away may do.
    struct Reposting {
        AsyncInvoke<std::shared_ptr<Reposting>, 1>* invoker;
        bool* reposted;
        ~Reposting() {
            *reposted = !invoker->Invoke([](const std::shared_ptr<Reposting>&) {}, nullptr);
        }
    };
    AsyncInvoke<std::shared_ptr<Reposting>, 1> invoker;
    Gate gate;
    ASSERT_TRUE(invoker.Invoke(gate.Task(), nullptr));
    gate.WaitEntered();
    bool repostDropped = false;
    ASSERT_TRUE(invoker.Invoke([](const std::shared_ptr<Reposting>&) {},
                               std::make_shared<Reposting>(&invoker, &repostDropped)));
    // Drops the entry above; its value's release invokes again and drops this one.
    EXPECT_FALSE(invoker.Invoke([](const std::shared_ptr<Reposting>&) {}, nullptr));
    EXPECT_TRUE(repostDropped);
    gate.Open();
}

TEST_F(AsyncInvokeTest, DestructionReleasesTheUnrunEntries) {
    std::weak_ptr<int> waitingWeak;
    {
        AsyncInvoke<std::shared_ptr<int>, 4> invoker;
        invoker.Stop();
        auto value = std::make_shared<int>(1);
        waitingWeak = value;
        EXPECT_FALSE(invoker.Invoke([](const std::shared_ptr<int>&) {}, value));
    }
    EXPECT_TRUE(waitingWeak.expired());
}

// An owner whose last reference may be dropped on its invoker's worker thread.
struct Owner {
    AsyncInvoke<std::shared_ptr<Owner>, 8> invoker;
    std::function<void()> onDestroyed;
    ~Owner() { onDestroyed(); }
};

TEST_F(AsyncInvokeTest, OwnerReleasedInsideItsOwnTaskEndsTheWorkerSafely) {
    auto destroyed = std::make_shared<std::promise<std::thread::id>>();
    auto destroyedOn = destroyed->get_future();
    auto owner = std::make_shared<Owner>();
    owner->onDestroyed = [destroyed] { destroyed->set_value(std::this_thread::get_id()); };
    Gate gate;
    auto holder = std::make_shared<std::shared_ptr<Owner>>(owner);
    bool laterRan = false;
    auto laterReleased = std::make_shared<std::promise<void>>();
    auto laterReleasedFuture = laterReleased->get_future();
    struct OnRelease {
        std::shared_ptr<std::promise<void>> released;
        ~OnRelease() { released->set_value(); }
    };
    auto laterGuard = std::make_shared<OnRelease>(laterReleased);

    ASSERT_TRUE(owner->invoker.Invoke(gate.Task(), nullptr));
    gate.WaitEntered();
    // One batch: the first entry drops the last reference to the owner, the second
    // must not run once the owner is gone.
    owner->invoker.Invoke([holder](const std::shared_ptr<Owner>&) { holder->reset(); }, nullptr);
    owner->invoker.Invoke([&laterRan, laterGuard](const std::shared_ptr<Owner>&) { laterRan = true; }, nullptr);
    laterGuard.reset();
    const auto mainThread = std::this_thread::get_id();
    owner.reset();
    gate.Open();

    ASSERT_EQ(destroyedOn.wait_for(5s), std::future_status::ready);
    EXPECT_NE(destroyedOn.get(), mainThread);
    ASSERT_EQ(laterReleasedFuture.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(laterRan);
}

TEST_F(AsyncInvokeTest, OwnerReleasedWithTheBatchOnTheWorkerEndsTheWorkerSafely) {
    // The last reference to the owner is the value of a queued entry, released when
    // the worker destroys its batch.
    auto destroyed = std::make_shared<std::promise<void>>();
    auto destroyedFuture = destroyed->get_future();
    auto owner = std::make_shared<Owner>();
    owner->onDestroyed = [destroyed] { destroyed->set_value(); };
    bool ran = false;
    owner->invoker.Invoke([&ran](const std::shared_ptr<Owner>& self) { ran = self != nullptr; }, owner);
    owner.reset();
    ASSERT_EQ(destroyedFuture.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(ran);
}

TEST_F(AsyncInvokeTest, ConcurrentProducersKeepTheirOwnOrder) {
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    AsyncInvoke<int, 65535> invoker;
    std::vector<int> lastSeen(kProducers, -1);
    bool inOrder = true;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(invoker.Invoke(
                    [&, p](const int& value) {
                        inOrder = inOrder && lastSeen[p] == value - 1;
                        lastSeen[p] = value;
                    },
                    i));
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    std::promise<void> drained;
    invoker.Invoke([&](const int&) { drained.set_value(); }, 0);
    ASSERT_EQ(drained.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(lastSeen, std::vector<int>(kProducers, kEach - 1));
}

}  // namespace
