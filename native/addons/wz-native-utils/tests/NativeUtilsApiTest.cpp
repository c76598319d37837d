// The facade: answers without services, the device id kept out of the log, the
// promotion's answers and the recorder map.
#include "NativeUtilsApi.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Logging::LogLevel;
using Nivra::Testing::LogCapture;

struct RecorderLog {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    NativeUtilsErr start = NativeUtilsErr::NoError;
    NativeUtilsErr stop = NativeUtilsErr::NoError;
    NativeUtilsErr pause = NativeUtilsErr::NoError;
};

class FakeRecorder : public IDeviceRecorder {
public:
    explicit FakeRecorder(RecorderLog& log) : log(log) { ++log.created; }
    ~FakeRecorder() override { ++log.destroyed; }
    NativeUtilsErr Start() override { return log.start; }
    NativeUtilsErr Stop() override { return log.stop; }
    NativeUtilsErr Pause(bool) override { return log.pause; }

private:
    RecorderLog& log;
};

class FakeRecorderFactory : public IDeviceRecorderFactory {
public:
    explicit FakeRecorderFactory(RecorderLog& log) : log(log) {}
    std::shared_ptr<IDeviceRecorder> Create(const std::wstring&, const std::string& device, std::uint16_t,
                                            RecorderErrorCallback) override {
        if (device == "none") {
            return nullptr;
        }
        return std::make_shared<FakeRecorder>(log);
    }

private:
    RecorderLog& log;
};

class FixedDeviceId : public IDeviceIdHelper {
public:
    explicit FixedDeviceId(std::string id) : id(std::move(id)) {}
    std::string GetDeviceId() override { return id; }

private:
    std::string id;
};

class FixedPromotion : public IRegistryEditorFacade {
public:
    explicit FixedPromotion(std::uint8_t answer) : answer(answer) {}
    std::uint8_t SetNivraIsPromotedValue(bool, const std::wstring&) override { return answer; }

private:
    std::uint8_t answer;
};

// Logging off: the facade's lines reach the default logger, which the test reads.
std::shared_ptr<NativeUtilsApi> Facade(NativeUtilsServices services = {}) {
    auto api = MakeNativeUtilsApi(LogLevel::Off, L"unused.log", std::move(services));
    spdlog::default_logger()->set_level(spdlog::level::trace);  // "Off" silenced it too
    return api;
}

