// The system capture source over the simulated machine: which endpoint it chooses,
// conversion into the graph's frame format, the raw and converted recordings,
// clipping reports, and device faults that reach the graph as codes.
#include "CaptureProbe.h"
#include "LogCapture.h"
#include "recording/MediaFileFactory.h"
#include "recording/RecordingFiles.h"
#include "win/AudioSourceDevice.h"
#include "MemoryUtils/StringConversions.h"
#include "win/SimWorld.h"

#include <sstream>
#include <thread>

namespace Nivra::MediaSP {
namespace {

using Testing::Codes;
using Testing::Packets;
using Win::Testing::kMicrophone;
using Win::Testing::kSpeakers;

// Three microphones beside the simulated machine's own: one whose format must be converted, one
// already in the graph's format, and one that is disabled and must never be chosen.
const std::wstring kStereoMic = L"{0.0.1.00000000}.{test-stereo-microphone}";
const std::wstring kPlainMic = L"{0.0.1.00000000}.{test-plain-microphone}";
const std::wstring kDisabledMic = L"{0.0.1.00000000}.{test-disabled-microphone}";

// Files in memory: what each was made for and what it was given.
struct MemoryFiles : IMediaFileFactory {
    struct File : IMediaFile {
        explicit File(AudioFrameSpec spec) : spec(spec) {}
        // Path and mode are ignored, so nothing touches the disk and tests can pass any file name.
        MediaSPErr Open(const std::wstring&, OpenMode) override {
            opened = true;
            return MediaSPErr::NoError;
        }
        bool IsOpened() override { return opened; }
        MediaSPErr Read(MediaFrameBuffer&) override { return MediaSPErr::NotImplemented; }
        // Reading and the two-buffer write are not expected from a capture source, so they answer
        // with an error.
        MediaSPErr Write(const MediaFrameBuffer&, const MediaFrameBuffer&) override { return MediaSPErr::NotImplemented; }
        MediaSPErr Write(const MediaFrameBuffer& buffer) override {
            // Writes come from the capture thread while the test may be waiting, so the count
            // changes under the mutex and each write wakes the waiter.
            std::lock_guard lock(mutex);
            written += buffer.size;
            changed.notify_all();
            return MediaSPErr::NoError;
        }
        bool WaitWritten() {
            std::unique_lock lock(mutex);
            // Any byte at all ends the wait; the test cares that recording happened, not how much
            // was recorded.
            return changed.wait_for(lock, Testing::kProbeTimeout, [&] { return written > 0; });
        }
        MediaSPErr Close() override {
            opened = false;
            return MediaSPErr::NoError;
        }
        AudioFrameSpec spec;
        // Atomic because it is set and read without taking the mutex.
        std::atomic<bool> opened{false};
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t written = 0;
    };
    std::pair<MediaSPErr, std::shared_ptr<IMediaFile>> Create(MediaFileFormat format, RecordingMode mode,
                                                              std::uint32_t, const AudioFrameSpecPtr& spec) override {
        EXPECT_EQ(format, MediaFileFormat::WAV);
        EXPECT_EQ(mode, RecordingMode::Mono);
        auto file = std::make_shared<File>(*spec);
        // The factory keeps its own reference, so a test can inspect a file after the source has
        // closed it. Files are listed in the order of creation: the raw capture first, then the
        // converted one if there is any.
        files.push_back(file);
        return {MediaSPErr::NoError, file};
    }
    std::vector<std::shared_ptr<File>> files;
};

class AudioSourceDeviceTest : public Win::Testing::SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        auto stereo = sim::MakeEndpoint(kStereoMic, L"Stereo Microphone", eCapture, sim::Format{true, 32, 32, 48000, 2});
        stereo.source.kind = sim::Generator::Kind::Sine;
        sim::AddEndpoint(stereo);
        auto plain = sim::MakeEndpoint(kPlainMic, L"Plain Microphone", eCapture, sim::Format{true, 32, 32, 32000, 1});
        plain.source.kind = sim::Generator::Kind::Sine;
        sim::AddEndpoint(plain);
        auto disabled = sim::MakeEndpoint(kDisabledMic, L"Disabled Microphone", eCapture);
        disabled.state = DEVICE_STATE_DISABLED;
        sim::AddEndpoint(disabled);
        // Named explicitly after the endpoints are added, so the expected defaults don't depend on
        // the order in which they were added.
        sim::SetDefaultEndpoint(eCapture, kMicrophone);
        sim::SetDefaultEndpoint(eRender, kSpeakers);
    }

