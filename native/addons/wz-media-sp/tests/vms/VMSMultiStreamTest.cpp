/*
 * Tests the two-channel stream that records both sides of a call and feeds them to speech
 * recognition on a worker. The fixture gets the stream from the facade, with fake makers below it
 * and a counting file for each side. Audio goes in through ProcessAudioFrame, and StopProcessing
 * either pushes a last frame and flushes, or discards what is waiting. The first kind of stop
 * finishes on another thread, so those tests must call waitForStop before they read the fake's
 * events, the recordings or the results.
 */
#include "vms/VMSMultiStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "vms/FakeMakers.h"
#include "vms/NivraMediaSDK.h"

namespace Nivra::MediaSP {
namespace {

using Nivra::Testing::LogCapture;

// Writes nothing; counts what it is asked.
class CountingFile final : public IMediaFile {
public:
    // Atomic because frames, and with them the writes, can come from other threads than the one
    // that reads the counters.
    std::atomic<int> writes{0};
    std::atomic<int> closes{0};
    // True from the start since Open does not set it; Close clears it.
    std::atomic<bool> opened{true};

    MediaSPErr Open(const std::wstring&, OpenMode) override { return MediaSPErr::NoError; }
    bool IsOpened() override { return opened.load(); }
    MediaSPErr Read(MediaFrameBuffer&) override { return MediaSPErr::NotImplemented; }
    // Refuses the two-buffer form: each side is recorded to its own file through the overload
    // below.
    MediaSPErr Write(const MediaFrameBuffer&, const MediaFrameBuffer&) override { return MediaSPErr::NotImplemented; }
    MediaSPErr Write(const MediaFrameBuffer& buffer) override {
        // One frame is 160 floats of 4 bytes, 640 in all. An empty side must therefore not be
        // written, as a size of 0 would fail here.
        EXPECT_EQ(buffer.size, 640U);
        ++writes;
        return MediaSPErr::NoError;
    }
    MediaSPErr Close() override {
        ++closes;
        opened.store(false);
        return MediaSPErr::NoError;
    }
};

// Passing false gives the configuration that the recogniser refuses. The backslash in the path is
// there to be normalised.
ASRProcessingConfig recognition(bool enablePc = true) {
    ASRProcessingConfig config;
    config.asrModelPath = L"models\\asr.qef";
    config.enablePc = enablePc;
    return config;
}

class VMSMultiStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sdk.Initialize(6, L"", {}, L"/tmp"), MediaSPErr::NoError);
        auto [err, created] = sdk.CreateMultiStream("call", frameSpec, frameSpec, inbound, outbound);
        ASSERT_EQ(err, MediaSPErr::NoError);
        stream = created;
    }
    void TearDown() override {
        // Drops the test's reference before the facade shuts down. Finalize may already have run
        // in waitForStop.
        stream.reset();
        sdk.Finalize();
    }

    // Waits until the stop thread of the last frame has started, then lets the
    // facade join it: afterwards the worker is stopped.
    bool waitForStop(const LogCapture& log) {
        if (!log.WaitFor("VMSMultiStream::ProcessAudioFrame(). Waiting for async operations, Id: call")) {
            return false;
        }
        // This finalizes the facade, so a test calls the helper after its last use of a live
        // stream.
        sdk.Finalize();
        return hasPrefix(log, "VMSMultiStream::ProcessAudioFrame(). Async operations completed, Id: call");
    }
    // For lines that end in text which varies, such as counts or a dumped configuration.
    static bool hasPrefix(const LogCapture& log, const std::string& prefix) {
        for (const auto& line : log.Lines()) {
            if (line.text.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // Must precede sdk, whose makers are built from it.
    std::shared_ptr<Testing::FakeLog> fakes = std::make_shared<Testing::FakeLog>();
    NivraMediaSDK sdk{Testing::fakeMakers(fakes)};
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>(AudioFrameSpec{{AudioSampleFormat::Float, 16000, 1}, 10});
    std::shared_ptr<CountingFile> inbound = std::make_shared<CountingFile>();
    std::shared_ptr<CountingFile> outbound = std::make_shared<CountingFile>();
    std::shared_ptr<IVMSMultiStream> stream;
};

TEST_F(VMSMultiStreamTest, TheRecogniserIsAddedOnceWithItsPathNormalised) {
    LogCapture log;
    ASSERT_EQ(stream->CreateASRProcessor(recognition()), MediaSPErr::NoError);
    EXPECT_EQ(fakes->modelPaths, std::vector<std::wstring>{L"models/asr.qef"});
    // The second request is refused even though its configuration is identical.
    EXPECT_EQ(stream->CreateASRProcessor(recognition()), MediaSPErr::AlreadyCreated);
    EXPECT_TRUE(log.Has("VMSMultiStream::CreateASRProcessor(). Already created. Id: call", spdlog::level::err));
}

TEST_F(VMSMultiStreamTest, TheRecogniserLogsHowItsNetworkLoadedOnEachDevice) {
    ASSERT_EQ(stream->CreateASRProcessor(recognition()), MediaSPErr::NoError);
    NIVRA::INFER::HardwareStatusCallback callback;
    {
        // The callback is copied under the lock and invoked after the lock is released, so it runs
        // without holding the fake's mutex.
        std::lock_guard guard(fakes->lock);
        callback = fakes->hardwareStatus;
    }
    ASSERT_TRUE(callback);
    LogCapture log;
    callback({{NIVRA::INFER::Hardware::GPU, NIVRA::INFER::HardwareStatusCode::COMPILATION_FAILED}});
    // The enumerators are logged as numbers, GPU as 1 and COMPILATION_FAILED as 4, so renumbering
    // them would change this line.
    EXPECT_TRUE(log.Has("VMSMultiStream::ASR::ModelLoadingStatusCallback(). Hardware: 1, Status: 4",
                        spdlog::level::info));
}

TEST_F(VMSMultiStreamTest, ARefusedConfigurationLeavesNoRecogniser) {
    LogCapture log;
    EXPECT_EQ(stream->CreateASRProcessor(recognition(false)), MediaSPErr::InternalError);
    bool logged = false;
    for (const auto& line : log.Lines()) {
        logged |= line.text.rfind("VMSMultiStream::CreateASRProcessor(). Id: call, VmsInvalidConfigurationException: "
                                  "Custom names grouping can be enabled only if Pc is enabled., Config: {ASRModelPath: ",
                                  0) == 0;
    }
    EXPECT_TRUE(logged);
    // A valid configuration is accepted afterwards, so the failed attempt must not mark the
    // recogniser as created.
    EXPECT_EQ(stream->CreateASRProcessor(recognition()), MediaSPErr::NoError);
}

TEST_F(VMSMultiStreamTest, StoppingWithResultsPushesALastFrameAndStopsTheWorker) {
    LogCapture log;
    ASSERT_EQ(stream->CreateASRProcessor(recognition()), MediaSPErr::NoError);
    for (int i = 0; i < 3; ++i) {
        stream->ProcessAudioFrame(std::vector<float>(160, 0.1F), std::vector<float>(160, 0.0F), false);
    }
    // Carries the inbound side alone; it appears as "160/0" in the events.
    stream->ProcessAudioFrame(std::vector<float>(160, 0.1F), {}, false);
    // False keeps the results: the stop adds a frame of its own, marked last, with 160 samples on
    // both sides, and then flushes.
    stream->StopProcessing(false);
    ASSERT_TRUE(waitForStop(log));
    EXPECT_EQ(fakes->snapshot(),
              (std::vector<std::string>{"160/160", "160/160", "160/160", "160/0", "160/160 last", "flush"}));
    // The recordings end with the frame before the last.
    EXPECT_EQ(inbound->writes.load(), 4);
    // Three of the four frames had outbound audio. The frame added by the stop is not recorded,
    // otherwise both counts would be one higher.
    EXPECT_EQ(outbound->writes.load(), 3);
    // Exactly one close, although both the stop and Finalize have run by now.
    EXPECT_EQ(inbound->closes.load(), 1);
    EXPECT_EQ(outbound->closes.load(), 1);
    const std::vector<std::string> order = {
        "VMSMultiStream::StopProcessing(). Sending last frame. Id: call",
        "VMSMultiStream::ProcessAudioFrame(). Pushing last frame, Id: call",
        "VMSMultiStream::ProcessAudioFrame(). Flushing VMS stream, Id: call",
        "VMSMultiStream::ProcessAudioFrame(). Deleting ASR processor, Id: call",
        "VMSMultiStream::ProcessAudioFrame(). Closing VMS stream, Id: call",
        "VMSMultiStream::ProcessAudioFrame(). Waiting for async operations, Id: call",
    };
    std::size_t next = 0;
    // Looks for the expected lines as a subsequence: others may come between them, but next
    // reaches the full size only if all appear in this order.
    for (const auto& line : log.Lines()) {
        if (next < order.size() && line.text == order[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, order.size());

    // Frames after the stop are dropped and counted.
    stream->ProcessAudioFrame(std::vector<float>(160, 0.1F), {}, false);
    EXPECT_TRUE(log.Has("VMSMultiStream::ProcessAudioFrame(). Id: call, Frame dropped!", spdlog::level::warn));
}

// The recogniser's record reaches the result callback with stream 0 as the inbound
// side and stream 1 as the outbound side, every field carried over.
TEST_F(VMSMultiStreamTest, TheRecognisersResultReachesTheCallbackSideBySide) {
    LogCapture log;
    std::vector<ASRResult> results;
    std::mutex lock;
    ASRProcessingConfig config = recognition();
    // May run on another thread, hence the mutex. It captures locals by reference, which holds
    // because waitForStop returns after the worker has stopped.
    config.resultCallback = [&](const std::string& id, const ASRResult& result) {
        EXPECT_EQ(id, "call");
        std::lock_guard guard(lock);
        results.push_back(result);
    };
    ASSERT_EQ(stream->CreateASRProcessor(config), MediaSPErr::NoError);
    // No audio was fed, so the single result comes from the stop's own last frame and flush.
    stream->StopProcessing(false);
    ASSERT_TRUE(waitForStop(log));

    std::lock_guard guard(lock);
    ASSERT_EQ(results.size(), 1U);
    const ASRResult& result = results[0];
    ASSERT_EQ(result.inboundWords.size(), 1U);
    // The accented letter tests real text conversion: it takes two bytes in UTF-8 but must arrive
    // as one wide character.
    EXPECT_EQ(result.inboundWords[0].text, L"caf\u00e9");
    EXPECT_EQ(result.inboundWords[0].start, 0.5F);
    EXPECT_EQ(result.inboundWords[0].end, 0.75F);
    EXPECT_EQ(result.inboundWords[0].confidence, 0.9F);
    ASSERT_EQ(result.inboundSpeakers.size(), 1U);
    EXPECT_EQ(result.inboundSpeakers[0].id, "speaker_0");
    EXPECT_EQ(result.inboundSpeakers[0].embedding, (std::vector<float>{0.6F, 0.8F}));
    EXPECT_TRUE(result.inboundEmotions.empty());
    ASSERT_EQ(result.outboundWords.size(), 1U);
    EXPECT_EQ(result.outboundWords[0].text, L"yes");
    EXPECT_TRUE(result.outboundSpeakers.empty());
    EXPECT_EQ(result.outboundEmotions, std::vector<std::string>{"[Laughter]"});
    EXPECT_TRUE(hasPrefix(log, "VMSMultiStream::AsrResultHandler(). Id: call, Result: "));
}

TEST_F(VMSMultiStreamTest, DiscardingResultsClosesAtOnceAndReleasesTheWaitingFrames) {
    LogCapture log;
    ASSERT_EQ(stream->CreateASRProcessor(recognition()), MediaSPErr::NoError);
    for (int i = 0; i < 200; ++i) {
        stream->ProcessAudioFrame(std::vector<float>(160, 0.1F), {}, false);
    }
    // True closes the stream within the call, so the Close line can be checked without waiting.
    // The number processed depends on how far the worker got, and no frame marked last may have
    // been sent.
    stream->StopProcessing(true);
    EXPECT_TRUE(hasPrefix(log, "VMSMultiStream::Close(). Id: call, Frames: (recv - 200, drop - 0, proc - "));
    for (const std::string& event : fakes->snapshot()) {
        EXPECT_EQ(event.find("last"), std::string::npos);
    }
    // Neither the stopped worker's waiting tasks nor anything else keeps the stream.
    std::weak_ptr<IVMSMultiStream> watch = stream;
    ASSERT_TRUE(sdk.DeleteMultiStream("call"));
    // The fixture's pointer has to go too, as it would keep the stream alive after the facade has
    // let go of it.
    stream.reset();
    EXPECT_TRUE(watch.expired());
}

// Two graphs feed one stream from their processing threads while recognition runs on
// the worker and the JavaScript thread stops it.
TEST_F(VMSMultiStreamTest, TwoProducersAndAStopMeetSafely) {
    LogCapture log;
    ASSERT_EQ(stream->CreateASRProcessor(recognition()), MediaSPErr::NoError);
    std::atomic<bool> go{false};
    auto produce = [&](bool inboundSide) {
        // Both threads spin until go is set, so that their pushes overlap rather than run one
        // after the other.
        while (!go.load()) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 300; ++i) {
            const std::vector<float> own(160, 0.2F);
            if (inboundSide) {
                stream->ProcessAudioFrame(own, {}, false);
            } else {
                stream->ProcessAudioFrame({}, own, false);
            }
        }
    };
    std::thread inboundThread(produce, true);
    std::thread outboundThread(produce, false);
    go.store(true);
    inboundThread.join();
    outboundThread.join();
    // Called after both producers are joined, so no frame can arrive late and be dropped, which
    // makes the count below exact.
    stream->StopProcessing(false);
    ASSERT_TRUE(waitForStop(log));
    const auto events = fakes->snapshot();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "flush");
    // Two producers with 300 frames each give 600 events; the last frame and the flush bring it to
    // 602. A lost or doubled frame would change the sum.
    EXPECT_EQ(events.size(), 602U);
}

}  // namespace
}  // namespace Nivra::MediaSP
