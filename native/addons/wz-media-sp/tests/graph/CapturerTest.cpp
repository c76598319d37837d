/*
 * Drives a Capturer from a scripted source and records what comes out. Bytes delivered on the
 * source go into a bounded cache, and the capturer's own thread takes them out one whole frame at
 * a time and passes them to the frame callback. Frames carry their sequence number twice, so the
 * recorded list shows loss, reordering and tearing. Because frames arrive on another thread, a
 * test waits on the Recorder before it looks at the sequence, and stops the capturer before it
 * relies on final counters or the lines logged by Stop.
 */
#include "Capturer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestMedia.h"
#include "ThreadWatch.h"

namespace Nivra::MediaSP {
namespace {

using Testing::Bytes;
using Testing::TestSource;

// Frame fills this with two 4-byte copies of the number, and Recorder reads both halves, so the
// three have to change together.
constexpr std::uint64_t kFrameSize = 8;

// A frame of kFrameSize bytes: its sequence number twice, so that a torn frame shows.
Bytes Frame(std::uint32_t sequence) {
    Bytes bytes(kFrameSize);
    std::memcpy(bytes.data(), &sequence, 4);
    std::memcpy(bytes.data() + 4, &sequence, 4);
    return bytes;
}

// Joins consecutive frames into one block, so that a test can hand them over in a single store:
// Frames(0, 3) is 24 bytes holding 0, 0, 1, 1, 2, 2.
Bytes Frames(std::uint32_t first, std::uint32_t count) {
    Bytes bytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto frame = Frame(first + i);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// Collects what the capturer hands on: the sequence number of each frame, or -1
// for a frame whose halves differ.
class Recorder {
public:
    // Taking the lock waits for a callback that is still inside its locked part, so the members
    // are not destroyed while it uses them.
    ~Recorder() { std::lock_guard lock(m_mutex); }
    // The callback keeps a pointer to this recorder, which therefore has to outlive the capturer's
    // use of it.
    IGenerator::FrameCallback Callback() {
        return [this](const MediaFrameBuffer& frame) {
            std::uint32_t a = 0;
            std::uint32_t b = 0;
            std::memcpy(&a, frame.data, 4);
            std::memcpy(&b, frame.data + 4, 4);
            {
                std::lock_guard lock(m_mutex);
                // A frame of the wrong size is recorded as -1 too. The wider signed type keeps
                // that mark apart from every 32-bit sequence number.
                m_sequence.push_back(frame.size == kFrameSize && a == b ? static_cast<std::int64_t>(a) : -1);
                // Under the lock: a capturer released without Stop ends its thread
                // unjoined, and the destructor's lock is then what orders the two.
                m_arrived.notify_all();
            }
            // Thrown after the frame is recorded and the lock released, so a failing frame still
            // counts for WaitFor.
            if (throwOn >= 0 && static_cast<std::int64_t>(a) == throwOn) {
                throw std::runtime_error("chain failed");
            }
        };
    }

    // Waits for a total since construction, for at most five seconds. A true result means that the
    // frames were recorded, not that the capturer has finished its own bookkeeping for the last
    // one.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(5), [&] { return m_sequence.size() >= count; });
    }

    // Returns a copy made under the lock, so a test can walk through it while frames still arrive.
    std::vector<std::int64_t> Sequence() {
        std::lock_guard lock(m_mutex);
        return m_sequence;
    }

    // Sequence number at which the callback throws; a negative value turns this off. It is atomic
    // because the test thread sets it and the capturer's thread reads it.
    std::atomic<std::int64_t> throwOn{-1};

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::int64_t> m_sequence;
};

// Consecutive numbers from first on: Range(11, 10) is 11 to 20.
std::vector<std::int64_t> Range(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < count; ++i) {
        values.push_back(first + i);
    }
    return values;
}

// Requests from 2 to 1023 are taken as they are, 1 is raised to 2, and 0 as well as 1024 and above
// fall back to 10 frames. The second part shows the same rule at work in a started capturer.
TEST(CapturerTest, CacheSizeRule) {
    struct Case {
        std::uint32_t requested;
        std::uint32_t frames;
    };
    // One frame would make every store keep nothing, so it becomes two.
    const Case cases[] = {{0, 10}, {1, 2}, {2, 2}, {1023, 1023}, {1024, 10}, {0xFFFFFFFF, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(Capturer::CacheFramesFor(c.requested), c.frames);
    }
    Testing::LogCapture log;
    auto source = std::make_shared<TestSource>();
    auto capturer = std::make_shared<Capturer>(source, 1280, 0);
    Recorder recorder;
    ASSERT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::NoError);
    // The requested 0 became 10 frames, and 10 x 1280 bytes make the 12800 of the cache.
    EXPECT_TRUE(log.Has("Capturer::Start(). StreamId: s, FramesCacheSize: 10, FramesCache: 12800, FrameSize: 1280"));
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
}

// The cache holds 10 frames of 8 bytes, but a store that overflows it leaves 72 bytes. Of frames 0
// to 19, the last nine, 11 to 19, survive.
TEST(CapturerTest, AFullCacheKeepsItsNewestFramesInOrder) {
    auto source = std::make_shared<TestSource>();
    auto capturer = std::make_shared<Capturer>(source, kFrameSize, 10);
    Recorder recorder;
    ASSERT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::NoError);
    // One store of 20 frames keeps only its last 9 (frame size x (10 - 1) bytes).
    ASSERT_TRUE(source->Deliver(Frames(0, 20)));
    // Waiting for all nine means the cache has been emptied, so the next frame pushes nothing out.
    ASSERT_TRUE(recorder.WaitFor(9));
    ASSERT_TRUE(source->Deliver(Frame(20)));
    ASSERT_TRUE(recorder.WaitFor(10));
    // 11 to 19 from the large store, then 20 from the single one.
    auto expected = Range(11, 10);
    EXPECT_EQ(recorder.Sequence(), expected);
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
}

