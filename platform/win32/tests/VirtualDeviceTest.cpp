// Events, waits and the virtual audio device's files: interface lists, blocking
// reads, overlapped writes with their latency, cancellation and removal.
#include <cfgmgr32.h>
#include <sim/Audio.h>
#include <sim/Faults.h>
#include <windows.h>
#include <winbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Asks for the size first and then fills a string of that many characters. The count includes the
// null after each name and the one that closes the list, so the returned string keeps its embedded
// nulls and two names come back in one value. Both calls pass the same class and flag, because the
// second has to fit the length the first reported.
std::wstring InterfaceList() {
    GUID cls = sim::kVirtualAudioDeviceInterfaceClass;
    ULONG length = 0;
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &cls, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    std::wstring list(length, L'\0');
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&cls, nullptr, list.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    return list;
}

// Passes the whole list as the file name. CreateFileW reads up to the first null, so the first
// interface is the one opened. Read and write sharing lets a test hold several handles at a time.
HANDLE Open(bool overlapped) {
    const std::wstring list = InterfaceList();
    return CreateFileW(list.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

// Spins until some thread is blocked inside a read. Tests call it before they play audio, cancel
// or remove the device, since doing so before the read has begun would test another case. It has
// no timeout: if no read ever blocks, the test hangs here.
void WaitForBlockedRead() {
    while (sim::PendingVirtualDeviceReads() == 0) {
        std::this_thread::yield();
    }
}

class VirtualDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        sim::ClearApiFailures();
        // With the clock paused, the speaker's source moves on only when a test calls StepClock,
        // so the number of bytes a read finds is predictable.
        sim::PauseClock();
        sim::VirtualDeviceConfig device;
        // Two interfaces, so that the list test can tell a list from a single name and Open has a
        // first one to choose.
        device.interfaces = {L"\\\\?\\first", L"\\\\?\\second"};
        sim::InstallVirtualDevice(device);
    }
    void TearDown() override {
        sim::ResumeClock();
        sim::ResetWorld();
    }
};

TEST_F(VirtualDeviceTest, EventsAutoResetAndTimeOut) {
    // Flags of 0 make an auto-reset event that starts unset. The access mask names just what the
    // test uses: EVENT_MODIFY_STATE for SetEvent and SYNCHRONIZE for the waits.
    HANDLE event = CreateEventExA(nullptr, nullptr, 0, EVENT_MODIFY_STATE | SYNCHRONIZE);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(event); });
    // The order of the two threads does not matter: an event set before the wait begins stays set
    // until a wait consumes it.
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    setter.join();
    // The wait above reset the event as it returned, so a second look finds it unset.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    const HANDLE both[] = {event, manual};
    // The result carries the index of the handle that ended the wait. The event at index 0 is
    // unset and the manual one at index 1 was created set, which gives WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "manual reset stays set";
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

TEST_F(VirtualDeviceTest, ListsPresentInterfacesAndOpensTheFirst) {
    const std::wstring list = InterfaceList();
    // The explicit length is needed because a string built from the bare literal would stop at the
    // first null. It counts 9 + 1 for the first name, 10 + 1 for the second and 1 for the closing
    // null: 22.
    EXPECT_EQ(list, std::wstring(L"\\\\?\\first\0\\\\?\\second\0\0", 22));
    HANDLE file = Open(false);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE again = Open(true);
    ASSERT_NE(again, INVALID_HANDLE_VALUE) << "the interface opens more than once";
    CloseHandle(file);
    CloseHandle(again);

    sim::RemoveVirtualDevice();
    // With no device present the calls still succeed, and the list is its closing null alone, of
    // length 1.
    EXPECT_EQ(InterfaceList(), std::wstring(1, L'\0'));
    EXPECT_EQ(CreateFileW(L"\\\\?\\first", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ULONG small = 0;
    GUID cls = sim::kVirtualAudioDeviceInterfaceClass;
    // The injected failure becomes the return value of the call below. SetUp clears such failures,
    // so the next test of this fixture starts without it.
    sim::FailApi("CM_Get_Device_Interface_List_SizeW", CR_FAILURE);
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&small, &cls, nullptr, 0), CR_FAILURE);
}

