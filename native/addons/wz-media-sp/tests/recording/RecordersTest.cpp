/*
 * Checks two processors that record a stream while passing its frames on. FileRecorder writes to a
 * media file whose path comes from its settings, here with a real WAVAudioFile; StreamRecorder
 * hands frames to one channel of a recording looked up by id, here with fakes that note the calls.
 * Settings changed on a running recorder take effect with the next frame, so the tests call Feed()
 * after ChangeSettings() before they look at the outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "processors/FileRecorder.h"
#include "processors/StreamRecorder.h"
#include "recording/RecordingFiles.h"
#include "recording/WAVAudioFile.h"

namespace Nivra::MediaSP {
namespace {

using Testing::Bytes;
using Testing::TempDir;
using Testing::Wide;

AudioFrameSpecPtr MonoFloat() {
    return std::make_shared<AudioFrameSpec>();  // float, 32000 Hz, mono, 10 ms
}

// An empty path is still set as a parameter: it tells the recorder to close its file, unlike
// settings that do not mention "filePath".
ProcessorSettings PathSettings(const std::wstring& path) {
    return {{{"filePath", SPParameter(path)}}, {}};
}

// Runs one frame through the processor as the graph's thread does, and checks that
// the frame is passed on as it came.
MediaSPErr Feed(IProcessor& processor, Bytes& frame) {
    const MediaFrameBuffer input{frame.size(), frame.data()};
    MediaFrameBuffer output{};
    const auto result = processor.ProcessFrame(input, [&](const MediaFrameBuffer& out) { output = out; });
    // Compares the addresses, so the frame has to be handed on itself and not as a copy. If the
    // callback is not called, `output` stays null and the check fails as well.
    EXPECT_EQ(output.data, input.data);
    EXPECT_EQ(output.size, input.size);
    return result;
}

// Reads the size stored in the WAV header, so it is used once the recorder has closed the file and
// completed the header.
std::uint32_t DataSize(const std::filesystem::path& path) {
    return Testing::ParseWav(path).dataSize;
}

// --- FileRecorder -----------------------------------------------------------------

TEST(FileRecorder, WithoutAFileItDoesNotStart) {
    Testing::LogCapture log;
    FileRecorder recorder("rec", false, {}, nullptr);
    EXPECT_EQ(recorder.Start("s1"), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("FileRecorder::Start(). No MediaFile specified. Id: rec, StreamId: s1"));
    // A refused start leaves the recorder stopped.
    EXPECT_FALSE(recorder.IsStarted());
}

// The path is taken over at Start and between frames: the same path keeps the file
// growing, an empty one closes it (its header complete) and frames pass unrecorded,
// an unreachable one is logged once and nothing is written.
TEST(FileRecorder, FollowsItsFilePath) {
    TempDir dir;
    Testing::LogCapture log;
    const auto first = dir / "first.wav";
    FileRecorder recorder("rec", false, PathSettings(Wide(first)), std::make_shared<WAVAudioFile>(MonoFloat()));
    ASSERT_EQ(recorder.Start("s1"), MediaSPErr::NoError);
    // One frame of the spec: 320 float samples of 4 bytes. The file sizes below are multiples of
    // it.
    Bytes frame(1280, 1);
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);

    // Opening the same path again would truncate the file and lose the first frame.
    recorder.ChangeSettings(PathSettings(Wide(first)));
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("FileRecorder::ProcessSettingsChange(). File path was not changed: Id: rec, StreamId: s1",
                        spdlog::level::debug));

    recorder.ChangeSettings(PathSettings(L""));
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    // Three frames were fed so far; the third came with the empty path and is missing from the
    // file.
    EXPECT_EQ(DataSize(first), 2 * 1280U);

    recorder.ChangeSettings(PathSettings(Wide(dir / "missing" / "x.wav")));
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    // The first frame uses up the change even though the open fails, so the second neither tries
    // again nor logs again.
    EXPECT_EQ(log.Count("FileRecorder::ProcessSettingsChange(). MediaFile.Open failed: Id: rec, StreamId: s1"), 1U);

    // Suspended: frames are skipped, a path change still applies.
    const auto second = dir / "second.wav";
    ASSERT_EQ(recorder.Suspend(), MediaSPErr::NoError);
    recorder.ChangeSettings(PathSettings(Wide(second)));
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    // The file is created by a frame that is itself skipped, which shows that settings are applied
    // before the suspension is looked at.
    EXPECT_TRUE(std::filesystem::exists(second));
    ASSERT_EQ(recorder.Resume(), MediaSPErr::NoError);
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    EXPECT_EQ(recorder.Stop(), MediaSPErr::NoError);
    // Holds the one frame fed after Resume.
    EXPECT_EQ(DataSize(second), 1280U);
    Testing::ExpectSoxReads(second, 1, 32000, 320);

    // After Stop the settings are already taken: a restart records nothing until the
    // path is set again, which reopens and truncates the file.
    ASSERT_EQ(recorder.Start("s2"), MediaSPErr::NoError);
    // Passes through unrecorded: the restart did not reopen the last path.
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    recorder.ChangeSettings(PathSettings(Wide(second)));
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    EXPECT_EQ(recorder.Stop(), MediaSPErr::NoError);
    // The two frames since the path was set again. The 1280 bytes of the earlier run are gone, so
    // the file was truncated and not continued.
    EXPECT_EQ(DataSize(second), 2 * 1280U);
    EXPECT_EQ(recorder.Stop(), MediaSPErr::NotStarted);
}

TEST(FileRecorder, AFailedOpenAtStartIsItsAnswer) {
    TempDir dir;
    // The folder "none" is not created, so the file cannot be opened.
    FileRecorder recorder("rec", false, PathSettings(Wide(dir / "none" / "a.wav")),
                          std::make_shared<WAVAudioFile>(MonoFloat()));
    EXPECT_EQ(recorder.Start("s1"), MediaSPErr::InternalError);
    EXPECT_FALSE(recorder.IsStarted());
}

TEST(FileRecorder, APathHoldingANulIsRefusedAndTheFileGoesOn) {
    TempDir dir;
    Testing::LogCapture log;
    const auto first = dir / "first.wav";
    // The NUL sits in the middle of the string. A call taking a C string would stop there and open
    // "cut.wav", a file other than the one named.
    const std::wstring cut = Wide(dir / "cut.wav") + std::wstring(1, L'\0') + L"rest";
    FileRecorder refused("rec", false, PathSettings(cut), std::make_shared<WAVAudioFile>(MonoFloat()));
    EXPECT_EQ(refused.Start("s1"), MediaSPErr::InvalidArgument);

    FileRecorder recorder("rec", false, PathSettings(Wide(first)), std::make_shared<WAVAudioFile>(MonoFloat()));
    ASSERT_EQ(recorder.Start("s1"), MediaSPErr::NoError);
    Bytes frame(1280, 1);
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    // On a running recorder the refused path leaves the open file in place, so the next frame
    // still goes into first.wav; an empty path would have closed it.
    recorder.ChangeSettings(PathSettings(cut));
    EXPECT_EQ(Feed(recorder, frame), MediaSPErr::NoError);
    EXPECT_EQ(recorder.Stop(), MediaSPErr::NoError);
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.wav"));
    EXPECT_EQ(DataSize(first), 2 * 1280U);
    EXPECT_TRUE(log.Has("FileRecorder::ProcessSettingsChange(). File path holds a NUL character: Id: rec, StreamId: s1",
                        spdlog::level::err));
}

// --- StreamRecorder ---------------------------------------------------------------

class FakeRecorder : public IMediaRecorder {
public:
    MediaSPErr Start() override { return MediaSPErr::NoError; }
    MediaSPErr RecordAudio(std::uint8_t channel, const MediaFrameBuffer&) override {
        // Notes just the channel; the number of entries tells how many frames arrived.
        channels.push_back(channel);
        return MediaSPErr::NoError;
    }
    MediaSPErr Stop() override { return MediaSPErr::NoError; }
    std::vector<std::uint8_t> channels;
};

// Serves recordings the test puts into `recorders` and notes the lookups. Creating and destroying
// are not part of these tests and are refused.
class FakeManager : public IRecordingManager {
public:
    MediaSPErr CreateRecorder(const std::string&, MediaFileFormat, RecordingMode, std::uint32_t,
                              const AudioFrameSpecPtr&, const std::wstring&) override {
        return MediaSPErr::NotImplemented;
    }
    MediaSPErr DestroyRecorder(const std::string&) override { return MediaSPErr::NotImplemented; }
    std::shared_ptr<IMediaRecorder> GetRecorder(const std::string& id) override {
        // Noted before the search, so that a lookup without a result counts too.
        lookups.push_back(id);
        const auto found = recorders.find(id);
        return found == recorders.end() ? nullptr : found->second;
    }
    std::map<std::string, std::shared_ptr<FakeRecorder>> recorders;
    std::vector<std::string> lookups;
};

ProcessorSettings StreamSettings(const std::string& id, std::optional<float> channel) {
    ProcessorSettings settings;
    settings.parameters["recorderId"] = SPParameter(id);
    // Without a value the parameter is left out, which is different from channel 0.
    if (channel) {
        settings.parameters["channelNumber"] = SPParameter(*channel);
    }
    return settings;
}

TEST(StreamRecorder, ChannelNumberIsTheLowByteOfItsWholePart) {
    struct Case {
        std::optional<float> value;
        std::uint8_t channel;
    };
    // 1.9 is cut to 1 and -0.5 to 0; 256 has the low byte 0, and -1 has 255, the same value as "no
    // channel". The float nearest to 1e12 also has a low byte of 0 but must give 255: a value that
    // large is treated like an absent one, as NaN is.
    for (const auto& c : {Case{std::nullopt, 255}, Case{0.0F, 0}, Case{1.9F, 1}, Case{-1.0F, 255}, Case{256.0F, 0},
                          Case{-0.5F, 0}, Case{1e12F, 255}, Case{std::nanf(""), 255}}) {
        SCOPED_TRACE(c.value ? std::to_string(*c.value) : "absent");
        EXPECT_EQ(StreamRecorder::ChannelFrom(StreamSettings("r", c.value)), c.channel);
    }
    // The number would be a valid channel, but the parameter is an integer and not a float, so it
    // counts as absent.
    ProcessorSettings wrongType{{{"channelNumber", SPParameter(std::int64_t{1})}}, {}};
    EXPECT_EQ(StreamRecorder::ChannelFrom(wrongType), 255);
}

TEST(StreamRecorder, FeedsItsChannelOfTheNamedRecording) {
    auto manager = std::make_shared<FakeManager>();
    auto recording = std::make_shared<FakeRecorder>();
    manager->recorders["call"] = recording;
    auto recorder = std::make_shared<StreamRecorder>("sr", false, StreamSettings("call", 1.0F), MonoFloat(), manager);
    ASSERT_EQ(recorder->Start("s1"), MediaSPErr::NoError);
    Bytes frame(1280);
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);
    ASSERT_EQ(recorder->Suspend(), MediaSPErr::NoError);
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);  // skipped
    ASSERT_EQ(recorder->Resume(), MediaSPErr::NoError);
    recorder->ChangeSettings(StreamSettings("call", 0.0F));  // same id: the channel only
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);
    // Three frames were fed: the first went to channel 1, the suspended one nowhere and the last
    // to channel 0.
    EXPECT_EQ(recording->channels, (std::vector<std::uint8_t>{1, 0}));
    // The id stayed the same, so the change of channel reused the recording found at Start.
    EXPECT_EQ(manager->lookups, std::vector<std::string>{"call"});

    std::ostringstream printed;
    recorder->Print(printed);
    EXPECT_TRUE(printed.str().ends_with("\nRecorderId: call\nChannelNumber: 0")) << printed.str();

    EXPECT_EQ(recorder->Stop(), MediaSPErr::NoError);
    // A reference still held after Stop would keep the recording alive although its manager had
    // dropped it.
    EXPECT_EQ(recording.use_count(), 2);  // the manager's and ours: the stream recorder let go
    // A restart reads the stored settings again and resumes the same recording.
    ASSERT_EQ(recorder->Start("s2"), MediaSPErr::NoError);
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);
    // The third entry comes from the frame after the restart, with no settings given in between.
    EXPECT_EQ(recording->channels.size(), 3U);
    EXPECT_EQ(recorder->Start("s3"), MediaSPErr::AlreadyStarted);
}

TEST(StreamRecorder, WithoutAChannelNothingIsRecorded) {
    auto manager = std::make_shared<FakeManager>();
    manager->recorders["call"] = std::make_shared<FakeRecorder>();
    auto recorder = std::make_shared<StreamRecorder>("sr", false, StreamSettings("call", std::nullopt), MonoFloat(),
                                                     manager);
    ASSERT_EQ(recorder->Start("s1"), MediaSPErr::NoError);
    Bytes frame(1280);
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);
    EXPECT_TRUE(manager->recorders["call"]->channels.empty());
    // The recording was looked up all the same; the missing channel is what keeps the frames out
    // of it.
    EXPECT_EQ(manager->lookups.size(), 1U);
}

// A recording made after the start is found only when "recorderId" changes to
// another value; naming the same id again does not look it up.
TEST(StreamRecorder, LooksUpOnlyWhenTheIdChanges) {
    Testing::LogCapture log;
    auto manager = std::make_shared<FakeManager>();
    auto recorder = std::make_shared<StreamRecorder>("sr", false, StreamSettings("late", 0.0F), MonoFloat(), manager);
    // An unknown id does not stop the start: it is logged, and frames pass unrecorded.
    ASSERT_EQ(recorder->Start("s1"), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("StreamRecorder::GetRecorder(). Failed getting Recorder. Id: sr, StreamId: s1, "
                        "RecorderId: late"));
    auto late = std::make_shared<FakeRecorder>();
    manager->recorders["late"] = late;
    Bytes frame(1280);
    recorder->ChangeSettings(StreamSettings("late", 0.0F));
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);
    EXPECT_TRUE(late->channels.empty());
    recorder->ChangeSettings(StreamSettings("", 0.0F));
    // This frame makes the empty id take effect. Without it the recorder would go from "late" to
    // "late" and see no change.
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);
    recorder->ChangeSettings(StreamSettings("late", 0.0F));
    EXPECT_EQ(Feed(*recorder, frame), MediaSPErr::NoError);
    // Three frames were fed, and just the one after the id had really changed reaches the
    // recording.
    EXPECT_EQ(late->channels.size(), 1U);
    EXPECT_EQ(manager->lookups, (std::vector<std::string>{"late", "late"}));  // the empty id is never looked up
    EXPECT_TRUE(log.Has("StreamRecorder::ProcessFrameBuffer(). Config changed. Id: sr, StreamId: s1, "
                        "RecorderId: late, ChannelNumber: 0"));
}

TEST(StreamRecorder, StartRefusals) {
    auto manager = std::make_shared<FakeManager>();
    // Each recorder lacks one thing, first the frame spec and then the manager, so each refusal
    // has a single cause.
    auto noSpec = std::make_shared<StreamRecorder>("sr", false, ProcessorSettings{}, nullptr, manager);
    EXPECT_EQ(noSpec->Start("s1"), MediaSPErr::InvalidArgument);
    auto noManager = std::make_shared<StreamRecorder>("sr", false, ProcessorSettings{}, MonoFloat(), nullptr);
    EXPECT_EQ(noManager->Start("s1"), MediaSPErr::InvalidArgument);
    EXPECT_FALSE(noManager->IsStarted());
    // The refused start left nothing to stop.
    EXPECT_EQ(noManager->Stop(), MediaSPErr::NotStarted);
}

}  // namespace
}  // namespace Nivra::MediaSP
