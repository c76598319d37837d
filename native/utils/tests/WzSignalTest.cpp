/*
 * Checks which handlers a WzSignal calls, in what order, and what ends a connection. The
 * single-threaded tests connect handlers that write to a trace, emit, and compare the trace. Other
 * tests watch the reference count of a captured shared_ptr to see that a handler is really
 * destroyed, or capture the log to see whether an error was reported. The last two run emissions,
 * connections and destructions on several threads at once.
 */
#include "Signals/WzSignal.h"

#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Nivra::Utils::Connection;
using Nivra::Utils::WzSignal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Handlers that append their name to a shared trace.
class WzSignalTest : public ::testing::Test {
protected:
    // The name is copied into the handler, but the trace is reached through the fixture, so a
    // handler may only run while the fixture lives.
    std::function<void(int)> Named(std::string name) {
        return [this, name](int) { calls.push_back(name); };
    }

    // Empties the trace as it reads it, so each expectation covers just the emissions since the
    // previous call.
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

    WzSignal<void(int)> signal;
    std::vector<std::string> calls;
};

TEST_F(WzSignalTest, CallsHandlersInConnectionOrderAndDisconnectsTheRightOne) {
    auto a = signal.Connect(Named("A"));
    // The optional lets the test destroy this connection early, while those of A and C live on to
    // the end of the scope.
    std::optional<Connection> b = signal.Connect(Named("B"));
    auto c = signal.Connect(Named("C"));

    signal.Emit(1);
    signal.Emit(2);
    EXPECT_THAT(TakeCalls(), ElementsAre("A", "B", "C", "A", "B", "C"));

    b.reset();
    signal.Emit(3);
    EXPECT_THAT(TakeCalls(), ElementsAre("A", "C"));
}

TEST_F(WzSignalTest, PassesArgumentsByValueAndByReference) {
    WzSignal<void(int, const std::string&)> twoArgs;
    std::vector<std::string> seen;
    auto first = twoArgs.Connect([&](int n, const std::string& text) { seen.push_back(std::to_string(n) + text); });
    auto second = twoArgs.Connect([&](int n, const std::string& text) { seen.push_back(text + std::to_string(n)); });
    twoArgs.Emit(5, "x");
    EXPECT_THAT(seen, ElementsAre("5x", "x5"));
}

TEST_F(WzSignalTest, HandlerDisconnectingItselfIsStillCalledInThatEmission) {
    std::optional<Connection> self;
    self = signal.Connect([&](int) {
        calls.push_back("self");
        // Destroys the connection of the handler that is running. The emission must still go on to
        // "after", and the next one must skip this handler.
        self.reset();
    });
    auto after = signal.Connect(Named("after"));

    signal.Emit(1);
    EXPECT_THAT(TakeCalls(), ElementsAre("self", "after"));
    signal.Emit(2);
    EXPECT_THAT(TakeCalls(), ElementsAre("after"));
}

TEST_F(WzSignalTest, HandlerConnectedDuringEmissionWaitsForTheNext) {
    std::vector<Connection> added;
    auto adder = signal.Connect([&](int) {
        calls.push_back("adder");
        // Connects once only; without this check the second emission would connect another
        // handler.
        if (added.empty()) {
            added.push_back(signal.Connect(Named("added")));
        }
    });
    signal.Emit(1);
    EXPECT_THAT(TakeCalls(), ElementsAre("adder"));
    signal.Emit(2);
    EXPECT_THAT(TakeCalls(), ElementsAre("adder", "added"));
}

TEST_F(WzSignalTest, ThrowingHandlerEndsTheEmission) {
    auto a = signal.Connect(Named("A"));
    auto b = signal.Connect([](int) { throw std::runtime_error("B failed"); });
    auto c = signal.Connect(Named("C"));
    EXPECT_THROW(signal.Emit(1), std::runtime_error);
    // A ran before the exception left Emit; C comes after the throwing handler and is not reached.
    EXPECT_THAT(TakeCalls(), ElementsAre("A"));
}

TEST_F(WzSignalTest, OnlyDestroyingAConnectionDisconnects) {
    Connection live = signal.Connect(Named("assigned-over"));
    // Assigning over a live connection leaves its handler connected with nothing left to
    // disconnect it, which is why "assigned-over" shows up in every later trace of this test.
    live = Connection{};
    signal.Emit(1);
    EXPECT_THAT(TakeCalls(), ElementsAre("assigned-over"));

    auto moved = std::make_unique<Connection>(signal.Connect(Named("moved")));
    {
        Connection taker(std::move(*moved));
        moved.reset();  // The moved-from connection holds no handler.
        signal.Emit(2);
        EXPECT_THAT(TakeCalls(), ElementsAre("assigned-over", "moved"));
    }
    // The end of the block destroyed taker, which had taken over the connection, so "moved" is
    // gone.
    signal.Emit(3);
    EXPECT_THAT(TakeCalls(), ElementsAre("assigned-over"));
}