TEST(NativeUtilsApiTest, AnswersWithoutServices) {
    auto api = Facade();
    LogCapture log;
    std::vector<std::string> events;
    ApplicationInfo apps;
    HardwareInfo hardware;
    std::int32_t state = 0;
    EXPECT_EQ(api->CollectCrashReportData(L"folder"), NativeUtilsErr::NotInitialized);
    EXPECT_EQ(api->CollectCrashReportData(L""), NativeUtilsErr::InvalidArgument);
    EXPECT_EQ(api->DecryptOld("x"), "");
    EXPECT_EQ(api->DiscardSecItem("x"), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->EnableHardwareUtilizationMonitoring(true, 10), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->FetchNivraDriverVersion(), "");
    EXPECT_EQ(api->GetApplicationInfo(apps), NativeUtilsErr::InternalError);
    const CertificateResult certificate = api->GetCertificate("file");
    EXPECT_EQ(certificate.certificateType, -1);
    EXPECT_EQ(certificate.message, "CERTIFICATE_VALIDATOR_IS_NOT_INITIALISED");
    EXPECT_EQ(api->GetCpuArch().status, NativeUtilsErr::InternalError);
    EXPECT_EQ(api->GetDeviceId(), "");
    EXPECT_EQ(api->GetHardwareInfo(hardware), NativeUtilsErr::NotInitialized);
    const PerformanceModeResult performance = api->GetMachinePerformanceMode();
    EXPECT_EQ(performance.status, NativeUtilsErr::InternalError);
    EXPECT_FALSE(performance.state.IsBatterySaverEnabled);
    EXPECT_EQ(performance.state.CurrentPowerMode, "");
    EXPECT_FALSE(performance.state.IsRunningOnACPower);
    EXPECT_EQ(performance.state.BatteryLevelPercentage, 0);
    EXPECT_EQ(api->GetPermissionStatus(1).status, NativeUtilsErr::InternalError);
    EXPECT_EQ(api->GetSecItemValue("x").errCode, NativeUtilsErr::InternalError);
    EXPECT_EQ(api->GetServiceStatus(L"Audiosrv", state), NativeUtilsErr::NotInitialized);
    EXPECT_EQ(api->GetSystemEventInfo(events), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->QueryNotificationInfo(), -1);
    EXPECT_EQ(api->RegisterTroubleshootingNotifications([](HostTroubleshootingEvent) {}), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->RequestPermission(1).status, NativeUtilsErr::InternalError);
    const PromotedValueResult promoted = api->SetNivraIsPromotedValue(true, L"1.0");
    EXPECT_EQ(promoted.nativeUtilsResultCode, NativeUtilsErr::NotInitialized);
    EXPECT_EQ(promoted.registryOperationResultCode, 1);
    EXPECT_EQ(api->StartAppControl([](AppControlEvent) {}), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->StartProcessMonitoring("a", [](ProcessMonitorEvent) {}), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->StopAppControl(), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->StopProcessMonitoring(), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->StoreSecItem("x", "y"), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->UnregisterTroubleshootingNotifications(), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->StartDeviceRecording(L"a.wav", "mic", 1, nullptr), NativeUtilsErr::InternalError);
    for (const char* line : {
             "NativeUtilsApi::CollectCrashReportData(): System Info service is not initialised.",
             "CollectReportingData: reportingFolder is empty",
             "NativeUtils::GetDeviceId: Invalid DeviceIdHelper is specified.",
             "NativeUtils::GetDeviceId: DeviceId is empty.",
             "NativeUtilsApi::QueryUserNotificationState(): OS Notification Info is not initialised.",
             "NativeUtils::DisableProcessMonitoring: Invalid ProcessMonitor is specified.",
             "NativeUtils::StartDeviceRecording: Failed creating new recorder. FilePath: a.wav, DeviceName: mic, "
             "MaxDuration: 1s",
         }) {
        EXPECT_TRUE(log.Has(line, spdlog::level::err)) << line;
    }
}

TEST(NativeUtilsApiTest, DeviceIdNeverReachesTheLog) {
    NativeUtilsServices services;
    services.deviceIdHelper = std::make_shared<FixedDeviceId>("DISK-MODEL-SERIAL-4711");
    auto api = Facade(services);
    LogCapture log;
    EXPECT_EQ(api->GetDeviceId(), "DISK-MODEL-SERIAL-4711");
    EXPECT_TRUE(log.Has("NativeUtils::GetDeviceId: Returning DeviceId.", spdlog::level::info));
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("4711"), std::string::npos) << line.text;
    }
}

TEST(NativeUtilsApiTest, PromotionAnswers) {
    for (const auto& [registry, status, code] :
         std::vector<std::tuple<std::uint8_t, NativeUtilsErr, std::uint8_t>>{
             {0, NativeUtilsErr::NoError, 0}, {2, NativeUtilsErr::InternalError, 2}, {4, NativeUtilsErr::InternalError, 4}}) {
        NativeUtilsServices services;
        services.registryEditorFacade = std::make_shared<FixedPromotion>(registry);
        const PromotedValueResult result = Facade(services)->SetNivraIsPromotedValue(true, L"2.0");
        EXPECT_EQ(result.nativeUtilsResultCode, status);
        EXPECT_EQ(result.registryOperationResultCode, code);
    }
}

class NativeUtilsApiRecorderTest : public ::testing::Test {
protected:
    NativeUtilsApiRecorderTest() {
        NativeUtilsServices services;
        services.deviceRecorderFactory = std::make_shared<FakeRecorderFactory>(recorders);
        api = Facade(services);
    }

    RecorderLog recorders;
    std::shared_ptr<NativeUtilsApi> api;
};

