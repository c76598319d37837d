// The virtual-speaker source over the simulated driver: what it delivers in the
// graph's format, its calling-order answers and counters over restarts, the
// fallback format, and a device lost while it reads.
#include "Eventually.h"
#include "LogCapture.h"
#include "win/NivraSourceDevice.h"
#include "win/SimWorld.h"

#include "Asserts/Asserts.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace Nivra::MediaSP::Win {
namespace {

using Nivra::Testing::LogCapture;

// What the frame callback received, and the source's error signal.
struct Received {
    // Guards the three members below: the callbacks fill them on the source's thread while the
    // test thread waits and reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> bytes;
    std::vector<MediaSPErr> errors;
    std::thread::id errorThread;

    // The returned function holds a plain pointer to this object, so the object has to live until
    // the source has stopped.
    ISourceMedia::FrameCallback Callback() {
        return [this](const MediaFrameBuffer& buffer) {
            std::lock_guard lock(mutex);
            // Blocks are appended end to end, so the boundaries between deliveries are lost and
            // only the total and the content can be checked.
            bytes.insert(bytes.end(), buffer.data, buffer.data + buffer.size);
            changed.notify_all();
        };
    }
    // The handler records the thread it runs on as well, so that a test can tell which thread
    // raised the signal.
    Utils::Connection Attach(ISourceMedia& source) {
        return source.errorSignal.Connect([this](MediaSPErr error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
            errorThread = std::this_thread::get_id();
            changed.notify_all();
        });
    }
    // The count is the total since construction, not since the last call, so a second run needs
    // the earlier total added. It returns at once when the total is already reached, and false
    // after five seconds.
    bool WaitForBytes(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return bytes.size() >= count; });
    }
    bool WaitForErrors(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return errors.size() >= count; });
    }
};

