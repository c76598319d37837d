// Device interfaces of any class with their drivers: the lists in both widths,
// CreateFile, DeviceIoControl on synchronous and overlapped handles, cancellation
// and close; and the virtual audio device's two I/O controls on its PCM handles.
#include <cfgmgr32.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <sim/Audio.h>
#include <sim/DeviceInterfaces.h>
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Binary form of the class that SetUp registers as text; the two must agree, or the lists asked
// for by this GUID would not hold the test interfaces.
constexpr GUID kTestClass{0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}};
constexpr DWORD kEcho = CTL_CODE(0x2B, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kHeld = CTL_CODE(0x2B, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Echoes its input at once (failing an empty one), and holds kHeld until it is
// released or cancelled.
class TestDriver : public sim::InterfaceDriver {
public:
    // The path alone decides the outcome: one containing "refuses" is denied before a file number
    // is used up, so the first successful open still gets 1.
    std::uint32_t Open(const std::wstring& path, std::uint64_t& file) override {
        std::lock_guard lock(mutex);
        if (path.find(L"refuses") != std::wstring::npos) {
            return ERROR_ACCESS_DENIED;
        }
        file = ++opened;
        return ERROR_SUCCESS;
    }
    // Records the file number for the tests to inspect, then aborts whatever is still held, so
    // that a waiter on a held request is woken by the close.
    void Close(std::uint64_t file) override {
        std::vector<Completion> dropped;
        {
            std::lock_guard lock(mutex);
            closed.push_back(file);
            // Swapping the list out under the lock gives each completion to one caller only, so a
            // release, a cancel and a close cannot finish the same request twice.
            dropped.swap(heldRequests);
        }
        // Completions run with the mutex free: it is not recursive, so one that came back into
        // this driver on the same thread would otherwise deadlock.
        for (auto& done : dropped) {
            done(ERROR_OPERATION_ABORTED, {});
        }
    }
    void Control(std::uint64_t, std::uint64_t, std::uint32_t code, std::vector<std::uint8_t> input,
                 std::size_t outputLength, Completion done) override {
        // A held request stores its completion and returns without calling it, which leaves the
        // caller's I/O pending until ReleaseHeld, Cancel or Close takes the list.
        if (code == kHeld) {
            std::lock_guard lock(mutex);
            heldRequests.push_back(std::move(done));
            // Wakes WaitForHeld, whose predicate looks at the list just extended.
            changed.notify_all();
            return;
        }
        if (input.empty()) {
            done(ERROR_INVALID_PARAMETER, {});
            return;
        }
        // Echoes more than it was given room for: the machine keeps to the buffer.
        input.insert(input.end(), input.begin(), input.end());
        (void)outputLength;
        done(ERROR_SUCCESS, input);
    }
    // Aborts everything held, whichever file or request is named; the tests hold one request at a
    // time, so that is the one being cancelled.
    void Cancel(std::uint64_t, std::uint64_t) override {
        std::vector<Completion> dropped;
        {
            std::lock_guard lock(mutex);
            dropped.swap(heldRequests);
        }
        for (auto& done : dropped) {
            done(ERROR_OPERATION_ABORTED, {});
        }
    }
    // Returns at once if a request is already held and otherwise blocks with no timeout. Tests
    // call it before releasing or cancelling, because either would find an empty list and complete
    // nothing if it ran first.
    void WaitForHeld() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !heldRequests.empty(); });
    }
    // Finishes each held request successfully with the same bytes; cutting them to the caller's
    // buffer is left to the code behind the completion.
    void ReleaseHeld(std::vector<std::uint8_t> output) {
        std::vector<Completion> released;
        {
            std::lock_guard lock(mutex);
            released.swap(heldRequests);
        }
        for (auto& done : released) {
            done(ERROR_SUCCESS, output);
        }
    }

    // Guards the open counter, the closed list and the held requests, which the test thread and
    // the driver's callers both reach.
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t opened = 0;
    std::vector<std::uint64_t> closed;
    std::vector<Completion> heldRequests;
};

