#include "Asserts/Asserts.h"

#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Nivra::Utils::Asserts::Executor;
using Nivra::Utils::Asserts::ExecutorHolder;
using ::testing::ElementsAre;

struct Failure {
    std::string message;
    std::string condition;
    std::string file;
    int line;
    std::string function;
};

class AssertsTest : public ::testing::Test {
protected:
    void TearDown() override { ExecutorHolder::Instance().SetExecutor(nullptr); }

    // Installs an executor that records every failure it is handed.
    void Record() {
        ExecutorHolder::Instance().SetExecutor(std::make_unique<Executor>(
            [this](std::string message, const char* condition, const char* file, int line, const char* function) {
                failures.push_back({std::move(message), condition, file, line, function});
            }));
    }

    std::vector<Failure> failures;
};

int expectedLine = 0;

void FailingCheck(int value) {
    expectedLine = __LINE__ + 1;
    NIVRA_ASSERT(value == 42, "value is " + std::to_string(value));
}

TEST_F(AssertsTest, DefaultHandlerLogsOneErrorLine) {
    // Both ways of getting the default back must log exactly like it.
    struct Case {
        const char* name;
        void (*install)();
    };
    const Case cases[] = {
        {"null executor", [] { ExecutorHolder::Instance().SetExecutor(nullptr); }},
        {"empty handler",
         [] { ExecutorHolder::Instance().SetExecutor(std::make_unique<Executor>(Executor::Handler{})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record();
        c.install();
        Nivra::Testing::LogCapture capture;
        FailingCheck(7);
        EXPECT_THAT(capture.Texts(),
                    ElementsAre("[E]: Assert failed: Msg: 'value is 7', Condition: value == 42 in " +
                                std::string(__FILE__) + ":" + std::to_string(expectedLine) + " Fn: FailingCheck"));
        EXPECT_TRUE(failures.empty());
    }
}

TEST_F(AssertsTest, HandlerReceivesWhatFailedAndWhere) {
    Record();
    FailingCheck(3);
    const int lambdaLine = __LINE__ + 1;
    [] { NIVRA_ASSERT(false, "from a lambda"); }();

    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].message, "value is 3");
    EXPECT_EQ(failures[0].condition, "value == 42");
    EXPECT_EQ(failures[0].file, __FILE__);
    EXPECT_EQ(failures[0].line, expectedLine);
    EXPECT_EQ(failures[0].function, "FailingCheck");
    EXPECT_EQ(failures[1].condition, "false");
    EXPECT_EQ(failures[1].line, lambdaLine);
    EXPECT_EQ(failures[1].function, "operator()");
}

TEST_F(AssertsTest, PassingCheckDoesNothingAndEvaluatesOnce) {
    Record();
    int evaluations = 0;
    int messagesBuilt = 0;
    auto message = [&] {
        ++messagesBuilt;
        return std::string("unused");
    };
    NIVRA_ASSERT(++evaluations == 1, message());
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(messagesBuilt, 0);
    EXPECT_TRUE(failures.empty());

    NIVRA_ASSERT(++evaluations == 1, message());
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(messagesBuilt, 1);
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(AssertsTest, HandlerExceptionReachesTheCaller) {
    ExecutorHolder::Instance().SetExecutor(std::make_unique<Executor>(
        [](std::string message, const char*, const char*, int, const char*) { throw std::runtime_error(message); }));
    EXPECT_THROW(NIVRA_ASSERT(false, "thrown"), std::runtime_error);
}

// An addon replaces the executor while checks fail on its audio and worker threads:
// every failure reaches one whole executor, and a replaced one is not destroyed
// under a call still running in it.
TEST_F(AssertsTest, ExecutorReplacedWhileChecksFailOnOtherThreads) {
    std::atomic<int> handled{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> failing;
    for (int t = 0; t < 3; ++t) {
        failing.emplace_back([&] {
            while (!stop.load()) {
                NIVRA_ASSERT(false, "from a worker");
            }
        });
    }
    // Replacements go on until the failing threads have run through many of them.
    for (int round = 0; round < 200 || handled.load() < 1000; ++round) {
        ExecutorHolder::Instance().SetExecutor(std::make_unique<Executor>(
            [&handled, marker = std::make_shared<int>(round)](std::string, const char*, const char*, int,
                                                              const char*) {
                // The handler's own state is alive while it runs.
                EXPECT_GE(*marker, 0);
                handled.fetch_add(1);
            }));
    }
    stop.store(true);
    for (auto& thread : failing) {
        thread.join();
    }
    EXPECT_GE(handled.load(), 1000);
}

}  // namespace
