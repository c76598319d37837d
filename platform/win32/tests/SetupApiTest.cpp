// SetupAPI over the device tree: device id lists, device information sets with
// their properties and driver keys, removal, the setup text log, and INF files.
#include <cfgmgr32.h>
#include <devpkey.h>
#include <newdev.h>
#include <setupapi.h>
#include <shlobj.h>
#include <sim/Audio.h>
#include <sim/DeviceTree.h>
#include <sim/DriverPackage.h>
#include <sim/Registry.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr GUID kMediaClass{0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// This is the text form of kMediaClass plus a subkey. It serves both as a node's driver property
// and as the tail of the registry path holding InfPath; the two must agree for the driver key to
// be found from the node.
const std::wstring kDriverKey = L"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0003";

// Builds a device node whose enumerator is the part of the id before the first backslash:
// USB\VID_2F6E&PID_0101\02 gives USB. Hardware id, class and description are the same for every
// node, so tests can tell nodes apart only by id, presence and driver key.
sim::DevNodeConfig Node(const std::wstring& id, bool present, bool withDriver) {
    sim::DevNodeConfig node;
    node.instanceId = id;
    node.enumerator = id.substr(0, id.find(L'\\'));
    node.present = present;
    node.properties.push_back({DEVPKEY_Device_HardwareIds, std::vector<std::wstring>{L"NivraVUSB\\NivraVad"}});
    node.properties.push_back({DEVPKEY_Device_ClassGuid, kMediaClass});
    node.properties.push_back({DEVPKEY_Device_DeviceDesc, std::wstring(L"Nivra Audio")});
    if (withDriver) {
        node.properties.push_back({DEVPKEY_Device_Driver, kDriverKey});
    }
    return node;
}

// The tree holds a present node with a driver, an absent one without, and an absent one of another
// enumerator. The first two spell their enumerator in different case, so a filter has to ignore
// case to find both.
class SetupApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        sim::ClearRegistry();
        sim::ClearSetupTextLog();
        sim::AddDevNode(Node(L"NIVRAVUSB\\NIVRAVAD\\01", true, true));
        sim::AddDevNode(Node(L"NivraVUSB\\NivraVad\\07", false, false));
        sim::AddDevNode(Node(L"USB\\VID_2F6E&PID_0101\\02", false, false));
        sim::SetRegistryValue(L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + kDriverKey, L"InfPath",
                              sim::RegistryValue::String(L"oem3.inf"));
    }
    void TearDown() override {
        sim::ResetWorld();
        // The registry is emptied separately from the world because SetUp wrote the driver key
        // into it directly.
        sim::ClearRegistry();
    }
};

// Returns the ids matching a filter, using the usual pair of calls: the first asks for the length
// in characters, the second fills a buffer of that length. Both need the same filter and flags, or
// the length would not fit the list.
std::vector<std::string> IdList(const char* filter, ULONG flags) {
    ULONG length = 0;
    EXPECT_EQ(CM_Get_Device_ID_List_SizeA(&length, filter, flags), CR_SUCCESS);
    std::string list(length, '\0');
    EXPECT_EQ(CM_Get_Device_ID_ListA(filter, list.data(), length, flags), CR_SUCCESS);
    std::vector<std::string> ids;
    // The list is a run of NUL-terminated ids closed by one more NUL. For "A\0B\0\0" the walk
    // starts ids at 0 and 2 and stops at 4, where it meets the closing NUL.
    for (std::size_t at = 0; at < list.size() && list[at] != '\0'; at = list.find('\0', at) + 1) {
        ids.emplace_back(list.c_str() + at);
    }
    return ids;
}

TEST_F(SetupApiTest, DeviceIdListsFilterByEnumeratorDeviceAndPresence) {
    using Ids = std::vector<std::string>;
    // The filter ignores case, yet each id comes back in the spelling it was added with.
    EXPECT_EQ(IdList("NivraVUSB\\NivraVad", CM_GETIDLIST_FILTER_ENUMERATOR),
              (Ids{"NIVRAVUSB\\NIVRAVAD\\01", "NivraVUSB\\NivraVad\\07"}));
    EXPECT_EQ(IdList("NivraVUSB\\NivraVad", CM_GETIDLIST_FILTER_ENUMERATOR | CM_GETIDLIST_FILTER_PRESENT),
              Ids{"NIVRAVUSB\\NIVRAVAD\\01"});
    // The filter names a whole enumerator, so USB does not pick up the nodes whose enumerator
    // merely ends in those letters.
    EXPECT_EQ(IdList("USB", CM_GETIDLIST_FILTER_ENUMERATOR), Ids{"USB\\VID_2F6E&PID_0101\\02"});
    EXPECT_EQ(IdList("NivraVUSB\\Nivra", CM_GETIDLIST_FILTER_ENUMERATOR), Ids{}) << "a prefix is no device id";
    ULONG length = 0;
    EXPECT_EQ(CM_Get_Device_ID_List_SizeA(&length, "USB", 0x8), CR_INVALID_FLAG);
    char small[8];
    EXPECT_EQ(CM_Get_Device_ID_ListA("USB", small, sizeof(small), CM_GETIDLIST_FILTER_ENUMERATOR), CR_BUFFER_SMALL);
    // Audio endpoints are nodes of their own enumerator.
    sim::AddEndpoint(sim::MakeEndpoint(L"{0.0.0.00000000}.{one}", L"Speakers (Nivra Audio)", eRender));
    EXPECT_EQ(IdList("SWD\\MMDEVAPI", CM_GETIDLIST_FILTER_ENUMERATOR), Ids{"SWD\\MMDEVAPI\\{0.0.0.00000000}.{one}"});
}