    // Creates a source for a capture endpoint, not a loopback one. With both paths empty nothing
    // is recorded, and the factory may then be null.
    std::shared_ptr<AudioSourceDevice> Make(const std::wstring& id, const std::wstring& capturePath = {},
                                            const std::wstring& transformPath = {},
                                            std::shared_ptr<IMediaFileFactory> files = nullptr) {
        auto [status, source] = AudioSourceDevice::Create(Utils::WideToUtf8(id), "", false, frameSpec, capturePath,
                                                          transformPath, files);
        EXPECT_EQ(status, MediaSPErr::NoError);
        return source;
    }
    ISourceMedia::FrameCallback Collect(Packets& packets) {
        // The packets are held by reference, so a source must be stopped or released before its
        // packets go out of scope.
        return [&packets](const MediaFrameBuffer& frame) { packets.Add(frame); };
    }

    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
};

TEST_F(AudioSourceDeviceTest, ChoosesByIdThenByExactNameAndNeverFallsBackToTheDefault) {
    struct Case {
        const char* name;
        std::string id;
        std::string endpointName;
        bool loopback;
        MediaSPErr status;
        std::wstring chosen;
    };
    // An unknown id moves on to the name, and a known id beats a name that would also match. Only
    // an empty id with an empty name means the default. Names must match in case, a disabled
    // endpoint is not found even by its id, and a mix is looked for among render endpoints, so a
    // microphone's id fails there.
    const Case cases[] = {
        {"default microphone", "", "", false, MediaSPErr::NoError, kMicrophone},
        {"default speaker mix", "", "", true, MediaSPErr::NoError, kSpeakers},
        {"by name", "{no-such-id}", "Plain Microphone", false, MediaSPErr::NoError, kPlainMic},
        {"id wins", Utils::WideToUtf8(kStereoMic), "Plain Microphone", false, MediaSPErr::NoError, kStereoMic},
        {"name in other case", "", "plain microphone", false, MediaSPErr::InvalidArgument, {}},
        {"disabled", Utils::WideToUtf8(kDisabledMic), "", false, MediaSPErr::InvalidArgument, {}},
        {"capture endpoint as a mix", Utils::WideToUtf8(kPlainMic), "", true, MediaSPErr::InvalidArgument, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, source] = AudioSourceDevice::Create(c.id, c.endpointName, c.loopback, frameSpec, {}, {}, nullptr);
        ASSERT_EQ(status, c.status);
        if (status != MediaSPErr::NoError) {
            EXPECT_FALSE(source);
            continue;
        }
        Packets packets;
        ASSERT_EQ(source->Start(Collect(packets)), MediaSPErr::NoError);
        // For a speaker mix the capture stream opens on the render endpoint itself, so one check
        // serves both kinds.
        EXPECT_EQ(sim::EndpointStreams(c.chosen).size(), 1u);
        ASSERT_TRUE(packets.WaitFor(1));
        EXPECT_EQ(source->Stop(), MediaSPErr::NoError);
        // Stop lets go of the capturer, and a second Stop finding none answers InternalError, not
        // NotStarted.
        EXPECT_EQ(source->Stop(), MediaSPErr::InternalError) << "already stopped";
    }
}