TEST(CapturerTest, PartialFramesWaitForTheRest) {
    auto source = std::make_shared<TestSource>();
    auto capturer = std::make_shared<Capturer>(source, kFrameSize, 10);
    Recorder recorder;
    ASSERT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::NoError);
    auto bytes = Frames(0, 3);
    // 2 x 8 + 4 = 20 bytes: frames 0 and 1 complete and the first half of frame 2. That half must
    // stay in the cache until the second delivery brings the other four bytes.
    ASSERT_TRUE(source->Deliver(Bytes(bytes.begin(), bytes.begin() + 2 * kFrameSize + kFrameSize / 2)));
    ASSERT_TRUE(recorder.WaitFor(2));
    ASSERT_TRUE(source->Deliver(Bytes(bytes.begin() + 2 * kFrameSize + kFrameSize / 2, bytes.end())));
    ASSERT_TRUE(recorder.WaitFor(3));
    // Stopped before printing, so that the counters can no longer move.
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(recorder.Sequence(), Range(0, 3));
    std::ostringstream os;
    capturer->Print(os);
    // The two counters measure different things: stores count deliveries, here 2, and processed
    // counts whole frames, here 3. Len is the cache size in bytes, 10 x 8 = 80. The search at
    // position 0 compares only the beginning, so the statistics behind it are left open.
    EXPECT_EQ(os.str().rfind("\nFrames stored: 2\nFrames processed: 3\nSource Media: TestSource\nFrame cache statistics"
                             "\n  Len: 80",
                             0),
              0U)
        << os.str();
}

// Each case lacks one thing Start needs: the source, a frame size above zero, or the callback.
TEST(CapturerTest, RefusedStartsStartNothing) {
    Testing::LogCapture log;
    Recorder recorder;
    auto source = std::make_shared<TestSource>();
    const struct {
        std::shared_ptr<Capturer> capturer;
        IGenerator::FrameCallback callback;
    } cases[] = {
        {std::make_shared<Capturer>(nullptr, kFrameSize, 10), recorder.Callback()},
        {std::make_shared<Capturer>(source, 0, 10), recorder.Callback()},
        {std::make_shared<Capturer>(source, kFrameSize, 10), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.capturer->Start("s", c.callback), std::make_pair(MediaSPErr::InvalidArgument, std::string()));
    }
    // Two of the cases share this valid source, so the check shows that the arguments are examined
    // before the source is touched.
    EXPECT_EQ(source->Starts(), 0);
    EXPECT_EQ(log.Count("Capturer::Start(). Invalid SourceMedia, FrameSize or FrameCB specified, StreamId: s",
                        spdlog::level::err),
              3U);
    // Without a source, Stop has nothing to pass the request to and answers InvalidArgument
    // instead of NoError.
    EXPECT_EQ(cases[0].capturer->Stop(), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("Capturer::Stop(). No SourceMedia specified", spdlog::level::err));
}

