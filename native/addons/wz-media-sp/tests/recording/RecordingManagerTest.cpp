#include "recording/RecordingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <cmath>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "recording/AsyncMediaRecorder.h"
#include "recording/MediaFileFactory.h"
#include "recording/RecorderFactory.h"
#include "recording/RecordingFiles.h"

namespace Nivra::MediaSP {
namespace {

using Testing::Bytes;
using Testing::TempDir;
using Testing::Wide;
using namespace std::chrono_literals;

constexpr std::size_t kFrame = 1280;  // 10 ms of float mono at 32000 Hz

AudioFrameSpecPtr Spec(AudioSampleFormat format, std::uint8_t channels) {
    auto spec = std::make_shared<AudioFrameSpec>();
    spec->sampleSpec = {format, 32000, channels};
    return spec;
}

Bytes Filled(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

MediaFrameBuffer View(Bytes& bytes) {
    return {bytes.size(), bytes.data()};
}

// Keeps what the recorder writes, one entry per call, and lets a test wait for calls;
// a test may hold writes back until it opens the file's gate.
class MemoryFile : public IMediaFile {
public:
    struct WriteCall {
        Bytes left;
        Bytes right;
        bool twoBuffers = false;
    };

    explicit MemoryFile(std::promise<void>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~MemoryFile() override {
        if (m_destroyed != nullptr) {
            m_destroyed->set_value();
        }
    }

    MediaSPErr Open(const std::wstring&, OpenMode) override {
        m_opened = true;
        return MediaSPErr::NoError;
    }
    bool IsOpened() override { return m_opened; }
    MediaSPErr Read(MediaFrameBuffer&) override { return MediaSPErr::NotImplemented; }
    MediaSPErr Write(const MediaFrameBuffer& left, const MediaFrameBuffer& right) override {
        return Keep({Bytes(left.data, left.data + left.size), Bytes(right.data, right.data + right.size), true});
    }
    MediaSPErr Write(const MediaFrameBuffer& buffer) override {
        return Keep({Bytes(buffer.data, buffer.data + buffer.size), {}, false});
    }
    MediaSPErr Close() override {
        m_opened = false;
        return MediaSPErr::NoError;
    }

    void HoldWrites() { m_held = true; }
    void ReleaseWrites() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    bool WaitForWrites(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_writes.size() >= count; });
    }
    bool WaitForWriter() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_writersWaiting > 0; });
    }
    std::vector<WriteCall> Writes() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    MediaSPErr Keep(WriteCall call) {
        std::unique_lock lock(m_mutex);
        ++m_writersWaiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_held; });
        --m_writersWaiting;
        m_writes.push_back(std::move(call));
        m_changed.notify_all();
        return MediaSPErr::NoError;
    }

    std::promise<void>* m_destroyed;
    std::atomic<bool> m_opened{true};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_writersWaiting = 0;
    std::vector<WriteCall> m_writes;
};

// --- AsyncMediaRecorder -----------------------------------------------------------

