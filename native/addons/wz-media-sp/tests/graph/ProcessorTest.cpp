/*
 * Checks the processor base class through a small subclass, and the time statistics through a
 * clock moved by hand. RunFrame sends four bytes of value 10 through ProcessFrame, which calls the
 * subclass's ProcessFrameBuffer and hands the result to a callback; a first byte of 10 then means
 * the input passed unchanged and 11 that it was processed. Counters, stream id and timings are
 * read back from the printed text. The last processor test changes settings and flags on one
 * thread while another runs frames.
 */
#include "Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TimeStatistics.h"

namespace Nivra::MediaSP {
namespace {

// A kind that adds `delta` to every byte into its own buffer, or fails as told.
class TestProcessor : public Processor {
public:
    enum class Mode { Add, Fail, Throw, ThrowBadAlloc };

    // The final 100 is the overrun limit, which the printed statistics show as "Dur: 100".
    explicit TestProcessor(bool suspended = false, ProcessorSettings settings = {})
        : Processor("p1", ProcessorType::VOL, suspended, std::move(settings), 100) {}

    Mode mode = Mode::Add;
    std::vector<ProcessorSettings> taken;  // what each frame took over

    using Processor::CountFrame;
    using Processor::GetChangedSettings;

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override {
        ProcessorSettings settings;
        // Settings are taken before the suspended check, so a frame that is skipped still picks up
        // pending changes. The threaded test depends on this, since its last change leaves the
        // processor suspended.
        if (GetChangedSettings(settings)) {
            taken.push_back(settings);
        }
        // False means the processor is suspended and the frame was counted as skipped; the input
        // goes on untouched.
        if (!CountFrame()) {
            return {MediaSPErr::NoError, input};
        }
        switch (mode) {
            case Mode::Fail: return {MediaSPErr::InvalidArgument, {}};
            case Mode::Throw: throw std::runtime_error("broken kind");
            case Mode::ThrowBadAlloc: throw std::bad_alloc();
            case Mode::Add: break;
        }
        // The result lives in a member because the returned buffer merely points at it. It stays
        // valid until the next frame overwrites it.
        m_output.assign(input.data, input.data + input.size);
        for (auto& byte : m_output) {
            byte += 1;
        }
        return {MediaSPErr::NoError, {m_output.size(), m_output.data()}};
    }

private:
    std::vector<std::uint8_t> m_output;
};

struct Frame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4, 10);
    // The buffer points into `bytes`, so the Frame must outlive its use.
    MediaFrameBuffer buffer() { return {bytes.size(), bytes.data()}; }
};

// Runs one frame and answers the status and the first byte handed on.
std::pair<MediaSPErr, int> RunFrame(Processor& processor) {
    Frame frame;
    // -1 means the callback did not run and -2 that it received an empty buffer. Neither can be
    // confused with a real byte.
    int first = -1;
    const auto status = processor.ProcessFrame(frame.buffer(), [&](const MediaFrameBuffer& out) {
        first = out.size == 0 ? -2 : out.data[0];
    });
    return {status, first};
}

std::string Printed(Processor& processor) {
    std::ostringstream os;
    processor.Print(os);
    return os.str();
}

TEST(ProcessorTest, StartAndStopAnswers) {
    Testing::LogCapture log;
    TestProcessor processor;
    EXPECT_EQ(processor.Start(""), MediaSPErr::InvalidArgument);
    EXPECT_FALSE(processor.IsStarted());
    EXPECT_TRUE(log.Has("Processor::Start(). Empty StreamId specified. Id: p1, Type: VOL", spdlog::level::err));

    EXPECT_EQ(processor.Start("s1"), MediaSPErr::NoError);
    // The refused start leaves the running stream alone: the printed id below is still s1.
    EXPECT_EQ(processor.Start("s2"), MediaSPErr::AlreadyStarted);
    EXPECT_TRUE(log.Has("Processor::Start(). Processor is already started. Id: p1, Type: VOL, StreamId: s2, "
                        "PrevStreamId: s1",
                        spdlog::level::err));
    EXPECT_NE(Printed(processor).find("\nStreamId: s1\n"), std::string::npos);

    EXPECT_EQ(processor.Stop(), MediaSPErr::NoError);
    EXPECT_EQ(processor.Stop(), MediaSPErr::NotStarted);
    EXPECT_TRUE(log.Has("Processor::Stop(). Processor is already stopped. Id: p1, Type: VOL, StreamId: ",
                        spdlog::level::err));
}

TEST(ProcessorTest, SuspendAndResumeAnswersDoNotDependOnStarted) {
    TestProcessor processor;
    // The first four calls run before Start and the last two after it, with the same answers.
    EXPECT_EQ(processor.Suspend(), MediaSPErr::NoError);
    EXPECT_EQ(processor.Suspend(), MediaSPErr::AlreadySuspended);
    EXPECT_EQ(processor.Resume(), MediaSPErr::NoError);
    EXPECT_EQ(processor.Resume(), MediaSPErr::NotSuspended);
    ASSERT_EQ(processor.Start("s"), MediaSPErr::NoError);
    EXPECT_EQ(processor.Suspend(), MediaSPErr::NoError);
    EXPECT_EQ(processor.Suspend(), MediaSPErr::AlreadySuspended);
}