TEST_F(NativeUtilsApiRecorderTest, RecordingsByPath) {
    EXPECT_EQ(api->StartDeviceRecording(L"", "mic", 1, nullptr), NativeUtilsErr::InvalidArgument);
    EXPECT_EQ(recorders.created, 0);
    EXPECT_EQ(api->StartDeviceRecording(L"a.wav", "none", 1, nullptr), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->StartDeviceRecording(L"a.wav", "mic", 1, nullptr), NativeUtilsErr::NoError);
    EXPECT_EQ(api->StartDeviceRecording(L"a.wav", "mic", 1, nullptr), NativeUtilsErr::AlreadyStarted);
    EXPECT_EQ(recorders.created, 1);
    EXPECT_EQ(recorders.destroyed, 0);  // the first recording still runs
    EXPECT_EQ(api->PauseDeviceRecording(L"b.wav", true), NativeUtilsErr::NotStarted);
    EXPECT_EQ(api->StopDeviceRecording(L"b.wav"), NativeUtilsErr::NotStarted);
    EXPECT_EQ(api->PauseDeviceRecording(L"a.wav", true), NativeUtilsErr::NoError);

    LogCapture log;
    recorders.pause = NativeUtilsErr::NotStarted;
    EXPECT_EQ(api->PauseDeviceRecording(L"a.wav", false), NativeUtilsErr::NotStarted);
    EXPECT_TRUE(log.Has("NativeUtils::PauseDeviceRecording: Failed to resume recorder. FilePath: a.wav, Error: "
                        "'NotStarted'"));
    recorders.stop = NativeUtilsErr::InternalError;
    EXPECT_EQ(api->StopDeviceRecording(L"a.wav"), NativeUtilsErr::InternalError);
    EXPECT_EQ(api->StartDeviceRecording(L"a.wav", "mic", 1, nullptr), NativeUtilsErr::AlreadyStarted);
    recorders.stop = NativeUtilsErr::NoError;
    EXPECT_EQ(api->StopDeviceRecording(L"a.wav"), NativeUtilsErr::NoError);
    EXPECT_EQ(recorders.destroyed, 1);
    EXPECT_EQ(api->StopDeviceRecording(L"a.wav"), NativeUtilsErr::NotStarted);

    recorders.start = NativeUtilsErr::RecorderWriteFileFailed;
    EXPECT_EQ(api->StartDeviceRecording(L"c.wav", "mic", 1, nullptr), NativeUtilsErr::RecorderWriteFileFailed);
    EXPECT_EQ(recorders.destroyed, 2);  // released at once
}

TEST_F(NativeUtilsApiRecorderTest, DestructionEndsRunningRecordingsAfterItsLastLine) {
    ASSERT_EQ(api->StartDeviceRecording(L"a.wav", "mic", 1, nullptr), NativeUtilsErr::NoError);
    LogCapture log;
    api.reset();
    EXPECT_EQ(recorders.destroyed, 1);
    EXPECT_TRUE(log.Has("NativeUtilsApi::~NativeUtilsApi(). API destroyed.", spdlog::level::info));
}

TEST(NativeUtilsApiLogging, FacadeWritesItsLogFileAndShutsItDown) {
    char pattern[] = "/tmp/nivra-facade-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string path = folder + "/native-utils.log";
    auto api = MakeNativeUtilsApi(LogLevel::Info, std::wstring(path.begin(), path.end()), {});
    api->GetDeviceId();
    api.reset();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("* Start new session *"), std::string::npos);
    EXPECT_NE(text.str().find("API Initialized. LogPath: " + path + ", LogLevel: 'Info'"), std::string::npos);
    EXPECT_NE(text.str().find("NativeUtils::GetDeviceId: Returning DeviceId."), std::string::npos);
    EXPECT_NE(text.str().find("API destroyed."), std::string::npos);
    EXPECT_EQ(Nivra::Logging::logger, nullptr);
    std::filesystem::remove_all(folder);
}

}  // namespace