// 10 ms float mono frames: the first write comes when a cache holds 5 frames (6400
// bytes) and takes 3 frames (3840 bytes) of each channel; a channel that delivered
// nothing gives silence.
TEST(AsyncMediaRecorder, WritesThreeFramesOnceAChannelHoldsFive) {
    auto file = std::make_shared<MemoryFile>();
    auto recorder = std::make_shared<AsyncMediaRecorder>(2, kFrame, file);
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    for (std::uint8_t i = 1; i <= 5; ++i) {
        Bytes frame = Filled(kFrame, i);
        ASSERT_EQ(recorder->RecordAudio(0, View(frame)), MediaSPErr::NoError);
    }
    ASSERT_TRUE(file->WaitForWrites(1));
    ASSERT_EQ(recorder->Stop(), MediaSPErr::NoError);
    const auto writes = file->Writes();
    ASSERT_EQ(writes.size(), 2U);  // the trigger, then Stop's rest
    ASSERT_TRUE(writes[0].twoBuffers);
    Bytes expectedLeft;
    for (std::uint8_t i = 1; i <= 3; ++i) {
        const Bytes frame = Filled(kFrame, i);
        expectedLeft.insert(expectedLeft.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(writes[0].left, expectedLeft);
    EXPECT_EQ(writes[0].right, Bytes(3 * kFrame, 0));
    // Stop writes the two frames left, with as much silence on the right.
    Bytes rest = Filled(kFrame, 4);
    const Bytes five = Filled(kFrame, 5);
    rest.insert(rest.end(), five.begin(), five.end());
    EXPECT_EQ(writes[1].left, rest);
    EXPECT_EQ(writes[1].right, Bytes(2 * kFrame, 0));
}

// A right channel that lags when the left triggers a write: its bytes end the
// chunk, silence leads.
TEST(AsyncMediaRecorder, ALaggingChannelIsPaddedInFront) {
    auto file = std::make_shared<MemoryFile>();
    auto recorder = std::make_shared<AsyncMediaRecorder>(2, kFrame, file);
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    for (std::uint8_t i = 1; i <= 2; ++i) {
        Bytes frame = Filled(kFrame, static_cast<std::uint8_t>(100 + i));
        recorder->RecordAudio(1, View(frame));
    }
    for (std::uint8_t i = 1; i <= 5; ++i) {
        Bytes frame = Filled(kFrame, i);
        recorder->RecordAudio(0, View(frame));
    }
    ASSERT_TRUE(file->WaitForWrites(1));
    ASSERT_EQ(recorder->Stop(), MediaSPErr::NoError);
    const auto writes = file->Writes();
    Bytes expectedRight(kFrame, 0);
    for (std::uint8_t i = 1; i <= 2; ++i) {
        const Bytes frame = Filled(kFrame, static_cast<std::uint8_t>(100 + i));
        expectedRight.insert(expectedRight.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(writes[0].right, expectedRight);
}

// Stop with a frame and a half on the left and nothing on the right: one last write
// of that length per channel, the right silent.
TEST(AsyncMediaRecorder, StopWritesTheRestPaddedAtItsEnd) {
    auto file = std::make_shared<MemoryFile>();
    auto recorder = std::make_shared<AsyncMediaRecorder>(2, kFrame, file);
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    Bytes frameAndHalf = Filled(kFrame * 3 / 2, 7);
    recorder->RecordAudio(0, View(frameAndHalf));
    ASSERT_EQ(recorder->Stop(), MediaSPErr::NoError);
    const auto writes = file->Writes();
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0].left, frameAndHalf);
    EXPECT_EQ(writes[0].right, Bytes(frameAndHalf.size(), 0));
    EXPECT_TRUE(file->IsOpened());  // the manager closes it
}

TEST(AsyncMediaRecorder, ChannelsItDoesNotHaveStoreNothing) {
    Testing::LogCapture log;
    auto file = std::make_shared<MemoryFile>();
    auto recorder = std::make_shared<AsyncMediaRecorder>(1, kFrame, file);
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    Bytes frame = Filled(kFrame, 9);
    EXPECT_EQ(recorder->RecordAudio(1, View(frame)), MediaSPErr::NoError);
    EXPECT_EQ(recorder->RecordAudio(7, View(frame)), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("AsyncMediaRecorder::RecordAudio(). Invalid channel number: 7", spdlog::level::trace));
    Bytes empty;
    EXPECT_EQ(recorder->RecordAudio(0, View(empty)), MediaSPErr::NoError);
    ASSERT_EQ(recorder->Stop(), MediaSPErr::NoError);
    EXPECT_TRUE(file->Writes().empty());
}

// A frame longer than the whole cache leaves its newest 100 frames, whole samples.
TEST(AsyncMediaRecorder, AFrameLongerThanTheCacheKeepsItsNewestBytes) {
    auto file = std::make_shared<MemoryFile>();
    file->HoldWrites();
    auto recorder = std::make_shared<AsyncMediaRecorder>(1, kFrame, file);
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    Bytes huge(101 * kFrame);
    for (std::size_t i = 0; i < huge.size(); ++i) {
        huge[i] = static_cast<std::uint8_t>(i / 4);
    }
    recorder->RecordAudio(0, View(huge));
    ASSERT_TRUE(file->WaitForWriter());
    file->ReleaseWrites();
    ASSERT_EQ(recorder->Stop(), MediaSPErr::NoError);
    Bytes all;
    for (const auto& write : file->Writes()) {
        all.insert(all.end(), write.left.begin(), write.left.end());
    }
    EXPECT_EQ(all, Bytes(huge.end() - 100 * kFrame, huge.end()));
}

TEST(AsyncMediaRecorder, StartAndStopAnswers) {
    Testing::LogCapture log;
    auto file = std::make_shared<MemoryFile>();
    auto recorder = std::make_shared<AsyncMediaRecorder>(1, kFrame, file);
    Bytes frame = Filled(kFrame, 1);
    EXPECT_EQ(recorder->RecordAudio(0, View(frame)), MediaSPErr::NotStarted);
    EXPECT_EQ(recorder->Stop(), MediaSPErr::NotStarted);
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    EXPECT_EQ(recorder->Start(), MediaSPErr::AlreadyStarted);
    ASSERT_EQ(recorder->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(recorder->RecordAudio(0, View(frame)), MediaSPErr::NotStarted);
    EXPECT_TRUE(log.Has("AsyncMediaRecorder::RecordAudio(). AsyncInvoke is not initialized."));
    // A stopped recorder starts again with new caches.
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    EXPECT_EQ(recorder->Stop(), MediaSPErr::NoError);

    auto closed = std::make_shared<MemoryFile>();
    closed->Close();
    struct Bad {
        std::uint8_t channels;
        std::uint64_t frameSize;
        std::shared_ptr<IMediaFile> file;
        const char* fileText;
    };
    for (const auto& bad : {Bad{3, kFrame, file, "opened"}, Bad{0, kFrame, file, "opened"},
                            Bad{1, 0, file, "opened"}, Bad{1, kFrame, closed, "closed"},
                            Bad{2, kFrame, nullptr, "nullptr"}}) {
        auto refused = std::make_shared<AsyncMediaRecorder>(bad.channels, bad.frameSize, bad.file);
        EXPECT_EQ(refused->Start(), MediaSPErr::InvalidArgument);
        EXPECT_TRUE(log.Has(fmt::format("AsyncMediaRecorder::Start(). Invalid arguments. Channels: {}, "
                                        "frameSize: {}, MediaFile: {}",
                                        bad.channels, bad.frameSize, bad.fileText)));
    }
}

// Two graph threads, one channel each, feed a real two-channel WAV file: each channel
// holds all its frames in order (a lagging side is padded with silence, never
// reordered). 60 frames per side never overflow the 100-frame caches.
TEST(AsyncMediaRecorder, TwoThreadsFeedTheirChannelsInOrder) {
    TempDir dir;
    const auto path = dir / "two.wav";
    const auto spec = Spec(AudioSampleFormat::Float, 1);  // each side's frame
    auto file = MediaFileFactory().Create(MediaFileFormat::WAV, RecordingMode::Stereo, 0,
                                          Spec(AudioSampleFormat::Float, 2)).second;
    ASSERT_EQ(file->Open(Wide(path), OpenMode::Write), MediaSPErr::NoError);
    auto recorder = std::make_shared<AsyncMediaRecorder>(2, kFrame, file);
    ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
    constexpr int kFrames = 60;
    auto feed = [&](std::uint8_t channel, float sign) {
        std::vector<float> samples(kFrame / 4);
        for (int i = 1; i <= kFrames; ++i) {
            std::fill(samples.begin(), samples.end(), sign * static_cast<float>(i) / 128.0F);
            recorder->RecordAudio(channel, MediaFrameBuffer{kFrame, reinterpret_cast<std::uint8_t*>(samples.data())});
        }
    };
    std::thread left(feed, 0, 1.0F);
    std::thread right(feed, 1, -1.0F);
    left.join();
    right.join();
    ASSERT_EQ(recorder->Stop(), MediaSPErr::NoError);
    ASSERT_EQ(file->Close(), MediaSPErr::NoError);

    const auto decoded = Testing::DecodeFile(path);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.channels, 2U);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        std::vector<int> frames;  // the frame numbers in file order, silence left out
        for (std::size_t i = channel; i < decoded.samples.size(); i += 2) {
            const int number = static_cast<int>(std::lround(std::fabs(decoded.samples[i]) * 128.0F));
            if (number != 0 && (frames.empty() || frames.back() != number)) {
                frames.push_back(number);
            }
        }
        std::vector<int> expected(kFrames);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(frames, expected);
    }
    Testing::ExpectSoxReads(path, 2, 32000, decoded.Frames());
}

// Stop on the JavaScript thread while a graph thread keeps recording: frames in
// flight finish on their own references and later ones are refused.
TEST(AsyncMediaRecorder, StopRacingRecordAudio) {
    for (int round = 0; round < 20; ++round) {
        auto file = std::make_shared<MemoryFile>();
        auto recorder = std::make_shared<AsyncMediaRecorder>(2, kFrame, file);
        ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
        std::atomic<bool> refused{false};
        std::atomic<int> recorded{0};
        std::thread graph([&] {
            Bytes frame = Filled(kFrame, 3);
            while (!refused) {
                if (recorder->RecordAudio(static_cast<std::uint8_t>(recorded % 2), View(frame)) ==
                    MediaSPErr::NotStarted) {
                    refused = true;
                }
                ++recorded;
            }
        });
        while (recorded < 10) {
            std::this_thread::yield();
        }
        EXPECT_EQ(recorder->Stop(), MediaSPErr::NoError);
        graph.join();
        EXPECT_TRUE(refused);
    }
}

// Released without Stop while its worker holds the last reference: the recorder is
// destroyed on its own worker, which then ends cleanly, and the file goes with it.
TEST(AsyncMediaRecorder, ReleasedRecorderEndsOnItsOwnWorker) {
    std::promise<void> fileDestroyed;
    auto fileGone = fileDestroyed.get_future();
    MemoryFile* heldFile = nullptr;
    {
        auto file = std::make_shared<MemoryFile>(&fileDestroyed);
        heldFile = file.get();
        file->HoldWrites();
        auto recorder = std::make_shared<AsyncMediaRecorder>(1, kFrame, file);
        ASSERT_EQ(recorder->Start(), MediaSPErr::NoError);
        Bytes frame = Filled(kFrame, 1);
        for (int i = 0; i < 8; ++i) {
            recorder->RecordAudio(0, View(frame));
        }
        ASSERT_TRUE(file->WaitForWriter());
    }
    // Only the worker's tasks hold the recorder (and it the file) now.
    heldFile->ReleaseWrites();
    EXPECT_EQ(fileGone.wait_for(5s), std::future_status::ready);
}

// --- RecordingManager -------------------------------------------------------------

struct ManagerFixture : ::testing::Test {
    std::shared_ptr<RecordingManager> manager = std::make_shared<RecordingManager>(
        std::make_shared<MediaFileFactory>(), std::make_shared<RecorderFactory>());
    TempDir dir;
    Testing::LogCapture log;
};

TEST_F(ManagerFixture, CreateRefusesBadParametersAndDuplicates) {
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    const auto path = Wide(dir / "a.wav");
    struct Bad {
        const char* name;
        std::string id;
        MediaFileFormat format;
        RecordingMode mode;
        AudioFrameSpecPtr spec;
        std::wstring path;
    };
    for (const auto& bad : {Bad{"no id", "", MediaFileFormat::WAV, RecordingMode::Mono, spec, path},
                            Bad{"no format", "r", MediaFileFormat::Invalid, RecordingMode::Mono, spec, path},
                            Bad{"no mode", "r", MediaFileFormat::WAV, RecordingMode::Invalid, spec, path},
                            Bad{"no spec", "r", MediaFileFormat::WAV, RecordingMode::Mono, nullptr, path},
                            Bad{"no path", "r", MediaFileFormat::WAV, RecordingMode::Mono, spec, L""}}) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(manager->CreateRecorder(bad.id, bad.format, bad.mode, 64, bad.spec, bad.path),
                  MediaSPErr::InvalidArgument);
    }
    EXPECT_EQ(log.Count("RecordingManager::CreateRecorder(). Invalid parameters."), 5U);
    EXPECT_EQ(manager->CreateRecorder("r", static_cast<MediaFileFormat>(3), RecordingMode::Mono, 64, spec, path),
              MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("RecordingManager::CreateRecorder(). Failed to create media file. Error: 'InvalidArgument', "
                        "Id: r, Format: , Mode: 'Mono', FrameSpec: " +
                        fmt::format("{}", *spec)));

    ASSERT_EQ(manager->CreateRecorder("r", MediaFileFormat::WAV, RecordingMode::Mono, 0, spec, path),
              MediaSPErr::NoError);
    EXPECT_EQ(manager->CreateRecorder("r", MediaFileFormat::WAV, RecordingMode::Mono, 0, spec, Wide(dir / "b.wav")),
              MediaSPErr::AlreadyCreated);
    EXPECT_TRUE(log.Has("RecordingManager::CreateRecorder(). Recorder already exists. Id: r"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wav"));
    EXPECT_NE(manager->GetRecorder("r"), nullptr);
    EXPECT_TRUE(log.Has("RecordingManager::GetRecorder(). Recorder found. Id: r", spdlog::level::info));
    EXPECT_EQ(manager->DestroyRecorder("r"), MediaSPErr::NoError);
}

TEST_F(ManagerFixture, FailedStepsAnswerTheirCodeAndStoreNothing) {
    // The folder does not exist: the open fails.
    EXPECT_EQ(manager->CreateRecorder("r", MediaFileFormat::WAV, RecordingMode::Mono, 0,
                                      Spec(AudioSampleFormat::Float, 1), Wide(dir / "none" / "a.wav")),
              MediaSPErr::InternalError);
    EXPECT_TRUE(log.Has("RecordingManager::CreateRecorder(). Failed to open media file. Error: 'InternalError', "
                        "Id: r, FilePath: " +
                        (dir / "none" / "a.wav").string()));
    // An MP3 file opens whatever the sample format; the recorder refuses a frame size
    // of 0 and an empty file remains.
    EXPECT_EQ(manager->CreateRecorder("m", MediaFileFormat::MP3, RecordingMode::Mono, 64,
                                      Spec(AudioSampleFormat::Unknown, 1), Wide(dir / "u.mp3")),
              MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("RecordingManager::CreateRecorder(). Failed to start recorder. Error: 'InvalidArgument', "
                        "Id: m"));
    EXPECT_TRUE(std::filesystem::exists(dir / "u.mp3"));
    EXPECT_EQ(manager->GetRecorder("r"), nullptr);
    EXPECT_EQ(manager->GetRecorder("m"), nullptr);
    EXPECT_TRUE(log.Has("RecordingManager::GetRecorder(). Recorder not found. Id: m", spdlog::level::err));
}

TEST_F(ManagerFixture, DestroyAnswers) {
    EXPECT_EQ(manager->DestroyRecorder(""), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("RecordingManager::DestroyRecorder(). Recorder id is empty."));
    EXPECT_EQ(manager->DestroyRecorder("x"), MediaSPErr::NotFound);
    EXPECT_TRUE(log.Has("RecordingManager::DestroyRecorder(). Recorder not found. Id: x"));
    ASSERT_EQ(manager->CreateRecorder("x", MediaFileFormat::WAV, RecordingMode::Mono, 0,
                                      Spec(AudioSampleFormat::Float, 1), Wide(dir / "x.wav")),
              MediaSPErr::NoError);
    auto held = manager->GetRecorder("x");
    EXPECT_EQ(manager->DestroyRecorder("x"), MediaSPErr::NoError);
    EXPECT_EQ(manager->DestroyRecorder("x"), MediaSPErr::NotFound);
    // A stream recorder may still hold it: it refuses from now on.
    Bytes frame(kFrame);
    EXPECT_EQ(held->RecordAudio(0, View(frame)), MediaSPErr::NotStarted);
}

// Recordings made and destroyed by id end as files that standard tools read: all
// frames of a WAV recording, and an MP3 recording of the right length and rate.
TEST_F(ManagerFixture, RecordingsEndAsReadableFiles) {
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    ASSERT_EQ(manager->CreateRecorder("wav", MediaFileFormat::WAV, RecordingMode::Mono, 0, spec,
                                      Wide(dir / "rec.wav")),
              MediaSPErr::NoError);
    ASSERT_EQ(manager->CreateRecorder("mp3", MediaFileFormat::MP3, RecordingMode::Mono, 64, spec,
                                      Wide(dir / "rec.mp3")),
              MediaSPErr::NoError);
    auto wav = manager->GetRecorder("wav");
    auto mp3 = manager->GetRecorder("mp3");
    std::vector<float> samples(320);
    constexpr int kFrames = 50;  // half a second
    for (int i = 0; i < kFrames; ++i) {
        for (std::size_t s = 0; s < samples.size(); ++s) {
            samples[s] = 0.25F * static_cast<float>(std::sin(0.1 * static_cast<double>(i * 320 + s)));
        }
        MediaFrameBuffer frame{kFrame, reinterpret_cast<std::uint8_t*>(samples.data())};
        ASSERT_EQ(wav->RecordAudio(0, frame), MediaSPErr::NoError);
        ASSERT_EQ(mp3->RecordAudio(0, frame), MediaSPErr::NoError);
        // Spread the frames over the worker as a 10 ms graph would, without waiting
        // on time: every write trigger has its chance to run.
        std::this_thread::yield();
    }
    EXPECT_EQ(manager->DestroyRecorder("wav"), MediaSPErr::NoError);
    EXPECT_EQ(manager->DestroyRecorder("mp3"), MediaSPErr::NoError);

    const auto header = Testing::ParseWav(dir / "rec.wav");
    ASSERT_TRUE(header.valid);
    EXPECT_EQ(header.dataSize, kFrames * kFrame);
    Testing::ExpectSoxReads(dir / "rec.wav", 1, 32000, kFrames * 320);
    const auto decoded = Testing::DecodeFile(dir / "rec.mp3");
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.sampleRate, 32000U);
    EXPECT_EQ(decoded.channels, 1U);
    EXPECT_GE(decoded.Frames(), kFrames * 320U);
    EXPECT_LE(decoded.Frames(), kFrames * 320U + 2 * 1152 + 1105);
}

// A recording onto a device that takes nothing: a WAV file cannot even be made, and
// an MP3 recording's end answers that its writes failed.
TEST_F(ManagerFixture, WriteFailuresAreTheAnswerOfTheRecordingsEnd) {
    const auto spec = Spec(AudioSampleFormat::Float, 1);
    EXPECT_EQ(manager->CreateRecorder("wav", MediaFileFormat::WAV, RecordingMode::Mono, 0, spec, L"/dev/full"),
              MediaSPErr::InternalError);
    ASSERT_EQ(manager->CreateRecorder("mp3", MediaFileFormat::MP3, RecordingMode::Mono, 64, spec, L"/dev/full"),
              MediaSPErr::NoError);
    auto recorder = manager->GetRecorder("mp3");
    Bytes frame = Filled(kFrame, 0);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(recorder->RecordAudio(0, View(frame)), MediaSPErr::NoError);
    }
    EXPECT_EQ(manager->DestroyRecorder("mp3"), MediaSPErr::InternalError);
    EXPECT_TRUE(log.Has("RecordingManager::DestroyRecorder(). Failed to stop recorder. Error: 'InternalError', Id: mp3",
                        spdlog::level::err));
    EXPECT_TRUE(log.Has("RecordingManager::DestroyRecorder(). Failed to close media file. Error: 'InternalError', "
                        "Id: mp3",
                        spdlog::level::err));
}