TEST(ProcessorTest, SuspendedProcessorPassesFramesThroughAsSkipped) {
    TestProcessor processor(/*suspended=*/true);
    ASSERT_EQ(processor.Start("s"), MediaSPErr::NoError);
    EXPECT_EQ(RunFrame(processor), std::make_pair(MediaSPErr::NoError, 10));
    EXPECT_EQ(processor.Resume(), MediaSPErr::NoError);
    EXPECT_EQ(RunFrame(processor), std::make_pair(MediaSPErr::NoError, 11));
    EXPECT_EQ(processor.Resume(), MediaSPErr::NotSuspended);
    // The suspended frame counts as skipped and the resumed one as processed, so the sum equals
    // the frames sent.
    const auto text = Printed(processor);
    EXPECT_NE(text.find("\nFrames processed: 1\nFrames skipped: 1\n"), std::string::npos) << text;
}

TEST(ProcessorTest, RestartResetsFrameCountersButKeepsTimeStatistics) {
    TestProcessor processor;
    ASSERT_EQ(processor.Start("s"), MediaSPErr::NoError);
    RunFrame(processor);
    RunFrame(processor);
    ASSERT_EQ(processor.Stop(), MediaSPErr::NoError);
    ASSERT_EQ(processor.Start("t"), MediaSPErr::NoError);
    RunFrame(processor);
    const auto text = Printed(processor);
    // Two frames ran before the restart and one after it. The frame counter shows 1, while the
    // time statistics still count all 3.
    EXPECT_NE(text.find("\nStreamId: t\nSuspended: 0\nFrames processed: 1\nFrames skipped: 0\nTime stats: "
                        "\n  All - Cnt: 3,"),
              std::string::npos)
        << text;
}

TEST(ProcessorTest, FailuresHandTheInputOnAndAnswerTheirCode) {
    Testing::LogCapture log;
    struct Case {
        TestProcessor::Mode mode;
        MediaSPErr status;
    };
    // A returned error code is passed on as it is, and an exception becomes a status instead of
    // leaving ProcessFrame. std::bad_alloc derives from std::exception, so it must be told apart
    // before a general handler turns it into InternalError.
    const Case cases[] = {
        {TestProcessor::Mode::Fail, MediaSPErr::InvalidArgument},
        {TestProcessor::Mode::Throw, MediaSPErr::InternalError},
        {TestProcessor::Mode::ThrowBadAlloc, MediaSPErr::MemoryAllocationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TestProcessor processor;
        processor.mode = c.mode;
        // The expected 10 shows that the next stage still receives the original frame after a
        // failure. The processor was not started, which is why the logged stream id is empty.
        EXPECT_EQ(RunFrame(processor), std::make_pair(c.status, 10));
    }
    EXPECT_TRUE(log.Has("Processor::ProcessFrame(). ProcessFrameBuffer threw: broken kind. Id: p1, Type: VOL, "
                        "StreamId: ",
                        spdlog::level::err));
}

TEST(ProcessorTest, SettingsAreMergedAndHandedOverAtTheNextFrame) {
    ProcessorSettings initial;
    initial.parameters = {{"a", SPParameter(1.0F)}, {"b", SPParameter(true)}};
    initial.callbacks = {{"cb", [](const std::string&, const ParameterMap&) {}}};
    TestProcessor processor(false, initial);

    RunFrame(processor);  // the spec's settings arrive with the first frame
    ASSERT_EQ(processor.taken.size(), 1U);
    EXPECT_EQ(processor.taken[0].parameters.size(), 2U);
    RunFrame(processor);
    // Without a change in between, the second frame has nothing to take over.
    EXPECT_EQ(processor.taken.size(), 1U);

    // Three changes are made before the next frame, and they arrive as one handover: `taken` grows
    // from 1 to 2.
    processor.ChangeSettings({});  // an empty change is still a change
    ProcessorSettings first;
    // "a" was a float and is now a wide string, so a merge replaces the old value together with
    // its type.
    first.parameters = {{"a", SPParameter(std::wstring(L"text"))}};
    ProcessorSettings second;
    second.parameters = {{"c", SPParameter(std::int64_t{3})}};
    processor.ChangeSettings(first);
    processor.ChangeSettings(second);
    RunFrame(processor);
    ASSERT_EQ(processor.taken.size(), 2U);
    // This refers to an element of `taken`; another frame that takes settings could reallocate the
    // vector and leave it dangling.
    const auto& merged = processor.taken[1];
    // The handover holds the full merged state, not just the difference: "a" replaced, "c" added,
    // and "b" and the callback kept from the initial settings.
    EXPECT_EQ(merged.parameters.size(), 3U);
    EXPECT_EQ(GetWStringParameter(merged.parameters, "a", L""), L"text");
    EXPECT_TRUE(GetBoolParameter(merged.parameters, "b", false));
    EXPECT_EQ(merged.parameters.at("c").int64Value, 3);
    EXPECT_TRUE(GetCallback(merged.callbacks, "cb"));
}

TEST(ProcessorTest, PrintWritesTheDescription) {
    TestProcessor processor;
    EXPECT_EQ(Printed(processor),
              "\nId: p1\nType: VOL\nStreamId: \nSuspended: 0\nFrames processed: 0\nFrames skipped: 0\nTime stats: "
              "\n  All - Cnt: 0, Avg: 0, Min: 0, Max: 0\n  Overrun - Dur: 100, Cnt: 0, Avg: 0");
}

// A clock the test moves by hand.
struct FakeClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<FakeClock>;
    static constexpr bool is_steady = true;
    // The current time is static, so it is shared by all users of the clock and carries on between
    // measurements. That does no harm here because the expected results depend on differences
    // alone.
    static inline time_point current{};
    static time_point now() { return current; }
    static void Advance(std::chrono::nanoseconds step) { current += step; }
};