TEST_F(VirtualDeviceTest, ReadBlocksUntilTheSpeakerPlaysAndReturnsAtMostTheRequest) {
    HANDLE file = Open(false);
    // The 0xEE fill shows how far the read wrote: byte 4 must still hold it after a read of 4.
    std::vector<BYTE> buffer(8, 0xEE);
    DWORD read = 0;
    BOOL ok = FALSE;
    std::thread reader([&] { ok = ReadFile(file, buffer.data(), 4, &read, nullptr); });
    WaitForBlockedRead();
    // Six bytes against a request of four, so that two are left over for the next read.
    const BYTE played[] = {1, 2, 3, 4, 5, 6};
    sim::PlayIntoVirtualSpeaker(played, sizeof(played));
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 5), (std::vector<BYTE>{1, 2, 3, 4, 0xEE}));
    // Asks for 8 while 2 are queued. A read waits only while there is nothing at all, then returns
    // what it has, so this one comes back short instead of blocking.
    ASSERT_TRUE(ReadFile(file, buffer.data(), 8, &read, nullptr));
    EXPECT_EQ(read, 2u);

    // The clock plays the speaker's source: one period of 48 kHz stereo 16-bit.
    sim::StepClock(1);
    // A period is 480 frames of 4 bytes, 1920 in all, so this time the request of 8 is the limit.
    ASSERT_TRUE(ReadFile(file, buffer.data(), 8, &read, nullptr));
    EXPECT_EQ(read, 8u);
    CloseHandle(file);
}

// A WAV source whose data chunk claims 0xFFFFFFFF bytes plays its audio and then
// silence: the tag chunk after the audio is not played.
TEST_F(VirtualDeviceTest, AWavSourceWhoseDataChunkClaimsTooMuchEndsAtTheChunkAfterIt) {
    const auto path = std::filesystem::temp_directory_path() / "nivra-claims-too-much.wav";
    {
        std::vector<BYTE> wav;
        // Appends the low bytes of a value, least significant first, as WAV wants them. For
        // example put(48000, 4), which is 0xBB80, appends 80 BB 00 00.
        auto put = [&](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                wav.push_back(static_cast<BYTE>(value >> (8 * i)));
            }
        };
        auto text = [&](const char* id) { wav.insert(wav.end(), id, id + 4); };
        text("RIFF");
        put(0xFFFFFFFF, 4);
        text("WAVE");
        text("fmt ");
        put(16, 4);
        put(1, 2);  // PCM, mono, 48 kHz, 16 bits
        put(1, 2);
        put(48000, 4);
        put(96000, 4);
        put(2, 2);
        put(16, 2);
        text("data");
        put(0xFFFFFFFF, 4);
        // 480 mono samples are 960 bytes, or 10 ms at 48 kHz: exactly one period of the device.
        for (int i = 0; i < 480; ++i) {
            put(0x2000, 2);
        }
        // A well-formed chunk of 12 bytes: the INFO id, the ISFT id and a zero size, 4 bytes each.
        // Were it taken for audio, its letters would show up as nonzero samples just after frame
        // 480.
        text("LIST");
        put(12, 4);
        text("INFO");
        text("ISFT");
        put(0, 4);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the device is told to read the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                     static_cast<std::streamsize>(wav.size()));
    }
    sim::VirtualDeviceConfig device;
    device.speaker.source.kind = sim::Generator::Kind::Wav;
    device.speaker.source.wavPath = path.string();
    // A looping source would start the tone again in the second period, where the test expects
    // silence.
    device.speaker.source.loop = false;
    sim::InstallVirtualDevice(device);
    HANDLE file = Open(false);
    sim::StepClock(2);
    // Two periods of 48 kHz stereo 16-bit: the file's 480 frames, then silence.
    std::vector<std::int16_t> played(960 * 2);
    // A read may return less than was asked, so the loop goes on until all 3840 bytes are in. The
    // two clock steps supply just that many; with fewer, the last read would block, as the clock
    // is paused.
    for (std::size_t got = 0; got < played.size() * 2;) {
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(file, reinterpret_cast<BYTE*>(played.data()) + got,
                             static_cast<DWORD>(played.size() * 2 - got), &read, nullptr));
        got += read;
    }
    CloseHandle(file);
    std::filesystem::remove(path);
    for (std::size_t i = 0; i < played.size(); ++i) {
        // The mono file is played to both channels, so its 480 frames fill the first 960 samples.
        ASSERT_EQ(played[i], i < 480 * 2 ? 0x2000 : 0) << "sample " << i;
    }
}

TEST_F(VirtualDeviceTest, CancelledReadFailsWithAbortAndRemovalWithInvalidHandle) {
    HANDLE file = Open(false);
    BYTE buffer[16];
    DWORD error = 0;
    std::thread reader([&] {
        DWORD read = 0;
        EXPECT_FALSE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
        // The last error belongs to the thread that made the call, so it has to be fetched here
        // and handed out through the captured variable. The test reads that after the join.
        error = GetLastError();
    });
    WaitForBlockedRead();
    // A null OVERLAPPED cancels whatever is pending on the handle, including a read begun by
    // another thread.
    EXPECT_TRUE(CancelIoEx(file, nullptr));
    reader.join();
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
    // The read is gone by now. With nothing left to cancel the call fails with ERROR_NOT_FOUND,
    // which callers must tell apart from a real failure.
    EXPECT_FALSE(CancelIoEx(file, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);

    std::thread removed([&] {
        DWORD read = 0;
        EXPECT_FALSE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
        error = GetLastError();
    });
    WaitForBlockedRead();
    // The handle is still open when the device goes away. Removal wakes the blocked read with an
    // error other than that of a cancelled one, so a caller can tell the two apart.
    sim::RemoveVirtualDevice();
    removed.join();
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);
    CloseHandle(file);
}

