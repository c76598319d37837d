/*
 * Checks the renderer in its two modes, chosen by the sink: in direct mode each frame is pushed to
 * the sink, and in cache mode frames wait until the sink pulls them. Render plays the processing
 * side and TestSink the audio side, with results the tests can set to fail. Frames are four bytes
 * of one repeated value, so order and loss show in the bytes that come out. The last test runs
 * both sides on separate threads.
 */
#include "Renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestMedia.h"

namespace Nivra::MediaSP {
namespace {

using Testing::Bytes;
using Testing::TestSink;

constexpr std::uint64_t kFrameSize = 4;

Bytes Frame(std::uint8_t value) {
    return Bytes(kFrameSize, value);
}

// Hands a frame to the renderer and answers its status and what it passed on.
std::pair<MediaSPErr, Bytes> Render(Renderer& renderer, Bytes frame) {
    // The bytes are copied inside the callback, so the result does not depend on how long the
    // renderer's buffer stays valid.
    Bytes passed;
    const auto status = renderer.ProcessFrame({frame.size(), frame.data()}, [&](const MediaFrameBuffer& out) {
        passed.assign(out.data, out.data + out.size);
    });
    return {status, passed};
}

std::string Printed(Renderer& renderer) {
    std::ostringstream os;
    renderer.Print(os);
    return os.str();
}

TEST(RendererTest, DirectModeHandsEveryFrameToTheSink) {
    Testing::LogCapture log;
    auto sink = std::make_shared<TestSink>(/*pushMode=*/true);
    auto renderer = std::make_shared<Renderer>(sink, kFrameSize, 0);
    ASSERT_EQ(renderer->Start("s"), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("Renderer::Start(). StreamId: s", spdlog::level::info));
    EXPECT_EQ(Render(*renderer, Frame(1)), std::make_pair(MediaSPErr::NoError, Frame(1)));
    // A failing sink sets the status, but the frame is still passed on, and it still counts among
    // the 2 processed frames below.
    sink->frameResult = MediaSPErr::NivraAudioConnectFailed;
    EXPECT_EQ(Render(*renderer, Frame(2)), std::make_pair(MediaSPErr::NivraAudioConnectFailed, Frame(2)));
    EXPECT_EQ(sink->Frames(), (std::vector<Bytes>{Frame(1), Frame(2)}));

    // A push-mode sink has no business pulling.
    EXPECT_TRUE(sink->Pull(kFrameSize).empty());
    EXPECT_TRUE(log.Has("Renderer::RequestFrameBuffer(). SinkMedia supports direct sink. StreamId: s",
                        spdlog::level::err));
    EXPECT_EQ(Printed(*renderer), "\nFrames processed: 2\nCache mode: no\nSink Media: TestSink");
    ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("Renderer::Stop(). StreamId: s, ProcessFrameCBCount: 2", spdlog::level::info));
}

TEST(RendererTest, CacheModeServesPullsOldestFirstOrNothing) {
    Testing::LogCapture log;
    auto sink = std::make_shared<TestSink>(/*pushMode=*/false);
    // A cache size of 0 selects ten frames here: 10 * 4 = 40 bytes, as the start message reports.
    auto renderer = std::make_shared<Renderer>(sink, kFrameSize, 0);
    ASSERT_EQ(renderer->Start("s"), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("Renderer::Start(). StreamId: s, FramesCacheSize: 10, FramesCache: 40, FrameSize: 4"));
    Render(*renderer, Frame(1));
    Render(*renderer, Frame(2));
    // Two frames hold 8 bytes and 12 are asked for, so nothing is handed out. The cached bytes
    // stay in place, as the next successful pull starts with frame 1.
    EXPECT_TRUE(sink->Pull(3 * kFrameSize).empty());
    Render(*renderer, Frame(3));
    EXPECT_EQ(sink->Pull(3 * kFrameSize), (Bytes{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_TRUE(sink->Frames().empty());

    // A pull larger than the pull buffer grows it once.
    for (std::uint8_t i = 0; i < 9; ++i) {
        Render(*renderer, Frame(i));
    }
    // Nine frames hold 36 bytes, short of the 44 requested, so both pulls are empty. The buffer
    // has grown by the second one, which is why the warning is logged once.
    EXPECT_EQ(sink->Pull(11 * kFrameSize).size(), 0U);
    EXPECT_EQ(sink->Pull(11 * kFrameSize).size(), 0U);
    EXPECT_EQ(log.Count("Renderer::RequestFrameBuffer(). Requested higher amount, resize buffer. StreamId: s, "
                        "PreferredSize: 44, FrameBufferSize: 40",
                        spdlog::level::warn),
              1U);

    const auto text = Printed(*renderer);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the rest of the text may vary. The totals are 3 + 9 = 12 frames and four pulls.
    EXPECT_EQ(text.rfind("\nFrames processed: 12\nCache mode: yes\nSink Media: TestSink\nFrames requested: 4\nBuffer "
                         "stats\n  Len: 40",
                         0),
              0U)
        << text;
    // Three pulls came back empty, having asked for 12 + 44 + 44 = 100 bytes.
    EXPECT_NE(text.find("\n  Empty - Cnt: 3, Sz: 100,"), std::string::npos) << text;
    ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);

    // A new start renders nothing of the earlier run.
    ASSERT_EQ(renderer->Start("t"), MediaSPErr::NoError);
    // The 36 bytes left from the first run would satisfy this pull if a start kept them.
    EXPECT_TRUE(sink->Pull(kFrameSize).empty());
    ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);
}

TEST(RendererTest, RefusalsAndSinkErrors) {
    Testing::LogCapture log;
    Renderer noSink(nullptr, kFrameSize, 10);
    EXPECT_EQ(noSink.Start("s"), MediaSPErr::InvalidArgument);
    EXPECT_EQ(noSink.Stop(), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("Renderer::Stop(). No SinkMedia specified", spdlog::level::err));
    auto pull = std::make_shared<TestSink>(false);
    EXPECT_EQ(std::make_shared<Renderer>(pull, 0, 10)->Start("s"), MediaSPErr::InvalidArgument);
    // A missing sink and a frame size of 0 log the same message, hence a count of two.
    EXPECT_EQ(log.Count("Renderer::Start(). Invalid SinkMedia or FrameSize specified. StreamId: s",
                        spdlog::level::err),
              2U);
    // The frame size is checked before the sink is touched, so a refused start leaves nothing to
    // undo.
    EXPECT_EQ(pull->Starts(), 0);

    auto sink = std::make_shared<TestSink>(true);
    auto renderer = std::make_shared<Renderer>(sink, kFrameSize, 10);
    sink->startResult = MediaSPErr::SystemAudioStartFailed;
    EXPECT_EQ(renderer->Start("s"), MediaSPErr::SystemAudioStartFailed);
    EXPECT_TRUE(log.Has("Renderer::Start(). SinkMedia Start failed: 'SystemAudioStartFailed', StreamId: s",
                        spdlog::level::err));
    sink->startResult = MediaSPErr::NoError;
    // The failed start did not leave the renderer marked as started, otherwise this second attempt
    // would be refused.
    ASSERT_EQ(renderer->Start("t"), MediaSPErr::NoError);
    sink->stopResult = MediaSPErr::SystemAudioStopFailed;
    EXPECT_EQ(renderer->Stop(), MediaSPErr::SystemAudioStopFailed);
    EXPECT_TRUE(log.Has("Renderer::Stop(). SinkMedia Stop failed: 'SystemAudioStopFailed', StreamId: t",
                        spdlog::level::err));

    // The second round shows that the answer does not change with repetition, unlike that of a
    // processor that tracks a suspended state.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(renderer->Suspend(), MediaSPErr::NotImplemented);
        EXPECT_EQ(renderer->Resume(), MediaSPErr::NotImplemented);
    }
}

// The processing thread renders into the cache while the sink's thread pulls: the
// bytes come out in the order they went in.
TEST(RendererThreadsTest, PullsRunAlongsideFrames) {
    auto sink = std::make_shared<TestSink>(false);
    // Room for 1023 frames means that all 1000 fit even if the sink does not pull until the end.
    auto renderer = std::make_shared<Renderer>(sink, kFrameSize, 1023);
    ASSERT_EQ(renderer->Start("s"), MediaSPErr::NoError);
    constexpr int kFrames = 1000;  // fewer than the cache holds, so nothing is overwritten
    std::atomic<bool> done{false};
    std::thread processing([&] {
        for (int i = 0; i < kFrames; ++i) {
            Render(*renderer, Frame(static_cast<std::uint8_t>(i)));
            if (i % 100 == 0) {
                std::this_thread::yield();
            }
        }
        done.store(true);
    });
    Bytes pulled;
    for (;;) {
        // Read before the pull: an empty pull after the last frame means all is out.
        const bool finished = done.load();
        const auto bytes = sink->Pull(kFrameSize);
        pulled.insert(pulled.end(), bytes.begin(), bytes.end());
        // Both conditions are needed: an empty pull alone may just mean that the sink is ahead of
        // the processing thread.
        if (finished && bytes.empty()) {
            break;
        }
    }
    processing.join();
    ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);
    ASSERT_EQ(pulled.size(), kFrames * kFrameSize);
    for (int i = 0; i < kFrames; ++i) {
        // The frame number is cut to a byte, so frame 256 carries 0 again. Together with the exact
        // total of 4000 bytes, the comparison shows a lost or swapped frame.
        ASSERT_EQ(pulled[i * kFrameSize], static_cast<std::uint8_t>(i)) << i;
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
