// Device recordings through miniaudio over the machine's capture endpoints: the
// named or default device into a WAV file, start errors, pausing, the length
// limit counted in frames and a failed write.
#include "win/DeviceRecorder.h"
#include "win/DeviceRecorderFactory.h"

#include "EventRecorder.h"
#include "Eventually.h"
#include "LogCapture.h"

#include <sim/Audio.h>

#include <miniaudio.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Testing::Eventually;
using Nivra::Testing::LogCapture;
namespace fs = std::filesystem;

constexpr char kDataLine[] = "DeviceRecorder::DeviceDataCallback(). FrameCount:";

struct WavInfo {
    ma_uint64 frames = 0;
    ma_uint32 sampleRate = 0;
    ma_uint32 channels = 0;
    ma_format format = ma_format_unknown;
};

WavInfo ReadWav(const fs::path& path) {
    ma_decoder decoder;
    WavInfo info;
    if (ma_decoder_init_file(path.c_str(), nullptr, &decoder) != MA_SUCCESS) {
        ADD_FAILURE() << "cannot read " << path;
        return info;
    }
    ma_decoder_get_length_in_pcm_frames(&decoder, &info.frames);
    info.sampleRate = decoder.outputSampleRate;
    info.channels = decoder.outputChannels;
    info.format = decoder.outputFormat;
    ma_decoder_uninit(&decoder);
    return info;
}

class DeviceRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        auto desk = sim::MakeEndpoint(L"{0.0.1.00000000}.{desk}", L"Desk Mic", eCapture,
                                      sim::Format{false, 16, 16, 11025, 1, false});
        desk.source.kind = sim::Generator::Kind::Sine;
        desk.isDefault = true;
        sim::AddEndpoint(desk);
        auto usb = sim::MakeEndpoint(L"{0.0.1.00000000}.{usb}", L"USB Mic", eCapture, sim::Format{});
        usb.source.kind = sim::Generator::Kind::Sine;
        sim::AddEndpoint(usb);
        sim::SetClockRate(20.0);
        folder = fs::temp_directory_path() / ("device-recorder-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        sim::ResetWorld();
        fs::remove_all(folder);
    }

    static bool WaitForAudio(const LogCapture& log) {
        return Eventually([&] {
            for (const auto& line : log.Lines()) {
                if (line.text.rfind(kDataLine, 0) == 0) return true;
            }
            return false;
        });
    }

    Nivra::Testing::EventRecorder<NativeUtilsErr> errors;
    fs::path folder;
};

TEST_F(DeviceRecorderTest, TheNamedDeviceIsRecordedInItsOwnFormat) {
    const LogCapture log;
    const fs::path file = folder / "usb.wav";
    const auto recorder = CreateDeviceRecorderFactory()->Create(file.wstring(), "USB Mic", 5, errors.Callback());
    ASSERT_EQ(recorder->Start(), NativeUtilsErr::NoError);
    EXPECT_EQ(recorder->Start(), NativeUtilsErr::AlreadyStarted);
    ASSERT_TRUE(WaitForAudio(log));
    EXPECT_EQ(recorder->Stop(), NativeUtilsErr::NoError);
    EXPECT_EQ(recorder->Stop(), NativeUtilsErr::NotStarted);
    const WavInfo wav = ReadWav(file);
    EXPECT_GT(wav.frames, 0u);
    EXPECT_EQ(wav.sampleRate, 48000u);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_EQ(wav.format, ma_format_f32);
    EXPECT_TRUE(errors.Events().empty());
}

TEST_F(DeviceRecorderTest, AnEmptyNameRecordsTheDefaultDeviceAndLaterLogsNameIt) {
    const LogCapture log;
    const fs::path file = folder / "default.wav";
    const auto recorder = CreateDeviceRecorderFactory()->Create(file.wstring(), "", 5, errors.Callback());
    ASSERT_EQ(recorder->Start(), NativeUtilsErr::NoError);
    ASSERT_TRUE(WaitForAudio(log));
    ASSERT_EQ(recorder->Stop(), NativeUtilsErr::NoError);
    EXPECT_EQ(ReadWav(file).sampleRate, 11025u);
    const auto texts = log.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find("Device recorder stopped. FilePath: " + file.string() + ", DeviceName: Desk Mic,") !=
               std::string::npos;
    }));
}