// A closed handle's value may soon name another open file, even one opened in a different mode, so
// code that keeps an old value can reach the wrong file without any error.
TEST_F(VirtualDeviceTest, HandleValuesAreUsedAgainAfterClose) {
    HANDLE first = Open(false);
    ASSERT_TRUE(CloseHandle(first));
    HANDLE second = Open(true);
    EXPECT_EQ(second, first);
    CloseHandle(second);
}

TEST_F(VirtualDeviceTest, OverlappedWritesCompleteAtOnceOrLaterOrWhenCancelled) {
    HANDLE file = Open(true);
    HANDLE event = CreateEventExA(nullptr, nullptr, 0, EVENT_MODIFY_STATE | SYNCHRONIZE);
    const BYTE frame[] = {9, 8, 7, 6};
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD written = 0;
    // The default world's driver completes a write later, on the machine's I/O thread.
    EXPECT_FALSE(WriteFile(file, frame, 4, &written, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // TRUE makes the call wait for the pending write, so the count is final when it returns.
    ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &written, TRUE));
    EXPECT_EQ(written, 4u);

    sim::SetVirtualMicrophoneWriteLatency(std::chrono::microseconds(0));
    // The structure holds the state of the finished write, so it is cleared before it is used
    // again. That also wipes hEvent, which must be set anew each time.
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    // With no latency the write finishes inside the call, which returns TRUE with the count
    // although the handle is overlapped. Callers have to handle both outcomes.
    ASSERT_TRUE(WriteFile(file, frame, 4, &written, &overlapped));
    EXPECT_EQ(written, 4u);

    sim::SetVirtualMicrophoneWriteLatency(std::chrono::milliseconds(1));
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    EXPECT_FALSE(WriteFile(file, frame, 2, &written, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // The count was 4 after the previous write, so a pending write sets it to 0. The real number
    // comes from GetOverlappedResult.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    // FALSE does not wait. It can be used here because the event has already told that the write
    // is done.
    ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &written, FALSE));
    EXPECT_EQ(written, 2u);

    sim::SetVirtualMicrophoneWriteLatency(sim::kWritePendsForever);
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    EXPECT_FALSE(WriteFile(file, frame, 4, &written, &overlapped));
    EXPECT_EQ(WaitForSingleObject(event, 3), WAIT_TIMEOUT);
    EXPECT_TRUE(CancelIoEx(file, &overlapped));
    // Cancelling only asks for the abort, so the result is awaited with TRUE before the structure
    // is used again.
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &written, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);

    // The writes of 4, 4 and 2 bytes arrive in order, 10 in all. The cancelled write adds nothing.
    EXPECT_EQ(sim::VirtualMicrophoneAudio().bytes, (std::vector<BYTE>{9, 8, 7, 6, 9, 8, 7, 6, 9, 8}));
    CloseHandle(event);
    CloseHandle(file);
}

// A slow driver completes its controls late, and does their work only then; one
// cancelled before that answers the abort and changes nothing.
TEST_F(VirtualDeviceTest, ControlsCompleteLateWhenTheDriverIsSlowOrAreCancelled) {
    HANDLE file = Open(true);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The values for on and off differ in 0x8 alone; both carry 0x1.
    const DWORD speakerModeOn = 0x1 | 0x8;
    DWORD bytes = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    // Long enough that the call has returned pending before the driver answers,
    // however loaded the machine.
    sim::SetVirtualDeviceControlLatency(std::chrono::milliseconds(500));
    EXPECT_FALSE(DeviceIoControl(file, sim::kVirtualDeviceSetVolumeControlMode, const_cast<DWORD*>(&speakerModeOn),
                                 sizeof(speakerModeOn), nullptr, 0, &bytes, &overlapped));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_TRUE(GetOverlappedResult(file, &overlapped, &bytes, TRUE));
    EXPECT_TRUE(sim::VirtualDeviceVolumeControlMode(eRender));

    const DWORD speakerModeOff = 0x1;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    // Far longer than the 3 ms wait below, so the control is still pending when it is cancelled.
    sim::SetVirtualDeviceControlLatency(std::chrono::seconds(60));
    EXPECT_FALSE(DeviceIoControl(file, sim::kVirtualDeviceSetVolumeControlMode, const_cast<DWORD*>(&speakerModeOff),
                                 sizeof(speakerModeOff), nullptr, 0, &bytes, &overlapped));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    // The event is manual-reset and the first control left it set, so this timeout also shows that
    // starting the second one reset it.
    EXPECT_EQ(WaitForSingleObject(event, 3), WAIT_TIMEOUT);
    EXPECT_TRUE(CancelIoEx(file, &overlapped));
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(sim::VirtualDeviceVolumeControlMode(eRender));
    // The device logs the cancelled control too, with the abort as its error, so the log alone
    // does not tell which controls took effect.
    const auto controls = sim::VirtualDeviceControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].error, 0u);
    EXPECT_EQ(controls[1].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

    // A device installed anew answers at once again.
    sim::InstallVirtualDevice();
    CloseHandle(file);
    file = Open(true);
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    EXPECT_TRUE(DeviceIoControl(file, sim::kVirtualDeviceSetVolumeControlMode, const_cast<DWORD*>(&speakerModeOn),
                                sizeof(speakerModeOn), nullptr, 0, &bytes, &overlapped));
    CloseHandle(event);
    CloseHandle(file);
}