TEST(CapturerTest, SourceErrorsArePassedOn) {
    Testing::LogCapture log;
    auto source = std::make_shared<TestSource>();
    source->startResult = MediaSPErr::SystemAudioStartFailed;
    auto capturer = std::make_shared<Capturer>(source, kFrameSize, 10);
    Recorder recorder;
    // A source that fails to start leaves the capturer usable: the same object starts further down
    // under another stream id, and the later log line carries that new id.
    EXPECT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::SystemAudioStartFailed);
    EXPECT_TRUE(log.Has("Capturer::Start(). SourceMedia Start failed: 'SystemAudioStartFailed', StreamId: s",
                        spdlog::level::err));

    source->startResult = MediaSPErr::NoError;
    ASSERT_EQ(capturer->Start("t", recorder.Callback()).first, MediaSPErr::NoError);
    source->stopResult = MediaSPErr::SystemAudioStopFailed;
    // The source's failure is returned, but it does not keep the capturer's own thread running.
    EXPECT_EQ(capturer->Stop(), MediaSPErr::SystemAudioStopFailed);
    EXPECT_TRUE(log.Has("Capturer::Stop(). SourceMedia Stop failed: 'SystemAudioStopFailed', StreamId: t",
                        spdlog::level::err));
    source->stopResult = MediaSPErr::NoError;
    // No thread is left; the second stop passes the source's answer on.
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
    // Both explicit stops reached the source. The failed start added none, so a source that did
    // not start is not stopped either.
    EXPECT_EQ(source->Stops(), 2);
}

TEST(CapturerTest, RestartBeginsWithAnEmptyCacheAndZeroCounters) {
    auto source = std::make_shared<TestSource>();
    auto capturer = std::make_shared<Capturer>(source, kFrameSize, 10);
    Recorder recorder;
    ASSERT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::NoError);
    ASSERT_TRUE(source->Deliver(Frames(0, 2)));
    ASSERT_TRUE(recorder.WaitFor(2));
    ASSERT_EQ(capturer->Stop(), MediaSPErr::NoError);
    ASSERT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::NoError);
    // Printed while the second run is active but before anything is delivered, so the zeros come
    // from Start having reset the counts of the first run.
    std::ostringstream os;
    capturer->Print(os);
    EXPECT_EQ(os.str().rfind("\nFrames stored: 0\nFrames processed: 0\n", 0), 0U) << os.str();
    EXPECT_NE(os.str().find("Write - Cnt: 0,"), std::string::npos) << os.str();
    ASSERT_EQ(capturer->Stop(), MediaSPErr::NoError);
}

TEST(CapturerTest, AThrowingFrameCallbackDoesNotEndTheThread) {
    Testing::LogCapture log;
    auto source = std::make_shared<TestSource>();
    auto capturer = std::make_shared<Capturer>(source, kFrameSize, 10);
    Recorder recorder;
    // Frame 1 is the middle one of a single store, so the test covers both the rest of that store
    // and a later delivery.
    recorder.throwOn = 1;
    ASSERT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::NoError);
    ASSERT_TRUE(source->Deliver(Frames(0, 3)));
    ASSERT_TRUE(recorder.WaitFor(3));
    ASSERT_TRUE(source->Deliver(Frame(3)));
    ASSERT_TRUE(recorder.WaitFor(4));
    // Frame 1 appears once: it is recorded before the throw, and the capturer goes on to frame 2
    // without repeating it.
    EXPECT_EQ(recorder.Sequence(), Range(0, 4));
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("Capturer::ProcessCachedFrames(). Frame callback threw: chain failed. StreamId: s",
                        spdlog::level::err));
    // Besides the line for the exception itself, Stop reports how many callbacks failed during the
    // run.
    EXPECT_TRUE(log.Has("Capturer::Stop(). Frame callback failures: 1, StreamId: s", spdlog::level::err));
}