// Calling rfind with position 0 tests for the prefix alone. Matching a beginning and a later part
// leaves out the number of read attempts between them, which depends on timing.
bool HasLineContaining(const LogCapture& log, const std::string& prefix, const std::string& part) {
    for (const auto& line : log.Lines()) {
        if (line.text.rfind(prefix, 0) == 0 && line.text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class NivraSourceDeviceTest : public Testing::SimWorld {
protected:
    // The clock is paused after the base set-up and before a source exists. The byte counts
    // expected below are exactly those of the audio each test plays itself.
    void SetUp() override {
        SimWorld::SetUp();
        sim::PauseClock();
    }

    std::unique_ptr<NivraSourceDevice> Make() {
        return std::make_unique<NivraSourceDevice>(std::make_unique<NivraCaptureDevice>(), frameSpec);
    }

    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
};

// 10 ms of the virtual speaker's 48 kHz stereo 16-bit format: a constant level on both channels.
std::vector<std::uint8_t> SpeakerAudio(std::int16_t level, std::size_t frames = 480) {
    // Each frame holds two 16-bit samples, four bytes, so the default 480 frames make 1920 bytes.
    std::vector<std::uint8_t> bytes(frames * 4);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        std::memcpy(bytes.data() + i * 2, &level, 2);
    }
    return bytes;
}

TEST_F(NivraSourceDeviceTest, DeliversWhatIsPlayedIntoTheVirtualSpeakerInTheGraphsFormat) {
    auto source = Make();
    Received received;
    ASSERT_EQ(source->Start(received.Callback()), MediaSPErr::NoError);
    // 4800 frames of four bytes are the 19200 bytes that the printed counter must reach further
    // down.
    auto played = SpeakerAudio(16384, 4800);
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    // 100 ms at 48 kHz becomes about 100 ms of float mono at 32 kHz (the resampler
    // keeps some samples back).
    ASSERT_TRUE(received.WaitForBytes(2000 * 4));
    {
        // The reader thread is still running and may append more, so the bytes are copied out
        // under the lock.
        std::lock_guard lock(received.mutex);
        std::vector<float> samples(received.bytes.size() / 4);
        std::memcpy(samples.data(), received.bytes.data(), samples.size() * 4);
        // 16384 / 32768 = 0.5. Both channels carry the same level, so mixing them to mono leaves
        // it unchanged, and the last sample lies behind the resampler's ramp.
        EXPECT_NEAR(samples.back(), 0.5f, 0.01f);
    }
    // The driver may hand the block over in more than one read, and the converted
    // audio of the first may already be enough for the wait above.
    std::string printed;
    // The text is kept outside the lambda so that a failure shows the last counters seen.
    EXPECT_TRUE(Nivra::Testing::Eventually([&] {
        std::ostringstream text;
        source->Print(text);
        printed = text.str();
        return printed.find(", Pre processing bytes count: 19200, Post processing bytes count: ") != std::string::npos;
    })) << printed;
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
    // The source answers 0 to the request, and the callback fails the test if it is ever called.
    EXPECT_EQ(source->EnableClippingDetection([](float) { FAIL(); }), 0);
}

TEST_F(NivraSourceDeviceTest, AnswersStartsAndStopsOutOfOrderAndCountsOverRestarts) {
    auto source = Make();
    Received received;
    EXPECT_EQ(source->Stop(), MediaSPErr::NotStarted);
    sim::RemoveVirtualDevice();
    // A failed start leaves no thread behind and does not use the object up: the same source
    // starts once the device is back.
    EXPECT_EQ(source->Start(received.Callback()), MediaSPErr::NivraAudioConnectFailed);
    EXPECT_EQ(source->Stop(), MediaSPErr::NotStarted) << "no thread runs";
    sim::InstallVirtualDevice(virtualDevice);
    ASSERT_EQ(source->Start(received.Callback()), MediaSPErr::NoError);
    EXPECT_EQ(source->Start(received.Callback()), MediaSPErr::AlreadyInitialized);
    auto played = SpeakerAudio(1000);
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    ASSERT_TRUE(received.WaitForBytes(1));
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(source->Stop(), MediaSPErr::NotStarted);

    std::size_t firstRun = 0;
    {
        std::lock_guard lock(received.mutex);
        // The receiver is not cleared between the runs, so the second wait needs the first run's
        // total as its base. Waiting for one byte again would succeed before the second run
        // delivered anything.
        firstRun = received.bytes.size();
    }
    ASSERT_EQ(source->Start(received.Callback()), MediaSPErr::NoError) << "the device opens again";
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    ASSERT_TRUE(received.WaitForBytes(firstRun + 1));
    // Captured from here on, so that the lines checked below come from the end of the second run
    // and not from the first stop.
    LogCapture log;
    // Destroying a running source logs an error and then goes through Stop itself, which is why
    // the statistics line appears too. Its count is 2 x 1920 = 3840: a restart continues the
    // counters instead of zeroing them.
    source.reset();
    EXPECT_TRUE(log.Has("~NivraSourceDevice(): Destructor called without stop.", spdlog::level::err));
    EXPECT_TRUE(HasLineContaining(log, "NivraSourceDevice::Stop(): NivraSourceDevice stopped. Number of read attempts: ",
                                  ", Pre processing bytes count: 3840, Post processing bytes count: "));
}

// Reads the printed counters until the source has taken that many bytes.
bool WaitForPreProcessed(NivraSourceDevice& source, std::size_t bytes) {
    // The comma behind the number is part of the search. Without it a wait for 1920 bytes would
    // also accept 19200.
    const std::string wanted = ", Pre processing bytes count: " + std::to_string(bytes) + ",";
    // Bounds the polling at five seconds, so a source that never reads fails the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ostringstream printed;
        source.Print(printed);
        if (printed.str().find(wanted) != std::string::npos) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

TEST_F(NivraSourceDeviceTest, WithoutAFrameCallbackItReadsAndDeliversNothing) {
    auto source = Make();
    // A null callback is accepted by Start. Nothing is delivered then, so progress can be seen
    // only in the printed counters.
    ASSERT_EQ(source->Start(nullptr), MediaSPErr::NoError);
    auto played = SpeakerAudio(1000);
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    ASSERT_TRUE(WaitForPreProcessed(*source, played.size()));
    EXPECT_EQ(source->Stop(), MediaSPErr::NoError);

    LogCapture log;
    // A null frame spec passes the constructor and is refused by Start before a thread exists,
    // hence the NotStarted from Stop at the end.
    NivraSourceDevice unspecified(std::make_unique<NivraCaptureDevice>(), nullptr);
    Received received;
    EXPECT_EQ(unspecified.Start(received.Callback()), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("NivraSourceDevice::Start(): AudioFrameSpecPtr is null.", spdlog::level::err));
    EXPECT_EQ(unspecified.Stop(), MediaSPErr::NotStarted);
}

TEST_F(NivraSourceDeviceTest, AnEmptyReadIsNeitherConvertedNorAnError) {
    auto source = Make();
    Received received;
    ASSERT_EQ(source->Start(received.Callback()), MediaSPErr::NoError);
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        // The three empty blocks are played before the real one, so the reader meets them first
        // and has to carry on past them to deliver anything.
        sim::PlayIntoVirtualSpeaker(nullptr, 0);
    }
    auto played = SpeakerAudio(1000);
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    ASSERT_TRUE(received.WaitForBytes(1));
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
    // Warnings and lower levels are allowed; a single line at error level fails the test.
    for (const auto& line : log.Lines()) {
        EXPECT_LT(line.level, spdlog::level::err) << line.text;
    }
    // 1920 bytes are the one real block: the empty reads add nothing to the count.
    EXPECT_TRUE(HasLineContaining(log, "NivraSourceDevice::Stop(): NivraSourceDevice stopped. Number of read attempts: ",
                                  ", Pre processing bytes count: 1920, Post processing bytes count: "));
}

TEST_F(NivraSourceDeviceTest, ALostDeviceIsReportedOnceAndTheReaderBacksOffInsteadOfSpinning) {
    auto source = Make();
    Received received;
    // Connected before the start, so that no error can be raised unheard.
    auto connection = received.Attach(*source);
    ASSERT_EQ(source->Start(received.Callback()), MediaSPErr::NoError);
    LogCapture log;
    // Taken before the removal, so the measured time cannot come out shorter than the waits
    // between the failed reads.
    const auto lost = std::chrono::steady_clock::now();
    sim::RemoveVirtualDevice();
    ASSERT_TRUE(received.WaitForErrors(1));
    // Seven failed reads wait 1 + 2 + 4 + 8 + 16 + 32 ms between them at least; a
    // reader that retried at once would fail them all within microseconds.
    ASSERT_TRUE(log.WaitFor("NivraCaptureDevice::Read(): Nivra capture device disconnected.", spdlog::level::err, 7));
    EXPECT_GE(std::chrono::steady_clock::now() - lost, std::chrono::milliseconds(63));
    // By now at least seven reads have failed, yet the worker has traced the status once: a
    // failure that repeats is not reported again.
    EXPECT_EQ(log.Count("NivraSourceDevice::MediaCapturingWorker(): Unable to read buffer. Status: "
                        "'NivraAudioConnectFailed'",
                        spdlog::level::trace),
              1u);
    // The signal follows the same rule, with one error for the whole run of failed reads.
    EXPECT_EQ(received.errors, std::vector<MediaSPErr>{MediaSPErr::NivraAudioConnectFailed});
    EXPECT_NE(received.errorThread, std::this_thread::get_id()) << "raised on the reader thread";
    const auto stopping = std::chrono::steady_clock::now();
    // Losing the device does not end the reader thread, so Stop still finds a running source and
    // answers NoError instead of NotStarted.
    EXPECT_EQ(source->Stop(), MediaSPErr::NoError);
    source.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2)) << "a backing-off reader ends";
}