TEST_F(AudioSourceDeviceTest, ConvertsIntoTheFrameFormatAndRecordsBothSides) {
    ::Nivra::Testing::TempDir folder;
    const auto capturePath = folder / "capture.wav";
    const auto transformPath = folder / "transform.wav";
    auto source = Make(kStereoMic, ::Nivra::Testing::Wide(capturePath), ::Nivra::Testing::Wide(transformPath),
                       std::make_shared<MediaFileFactory>());
    Packets packets;
    ASSERT_EQ(source->Start(Collect(packets)), MediaSPErr::NoError);
    ASSERT_TRUE(packets.WaitFor(10));
    // Stop has to come before the buffers and files are examined: from then on the capture thread
    // adds nothing.
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);

    std::uint64_t delivered = 0;
    for (const auto& buffer : packets.buffers) {
        delivered += buffer.size();
    }
    // Conversion must not split a sample between two deliveries or drop part of one.
    EXPECT_EQ(delivered % sizeof(float), 0u);
    // The last packet is used because the resampler has settled by then; the first ones may still
    // be rising.
    EXPECT_NEAR(Testing::PeakOf(packets.buffers.back(), AudioSampleFormat::Float), 0.5f, 0.02f);
    std::ostringstream report;
    source->Print(report);
    // The line breaks on both sides make the whole number match: without them a count of 1280
    // would also be found inside 12800.
    EXPECT_NE(report.str().find("\nCaptured bytes: " + std::to_string(delivered) + "\n"), std::string::npos)
        << report.str();

    // The raw recording keeps the endpoint's own format, taken before any conversion.
    const auto raw = ::Nivra::Testing::ParseWav(capturePath);
    ASSERT_TRUE(raw.valid);
    EXPECT_EQ(raw.sampleRate, 48000u);
    EXPECT_EQ(raw.channels, 2u);
    EXPECT_EQ(raw.bitsPerSample, 32u);
    const auto converted = ::Nivra::Testing::ParseWav(transformPath);
    ASSERT_TRUE(converted.valid);
    EXPECT_EQ(converted.sampleRate, 32000u);
    EXPECT_EQ(converted.channels, 1u);
    EXPECT_EQ(converted.bitsPerSample, 32u);
    // The converted recording holds exactly the bytes handed to the callback, no more and no
    // fewer.
    EXPECT_EQ(converted.dataSize, delivered);
    // 48 kHz stereo against 32 kHz mono, within the resampler's delay.
    EXPECT_NEAR(raw.dataSize / 8.0 * 2.0, converted.dataSize / 4.0 * 3.0, 3.0 * 320);
}

TEST_F(AudioSourceDeviceTest, AnEndpointInTheFrameFormatNeedsNoChainAndNoSecondFile) {
    auto files = std::make_shared<MemoryFiles>();
    // Both paths are given on purpose, to show that the second is left unused when there is
    // nothing to convert.
    auto source = Make(kPlainMic, L"capture.wav", L"transform.wav", files);
    Packets packets;
    ASSERT_EQ(source->Start(Collect(packets)), MediaSPErr::NoError);
    ASSERT_TRUE(packets.WaitFor(3));
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
    for (const auto& buffer : packets.buffers) {
        // 10 ms at 32 kHz is 320 mono samples of 4 bytes, passed on in the size the endpoint
        // delivers.
        EXPECT_EQ(buffer.size(), 320u * 4) << "the endpoint's own packets";
    }
    ASSERT_EQ(files->files.size(), 1u);
    EXPECT_EQ(files->files[0]->spec.sampleSpec, (AudioSampleSpec{AudioSampleFormat::Float, 32000, 1}));
    EXPECT_FALSE(files->files[0]->opened) << "closed by Stop";
    std::uint64_t delivered = 0;
    for (const auto& buffer : packets.buffers) {
        delivered += buffer.size();
    }
    std::ostringstream report;
    source->Print(report);
    EXPECT_NE(report.str().find("\nCaptured bytes: " + std::to_string(delivered) + "\n"), std::string::npos)
        << report.str();
}