TEST_F(DeviceRecorderTest, StartsThatCannotOpenTheirDeviceOrFileFail) {
    struct Case {
        const char* name;
        fs::path file;
        const char* device;
        NativeUtilsErr result;
    };
    const Case cases[] = {
        {"unknown device", folder / "unknown.wav", "Missing Mic", NativeUtilsErr::InvalidArgument},
        {"name differs in case", folder / "case.wav", "usb mic", NativeUtilsErr::InvalidArgument},
        {"missing folder", folder / "nowhere" / "file.wav", "USB Mic", NativeUtilsErr::InvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recorder = CreateDeviceRecorderFactory()->Create(c.file.wstring(), c.device, 5, nullptr);
        EXPECT_EQ(recorder->Start(), c.result);
        EXPECT_FALSE(fs::exists(c.file));
        EXPECT_EQ(recorder->Stop(), NativeUtilsErr::NotStarted);
    }
}

TEST_F(DeviceRecorderTest, PausingChangesStateOnceAndNeedsAStartedRecorder) {
    const fs::path file = folder / "pause.wav";
    const auto recorder = CreateDeviceRecorderFactory()->Create(file.wstring(), "USB Mic", 5, nullptr);
    EXPECT_EQ(recorder->Pause(true), NativeUtilsErr::NotStarted);
    ASSERT_EQ(recorder->Start(), NativeUtilsErr::NoError);
    const LogCapture log;
    EXPECT_EQ(recorder->Pause(true), NativeUtilsErr::NoError);
    EXPECT_EQ(recorder->Pause(true), NativeUtilsErr::NoError);
    const std::string paused = "DeviceRecorder::Pause(). Device recorder paused. FilePath: " + file.string() +
                               ", DeviceName: USB Mic, ";
    EXPECT_EQ(log.Count(paused), 1u);
    EXPECT_EQ(recorder->Pause(false), NativeUtilsErr::NoError);
    EXPECT_EQ(recorder->Stop(), NativeUtilsErr::NoError);
}

TEST_F(DeviceRecorderTest, TheLimitCountsFramesAndHaltsTheRecordingOnce) {
    // 11025 Hz gives packets of 110 and 111 frames, 9.98 and 10.07 ms: blocks
    // rounded down to whole milliseconds one by one would add up to 8% too little.
    const fs::path file = folder / "limit.wav";
    const auto recorder = CreateDeviceRecorderFactory()->Create(file.wstring(), "Desk Mic", 1, errors.Callback());
    ASSERT_EQ(recorder->Start(), NativeUtilsErr::NoError);
    ASSERT_TRUE(errors.WaitFor(1));
    EXPECT_EQ(errors.Events(), std::vector<NativeUtilsErr>{NativeUtilsErr::RecorderMaxDurationExceeded});
    ASSERT_EQ(recorder->Stop(), NativeUtilsErr::NoError);
    const WavInfo wav = ReadWav(file);
    EXPECT_GE(wav.frames, 11025u);
    // At most one block beyond the limit.
    EXPECT_LE(wav.frames, 11025u + 111u);
    EXPECT_EQ(errors.Events().size(), 1u);
}

TEST_F(DeviceRecorderTest, AFailedWriteHaltsTheRecordingWithItsError) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "needs a device that refuses writes";
    }
    const auto recorder = CreateDeviceRecorderFactory()->Create(L"/dev/full", "USB Mic", 5, errors.Callback());
    ASSERT_EQ(recorder->Start(), NativeUtilsErr::NoError);
    ASSERT_TRUE(errors.WaitFor(1));
    EXPECT_EQ(errors.Events(), std::vector<NativeUtilsErr>{NativeUtilsErr::RecorderWriteFileFailed});
    EXPECT_EQ(recorder->Stop(), NativeUtilsErr::NoError);
}

TEST_F(DeviceRecorderTest, ARecorderStartsAgainAfterAStopWithANewFile) {
    const LogCapture log;
    const fs::path file = folder / "again.wav";
    const auto recorder = CreateDeviceRecorderFactory()->Create(file.wstring(), "USB Mic", 5, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(recorder->Start(), NativeUtilsErr::NoError);
        ASSERT_TRUE(WaitForAudio(log));
        ASSERT_EQ(recorder->Stop(), NativeUtilsErr::NoError);
        EXPECT_GT(ReadWav(file).frames, 0u);
        Nivra::Testing::CaptureSink::Instance().Clear();
    }
}

}  // namespace