TEST(TimeStatisticsTest, RecordsWholeMicrosecondsAndOverrunsAboveTheThreshold) {
    // The limit is in microseconds and must be exceeded, not just reached, to count as an overrun.
    BasicTimeStatistics<FakeClock> statistics(1000);
    const std::chrono::nanoseconds runs[] = {
        std::chrono::nanoseconds(999),  // under a microsecond: recorded as 0, min stays unset
        std::chrono::microseconds(1000),  // at the threshold: no overrun
        std::chrono::microseconds(1001),
        std::chrono::microseconds(10),
    };
    for (const auto run : runs) {
        statistics.StartMeasurement();
        FakeClock::Advance(run);
        // The returned duration keeps full nanosecond precision, although the statistics record
        // whole microseconds.
        EXPECT_EQ(statistics.StopMeasurement(), run);
    }
    std::ostringstream os;
    os << statistics.GetStatistics();
    // The recorded runs are 0, 1000, 1001 and 10, which sum to 2011; divided by 4 and cut to a
    // whole number, that is 502. The run of 0 counts in the average but not as the minimum, which
    // is therefore 10.
    EXPECT_EQ(os.str(), "\n  All - Cnt: 4, Avg: 502, Min: 10, Max: 1001\n  Overrun - Dur: 1000, Cnt: 1, Avg: 1001");
    // A reset clears the counts and keeps the overrun limit.
    statistics.Reset();
    os.str("");
    os << statistics.GetStatistics();
    EXPECT_EQ(os.str(), "\n  All - Cnt: 0, Avg: 0, Min: 0, Max: 0\n  Overrun - Dur: 1000, Cnt: 0, Avg: 0");
}

// The JavaScript thread changes settings and suspends while the processing thread
// runs frames; every change arrives and the counters add up.
TEST(ProcessorThreadsTest, SettingsAndFlagsChangeWhileFramesRun) {
    TestProcessor processor;
    ASSERT_EQ(processor.Start("s"), MediaSPErr::NoError);
    std::atomic<bool> done{false};
    // A plain integer is enough: the processing thread alone writes it, and the test reads it
    // after the join.
    std::uint64_t frames = 0;
    std::thread processing([&] {
        while (!done.load()) {
            RunFrame(processor);
            ++frames;
        }
        // The flag is set after the last change, so a frame run once the flag has been seen is
        // certain to find that change.
        RunFrame(processor);  // takes over whatever arrived last
        ++frames;
    });
    constexpr int kChanges = 200;
    for (int i = 1; i <= kChanges; ++i) {
        ProcessorSettings change;
        change.parameters = {{"n", SPParameter(static_cast<float>(i))}};
        processor.ChangeSettings(change);
        // Even numbers suspend and odd ones resume. The loop ends on 200, so the processor is
        // suspended at the final frame.
        if (i % 2 == 0) {
            processor.Suspend();
        } else {
            processor.Resume();
        }
        // Printing here reads counters and statistics while the other thread may be updating them.
        std::ostringstream os;
        processor.Print(os);
    }
    done.store(true);
    processing.join();
    ASSERT_FALSE(processor.taken.empty());
    // Several changes can merge into one handover, so `taken` may hold fewer than 200 entries.
    // Only the last value is certain.
    EXPECT_EQ(GetFloatParameter(processor.taken.back().parameters, "n", 0.0F), static_cast<float>(kChanges));
    const auto text = Printed(processor);
    // 18 and 16 are the lengths of the labels, trailing space included; std::stoull stops at the
    // line break after the number.
    const auto processed = std::stoull(text.substr(text.find("Frames processed: ") + 18));
    const auto skipped = std::stoull(text.substr(text.find("Frames skipped: ") + 16));
    EXPECT_EQ(processed + skipped, frames);
}

}  // namespace
}  // namespace Nivra::MediaSP
