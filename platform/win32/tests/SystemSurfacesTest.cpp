// The system surfaces of the simulated machine as Windows callers see them:
// registry semantics, the event-log record layout and its reads, named events,
// suspend/resume broadcasts, counters, the module loader, times and the world's
// system sections.
#include <windows.h>

#include <combaseapi.h>
#include <libloaderapi.h>
#include <pdh.h>
#include <sddl.h>
#include <sim/Audio.h>
#include <sim/EventLog.h>
#include <sim/Faults.h>
#include <sim/Registry.h>
#include <sim/System.h>
#include <synchapi.h>
#include <timezoneapi.h>
#include <winnt.h>
#include <winreg.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

class SystemSurfacesTest : public ::testing::Test {
protected:
    void SetUp() override { sim::ResetWorld(); }
    void TearDown() override {
        // Injected failures are cleared apart from the world so that they do not reach the next
        // test.
        sim::ClearApiFailures();
        sim::ResetWorld();
    }
};

TEST_F(SystemSurfacesTest, RegistryEnumeratesWithoutCaseAndReportsRoom) {
    // The keys are created out of order; enumeration returns them sorted by name, so Alpha has
    // index 0 although beta came first.
    sim::CreateRegistryKey(L"HKCU\\Root\\beta");
    sim::CreateRegistryKey(L"HKCU\\Root\\Alpha");
    sim::CreateRegistryKey(L"HKCU\\Root\\gamma-long-name");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"root", 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t name[32];
    // On input the length is the room including the NUL, on output the characters without it, so
    // it must be set again before each call.
    DWORD length = 32;
    ASSERT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"Alpha");
    EXPECT_EQ(length, 5u);
    length = 5;  // "beta" and its NUL fit exactly
    ASSERT_EQ(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The third name has 15 characters and needs room for 16.
    length = 5;
    EXPECT_EQ(RegEnumKeyExW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA));
    length = 32;
    EXPECT_EQ(RegEnumKeyExW(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
    DWORD subkeys = 0;
    DWORD longest = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    // The longest name is counted without its NUL, so a caller has to add one to size its buffer.
    EXPECT_EQ(longest, 15u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The first call ended the handle, so closing it twice is an error.
    EXPECT_EQ(RegCloseKey(key), LSTATUS(ERROR_INVALID_HANDLE));
}

TEST_F(SystemSurfacesTest, RegistryValuesKeepTypesSizesAndRights) {
    sim::SetRegistryValue(L"HKLM\\V", L"Text", sim::RegistryValue::String(L"ab"));
    sim::SetRegistryValue(L"HKLM\\V", L"Expand", sim::RegistryValue::String(L"%x%", REG_EXPAND_SZ));
    HKEY key = nullptr;
    // The rights asked for here stay with the handle: reads work, and the later write is denied.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"V", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Value names ignore case, and a null buffer asks for type and size only.
    ASSERT_EQ(RegQueryValueExW(key, L"text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);  // two UTF-16 units and the NUL
    char16_t small[2];
    size = sizeof(small);
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              LSTATUS(ERROR_MORE_DATA));
    // Four bytes were offered; the failed call still reports the 6 that are needed.
    EXPECT_EQ(size, 6u);
    char16_t text[8] = {};
    size = sizeof(text);
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Expand", RRF_RT_REG_SZ, nullptr, text, &size),
              LSTATUS(ERROR_UNSUPPORTED_TYPE));
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Text", RRF_RT_REG_SZ, nullptr, text, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"ab");
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, L"N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              LSTATUS(ERROR_ACCESS_DENIED));
    // The key is deleted while a handle to it is open. Queries through that handle then answer
    // ERROR_KEY_DELETED, but it still has to be closed.
    ASSERT_TRUE(sim::DeleteRegistryKey(L"HKLM\\V"));
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, nullptr, &size), LSTATUS(ERROR_KEY_DELETED));
    RegCloseKey(key);
    sim::FailApi("RegOpenKeyExW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"", 0, KEY_READ, &key), LSTATUS(ERROR_ACCESS_DENIED));
    // The refused open must not count as an open key, so the balance is zero after the one close.
    EXPECT_EQ(sim::OpenRegistryKeys(), 0u);
}

TEST_F(SystemSurfacesTest, EventRecordsHaveTheWindowsLayout) {
    // The older record carries strings and a category for the layout checks; the one after it is
    // the newest and is read first when going backwards.
    sim::WriteEventLogEntry(L"Application", {L"Src", EVENTLOG_ERROR_TYPE, 0xC0001000u, 7, 1700000000, {L"a", L"bc"}, {}});
    sim::WriteEventLogEntry(L"Application", {L"Src", EVENTLOG_WARNING_TYPE, 2, 0, 1700000001, {}, {}});
    HANDLE log = OpenEventLogW(nullptr, L"Application");
    ASSERT_NE(log, nullptr);
    BYTE buffer[512];
    DWORD read = 0;
    DWORD needed = 0;
    // Too small for the newest record: its length is asked for.
    EXPECT_FALSE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer, 8, &read, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(needed, sizeof(EVENTLOGRECORD));
    // The failed read did not move the position, so a buffer of exactly the reported length now
    // receives that same record.
    ASSERT_TRUE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer, needed, &read,
                              &needed));
    const auto* newest = reinterpret_cast<const EVENTLOGRECORD*>(buffer);
    EXPECT_EQ(read, newest->Length);
    EXPECT_EQ(newest->RecordNumber, 2u);
    // The read continues backwards to record 1. There is room for more, but no older record
    // exists.
    ASSERT_TRUE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer, sizeof(buffer),
                              &read, &needed));
    // Both record pointers refer to the same buffer, so the newest record can no longer be read
    // through its pointer after this second read.
    const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer);
    EXPECT_EQ(record->Reserved, ELF_LOG_SIGNATURE);
    EXPECT_EQ(record->RecordNumber, 1u);
    EXPECT_EQ(record->EventID, 0xC0001000u);
    EXPECT_EQ(record->EventCategory, 7);
    EXPECT_EQ(record->NumStrings, 2);
    EXPECT_EQ(record->Length % 4, 0u);
    // The record's length is repeated in its last four bytes, which lets a reader step backwards
    // from the end of a record.
    DWORD trailer = 0;
    std::memcpy(&trailer, buffer + record->Length - 4, 4);
    EXPECT_EQ(trailer, record->Length);
    // The source name follows the fixed header directly, in UTF-16.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer + sizeof(EVENTLOGRECORD))), u"Src");
    const auto* strings = reinterpret_cast<const char16_t*>(buffer + record->StringOffset);
    EXPECT_EQ(std::u16string(strings), u"a");
    // The strings lie one after another: "a" and its NUL take two units, so the next starts at
    // offset 2.
    EXPECT_EQ(std::u16string(strings + 2), u"bc");
    EXPECT_FALSE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer, sizeof(buffer),
                               &read, &needed));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_TRUE(CloseEventLog(log));
    EXPECT_EQ(sim::OpenEventLogs(), 0u);
}