TEST_F(AudioSourceDeviceTest, AStartAndStopLogNoWarningOrError) {
    // The plain microphone runs without a conversion chain and the stereo one with it, so both
    // paths are held to a quiet log.
    for (const auto& id : {kPlainMic, kStereoMic}) {
        SCOPED_TRACE(Utils::WideToUtf8(id));
        ::Nivra::Testing::LogCapture log;
        auto source = Make(id);
        Packets packets;
        ASSERT_EQ(source->Start(Collect(packets)), MediaSPErr::NoError);
        ASSERT_TRUE(packets.WaitFor(2));
        ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
        // Released before the log is read, so that messages from the destructor are checked as
        // well.
        source.reset();
        for (const auto& line : log.Lines()) {
            EXPECT_LT(line.level, spdlog::level::warn) << line.text;
        }
    }
}

TEST_F(AudioSourceDeviceTest, WithoutAFrameCallbackItStillRecordsAndCounts) {
    auto files = std::make_shared<MemoryFiles>();
    auto source = Make(kStereoMic, L"capture.wav", L"transform.wav", files);
    ASSERT_EQ(source->Start(nullptr), MediaSPErr::NoError);
    // Both files exist as soon as Start returns. No more are created afterwards, so the references
    // taken into the vector below remain valid.
    ASSERT_EQ(files->files.size(), 2u);
    const auto& capture = files->files[0];
    const auto& transform = files->files[1];
    EXPECT_EQ(capture->spec.sampleSpec, (AudioSampleSpec{AudioSampleFormat::Float, 48000, 2}));
    // The raw file takes its sample format from the endpoint but its frame duration from the
    // graph.
    EXPECT_EQ(capture->spec.durationMs, frameSpec->durationMs);
    EXPECT_EQ(transform->spec.sampleSpec, frameSpec->sampleSpec);
    ASSERT_TRUE(transform->WaitWritten());
    ASSERT_TRUE(capture->WaitWritten());
    // The count follows the recordings on the capture thread: read it once Stop has joined.
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
    std::ostringstream report;
    source->Print(report);
    // How much was captured depends on timing, so the test asks only that the count is not zero
    // although nobody received the frames.
    EXPECT_EQ(report.str().find("\nCaptured bytes: 0\n"), std::string::npos) << report.str();
    EXPECT_FALSE(capture->opened);
    EXPECT_FALSE(transform->opened);
}

TEST_F(AudioSourceDeviceTest, ClippingDetectionTakesEffectAtTheNextStart) {
    std::mutex mutex;
    std::condition_variable clipped;
    std::vector<float> peaks;
    auto source = Make(kMicrophone);
    // Set before Start, which is when it is picked up. The callback uses the locals above by
    // reference; they are declared before the source and so outlive it.
    EXPECT_EQ(source->EnableClippingDetection([&](float peak) {
        std::lock_guard lock(mutex);
        peaks.push_back(peak);
        clipped.notify_all();
    }),
              0u);
    sim::SetPeakValue(kMicrophone, 0.99f);
    Packets packets;
    ASSERT_EQ(source->Start(Collect(packets)), MediaSPErr::NoError);
    {
        // The block gives the mutex back before Stop. The callback takes the same mutex, so
        // holding it any longer could keep Stop waiting for a callback that can't finish.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(clipped.wait_for(lock, Testing::kProbeTimeout, [&] { return !peaks.empty(); }));
        // The value passed on is the endpoint's peak reading set above, not one computed from the
        // captured samples.
        EXPECT_FLOAT_EQ(peaks[0], 0.99f);
    }
    EXPECT_EQ(source->EnableClippingDetection(nullptr), 0u);
    ASSERT_EQ(source->Stop(), MediaSPErr::NoError);
}