class DeviceIoControlTest : public ::testing::Test {
protected:
    // Both interfaces share one driver object, so its counters and lists cover the whole test.
    // They differ in path and device instance, which lets the list tests filter by device and the
    // open tests choose success or refusal.
    void SetUp() override {
        sim::ResetWorld();
        sim::AddDeviceInterface({"{11112222-3333-4444-5555-666666666666}", L"\\\\?\\TEST#One#1", L"TEST\\ONE\\1"},
                                driver);
        sim::AddDeviceInterface({"{11112222-3333-4444-5555-666666666666}", L"\\\\?\\TEST#Two#refuses", L"TEST\\TWO\\2"},
                                driver);
    }
    void TearDown() override {
        sim::RemoveDeviceInterface(L"\\\\?\\TEST#One#1");
        sim::RemoveDeviceInterface(L"\\\\?\\TEST#Two#refuses");
        sim::ResetWorld();
    }
    std::shared_ptr<TestDriver> driver = std::make_shared<TestDriver>();
};

// Reads a list as callers must: ask for the size, then fetch into a buffer of that size. The
// length counts every terminator, and the string keeps them all, so tests can compare the exact
// layout. A null instance means every device of the class.
std::string NarrowList(const GUID& interfaceClass, const char* instance = nullptr) {
    GUID cls = interfaceClass;
    ULONG length = 0;
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeA(&length, &cls, const_cast<char*>(instance), 0), CR_SUCCESS);
    std::string list(length, '\0');
    EXPECT_EQ(CM_Get_Device_Interface_ListA(&cls, const_cast<char*>(instance), list.data(), length, 0), CR_SUCCESS);
    // An empty list is a single null of length 1 and would fit in four characters, so the
    // too-small check applies only when something is listed.
    if (length > 1) {
        char tooSmall[4];
        EXPECT_EQ(CM_Get_Device_Interface_ListA(&cls, const_cast<char*>(instance), tooSmall, 4, 0), CR_BUFFER_SMALL);
    }
    return list;
}

TEST_F(DeviceIoControlTest, ListsEveryClassInBothWidthsAndByDevice) {
    // Each path ends in a null and one more closes the list: 14 + 1, then 20 + 1, then 1 makes 37.
    // The length is passed explicitly because a plain literal would stop at the first null.
    EXPECT_EQ(NarrowList(kTestClass), std::string("\\\\?\\TEST#One#1\0\\\\?\\TEST#Two#refuses\0\0", 37));
    // The filter is in lower case while the device was registered in upper case, so this also
    // shows that instance ids match without regard to case.
    EXPECT_EQ(NarrowList(kTestClass, "test\\two\\2"), std::string("\\\\?\\TEST#Two#refuses\0\0", 22));
    EXPECT_EQ(NarrowList(kTestClass, "TEST\\NONE"), std::string(1, '\0'));
    GUID cls = kTestClass;
    ULONG length = 0;
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &cls, nullptr, 0), CR_SUCCESS);
    // The wide call counts characters, not bytes, so the length is again 37 and sizes the string
    // directly.
    std::wstring wide(length, L'\0');
    ASSERT_EQ(CM_Get_Device_Interface_ListW(&cls, nullptr, wide.data(), length, 0), CR_SUCCESS);
    EXPECT_EQ(wide, std::wstring(L"\\\\?\\TEST#One#1\0\\\\?\\TEST#Two#refuses\0\0", 37));
    // The virtual audio device's interfaces are in the same registry.
    sim::VirtualDeviceConfig device;
    device.interfaces = {L"\\\\?\\vad"};
    sim::InstallVirtualDevice(device);
    EXPECT_EQ(NarrowList(sim::kVirtualAudioDeviceInterfaceClass), std::string("\\\\?\\vad\0\0", 9));
    sim::RemoveVirtualDevice();
    // Removing the device takes its interfaces out of the list, leaving just the closing null.
    EXPECT_EQ(NarrowList(sim::kVirtualAudioDeviceInterfaceClass), std::string(1, '\0'));
    // Only the first device matches: 14 characters, their null and the closing null give 16.
    EXPECT_EQ(NarrowList(kTestClass, "TEST\\ONE\\1").size(), 16u);
}