TEST_F(SystemSurfacesTest, NamedEventsAreSharedWhileOpen) {
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, L"Global\\SimTestEvent");
    ASSERT_NE(first, nullptr);
    // The error is read after a successful call too, as it alone tells a new event from an
    // existing one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // The second call asks for a signaled auto-reset event, but for an existing name these
    // arguments are ignored and it gets a handle to the first event.
    HANDLE second = CreateEventW(nullptr, FALSE, TRUE, L"Global\\SimTestEvent");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);  // the first one's state
    SetEvent(second);
    // Both handles name one event, so a signal set through one is seen through the other.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
    // Closing the last handle removed the event, so the same name now creates a fresh, unsignaled
    // one.
    HANDLE again = CreateEventW(nullptr, TRUE, FALSE, L"Global\\SimTestEvent");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
}

TEST_F(SystemSurfacesTest, SecurityDescriptorsFromTheSubsetOnly) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Spaces inside an entry are tolerated. A right may be given as a hex mask or by letters, as
    // with GA, which is read back below as 0x10000000.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;; 0x00100002;;; BU)(A;;GA;;;SY)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE event = CreateEventW(&attributes, TRUE, FALSE, L"SimSecured");
    // The descriptor is freed before the rights are queried, so the event must not depend on the
    // caller's memory. LocalFree returns null on success.
    EXPECT_EQ(LocalFree(descriptor), nullptr);
    EXPECT_EQ(sim::NamedEventAccess(L"SimSecured", L"BU"), 0x00100002u);
    EXPECT_EQ(sim::NamedEventAccess(L"SimSecured", L"SY"), 0x10000000u);
    // A trustee without an entry has no value at all, which differs from a mask of zero.
    EXPECT_EQ(sim::NamedEventAccess(L"SimSecured", L"WD"), std::nullopt);
    CloseHandle(event);
    // In turn: an unknown trustee, an unknown entry type, no D: prefix, and an entry with one
    // field too few.
    for (const wchar_t* bad : {L"D:(A;;0x1;;;XX)", L"D:(Q;;0x1;;;BU)", L"(A;;0x1;;;BU)", L"D:(A;;0x1;;BU)"}) {
        EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(bad, SDDL_REVISION_1, &descriptor, nullptr));
    }
    // Neither the freed descriptor nor the failed conversions leave one behind.
    EXPECT_EQ(sim::LiveSecurityDescriptors(), 0u);
}