TEST_F(AudioSourceDeviceTest, DeviceFaultsReachTheGraphAsTheirCodes) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        MediaSPErr start;
    };
    const Case cases[] = {
        {"exclusive", [] { sim::SetExclusiveMode(kMicrophone, true); }, MediaSPErr::SystemSourceDeviceInExclusiveMode},
        {"access denied", [] { sim::SetAccessDenied(kMicrophone, true); }, MediaSPErr::AccessDenied},
        {"invalidated", [] { sim::InvalidateEndpoint(kMicrophone); }, MediaSPErr::SystemAudioConnectFailed},
    };
    for (const auto& [name, inject, code] : cases) {
        SCOPED_TRACE(name);
        auto source = Make(kMicrophone);
        // Injected after creation, so that the endpoint is found and the fault appears only in
        // Start.
        inject();
        Packets packets;
        EXPECT_EQ(source->Start(Collect(packets)), code);
        EXPECT_EQ(source->Stop(), MediaSPErr::InternalError) << "no capturer was kept";
        // All three faults are lifted whichever was set, so the next case starts with a working
        // microphone.
        sim::SetExclusiveMode(kMicrophone, false);
        sim::SetAccessDenied(kMicrophone, false);
        sim::InvalidateEndpoint(kMicrophone, false);
    }

    // Faults of a running capture come through errorSignal.
    for (const auto& [reason, code] : {std::pair{DisconnectReasonExclusiveModeOverride,
                                                 MediaSPErr::GraphInvalidatedReasonExclusiveModeOverridden},
                                       std::pair{DisconnectReasonDeviceRemoval,
                                                 MediaSPErr::GraphInvalidatedReasonDeviceRemoved}}) {
        SCOPED_TRACE(reason);
        auto source = Make(kMicrophone);
        Codes codes;
        auto connection = source->errorSignal.Connect([&](MediaSPErr raised) { codes.Add(raised); });
        Packets packets;
        ASSERT_EQ(source->Start(Collect(packets)), MediaSPErr::NoError);
        ASSERT_TRUE(packets.WaitFor(1));
        // Removal takes the microphone out of the simulated machine and nothing adds it back, so
        // this reason has to be the last one in the loop.
        if (reason == DisconnectReasonDeviceRemoval) {
            sim::RemoveEndpoint(kMicrophone);
        } else {
            sim::DisconnectSessions(kMicrophone, reason);
        }
        ASSERT_TRUE(codes.WaitFor(1));
        // Lets the remaining notifications arrive, so that a second report of the same loss would
        // be in the list by the time it is compared.
        sim::WaitForNotifications();
        // Here the capturer is still held but has already stopped, which gives NotStarted; a Stop
        // with no capturer at all gives InternalError, as after a failed Start.
        EXPECT_EQ(source->Stop(), MediaSPErr::NotStarted) << "the capturer stopped itself";
        std::lock_guard lock(codes.mutex);
        // Comparing the whole list also proves that the fault was reported exactly once.
        EXPECT_EQ(codes.codes, std::vector<MediaSPErr>{code});
        EXPECT_NE(codes.threads[0], GetCurrentThreadId());
    }
}

// Packets flow while the owner reads the statistics and then drops the running
// source without stopping it: the capture thread never reaches a source that is
// gone.
TEST_F(AudioSourceDeviceTest, DestroyedWhileCapturingWithStatisticsReadMeanwhile) {
    // Repeated because the point at which the release meets the capture thread varies from run to
    // run.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto source = Make(kStereoMic);
        Packets packets;
        ASSERT_EQ(source->Start(Collect(packets)), MediaSPErr::NoError);
        std::thread reader([&] {
            for (int i = 0; i < 50; ++i) {
                std::ostringstream report;
                // Reads the counters while the capture thread is updating them.
                source->Print(report);
            }
        });
        ASSERT_TRUE(packets.WaitFor(2));
        // The reader uses the source by reference, so it must finish before the source is
        // released.
        reader.join();
        // No Stop comes first: the destructor alone has to end the capture, and it does so while
        // the packets it writes to still exist.
        source.reset();
        for (const auto& stream : sim::EndpointStreams(kStereoMic)) {
            // A stream may still be listed for the endpoint, but none may be running once the
            // source is gone.
            EXPECT_FALSE(stream.running);
        }
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