TEST_F(NivraSourceDeviceTest, WithoutTheVirtualSpeakerEndpointItConvertsFromTheFallbackFormat) {
    sim::RemoveVirtualDevice();
    // As with the microphone, the driver stays present and only the endpoint is gone, so Start
    // succeeds with the fallback format.
    virtualDevice.speaker.state = DEVICE_STATE_NOTPRESENT;
    sim::InstallVirtualDevice(virtualDevice);
    int asserts = 0;
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(std::make_unique<Utils::Asserts::Executor>(
        [&](std::string, const char*, const char*, int, const char*) { ++asserts; }));
    auto source = Make();
    Received received;
    ASSERT_EQ(source->Start(received.Callback()), MediaSPErr::NoError);
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    // One assert marks the fallback, raised while Start runs.
    EXPECT_EQ(asserts, 1);
    // The fallback is 16-bit stereo at 48 kHz: 4800 frames of it become about 3200 at 32 kHz.
    auto played = SpeakerAudio(8192, 4800);
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    // 3000 of the roughly 3200 expected samples, which leaves room for those the resampler keeps
    // back.
    ASSERT_TRUE(received.WaitForBytes(3000 * 4));
    {
        std::lock_guard lock(received.mutex);
        std::vector<float> samples(received.bytes.size() / 4);
        std::memcpy(samples.data(), received.bytes.data(), samples.size() * 4);
        // 8192 / 32768 = 0.25, which also shows that the fallback is read as 16-bit samples.
        EXPECT_NEAR(samples.back(), 0.25f, 0.01f);
    }
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