// The members are atomic because the callback writes them on another thread than the one the test
// reads them on.
struct Notified {
    std::atomic<int> calls{0};
    std::atomic<ULONG> lastType{0};
    std::atomic<DWORD> thread{0};
};

// The context pointer given at registration comes back as the first argument. The count is raised
// last, so whoever sees it change also sees the matching type and thread.
ULONG Record(PVOID context, ULONG type, PVOID) {
    auto* notified = static_cast<Notified*>(context);
    notified->lastType = type;
    notified->thread = GetCurrentThreadId();
    ++notified->calls;
    return ERROR_SUCCESS;
}

TEST_F(SystemSurfacesTest, SuspendResumeBroadcastsReachRegistrationsOnThePowerThread) {
    // This object has to outlive the registration, which keeps a pointer to it.
    Notified notified;
    DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS parameters{&Record, &notified};
    HPOWERNOTIFY handle = RegisterSuspendResumeNotification(&parameters, DEVICE_NOTIFY_CALLBACK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(RegisterSuspendResumeNotification(&parameters, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    sim::BroadcastPowerEvent(PBT_APMSUSPEND);
    // The count is read with no wait, so the broadcast must return only after the callbacks have
    // run.
    EXPECT_EQ(notified.calls.load(), 1);
    EXPECT_EQ(notified.lastType.load(), PBT_APMSUSPEND);
    EXPECT_NE(notified.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(UnregisterSuspendResumeNotification(handle));
    EXPECT_FALSE(UnregisterSuspendResumeNotification(handle));
    sim::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
    // The count stays at 1, as an unregistered callback no longer hears broadcasts.
    EXPECT_EQ(notified.calls.load(), 1);
}

TEST_F(SystemSurfacesTest, ProcessorUseNeedsTwoCollections) {
    sim::SetProcessorUse(33.0);
    PDH_HQUERY query = nullptr;
    PDH_HCOUNTER counter = nullptr;
    ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &query), ERROR_SUCCESS);
    EXPECT_EQ(PdhAddCounterA(query, "\\Memory\\Available Bytes", 0, &counter), PDH_CSTATUS_NO_OBJECT);
    ASSERT_EQ(PdhAddCounterA(query, "\\Processor(_Total)\\% Processor Time", 0, &counter), ERROR_SUCCESS);
    PDH_FMT_COUNTERVALUE value{};
    ASSERT_EQ(PdhCollectQueryData(query), ERROR_SUCCESS);
    // Processor time is a rate between two samples, so one collection yields no value yet.
    EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value), PDH_INVALID_DATA);
    ASSERT_EQ(PdhCollectQueryData(query), ERROR_SUCCESS);
    ASSERT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value), ERROR_SUCCESS);
    EXPECT_DOUBLE_EQ(value.doubleValue, 33.0);
    // The real machine's figure lies in range.
    sim::SetProcessorUse(std::nullopt);
    ASSERT_EQ(PdhCollectQueryData(query), ERROR_SUCCESS);
    ASSERT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value), ERROR_SUCCESS);
    EXPECT_GE(value.doubleValue, 0.0);
    EXPECT_LE(value.doubleValue, 100.0);
    // Closing the query also releases its counter, so there is no separate removal.
    EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);
    EXPECT_EQ(sim::OpenPdhQueries(), 0u);
}