// The manager's end (the addon's Destroy, also at the process's exit) ends every
// recording as DestroyRecorder does: the frames its recorder still caches, too few
// for a write of their own, reach the file and its header.
TEST_F(ManagerFixture, ItsEndKeepsTheCachedTailOfEveryRecording) {
    ASSERT_EQ(manager->CreateRecorder("tail", MediaFileFormat::WAV, RecordingMode::Mono, 0,
                                      Spec(AudioSampleFormat::Float, 1), Wide(dir / "tail.wav")),
              MediaSPErr::NoError);
    Bytes frames;
    {
        auto recorder = manager->GetRecorder("tail");
        for (int i = 0; i < 4; ++i) {
            Bytes frame = Filled(kFrame, static_cast<std::uint8_t>(i + 1));
            ASSERT_EQ(recorder->RecordAudio(0, View(frame)), MediaSPErr::NoError);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
    }
    manager.reset();
    const auto header = Testing::ParseWav(dir / "tail.wav");
    ASSERT_TRUE(header.valid);
    EXPECT_EQ(header.data, frames);
}

// Graph threads look their recordings up and feed them while the JavaScript thread
// creates and destroys others under the same lock.
TEST_F(ManagerFixture, LookupsAndFeedsWhileRecordingsComeAndGo) {
    const auto spec = Spec(AudioSampleFormat::Float, 2);
    ASSERT_EQ(manager->CreateRecorder("call", MediaFileFormat::WAV, RecordingMode::Stereo, 0, spec,
                                      Wide(dir / "call.wav")),
              MediaSPErr::NoError);
    std::atomic<bool> done{false};
    auto graph = [&](std::uint8_t channel) {
        Bytes frame(kFrame, 0);
        while (!done) {
            if (auto recorder = manager->GetRecorder("call")) {
                recorder->RecordAudio(channel, View(frame));
            }
            manager->GetRecorder("other");
        }
    };
    std::thread left(graph, 0);
    std::thread right(graph, 1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(manager->CreateRecorder("other", MediaFileFormat::WAV, RecordingMode::Mono, 0,
                                          Spec(AudioSampleFormat::Float, 1), Wide(dir / "other.wav")),
                  MediaSPErr::NoError);
        ASSERT_EQ(manager->DestroyRecorder("other"), MediaSPErr::NoError);
    }
    done = true;
    left.join();
    right.join();
    EXPECT_EQ(manager->DestroyRecorder("call"), MediaSPErr::NoError);
    EXPECT_TRUE(Testing::ParseWav(dir / "call.wav").valid);
}

}  // namespace
}  // namespace Nivra::MediaSP