TEST(CapturerTest, ReleasedWithoutStopItsThreadEnds) {
    // Created before the capturer starts its thread, so that the state it compares with does not
    // include that thread.
    Testing::ThreadWatch watch;
    auto source = std::make_shared<TestSource>();
    auto capturer = std::make_shared<Capturer>(source, kFrameSize, 10);
    Recorder recorder;
    ASSERT_EQ(capturer->Start("s", recorder.Callback()).first, MediaSPErr::NoError);
    ASSERT_TRUE(source->Deliver(Frame(0)));
    ASSERT_TRUE(recorder.WaitFor(1));
    // Drops the test's only reference. The thread can end only if neither it nor the callback held
    // by the source keeps the capturer alive for good.
    capturer.reset();
    EXPECT_TRUE(watch.WaitUntilBack());
    // The source's store callback does nothing once the capturer is gone.
    EXPECT_TRUE(source->Deliver(Frame(1)));
    // Frame 1 went nowhere: the count stays at the one frame recorded before the release.
    EXPECT_EQ(recorder.Sequence().size(), 1U);
}

// A source thread stores whole frames while the processing is slower and another
// thread prints: every frame handed on is whole and later than the one before.
TEST(CapturerThreadsTest, FastSourceSlowProcessing) {
    Testing::LogCapture log;
    auto source = std::make_shared<TestSource>();
    // With four frames of cache and a slower consumer, frames may be overwritten, so the test does
    // not expect to see all 3000.
    auto capturer = std::make_shared<Capturer>(source, kFrameSize, 4);
    Recorder recorder;
    const auto record = recorder.Callback();
    ASSERT_EQ(capturer->Start("s",
                              [&](const MediaFrameBuffer& frame) {
                                  record(frame);
                                  // The pause makes processing slower than the source, which is
                                  // what brings the cache to overflow while it is being read.
                                  std::this_thread::sleep_for(std::chrono::microseconds(50));
                              })
                  .first,
              MediaSPErr::NoError);
    constexpr std::uint32_t kFrames = 3000;
    std::thread sourceThread([&] {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            source->Deliver(Frame(i));
        }
    });
    // Reads the counters and cache statistics while two other threads change them, so that Print's
    // locking is exercised as well.
    std::thread printer([&] {
        for (int i = 0; i < 50; ++i) {
            std::ostringstream os;
            capturer->Print(os);
        }
    });
    sourceThread.join();
    printer.join();
    // The source thread has been joined by now, so all 3000 stores are counted before the capturer
    // stops.
    ASSERT_EQ(capturer->Stop(), MediaSPErr::NoError);
    const auto sequence = recorder.Sequence();
    // The loop below would pass without checking anything if no frame had arrived.
    ASSERT_FALSE(sequence.empty());
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        ASSERT_GE(sequence[i], 0) << "torn frame at " << i;
        if (i > 0) {
            // Gaps are allowed, repeats and steps back are not: 5, 6, 9 passes, while 5, 5 or 6, 5
            // fails.
            ASSERT_GT(sequence[i], sequence[i - 1]);
        }
    }
    // The stored count covers overwritten frames too, while the processed count has to equal the
    // number of frames the recorder saw.
    EXPECT_TRUE(log.Has("Capturer::Stop(). StreamId: s, StoreFrameCBCount: 3000, ProcessFrameCBCount: " +
                            std::to_string(sequence.size()) + ", FrameSize: 8, FrameCache Statistics: " +
                            [&] {
                                // The same counters as the last Print.
                                std::ostringstream os;
                                // Print still works after Stop and keeps the counters of the ended
                                // run, so it can supply the expected statistics.
                                capturer->Print(os);
                                // Ten is the length of the word searched for, so what remains is
                                // the text right behind it.
                                return os.str().substr(os.str().find("statistics") + 10);
                            }()));
}

}  // namespace
}  // namespace Nivra::MediaSP