TEST_F(SystemSurfacesTest, ModuleEntriesCanBeRemoved) {
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(GetProcAddress(kernel, "IsWow64Process2"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // The removal affects a module that is already loaded, and its name matches although the case
    // differs from the one used to load it.
    sim::RemoveModuleFunction("kernel32.dll", "IsWow64Process2");
    EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process2"), nullptr);
    EXPECT_TRUE(FreeLibrary(kernel));
    EXPECT_EQ(LoadLibraryA("missing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The one successful load was freed, and the failed load does not count.
    EXPECT_EQ(sim::LoadedModules(), 0u);
}

TEST_F(SystemSurfacesTest, TimesAndGuids) {
    // 2024-03-05 09:07:05 UTC.
    const std::uint64_t units = (1709629625ull + 11644473600ull) * 10000000ull;
    // The cast keeps the low 32 bits, and the shift moves the high half into the second field.
    const FILETIME time{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    SYSTEMTIME parts{};
    ASSERT_TRUE(FileTimeToSystemTime(&time, &parts));
    EXPECT_EQ(parts.wYear, 2024);
    EXPECT_EQ(parts.wMonth, 3);
    EXPECT_EQ(parts.wDay, 5);
    // Days count from Sunday as 0, so 2 is Tuesday.
    EXPECT_EQ(parts.wDayOfWeek, 2);
    EXPECT_EQ(parts.wHour, 9);
    EXPECT_EQ(parts.wMinute, 7);
    EXPECT_EQ(parts.wSecond, 5);
    GUID guid = GUID_NULL;
    // Upper and lower case hex digits may be mixed, but the braces are required, as the last check
    // shows.
    EXPECT_EQ(CLSIDFromString(L"{E9A42B02-d5df-448d-9df7-4e1b4c376d66}", &guid), S_OK);
    EXPECT_EQ(guid.Data1, 0xe9a42b02u);
    EXPECT_EQ(guid.Data4[0], 0x9d);
    EXPECT_EQ(CLSIDFromString(L"e9a42b02-d5df-448d-9df7-4e1b4c376d66", &guid), CO_E_CLASSSTRING);
}

TEST_F(SystemSurfacesTest, WorldSystemSectionsAreCheckedAndReset) {
    std::string error;
    // A state outside the known set makes the load fail, with the reason put into the error text.
    EXPECT_FALSE(sim::LoadWorldJson(R"({ "services": { "A": "sleeping" } })", &error));
    EXPECT_NE(error.find("unknown service state"), std::string::npos);
    ASSERT_TRUE(sim::LoadWorldJson(R"({ "registry": { "HKLM\\K": { "N": 5 } }, "nativeMachine": "x64" })", &error))
        << error;
    EXPECT_EQ(sim::GetRegistryValue(L"HKLM\\K", L"N")->data, sim::RegistryValue::Dword(5).data);
    // The reset also removes registry values that came from the loaded world.
    sim::ResetWorld();
    EXPECT_FALSE(sim::GetRegistryValue(L"HKLM\\K", L"N"));
}

}  // namespace