TEST_F(SetupApiTest, DeviceSetsListPropertiesAndDriverKeys) {
    // DIGCF_ALLCLASSES makes the call disregard the class, and without DIGCF_PRESENT absent
    // devices are listed too. The enumerator is given in lower case and still matches.
    HDEVINFO set = SetupDiGetClassDevsW(&kMediaClass, L"nivravusb", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    // The size must be set before the first enumeration; a zero size is refused, as checked
    // further down.
    data.cbSize = sizeof(data);
    std::vector<std::u16string> firstIds;
    std::vector<bool> driverKeys;
    DWORD index = 0;
    for (; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        EXPECT_EQ(data.ClassGuid, kMediaClass);
        // The calls deliver UTF-16 units, while wchar_t is wider on the platform these tests run
        // on, so results are read through char16_t.
        char16_t buffer[32];  // 64 bytes, as the driver version reader reads them
        DWORD type = 0;
        DWORD size = 0;
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, &type,
                                                      reinterpret_cast<PBYTE>(buffer), sizeof(buffer), &size));
        EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
        // The id has 18 units; its own NUL and the NUL closing the multi-string make 20, or 40
        // bytes.
        EXPECT_EQ(size, 20 * sizeof(char16_t));
        firstIds.emplace_back(buffer, buffer + std::char_traits<char16_t>::length(buffer));
        // DIREG_DRV opens the key named by the node's driver property. The absent node has no such
        // property, so the call fails for it and the else branch checks the reason.
        HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
        driverKeys.push_back(key != INVALID_HANDLE_VALUE_HKEY);
        if (key != INVALID_HANDLE_VALUE_HKEY) {
            char16_t value[16];
            DWORD bytes = sizeof(value);
            DWORD valueType = 0;
            ASSERT_EQ(RegQueryValueExW(key, L"InfPath", nullptr, &valueType, reinterpret_cast<BYTE*>(value), &bytes),
                      ERROR_SUCCESS);
            EXPECT_EQ(std::u16string(value), u"oem3.inf");
            RegCloseKey(key);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_KEY_DOES_NOT_EXIST);
        }
    }
    // The last call of the loop is the enumeration that failed, so the error read here tells a
    // normal end from a real failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(index, 2u) << "present and not present, of the enumerator only";
    EXPECT_EQ(firstIds, (std::vector<std::u16string>{u"NivraVUSB\\NivraVad", u"NivraVUSB\\NivraVad"}));
    EXPECT_EQ(driverKeys, (std::vector<bool>{true, false}));

    // The first device is selected again, as the loop ended on a failed enumeration.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    char16_t tiny[4];
    DWORD size = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(tiny),
                                                   sizeof(tiny), &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // "Nivra Audio" takes 11 units and a NUL, 24 bytes against the 8 offered. The needed size is
    // reported even though the call fails.
    EXPECT_EQ(size, 12 * sizeof(char16_t));
    // No node carries a manufacturer, and a missing property answers ERROR_INVALID_DATA, not a
    // buffer error, even with no buffer given.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_MFG, nullptr, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    SP_DEVINFO_DATA wrong{};
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &wrong));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // The first call ended the handle, so destroying it twice fails.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));

    // A class filter, and present devices only.
    const GUID other{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Without DIGCF_ALLCLASSES the class counts. An unmatched class still gives a valid but empty
    // set, the media class gives both nodes, and DIGCF_PRESENT leaves one.
    for (const auto& [cls, flags, expected] : {std::tuple{&other, DWORD{0}, 0u}, std::tuple{&kMediaClass, DWORD{0}, 2u},
                                              std::tuple{&kMediaClass, DIGCF_PRESENT, 1u}}) {
        set = SetupDiGetClassDevsW(cls, L"NIVRAVUSB", nullptr, flags);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        DWORD count = 0;
        while (SetupDiEnumDeviceInfo(set, count, &data)) {
            ++count;
        }
        EXPECT_EQ(count, expected) << flags;
        SetupDiDestroyDeviceInfoList(set);
    }
}