TEST_F(DeviceIoControlTest, SynchronousControlsKeepToTheOutputBuffer) {
    // A driver's refusal and an unknown path both yield an invalid handle; only the last error
    // tells them apart.
    EXPECT_EQ(CreateFileA("\\\\?\\TEST#Two#refuses", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA("\\\\?\\TEST#None", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE file = CreateFileA("\\\\?\\TEST#One#1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char input[] = {'a', 'b', 'c'};
    char output[8] = {};
    // Starts at a value no call here produces, so a count that was never written would show.
    DWORD returned = 99;
    // The driver doubles "abc" to "abcabc", six bytes, but the call offers room for four. The
    // result is "abca" with a count of 4, and the fifth byte of the larger array must keep its 0.
    ASSERT_TRUE(DeviceIoControl(file, kEcho, input, 3, output, 4, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(std::string(output, 5), std::string("abca\0", 5)) << "nothing past the output buffer";
    EXPECT_FALSE(DeviceIoControl(file, kEcho, nullptr, 0, output, 4, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The failed call resets the count, which still held 4 from the call before.
    EXPECT_EQ(returned, 0u);
    BYTE buffer[4];
    DWORD read = 0;
    // The handle is open for reading, yet this driver only answers controls, so a read is refused
    // as an unsupported function.
    EXPECT_FALSE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(CloseHandle(file));
    // The refused open took no number, so this file is 1, and it was closed exactly once.
    EXPECT_EQ(driver->closed, std::vector<std::uint64_t>{1});
    EXPECT_FALSE(DeviceIoControl(file, kEcho, input, 3, output, 4, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceIoControlTest, OverlappedControlsCompleteLaterOrWhenCancelledOrClosed) {
    HANDLE file = CreateFileW(L"\\\\?\\TEST#One#1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Manual-reset and already signalled: the later timeout can then only mean that starting a
    // request cleared it, and waiting on it does not consume the signal.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    char output[4] = {};
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    EXPECT_FALSE(DeviceIoControl(file, kHeld, nullptr, 0, output, 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "an overlapped handle needs an OVERLAPPED";

    // Offers two bytes of room for a reply that will have three, so the pending path is checked
    // for the same cut-off as the synchronous one.
    EXPECT_FALSE(DeviceIoControl(file, kHeld, nullptr, 0, output, 2, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the request resets its event";
    DWORD bytes = 0;
    // With waiting turned off, a request in progress is reported as incomplete rather than
    // blocking.
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    driver->WaitForHeld();
    driver->ReleaseHeld({7, 8, 9});
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &bytes, TRUE));
    // Of 7, 8, 9 only the first two arrive; the third byte of the array stays 0.
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(output[0], 7);
    EXPECT_EQ(output[2], 0);

    // Completed at once: TRUE, and the event is set.
    char input = 'x';
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(file, kEcho, &input, 1, output, 4, &returned, &overlapped));
    // One byte in, doubled by the driver, gives two bytes out.
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A driver's failure comes back through GetOverlappedResult as its error.
    EXPECT_FALSE(DeviceIoControl(file, kEcho, nullptr, 0, output, 4, &returned, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_FALSE(DeviceIoControl(file, kHeld, nullptr, 0, output, 4, nullptr, &overlapped));
    driver->WaitForHeld();
    // The cancel reaches the driver, which completes the request as aborted; the waiting call
    // below then returns with that error instead of hanging.
    EXPECT_TRUE(CancelIoEx(file, &overlapped));
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    // Closing the handle hands the driver the requests it still holds.
    EXPECT_FALSE(DeviceIoControl(file, kHeld, nullptr, 0, output, 4, nullptr, &overlapped));
    driver->WaitForHeld();
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    // The status is read from the structure itself, since the closed handle can no longer be
    // passed to GetOverlappedResult. It is the NT status that corresponds to the aborted error
    // seen above.
    EXPECT_EQ(overlapped.Internal, STATUS_CANCELLED);
    CloseHandle(event);
}

// Endpoint notifications as the device manager sees them.
struct Client : IMMNotificationClient {
    std::mutex mutex;
    std::vector<std::wstring> calls;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the counts are fixed and never delete it; it must
    // be unregistered before it goes out of scope.
    unsigned long STDMETHODCALLTYPE AddRef() override { return 2; }
    unsigned long STDMETHODCALLTYPE Release() override { return 1; }
    void Note(const std::wstring& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    // Calls are kept as text such as "state <id> 4", with the state in decimal, so a test can
    // search for an exact line.
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
        Note(L"state " + std::wstring(id) + L" " + std::to_wstring(state));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override {
        Note(L"added " + std::wstring(id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override {
        Note(L"removed " + std::wstring(id));
        return S_OK;
    }
    // Default-device and property changes are not recorded, which leaves only state, added and
    // removed lines in the log.
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    // Hands over the log and empties it, so each check sees only the calls made since the previous
    // one.
    std::vector<std::wstring> Take() {
        std::lock_guard lock(mutex);
        std::vector<std::wstring> out;
        out.swap(calls);
        return out;
    }
};

// Sends one control and waits for its outcome, whether it finishes at once or goes pending. Any
// error other than pending gives FALSE and leaves the last error for the caller to check.
BOOL SendBits(HANDLE file, DWORD code, DWORD bits, OVERLAPPED& overlapped) {
    // Only the low byte of the bits is sent, so values must stay below 0x100; the other three
    // bytes are zero.
    BYTE input[4] = {static_cast<BYTE>(bits), 0, 0, 0};
    if (DeviceIoControl(file, code, input, 4, nullptr, 0, nullptr, &overlapped)) {
        return TRUE;
    }
    DWORD bytes = 0;
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(file, &overlapped, &bytes, TRUE);
}

TEST(VirtualAudioDriverTest, PresenceAndVolumeControlModeOnThePcmHandle) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    sim::ResetWorld();
    const sim::VirtualDeviceConfig device;
    sim::InstallVirtualDevice(device);
    const std::wstring speaker = device.speaker.id;
    const std::wstring microphone = device.microphone.id;
    // The microphone is disabled before the device is switched off, so that coming back disabled
    // proves its state was remembered and not simply set to active.
    sim::SetEndpointState(microphone, DEVICE_STATE_DISABLED);
    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                               reinterpret_cast<void**>(&enumerator)),
              S_OK);
    Client client;
    ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&client), S_OK);
    const auto stateOf = [&](const std::wstring& id) {
        IMMDevice* endpoint = nullptr;
        DWORD state = 0;
        EXPECT_EQ(enumerator->GetDevice(id.c_str(), &endpoint), S_OK);
        endpoint->GetState(&state);
        endpoint->Release();
        return state;
    };

    HANDLE file = CreateFileA("\\\\?\\ROOT#NivraVad#0000#{bc22ec85-7a0e-4672-b89c-1948bb6d01bf}",
                              GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Lets notifications from the setup arrive and throws them away, so they cannot be mistaken
    // for effects of the controls below.
    sim::WaitForNotifications();
    client.Take();

    // Bit 1 selects the speaker, bit 2 the microphone and 0x8 means on. The value 3 lacks 0x8, so
    // both endpoints go away.
    ASSERT_TRUE(SendBits(file, sim::kVirtualDeviceSetPresence, 3, overlapped));
    sim::WaitForNotifications();
    EXPECT_EQ(stateOf(speaker), DEVICE_STATE_NOTPRESENT);
    EXPECT_EQ(stateOf(microphone), DEVICE_STATE_NOTPRESENT);
    const auto removed = client.Take();
    // The 4 is DEVICE_STATE_NOTPRESENT as the log writes it. The searches ignore order and other
    // entries.
    EXPECT_NE(std::find(removed.begin(), removed.end(), L"state " + speaker + L" 4"), removed.end());
    EXPECT_NE(std::find(removed.begin(), removed.end(), L"removed " + microphone), removed.end());

    // On again: each comes back in the state it had.
    ASSERT_TRUE(SendBits(file, sim::kVirtualDeviceSetPresence, 0x8 | 1, overlapped));
    ASSERT_TRUE(SendBits(file, sim::kVirtualDeviceSetPresence, 0x8 | 2, overlapped));
    sim::WaitForNotifications();
    EXPECT_EQ(stateOf(speaker), DEVICE_STATE_ACTIVE);
    EXPECT_EQ(stateOf(microphone), DEVICE_STATE_DISABLED);
    const auto added = client.Take();
    EXPECT_NE(std::find(added.begin(), added.end(), L"state " + speaker + L" 1"), added.end());
    EXPECT_NE(std::find(added.begin(), added.end(), L"added " + microphone), added.end());

    // The same bit layout applies here: 0x8 | 2 turns the mode on for capture and leaves render
    // off.
    ASSERT_TRUE(SendBits(file, sim::kVirtualDeviceSetVolumeControlMode, 0x8 | 2, overlapped));
    EXPECT_TRUE(sim::VirtualDeviceVolumeControlMode(eCapture));
    EXPECT_FALSE(sim::VirtualDeviceVolumeControlMode(eRender));
    ASSERT_TRUE(SendBits(file, sim::kVirtualDeviceSetVolumeControlMode, 3, overlapped));
    EXPECT_FALSE(sim::VirtualDeviceVolumeControlMode(eCapture));

    // Bad lengths, unknown bits and unknown codes are refused.
    BYTE input[8] = {1};
    BYTE output[4];
    // Each row is a code, an input length and an output length. Too short, too long, room for
    // output, and no input at all are each refused: these controls take exactly four bytes and
    // return none.
    for (const auto& [code, in, out] : {std::tuple<DWORD, DWORD, DWORD>{sim::kVirtualDeviceSetPresence, 2, 0},
                                        {sim::kVirtualDeviceSetPresence, 8, 0},
                                        {sim::kVirtualDeviceSetVolumeControlMode, 4, 4},
                                        {sim::kVirtualDeviceSetVolumeControlMode, 0, 0}}) {
        // A zero length goes with a null pointer, so the last row offers no input buffer at all.
        EXPECT_FALSE(DeviceIoControl(file, code, in ? input : nullptr, in, out ? output : nullptr, out, nullptr,
                                     &overlapped));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << code << " " << in << " " << out;
    }
    EXPECT_FALSE(SendBits(file, sim::kVirtualDeviceSetPresence, 0x10 | 1, overlapped));
    EXPECT_FALSE(SendBits(file, 0x238010, 1, overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    const auto controls = sim::VirtualDeviceControls();
    // Refused controls are logged too: five accepted, four with bad lengths, one with an unknown
    // bit and one with an unknown code make 11.
    ASSERT_EQ(controls.size(), 11u);
    EXPECT_EQ(controls[1].code, sim::kVirtualDeviceSetPresence);
    // Index 1 is the second control sent, 0x8 | 1 = 9 in the first byte. Index 5 below is the
    // first row of the refused lengths.
    EXPECT_EQ(controls[1].input, (std::vector<BYTE>{9, 0, 0, 0}));
    EXPECT_EQ(controls[1].error, 0u);
    EXPECT_EQ(controls[5].error, ERROR_INVALID_PARAMETER);

    // The same handle still writes PCM to the virtual microphone.
    const BYTE pcm[4] = {1, 2, 3, 4};
    DWORD written = 0;
    // An overlapped write may finish at once or go pending; only the pending case needs the wait
    // that fills in the count.
    if (!WriteFile(file, pcm, 4, &written, &overlapped)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &written, TRUE));
    }
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(sim::VirtualMicrophoneAudio().bytes.size(), 4u);

    CloseHandle(overlapped.hEvent);
    CloseHandle(file);
    // The callback must be withdrawn while the client still exists, and the enumerator released
    // before COM is shut down.
    enumerator->UnregisterEndpointNotificationCallback(&client);
    enumerator->Release();
    sim::ResetWorld();
    CoUninitialize();
}

}  // namespace