TEST_F(WzSignalTest, ConnectionOutlivingItsSignalDoesNothing) {
    auto captured = std::make_shared<int>(0);
    auto owned = std::make_unique<WzSignal<void(int)>>();
    Nivra::Testing::LogCapture log;
    {
        Connection connection = owned->Connect([captured](int) {});
        // The signal goes first; the connection is destroyed at the end of the block, and the log
        // is read only after that.
        owned.reset();
        // The signal dropped the handler and what it captured.
        EXPECT_EQ(captured.use_count(), 1);
    }
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(WzSignalTest, DisconnectOfAForeignHandlerIsReported) {
    WzSignal<void(int)> other;
    auto foreign = other.Connect(Named("foreign"));
    auto mine = signal.Connect(Named("mine"));
    Nivra::Testing::LogCapture log;

    // The connection belongs to the other signal, so the call must log one error and remove
    // nothing: both handlers still run below.
    signal.Disconnect(foreign);
    EXPECT_THAT(log.Texts(), ElementsAre("[E]: WzSignal::Disconnect(): Unable to find handler."));
    signal.Emit(1);
    other.Emit(1);
    EXPECT_THAT(TakeCalls(), ElementsAre("mine", "foreign"));
}

// Emitters never miss the handler that stays connected throughout, while other
// threads keep connecting and disconnecting.
TEST(WzSignalThreadsTest, EmitWhileConnectingAndDisconnecting) {
    constexpr int kEmitters = 4;
    constexpr int kEmitsEach = 2000;
    constexpr int kChurners = 3;
    WzSignal<void(int)> signal;
    std::atomic<int> steadyCalls{0};
    std::atomic<int> churnCalls{0};
    std::atomic<int> emittersDone{0};
    auto steady = signal.Connect([&](int) { steadyCalls.fetch_add(1, std::memory_order_relaxed); });

    // Holds all 7 threads until the last has arrived, so that emitting and churning overlap from
    // the start.
    std::latch start(kEmitters + kChurners);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kEmitters; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int n = 0; n < kEmitsEach; ++n) {
                signal.Emit(i);
            }
            emittersDone.fetch_add(1);
        });
    }
    for (int i = 0; i < kChurners; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            // A deque destroys the connection it drops; shifting a vector would
            // move-assign over live connections, which leaves their handlers connected.
            std::deque<Connection> held;
            // Churning lasts until the last emitter has finished, so no emission runs after the
            // churn has stopped.
            while (emittersDone.load() < kEmitters) {
                held.push_back(signal.Connect([&](int) { churnCalls.fetch_add(1, std::memory_order_relaxed); }));
                if (held.size() > 3) {
                    held.pop_front();
                }
            }
        });
    }
    // Destroying a jthread joins it. The counters are read only after this, which is why relaxed
    // increments are enough, and each churner's held connections are destroyed by then.
    threads.clear();

    // 4 emitters times 2000 emissions: exactly 8000 calls, none lost or doubled.
    EXPECT_EQ(steadyCalls.load(), kEmitters * kEmitsEach);
    // All churned handlers are gone again.
    const int before = churnCalls.load();
    signal.Emit(0);
    EXPECT_EQ(churnCalls.load(), before);
}

// A connection and its signal destroyed at the same time on two threads, round after
// round; the two threads meet at a spinning barrier so that the destructions overlap.
TEST(WzSignalThreadsTest, ConnectionAndSignalDestroyedTogether) {
    constexpr int kRounds = 10000;
    Nivra::Testing::LogCapture log;
    std::unique_ptr<WzSignal<void(int)>> signal;
    std::unique_ptr<Connection> connection;
    std::atomic<int> arrived{0};
    // The count is never reset, so each meeting needs its own number: meeting 0 opens at 2
    // arrivals, meeting 1 at 4, meeting 2 at 6. Both threads must pass the same numbers in the
    // same order.
    auto meet = [&arrived](int round) {
        arrived.fetch_add(1);
        while (arrived.load() < 2 * (round + 1)) {
        }
    };
    auto token = std::make_shared<int>(0);
    std::jthread dropSignal([&] {
        for (int round = 0; round < kRounds; ++round) {
            // Each round has two meetings. The first lets this thread touch the signal only once
            // the main thread has built it; the second tells the main thread that the signal is
            // gone and may be replaced.
            meet(2 * round);
            signal.reset();
            meet(2 * round + 1);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        signal = std::make_unique<WzSignal<void(int)>>();
        connection = std::make_unique<Connection>(signal->Connect([token](int) {}));
        meet(2 * round);
        connection.reset();
        meet(2 * round + 1);
        // Only the local token is left, so the handler's copy was destroyed whichever side went
        // first. This must not end the loop on failure: the other thread would spin at its next
        // meeting, and joining it would never finish.
        EXPECT_EQ(token.use_count(), 1);
    }
    dropSignal.join();
    // Whichever side wins, the handler is simply gone: nothing to report.
    EXPECT_THAT(log.Texts(), IsEmpty());
}

}  // namespace
