#include "NivraAudioDMApi.h"

#include "AudioServiceFactory.h"
#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

#include <fstream>
#include <sstream>

namespace Nivra::AudioDM {

namespace {

constexpr const char* kLoggerName = "wz-audio-dm-logname";
constexpr const char* kReportFileName = "dm_reporting.txt";

std::shared_ptr<IAudioService> service;

}  // namespace

AudioDMErr Initialize(const AudioDMConfig& config, const ClientsChangeCallback& clientsChanged,
                      const DeviceListChangeCallback& deviceListChanged) {
    Logging::Init(kLoggerName, static_cast<Logging::LogLevel>(config.logLevel), config.logPath);
    Logging::PrintInRectangle("Start new session");
    NIVRA_LOG_INFO("NivraAudioDMApi::Initialize. Configuration: logLevel: {}, logPath: '{}'",
                   static_cast<int>(config.logLevel), Utils::WideToUtf8(config.logPath));
    if (service) {
        NIVRA_LOG_WARN("NivraAudioDMApi::Initialize: Already initialized");
        return AudioDMErr::AlreadyInitialized;
    }
    auto created = CreateAudioService();
    if (!created) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::Initialize: CreateAudioService failed");
        return AudioDMErr::InitializationFailed;
    }
    const AudioDMErr result = created->Init(config, clientsChanged, deviceListChanged);
    if (result != AudioDMErr::NoError) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::Initialize: AudioService Init failed. err: {}", static_cast<int>(result));
        return result;
    }
    service = std::move(created);
    return AudioDMErr::NoError;
}

AudioDMErr Destroy() {
    if (!service) {
        return AudioDMErr::NotInitialized;
    }
    service->Destroy();
    service.reset();
    NIVRA_LOG_INFO("NivraAudioDMApi::Destroy(). API destroyed.");
    Logging::Shutdown();
    return AudioDMErr::NoError;
}

bool WriteReportFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::CollectReportingData: Failed to open the file: {}", path);
        return false;
    }
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.flush();
    const bool written = file.good();
    file.close();
    if (!written || file.fail()) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::CollectReportingData: Failed to write the file: {}", path);
        return false;
    }
    return true;
}

AudioDMErr CollectReportingData(const std::string& reportingFolder) {
    if (reportingFolder.empty()) {
        NIVRA_LOG_ERROR("CollectReportingData: reportingFolder is empty");
        return AudioDMErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("NivraAudioDMApi::CollectReportingData: Begin collecting data for reporting. reportingFolder: {}",
                   reportingFolder);
    const std::string path = reportingFolder + "/" + kReportFileName;
    std::ostringstream text;
    if (service) {
        service->Print(text);
    }
    if (!WriteReportFile(path, text.str())) {
        return AudioDMErr::InternalError;
    }
    NIVRA_LOG_INFO("NivraAudioDMApi::CollectReportingData: End collecting data for reporting. reportingFolder: {}",
                   reportingFolder);
    Logging::Flush();
    return AudioDMErr::NoError;
}

AudioDMErr ConfigureNivraDevice(AudioDeviceType type, bool load,
                                const std::shared_ptr<Utils::AudioSampleSpec>& sampleSpec,
                                const ConfigureErrorCallback& errorCallback) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::ConfigureNivraDevice: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->SetupNivraDevice(type, load, sampleSpec, errorCallback);
}

AudioDMErr ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::ChangeMuteState: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->ChangeMuteState(type, deviceId, mute);
}

AudioDMErr SetDefaultAudioDevice(AudioDeviceType type, const std::string& deviceId) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::SetDefaultAudioDevice: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->SetDefaultDevice(type, deviceId);
}

AudioDMErr SetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float volume) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::SetDeviceVolume: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->SetDeviceVolume(type, deviceId, volume);
}

AudioDMErr GetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float& volume) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::GetDeviceVolume: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->GetDeviceVolume(type, deviceId, volume);
}

AudioDMErr ChangeVolumeMappingDevice(AudioDeviceType type, const std::string& deviceId) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::ChangeVolumeMappingDevice: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->SetVolumeMappingDevice(type, deviceId);
}

AudioDMErr SetVolumeMappingMode(AudioDeviceType type, std::uint8_t mode) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::SetVolumeMappingMode: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->SetVolumeMappingMode(type, mode);
}

AudioDMErr PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId, float volume) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::PreventVolumeExternalChange: Not initialized");
        return AudioDMErr::NotInitialized;
    }
    return service->PreventVolumeExternalChange(type, deviceId, volume);
}

void DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId, float volume) {
    if (!service) {
        NIVRA_LOG_ERROR("NivraAudioDMApi::DisableVolumeChangePrevention: Not initialized");
        return;
    }
    service->DisableVolumeChangePrevention(type, deviceId, volume);
}

}  // namespace Nivra::AudioDM
