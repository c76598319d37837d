// The co-installer loaded as setup loads it, over a device tree with what earlier
// installations left: which nodes it removes and what it logs.
#include <cfgmgr32.h>
#include <devpkey.h>
#include <libloaderapi.h>
#include <setupapi.h>
#include <sim/Audio.h>
#include <sim/DeviceTree.h>
#include <sim/DriverPackage.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

using CoInstaller = DWORD (*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
using EntryPoint = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// The enumerator is whatever precedes the first backslash, so USB\VID_2F6E&PID_0101\02 is filed
// under USB. With present false the node is a phantom, which only a listing without the present
// filter returns.
void AddNode(const std::wstring& id, bool present) {
    sim::DevNodeConfig node;
    node.instanceId = id;
    node.enumerator = id.substr(0, id.find(L'\\'));
    node.present = present;
    sim::AddDevNode(node);
}

// The phantom flag also finds nodes that are not present, so false here means the node was removed
// and not merely that its device is absent.
bool Exists(const wchar_t* id) {
    DEVINST node = 0;
    return CM_Locate_DevNodeW(&node, const_cast<wchar_t*>(id), CM_LOCATE_DEVNODE_PHANTOM) == CR_SUCCESS;
}

// Besides collecting the texts, this checks that every line went out under the token SetUp gave
// the thread, in the installer category, and with one of the two flag sets the co-installer uses.
std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (const auto& line : sim::SetupTextLog()) {
        EXPECT_EQ(line.token, 42u);
        EXPECT_EQ(line.category, TXTLOG_INSTALLER);
        EXPECT_TRUE(line.flags == (TXTLOG_TIMESTAMP | TXTLOG_SUMMARY) || line.flags == (TXTLOG_TIMESTAMP | TXTLOG_ERROR));
        lines.push_back(line.text);
    }
    return lines;
}

class NivraCoInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = dlopen(NIVRA_COINSTALLER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        coInstaller = reinterpret_cast<CoInstaller>(dlsym(module, "NivraCoInstaller"));
        ASSERT_NE(coInstaller, nullptr);
        sim::ResetWorld();
        sim::ClearSetupTextLog();
        // The co-installer asks for the thread's token at each write, so setting it once here
        // marks all its lines; LogLines expects the same number.
        SetupSetThreadLogToken(42);
    }
    void TearDown() override {
        sim::ResetWorld();
        dlclose(module);
    }
    // The device set and device data can be null because the co-installer leaves both parameters
    // unnamed and decides only on the function code and the context's PostProcessing.
    DWORD Install(DI_FUNCTION function = DIF_INSTALLDEVICE, BOOL post = FALSE) {
        COINSTALLER_CONTEXT_DATA context{post, NO_ERROR, nullptr};
        return coInstaller(function, nullptr, nullptr, &context);
    }
    void* module = nullptr;
    CoInstaller coInstaller = nullptr;
};

TEST_F(NivraCoInstallerTest, OnlyInstallDevicePreProcessingActs) {
    AddNode(L"USB\\VID_2F6E&PID_0101\\02", false);
    auto entry = reinterpret_cast<EntryPoint>(dlsym(module, "DllMain"));
    ASSERT_NE(entry, nullptr);
    // dlopen does not run a DllMain by itself, so the entry point is called by hand.
    EXPECT_TRUE(entry(module, DLL_PROCESS_ATTACH, nullptr));
    for (const auto& [function, post] : {std::pair{DIF_SELECTDEVICE, FALSE}, std::pair{DIF_REMOVE, FALSE},
                                         std::pair{DIF_INSTALLDEVICE, TRUE}}) {
        EXPECT_EQ(Install(function, post), NO_ERROR);
    }
    // The version line is written before any removal, so an empty log proves that the call
    // returned at the first check.
    EXPECT_TRUE(sim::SetupTextLog().empty());
    EXPECT_TRUE(Exists(L"USB\\VID_2F6E&PID_0101\\02"));
}

