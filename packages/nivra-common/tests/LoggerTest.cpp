/*
 * Checks what the process-wide Logger forwards to its callback and how its lock behaves. Several
 * tests use record(), whose callback appends each message and level to received; the callback has
 * run by the time log() returns, so the result can be read at once. The other tests install
 * callbacks that log, throw or count threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nivra-common/Logger.h"

namespace {

using NIVRA::COMMON::Logger;
using Level = Logger::Level;

// The logger is process-wide: every test starts from the state it has before the
// SDK configures it and leaves it that way.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        Logger::getInstance().setCallback(nullptr);
        // 2 is the threshold that holds back Debug and lets Info through.
        Logger::getInstance().setLevel(2);
    }

    // The callback captures this, so it must be gone before the fixture is; the reset in TearDown
    // sees to that.
    void record() {
        Logger::getInstance().setCallback(
            [this](const std::string& message, Level level) { received.emplace_back(message, level); });
    }

    std::vector<std::pair<std::string, Level>> received;
};

TEST_F(LoggerTest, NothingIsForwardedWithoutACallback) {
    // Messages are not queued: "lost" must not turn up once a callback is set.
    Logger::getInstance().log(Level::Critical, "lost");
    Logger::getInstance().setLevel(0);
    record();
    Logger::getInstance().log(Level::Trace, std::string("kept"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "kept");
    EXPECT_EQ(received[0].second, Level::Trace);
}

TEST_F(LoggerTest, FiltersByThresholdAndNeverForwardsOff) {
    struct Case {
        std::int32_t threshold;
        Level level;
        bool forwarded;
    };
    // A message passes when its level is at or above the threshold: at 5, Error is held back and
    // Critical passes. Off is refused even at 0, which lets Trace through.
    const Case cases[] = {
        {2, Level::Debug, false}, {2, Level::Info, true},   {2, Level::Critical, true},
        {0, Level::Trace, true},  {5, Level::Error, false}, {5, Level::Critical, true},
        {0, Level::Off, false},   {6, Level::Off, false},   {6, Level::Critical, false},
    };
    record();
    for (const Case& c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", level " +
                     std::to_string(static_cast<int>(c.level)));
        Logger::getInstance().setLevel(c.threshold);
        received.clear();
        Logger::getInstance().log(c.level, "as C string");
        Logger::getInstance().log(c.level, std::string("as string"));
        if (c.forwarded) {
            ASSERT_EQ(received.size(), 2u);
            EXPECT_EQ(received[0], std::make_pair(std::string("as C string"), c.level));
            EXPECT_EQ(received[1], std::make_pair(std::string("as string"), c.level));
        } else {
            EXPECT_TRUE(received.empty());
        }
    }
}

TEST_F(LoggerTest, CallbackThatLogsReentersInsteadOfDeadlocking) {
    Logger::getInstance().setCallback([this](const std::string& message, Level level) {
        received.emplace_back(message, level);
        // Only "outer" logs again, so the recursion ends after one step.
        if (message == "outer") {
            Logger::getInstance().log(Level::Warning, "from the callback");
        }
    });
    Logger::getInstance().log(Level::Error, "outer");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].first, "outer");
    EXPECT_EQ(received[1].first, "from the callback");
    EXPECT_EQ(received[1].second, Level::Warning);
}

TEST_F(LoggerTest, ThrowingCallbackReleasesTheLock) {
    Logger::getInstance().setCallback([](const std::string& message, Level) {
        // Throws for this text only, since an exception leaving the second thread would end the
        // process.
        if (message == "throw") {
            throw std::runtime_error("callback failed");
        }
    });
    EXPECT_THROW(Logger::getInstance().log(Level::Error, "throw"), std::runtime_error);
    // The lock is re-entrant, so only another thread shows that it was released.
    std::thread other([] { Logger::getInstance().log(Level::Error, "after"); });
    // Were the lock still held, the thread would never finish and the test would hang here.
    other.join();
}

TEST_F(LoggerTest, CallbackIsNeverEnteredByTwoThreadsAtOnce) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
    // The counters are captured by reference; the threads are joined before the test ends, so none
    // of them logs after the counters are gone.
    Logger::getInstance().setCallback([&](const std::string&, Level) {
        // fetch_add returns the value before the addition, so anything but 0 means that another
        // thread is still inside.
        if (inside.fetch_add(1) != 0) {
            overlaps.fetch_add(1);
        }
        calls.fetch_add(1);
        // Yielding while inside gives other threads a chance to enter, which makes a missing lock
        // more likely to show.
        std::this_thread::yield();
        inside.fetch_sub(1);
    });
    constexpr int kThreads = 4;
    constexpr int kMessages = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kMessages; ++i) {
                Logger::getInstance().log(Level::Info, "message");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 threads with 2000 messages each make 8000 calls, so no message may be dropped while
    // another thread is in the callback.
    EXPECT_EQ(calls.load(), kThreads * kMessages);
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