TEST_F(SetupApiTest, UninstallRemovesNodesDriverKeysAndEndpointsAndTheLogKeepsLines) {
    // The endpoint brings a node of its own, so both a bus device and an audio endpoint can be
    // uninstalled below.
    sim::AddEndpoint(sim::MakeEndpoint(L"{0.0.0.00000000}.{one}", L"Speakers (Nivra Audio)", eRender));
    // The set starts empty; opening a device by id is what puts it in the set and fills the data
    // that the uninstall call needs.
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    EXPECT_FALSE(SetupDiOpenDeviceInfoA(set, "NIVRAVUSB\\NIVRAVAD\\99", nullptr, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
    for (const char* id : {"nivravusb\\nivravad\\01", "SWD\\MMDEVAPI\\{0.0.0.00000000}.{one}"}) {
        ASSERT_TRUE(SetupDiOpenDeviceInfoA(set, id, nullptr, 0, &data)) << id;
        // Starting from TRUE proves that the call writes FALSE itself.
        BOOL reboot = TRUE;
        EXPECT_TRUE(DiUninstallDevice(nullptr, set, &data, 0, &reboot));
        EXPECT_FALSE(reboot);
    }
    SetupDiDestroyDeviceInfoList(set);
    DEVINST node = 0;
    // The phantom flag would also find a node that is merely absent, so this failure shows that
    // the node is gone from the tree.
    EXPECT_EQ(CM_Locate_DevNodeW(&node, const_cast<wchar_t*>(L"NIVRAVUSB\\NIVRAVAD\\01"), CM_LOCATE_DEVNODE_PHANTOM),
              CR_NO_SUCH_DEVNODE);
    // The driver's registry key goes away together with its device.
    EXPECT_FALSE(sim::GetRegistryValue(L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + kDriverKey, L"InfPath"));
    EXPECT_EQ(IdList("SWD\\MMDEVAPI", CM_GETIDLIST_FILTER_ENUMERATOR), std::vector<std::string>{});

    // The token is stored per thread and only takes effect because it is read back and passed to
    // the write below.
    SetupSetThreadLogToken(7);
    // The message is formatted in printf style: 3 and "x" turn "Nivra %d.%s" into "Nivra 3.x".
    SetupWriteTextLog(SetupGetThreadLogToken(), TXTLOG_INSTALLER, TXTLOG_TIMESTAMP | TXTLOG_SUMMARY, "Nivra %d.%s", 3,
                      "x");
    // A write with the no-log token is dropped, which is why the log holds one line and not two.
    SetupWriteTextLog(LOGTOKEN_NO_LOG, TXTLOG_INSTALLER, TXTLOG_ERROR, "never");
    const auto log = sim::SetupTextLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].token, 7u);
    EXPECT_EQ(log[0].flags, TXTLOG_TIMESTAMP | TXTLOG_SUMMARY);
    EXPECT_EQ(log[0].text, "Nivra 3.x");
}

// Tests write INF files to the temporary folder through Write, which remembers each path so that
// TearDown can delete it.
class InfFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& text) {
        // The number of files written so far ends the name, so a second file in the same test does
        // not overwrite the first.
        const auto path = std::filesystem::temp_directory_path() /
                          ("inf-file-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                           std::to_string(files.size()) + ".inf");
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path) << text;
        files.push_back(path);
        return path.string();
    }
    void TearDown() override {
        for (const auto& path : files) {
            std::filesystem::remove(path);
        }
    }
    std::vector<std::filesystem::path> files;
};

std::wstring Field(INFCONTEXT& context, DWORD index) {
    DWORD size = 0;
    EXPECT_TRUE(SetupGetStringFieldW(&context, index, nullptr, 0, &size));
    std::wstring text(size, L'\0');
    EXPECT_TRUE(SetupGetStringFieldW(&context, index, text.data(), size, nullptr));
    text.resize(size - 1);
    return text;
}

