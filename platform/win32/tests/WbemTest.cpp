// WMI: queries over the tables, object paths and string escapes, and the
// process-creation subscription with its cancellation.
#include <objbase.h>
#include <sim/Audio.h>
#include <sim/Processes.h>
#include <sim/Wmi.h>
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Holds a BSTR for the length of a scope. The WMI calls take BSTRs, which carry their length in
// front of the text, so a plain wide literal will not do. Each object must stay the only owner of
// its value, as the destructor frees it.
struct Bstr {
    explicit Bstr(const wchar_t* text) : value(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(value); }
    BSTR value;
};

// Gives each test its own connection to ROOT\CIMV2 and a small set of tables: two disk drives, one
// partition and a link between the partition and the second drive.
class Wbem : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        // S_OK rather than S_FALSE means that COM was not yet initialized on this thread, so each
        // test depends on the CoUninitialize in the TearDown before it.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator)),
                  S_OK);
        Bstr root(L"ROOT\\CIMV2");
        ASSERT_EQ(locator->ConnectServer(root.value, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
        // The apostrophe in the model is there for the escape tests, and std::monostate stores a
        // null, which a query returns as VT_NULL.
        sim::AddWmiObject({L"Win32_DiskDrive", {{L"DeviceID", L"\\\\.\\PHYSICALDRIVE0"}, {L"Index", 0},
                                                {L"Model", L"Disk O'Neil"}, {L"SerialNumber", std::monostate{}}}});
        sim::AddWmiObject({L"Win32_DiskDrive", {{L"DeviceID", L"\\\\.\\PHYSICALDRIVE1"}, {L"Index", 1},
                                                {L"Model", L"Second"}}});
        sim::AddWmiObject({L"Win32_DiskPartition", {{L"DeviceID", L"Disk #1, Partition #0"}}});
        sim::AddWmiAssociation({L"Win32_DiskDriveToDiskPartition",
                                {L"Win32_DiskDrive", L"DeviceID", L"\\\\.\\PHYSICALDRIVE1"},
                                {L"Win32_DiskPartition", L"DeviceID", L"Disk #1, Partition #0"}});
    }
    void TearDown() override {
        // The interfaces are released before CoUninitialize, since they must not be used once COM
        // is shut down on the thread.
        services->Release();
        locator->Release();
        CoUninitialize();
        sim::ResetWorld();
    }

    // The values of one string property of every object a query returns, or the
    // query's failure.
    HRESULT Strings(const std::wstring& query, const wchar_t* property, std::vector<std::wstring>& values) {
        Bstr wql(L"WQL");
        Bstr text(query.c_str());
        IEnumWbemClassObject* enumerator = nullptr;
        const HRESULT result = services->ExecQuery(wql.value, text.value, WBEM_FLAG_FORWARD_ONLY, nullptr, &enumerator);
        // On failure the enumerator is not touched and the values stay as they were, so a test can
        // check the code and an empty result together.
        if (result != S_OK) {
            return result;
        }
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        // Fetches one object at a time. At the end Next returns a code other than WBEM_S_NO_ERROR
        // with a count of 0, which ends the loop.
        while (enumerator->Next(WBEM_INFINITE, 1, &object, &returned) == WBEM_S_NO_ERROR && returned == 1) {
            VARIANT value;
            VariantInit(&value);
            EXPECT_EQ(object->Get(property, 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
            // Nulls and other types become marker texts, so that a test can tell them from an
            // empty string. The length comes from the BSTR itself, not from a search for a null.
            values.push_back(value.vt == VT_BSTR ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                                 : value.vt == VT_NULL ? L"(null)" : L"(other)");
            // Frees the BSTR, which has been copied by now. The object needs its own Release for
            // each turn of the loop.
            VariantClear(&value);
            object->Release();
        }
        enumerator->Release();
        return S_OK;
    }

    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
};

TEST_F(Wbem, QueriesSelectFilterAndFollowAssociations) {
    struct Case {
        std::wstring query;
        const wchar_t* property;
        HRESULT result;
        std::vector<std::wstring> values;
    };
    // Backslashes are unescaped twice, first by C++ and then by WQL. The eight before the dot in
    // the first path reach the query as four and name a key that starts with two. Class names,
    // property names and text compare without regard to case, and in LIKE an underscore stands for
    // one character, so 'S_c%' finds Second.
    const Case cases[] = {
        {L"select * from Win32_DiskDrive", L"Model", S_OK, {L"Disk O'Neil", L"Second"}},
        {L"SELECT Model FROM win32_diskdrive WHERE index=1", L"Model", S_OK, {L"Second"}},
        {L"select * from Win32_DiskDrive where Model = 'disk o\\'neil'", L"SerialNumber", S_OK, {L"(null)"}},
        {L"select * from Win32_DiskDrive where Model like 'S_c%'", L"Model", S_OK, {L"Second"}},
        {L"select * from Win32_DiskDrive where SerialNumber is null and not Index > 0", L"Model", S_OK,
         {L"Disk O'Neil"}},
        {L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\\\\\.\\\\PHYSICALDRIVE1'} WHERE AssocClass = "
         L"Win32_DiskDriveToDiskPartition",
         L"DeviceID", S_OK, {L"Disk #1, Partition #0"}},
        // The same path with its backslashes not escaped.
        {L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PHYSICALDRIVE1'} WHERE AssocClass = "
         L"Win32_DiskDriveToDiskPartition",
         L"DeviceID", WBEM_E_INVALID_OBJECT_PATH, {}},
        {L"select * from Win32_DiskDrive where Model = 'C:\\Disk'", L"Model", WBEM_E_INVALID_QUERY, {}},
        {L"select * from Win32_Nothing", L"Model", WBEM_E_INVALID_CLASS, {}},
        {L"select from", L"Model", WBEM_E_INVALID_QUERY, {}},
    };
    for (const auto& c : cases) {
        // Copies the wide characters one by one into a narrow string, which works because the
        // queries are plain ASCII.
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
        std::vector<std::wstring> values;
        EXPECT_EQ(Strings(c.query, c.property, values), c.result);
        // For the failing queries this also checks that no value was returned along with the
        // error.
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(Wbem, TheWorldFileFillsTheTablesAndCommandLines) {
    std::string error;
    // Loading replaces the tables: the last case below finds no disk drives, although SetUp added
    // two. The process table is filled from runningProcesses, not from the wmi part.
    ASSERT_TRUE(sim::LoadWorldJson(R"({
        "runningProcesses": [ { "pid": 40, "image": "C:\\Apps\\Talk.exe", "commandLine": "Talk.exe --x" } ],
        "wmi": { "objects": [ { "class": "Win32_BaseBoard", "Manufacturer": "Maker", "SerialNumber": null },
                              { "class": "Win32_DiskPartition", "DeviceID": "P0" },
                              { "class": "Win32_LogicalDisk", "Name": "C:" } ],
                 "associations": [ { "class": "Win32_LogicalDiskToPartition", "from": ["Win32_LogicalDisk", "Name", "C:"],
                                     "to": ["Win32_DiskPartition", "DeviceID", "P0"] } ] } })",
                                   &error))
        << error;
    struct Case {
        std::wstring query;
        const wchar_t* property;
        std::vector<std::wstring> values;
    };
    // The association runs from the logical disk to the partition, while the query starts at the
    // partition. Links are thus followed from either end, and the path may quote its key with
    // double quotes as well.
    const Case cases[] = {
        {L"select * from Win32_BaseBoard", L"SerialNumber", {L"(null)"}},
        {L"select * from Win32_Process where ProcessId = 40", L"CommandLine", {L"Talk.exe --x"}},
        {L"ASSOCIATORS OF {Win32_DiskPartition.DeviceID=\"P0\"} WHERE AssocClass = Win32_LogicalDiskToPartition",
         L"Name", {L"C:"}},
        {L"select * from Win32_DiskDrive", L"Model", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
        std::vector<std::wstring> values;
        EXPECT_EQ(Strings(c.query, c.property, values), S_OK);
        EXPECT_EQ(values, c.values);
    }
}

// Keeps the command lines of the creation events it receives.
class Sink : public IWbemObjectSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IWbemObjectSink)) {
            *object = static_cast<IWbemObjectSink*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts and does not delete, because the sink lives on the test's stack. The count
    // starts at 1 for the test itself, so anything above that is a reference the subscription
    // holds.
    unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
    // Each object is an event, and the new process sits in its TargetInstance property as an
    // IUnknown. The method asks that for IWbemClassObject and reads the command line from it.
    HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) override {
        for (LONG i = 0; i < count; ++i) {
            VARIANT target;
            VariantInit(&target);
            EXPECT_EQ(objects[i]->Get(L"TargetInstance", 0, &target, nullptr, nullptr), S_OK);
            EXPECT_EQ(target.vt, VT_UNKNOWN);
            IWbemClassObject* process = nullptr;
            target.punkVal->QueryInterface(__uuidof(IWbemClassObject), reinterpret_cast<void**>(&process));
            VARIANT line;
            VariantInit(&line);
            process->Get(L"CommandLine", 0, &line, nullptr, nullptr);
            // Events may arrive on another thread than the test's, so the list is shared under the
            // mutex. The lock lasts until the end of this turn of the loop.
            std::lock_guard lock(mutex);
            lines.emplace_back(line.bstrVal, SysStringLen(line.bstrVal));
            VariantClear(&line);
            // QueryInterface added a reference of its own, released here. The one held by the
            // variant goes with VariantClear.
            process->Release();
            VariantClear(&target);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR, IWbemClassObject*) override {
        EXPECT_EQ(flags, WBEM_STATUS_COMPLETE);
        final = result;
        return S_OK;
    }

    std::atomic<unsigned long> refs{1};
    // Starts as S_OK, so the cancel code found later proves that SetStatus was called.
    std::atomic<HRESULT> final{S_OK};
    std::mutex mutex;
    std::vector<std::wstring> lines;
};

TEST_F(Wbem, ProcessStartsReachTheSubscriptionsTheyMatchUntilCancelled) {
    // The subscription keeps a pointer to this stack object, so it has to be cancelled before the
    // test returns.
    Sink sink;
    Bstr wql(L"WQL");
    Bstr query(L"SELECT * FROM __InstanceCreationEvent WITHIN 0.05 WHERE TargetInstance ISA 'Win32_Process' AND "
               L"( TargetInstance.CommandLine LIKE '%talk%' OR TargetInstance.CommandLine LIKE '%C:\\\\Meet\\\\%' )");
    ASSERT_EQ(services->ExecNotificationQueryAsync(wql.value, query.value, WBEM_FLAG_SEND_STATUS, nullptr, &sink),
              S_OK);
    EXPECT_EQ(sink.refs, 2u);
    EXPECT_EQ(sim::WmiSubscriptions(), 1u);
    sim::AddProcess({300, L"C:\\Apps\\Talk.exe", false, L"\"C:\\Apps\\Talk.exe\" --call"});
    sim::AddProcess({301, L"C:\\Apps\\Other.exe", false, L"Other.exe"});
    sim::AddProcess({302, L"C:\\Meet\\m.exe", false, L"C:\\Meet\\m.exe"});
    // Events are delivered apart from AddProcess, so the test waits for them here. Without this
    // the list could still be short when it is compared.
    sim::DrainWmiEvents();
    {
        std::lock_guard lock(sink.mutex);
        EXPECT_EQ(sink.lines, (std::vector<std::wstring>{L"\"C:\\Apps\\Talk.exe\" --call", L"C:\\Meet\\m.exe"}));
    }
    std::vector<std::wstring> lines;
    // The filter decides only who is notified: process 301 raised no event for this sink but is in
    // the table all the same.
    ASSERT_EQ(Strings(L"SELECT CommandLine FROM Win32_Process WHERE ProcessId = 301", L"CommandLine", lines), S_OK);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"Other.exe"});

    EXPECT_EQ(services->CancelAsyncCall(&sink), S_OK);
    // The final status and the release of the sink are both checked right after the cancel, so
    // CancelAsyncCall must finish them before it returns.
    EXPECT_EQ(sink.final, WBEM_E_CALL_CANCELLED);
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_EQ(sim::WmiSubscriptions(), 0u);
    EXPECT_EQ(services->CancelAsyncCall(&sink), WBEM_E_NOT_FOUND);
    // This command line would have matched, so a list that stays at 2 shows that the cancelled
    // subscription gets nothing more.
    sim::AddProcess({303, L"C:\\Apps\\Talk.exe", false, L"Talk.exe"});
    sim::DrainWmiEvents();
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.lines.size(), 2u);
}

}  // namespace