TEST_F(NivraCoInstallerTest, RemovesStaleChildrenButThePresentAudioDevice) {
    // Present, yet expected to go: the HID family is removed without an exception, unlike the
    // audio family.
    AddNode(L"USB\\VID_2F6E&PID_0101\\02", true);
    AddNode(L"USB\\VID_2F6E&PID_0101\\03", false);
    AddNode(L"USB\\VID_046D&PID_0A44\\01", false);
    AddNode(L"NIVRAVUSB\\NIVRAVAD\\04", false);
    // Placed between two phantoms so that the test fails if the co-installer spares the first
    // listed instance instead of the first present one.
    AddNode(L"NIVRAVUSB\\NIVRAVAD\\01", true);
    AddNode(L"NIVRAVUSB\\NIVRAVAD\\05", false);
    EXPECT_EQ(Install(), NO_ERROR);
    for (const wchar_t* gone : {L"USB\\VID_2F6E&PID_0101\\02", L"USB\\VID_2F6E&PID_0101\\03",
                                L"NIVRAVUSB\\NIVRAVAD\\04", L"NIVRAVUSB\\NIVRAVAD\\05"}) {
        EXPECT_FALSE(Exists(gone));
    }
    EXPECT_TRUE(Exists(L"NIVRAVUSB\\NIVRAVAD\\01"));
    EXPECT_TRUE(Exists(L"USB\\VID_046D&PID_0A44\\01")) << "another device's node stays";
    // The exact order matters: HID nodes go first, then the present audio child is looked up, then
    // its siblings go. Each removal gives two lines, one from RemoveFamily before the attempt and
    // one from RemoveInstance after it succeeded.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Nivra Version: 3.0.1.1 .",
                              "Removing Audio Device Instance: USB\\VID_2F6E&PID_0101\\02 .",
                              "Removing device instance: USB\\VID_2F6E&PID_0101\\02",
                              "Removing Audio Device Instance: USB\\VID_2F6E&PID_0101\\03 .",
                              "Removing device instance: USB\\VID_2F6E&PID_0101\\03",
                              "Present Audio device: NIVRAVUSB\\NIVRAVAD\\01 .",
                              "Removing Audio Device Instance: NIVRAVUSB\\NIVRAVAD\\04 .",
                              "Removing device instance: NIVRAVUSB\\NIVRAVAD\\04",
                              "Removing Audio Device Instance: NIVRAVUSB\\NIVRAVAD\\05 .",
                              "Removing device instance: NIVRAVUSB\\NIVRAVAD\\05",
                          }));
}

// With no present instance the exception is an empty string, which RemoveFamily treats as sparing
// nothing.
TEST_F(NivraCoInstallerTest, WithNoPresentAudioDeviceEveryOneGoes) {
    AddNode(L"NIVRAVUSB\\NIVRAVAD\\01", false);
    AddNode(L"NIVRAVUSB\\NIVRAVAD\\02", false);
    EXPECT_EQ(Install(), NO_ERROR);
    EXPECT_FALSE(Exists(L"NIVRAVUSB\\NIVRAVAD\\01"));
    EXPECT_FALSE(Exists(L"NIVRAVUSB\\NIVRAVAD\\02"));
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Audio device is not present yet");
}

TEST_F(NivraCoInstallerTest, RemovesEndpointNodesNamedNivraThatFitTheBuffer) {
    const std::wstring fits = L"{0.0.0.00000000}.{fits}";
    const std::wstring lower = L"{0.0.0.00000000}.{lower}";
    const std::wstring longName = L"{0.0.0.00000000}.{long}";
    const std::wstring other = L"{0.0.1.00000000}.{other}";
    sim::AddEndpoint(sim::MakeEndpoint(fits, L"Speakers (Nivra Audio)", eRender));
    sim::AddEndpoint(sim::MakeEndpoint(lower, L"Speakers (nivra audio)", eRender));
    // This name has 40 characters, more than the 31 and a NUL that the co-installer's buffer
    // holds, so the property read fails and the node stays although its name contains Nivra. The
    // 22 characters of the first name fit.
    sim::AddEndpoint(sim::MakeEndpoint(longName, L"Speakers (Nivra Audio, forty characters)", eRender));
    sim::AddEndpoint(sim::MakeEndpoint(other, L"Microphone (USB)", eCapture));
    sim::SetEndpointState(fits, DEVICE_STATE_NOTPRESENT);
    EXPECT_EQ(Install(), NO_ERROR);
    const auto present = [](const std::wstring& id) { return Exists((L"SWD\\MMDEVAPI\\" + id).c_str()); };
    EXPECT_FALSE(present(fits)) << "a phantom endpoint node goes too";
    EXPECT_TRUE(present(lower));
    EXPECT_TRUE(present(longName));
    EXPECT_TRUE(present(other));
    // Endpoint removals run last and log only RemoveInstance's line. Copying the id character by
    // character into a narrow string works because it is plain ASCII.
    EXPECT_EQ(LogLines().back(), "Removing device instance: SWD\\MMDEVAPI\\" + std::string(fits.begin(), fits.end()));
}

}  // namespace
