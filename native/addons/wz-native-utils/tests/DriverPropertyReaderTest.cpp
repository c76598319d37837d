// The driver's version through SetupAPI: the bus's audio child, its driver key's
// INF name and the INF's DriverVer line, with stale nodes and missing pieces.
#include "win/DriverPropertyReader.h"

#include "LogCapture.h"

#include <devpkey.h>
#include <sim/Audio.h>
#include <sim/DeviceTree.h>
#include <sim/DriverPackage.h>
#include <sim/Registry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Testing::LogCapture;
namespace fs = std::filesystem;

constexpr GUID kMediaClass{0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const std::wstring kClassKey = L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";

class DriverPropertyReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        sim::ClearRegistry();
        folder = fs::temp_directory_path() / ("driver-reader-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        sim::ResetWorld();
        sim::ClearRegistry();
        fs::remove_all(folder);
    }

    // Publishes an INF with that [Version] section and answers its name there.
    std::wstring Publish(const std::string& name, const std::string& version) {
        const fs::path path = folder / name;
        std::ofstream(path) << "[Version]\r\nSignature = \"$WINDOWS NT$\"\r\n" << version << "\r\n[Strings]\r\n";
        return sim::PublishInfFile(path.string());
    }

    // A child of the bus with the hardware id; its driver key names the INF when one is given.
    static void AddChild(const std::wstring& instance, const std::wstring& hardwareId, bool present,
                         const std::wstring& driverKey, const std::wstring& infName) {
        sim::DevNodeConfig node;
        node.instanceId = instance;
        node.enumerator = L"NIVRAVUSB";
        node.present = present;
        node.properties.push_back({DEVPKEY_Device_HardwareIds, std::vector<std::wstring>{hardwareId}});
        node.properties.push_back({DEVPKEY_Device_ClassGuid, kMediaClass});
        if (!driverKey.empty()) {
            node.properties.push_back({DEVPKEY_Device_Driver, driverKey});
            if (!infName.empty()) {
                sim::SetRegistryValue(kClassKey + driverKey, L"InfPath", sim::RegistryValue::String(infName));
            } else {
                sim::SetRegistryValue(kClassKey + driverKey, L"DriverDesc", sim::RegistryValue::String(L"gone"));
            }
        }
        sim::AddDevNode(node);
    }

    fs::path folder;
};

TEST_F(DriverPropertyReaderTest, TheInstalledChildsInfGivesTheVersion) {
    const std::wstring inf = Publish("nivra.inf", "DriverVer = 12/01/2026,3.0.1.1");
    // A stale node whose driver was removed comes first and is skipped.
    AddChild(L"NIVRAVUSB\\NIVRAVAD\\01", L"NivraVUSB\\NivraVad", false, L"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0002",
             L"");
    AddChild(L"NIVRAVUSB\\OTHER\\01", L"NivraVUSB\\Other", true, L"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0004",
             inf);
    AddChild(L"NIVRAVUSB\\NIVRAVAD\\02", L"NivraVUSB\\NivraVad", true, L"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0003",
             inf);
    const LogCapture log;
    EXPECT_EQ(DriverPropertyReader().FetchDriverVersion(), "3.0.1.1");
    EXPECT_TRUE(log.Has("GetInfName(): No such value exists, so no associated driver, RegErr: 2, RegDataType: 0",
                        spdlog::level::err));
    EXPECT_TRUE(log.Has("GetInfName(): Inf path: C:\\Windows\\INF\\" + std::string(inf.begin(), inf.end())));
    EXPECT_TRUE(log.Has("FetchDriverVersion(): Driver version: 3.0.1.1", spdlog::level::info));
}

TEST_F(DriverPropertyReaderTest, MissingPiecesGiveAnEmptyVersion) {
    struct Case {
        const char* name;
        const char* versionLine;
        bool installed;
        const char* line;
    };
    const Case cases[] = {
        {"driver not installed", "DriverVer = 12/01/2026,3.0.1.1", false,
         "GetVersionFromInf(): SetupOpenInfFile failed, Last error: 2, Error Line: 0"},
        {"no DriverVer line", "Provider = Nivra", true, "FetchDriverVersion(): Driver version: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ResetWorld();
        sim::ClearRegistry();
        if (c.installed) {
            AddChild(L"NIVRAVUSB\\NIVRAVAD\\01", L"NivraVUSB\\NivraVad", true,
                     L"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0001", Publish("plain.inf", c.versionLine));
        }
        const LogCapture log;
        EXPECT_EQ(DriverPropertyReader().FetchDriverVersion(), "");
        EXPECT_TRUE(log.Has(c.line)) << testing::PrintToString(log.Texts());
    }
}

}  // namespace