// What the virtual microphone and a speaker received costs bounded memory over a
// long run: the last minute is kept, and the record files the world names get
// everything, as it comes.
TEST_F(VirtualDeviceTest, RecordingsKeepTheLastMinuteAndTheirFilesAll) {
    const auto folder = std::filesystem::temp_directory_path();
    const std::string world = R"({
        "endpoints": [ { "id": "spk", "name": "Speakers", "flow": "render", "record": "spk-record.wav",
                         "format": { "type": "pcm", "bits": 16, "rate": 8000, "channels": 1 } } ],
        "virtualDevice": { "microphone": { "record": "mic-record.wav",
                                           "format": { "type": "pcm", "bits": 16, "rate": 8000, "channels": 1 } } } })";
    const auto path = folder / "nivra-recordings-world.json";
    std::ofstream(path) << world;
    std::string error;
    ASSERT_TRUE(sim::LoadWorldFile(path.string(), &error)) << error;
    sim::PauseClock();
    // 8000 mono samples of 2 bytes make 16000 bytes a second, for the speaker and the microphone
    // alike.
    constexpr std::size_t kSecond = 8000 * 2;
    constexpr std::size_t kSeconds = sim::kRecordingSeconds + 2;
    HANDLE file = Open(false);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (std::size_t second = 0; second < kSeconds; ++second) {
        // Each second is filled with its own number, so the first byte kept tells how many seconds
        // were dropped.
        const std::vector<BYTE> written(kSecond, static_cast<BYTE>(second));
        DWORD count = 0;
        ASSERT_TRUE(WriteFile(file, written.data(), static_cast<DWORD>(written.size()), &count, nullptr));
        // 100 periods of 10 ms let the speaker play one second for each second written to the
        // microphone.
        sim::StepClock(100);
    }
    CloseHandle(file);
    const auto microphone = sim::VirtualMicrophoneAudio().bytes;
    ASSERT_EQ(microphone.size(), sim::kRecordingSeconds * kSecond);
    EXPECT_EQ(microphone.front(), BYTE{2}) << "the oldest two seconds are gone";
    // The braces refuse a narrowing conversion, so the test stops compiling if the seconds ever
    // outgrow a byte, where the fill values would repeat.
    EXPECT_EQ(microphone.back(), BYTE{kSeconds - 1});
    EXPECT_EQ(sim::RenderedAudio(L"spk").bytes.size(), sim::kRecordingSeconds * kSecond);
    sim::FlushRecordings();
    // 44 bytes is the usual header of a PCM WAV file: 12 for RIFF, 24 for the format chunk and 8
    // for the data chunk's head. The record names are relative and are found beside the world
    // file.
    EXPECT_EQ(std::filesystem::file_size(folder / "mic-record.wav"), 44 + kSeconds * kSecond);
    // The speaker played from the world's load on, before the clock paused too.
    EXPECT_GE(std::filesystem::file_size(folder / "spk-record.wav"), 44 + kSeconds * kSecond);
    sim::ResetWorld();
    std::filesystem::remove(path);
    std::filesystem::remove(folder / "mic-record.wav");
    std::filesystem::remove(folder / "spk-record.wav");
}

TEST_F(VirtualDeviceTest, SystemMessagesEndWithALineBreak) {
    char text[256];
    // The returned length leaves out the closing null but includes the line break, so callers that
    // want the bare sentence must trim two characters.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(E_ACCESSDENIED), 0, text, sizeof(text), nullptr);
    EXPECT_EQ(std::string(text, length), "Access is denied.\r\n");
    // An unknown message id gives length 0, and the reason is in the last error.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345678, 0, text, sizeof(text), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

}  // namespace