TEST_F(InfFileTest, ReadsSectionsLinesAndFieldsThroughTheInfFolder) {
    // The text covers the parsing rules: comments, %name% strings defined in a later section,
    // quoted commas, doubled quotes and a doubled percent sign.
    const std::string path = Write(
        "; a driver package\r\n"
        "[Version]\r\n"
        "Signature = \"$WINDOWS NT$\"\r\n"
        "Provider  = %Maker%   ; comment\r\n"
        "DriverVer = 12/01/2026,3.0.1.1\r\n"
        "\r\n"
        "[Models]\r\n"
        "%Desc% = Install, root\\NivraVUSB\r\n"
        "\"a, b\",  \"say \"\"hi\"\"\", 100%%\r\n"
        "[Strings]\r\n"
        "Maker = \"Nivra\"\r\n"
        "Desc = \"Nivra Virtual Bus\"\r\n");
    const std::wstring name = sim::PublishInfFile(path);
    // Publishing the same file again gives the same name, not a second copy.
    EXPECT_EQ(name, sim::PublishInfFile(path));
    WCHAR windows[260];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, windows), S_OK);
    const std::wstring infPath = std::wstring(windows) + L"\\INF\\" + name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(infPath.rfind(L"C:\\Windows\\INF\\oem", 0), 0u);

    // A start value of 99 shows that a successful open sets the line to 0.
    UINT errorLine = 99;
    HINF inf = SetupOpenInfFileW(infPath.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    EXPECT_EQ(errorLine, 0u);
    INFCONTEXT context{};
    // Section and key are found without regard to case, while field 0 returns the key as written
    // in the file.
    ASSERT_TRUE(SetupFindFirstLineW(inf, L"version", L"driverver", &context));
    // The key is not counted: the date and the version are the two fields.
    EXPECT_EQ(SetupGetFieldCount(&context), 2u);
    EXPECT_EQ(Field(context, 0), L"DriverVer");
    EXPECT_EQ(Field(context, 2), L"3.0.1.1");
    WCHAR small[4];
    EXPECT_FALSE(SetupGetStringFieldW(&context, 2, small, 4, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Index 3 lies beyond the last field and fails even as a size query.
    EXPECT_FALSE(SetupGetStringFieldW(&context, 3, nullptr, 0, nullptr));
    ASSERT_TRUE(SetupFindFirstLineW(inf, L"Version", L"Provider", &context));
    EXPECT_EQ(Field(context, 1), L"Nivra");

    // With no key given, the search stops at the first line of the section.
    ASSERT_TRUE(SetupFindFirstLineW(inf, L"Models", nullptr, &context));
    EXPECT_EQ(Field(context, 0), L"Nivra Virtual Bus");
    EXPECT_EQ(Field(context, 2), L"root\\NivraVUSB");
    // The same context serves as input and output, so it moves forward in place.
    ASSERT_TRUE(SetupFindNextLine(&context, &context));
    // This line has no equals sign, yet its values still start at index 1.
    EXPECT_EQ(Field(context, 1), L"a, b");
    EXPECT_EQ(Field(context, 2), L"say \"hi\"");
    EXPECT_EQ(Field(context, 3), L"100%");
    // The walk ends with the section and does not run on into [Strings].
    EXPECT_FALSE(SetupFindNextLine(&context, &context));

    EXPECT_FALSE(SetupFindFirstLineW(inf, L"Version", L"Class", &context));
    EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);
    // Install appears only as a value in [Models] and never as a section, so the error differs
    // from that of a missing key.
    EXPECT_FALSE(SetupFindFirstLineW(inf, L"Install", nullptr, &context));
    EXPECT_EQ(GetLastError(), ERROR_SECTION_NOT_FOUND);
    SetupCloseInfFile(inf);
}

TEST_F(InfFileTest, RefusesMissingUnsignedAndMalformedFiles) {
    UINT errorLine = 0;
    EXPECT_EQ(SetupOpenInfFileW(L"C:\\Windows\\INF\\oem999.inf", nullptr, INF_STYLE_WIN4, &errorLine),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // "Unsigned" here means that [Version] has no Signature entry. INF_STYLE_WIN4 refuses such a
    // file, while INF_STYLE_OLDNT opens it.
    const std::wstring unsigned4 = std::filesystem::path(Write("[Version]\nClass=Media\n")).wstring();
    EXPECT_EQ(SetupOpenInfFileW(unsigned4.c_str(), nullptr, INF_STYLE_WIN4, &errorLine), INVALID_HANDLE_VALUE);
    HINF old = SetupOpenInfFileW(unsigned4.c_str(), nullptr, INF_STYLE_OLDNT, &errorLine);
    EXPECT_NE(old, INVALID_HANDLE_VALUE);
    SetupCloseInfFile(old);
    const std::wstring broken =
        std::filesystem::path(Write("[Version]\nSignature=\"$Windows NT$\"\n[Models\nx=y\n")).wstring();
    EXPECT_EQ(SetupOpenInfFileW(broken.c_str(), nullptr, INF_STYLE_WIN4, &errorLine), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // The unclosed section header stands on the third line, and lines are counted from 1.
    EXPECT_EQ(errorLine, 3u);
}

}  // namespace
