// The process table and GUIDs: OpenProcess and image paths (a buffer counted in
// characters), and GUID generation and its braced text.
#include <objbase.h>
#include <processthreadsapi.h>
#include <sim/Audio.h>
#include <sim/Faults.h>
#include <sim/Processes.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class Processes : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        // The last field marks a process as protected: 100 can be opened, 200 answers
        // ERROR_ACCESS_DENIED.
        sim::AddProcess({100, L"C:\\Apps\\Talk.exe", false});
        sim::AddProcess({200, L"C:\\Windows\\audiodg.exe", true});
    }
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
    }
};

TEST_F(Processes, AnOpenedProcessTellsItsImagePath) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 100);
    ASSERT_NE(process, nullptr);
    WCHAR path[260] = {};
    DWORD size = 260;
    ASSERT_TRUE(QueryFullProcessImageNameW(process, PROCESS_NAME_WIN32, path, &size));
    // On success the size becomes the length without the NUL, here 16, so the string built from it
    // has no trailing character.
    EXPECT_EQ(std::wstring(path, size), L"C:\\Apps\\Talk.exe");
    // The size is both input and output and has to be set again before each call. Five characters
    // cannot hold the 16 of the path.
    size = 5;
    EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, path, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The process ends while its handle is open.
    sim::RemoveProcess(100);
    // Full room is restored so that the next failure comes from the ended process and not from the
    // buffer.
    size = 260;
    EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, path, &size));
    EXPECT_TRUE(CloseHandle(process));
}

TEST_F(Processes, UnknownAndProtectedProcessesCannotBeOpened) {
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 999), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 200), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    std::string error;
    // The raw string keeps both backslashes, which JSON then reads as one. No protection is given
    // for pid 7, and it opens.
    ASSERT_TRUE(sim::LoadWorldJson(R"json({ "processes": [ { "pid": 7, "image": "C:\\x.exe" } ] })json", &error));
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 7);
    EXPECT_NE(process, nullptr);
    CloseHandle(process);
}

TEST(Guids, NewGuidsAreRandomVersionFourAndTheirTextParsesBack) {
    std::set<std::wstring> texts;
    for (int i = 0; i < 8; ++i) {
        GUID guid{};
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        // The top four bits of Data3 hold the version, and the top two bits of Data4[0] hold the
        // variant, binary 10.
        EXPECT_EQ(guid.Data3 >> 12, 4);
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        // The text has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all; the NUL makes
        // 39, which is also the count returned.
        WCHAR text[39];
        ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
        texts.insert(text);
        GUID parsed{};
        ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
        EXPECT_EQ(parsed, guid);
    }
    EXPECT_EQ(texts.size(), 8u);
    // Data1 to Data3 print as numbers, while Data4 prints byte by byte, its first two bytes
    // forming the fourth group.
    const GUID known{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    WCHAR text[39];
    StringFromGUID2(known, text, 39);
    EXPECT_EQ(std::wstring(text), L"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    // Room for 38 leaves no place for the NUL, so nothing is converted and the result is 0.
    EXPECT_EQ(StringFromGUID2(known, text, 38), 0);
    GUID parsed{};
    // The same digits without braces are refused.
    EXPECT_EQ(CLSIDFromString(L"0123ABCD-4567-89EF-FEDC-BA9876543210", &parsed), CO_E_CLASSSTRING);
    sim::FailComCall("CoCreateGuid", E_FAIL);
    EXPECT_EQ(CoCreateGuid(&parsed), E_FAIL);
    // This test has no fixture to clear the injected failure, so it must do so itself before later
    // tests create GUIDs.
    sim::ClearApiFailures();
}

}  // namespace
