#include "NivraDeviceConfigurator.h"

#include "Logging/Logging.h"

namespace Nivra::AudioDM {

std::shared_ptr<NivraDeviceConfigurator> NivraDeviceConfigurator::Create(
    const std::shared_ptr<IMMApiHelper>& mmApiHelper, const INivraBUSPtr& nivraBus) {
    if (!mmApiHelper || !nivraBus) {
        NIVRA_LOG_ERROR("NivraDeviceConfigurator::Create: mMApiHelper or nivraBus are null");
        return nullptr;
    }
    return std::make_shared<NivraDeviceConfigurator>(mmApiHelper, nivraBus);
}

NivraDeviceConfigurator::NivraDeviceConfigurator(std::shared_ptr<IMMApiHelper> mmApiHelper, INivraBUSPtr nivraBus)
    : mMApiHelper(std::move(mmApiHelper)), nivraBus(std::move(nivraBus)) {}

AudioDMErr NivraDeviceConfigurator::Initialize() {
    const AudioDMErr result = nivraBus->Initialize();
    if (result != AudioDMErr::NoError) {
        NIVRA_LOG_ERROR("NivraDeviceConfigurator::Initialize: NivraBUS::Initialize failed.");
    }
    return result;
}

void NivraDeviceConfigurator::Uninitialize() {
    if (nivraBus->SetNivraAudioDevicePresence(AudioDeviceType::Microphone, false) != AudioDMErr::NoError) {
        NIVRA_LOG_WARN("NivraDeviceConfigurator::Uninitialize. Failed to unload nivra mic");
    } else {
        NIVRA_LOG_INFO("NivraDeviceConfigurator::Uninitialize. Successfully unloaded nivra mic");
    }
    if (nivraBus->SetNivraAudioDevicePresence(AudioDeviceType::Speaker, false) != AudioDMErr::NoError) {
        NIVRA_LOG_WARN("NivraDeviceConfigurator::Uninitialize. Failed to unload nivra spk");
    } else {
        NIVRA_LOG_INFO("NivraDeviceConfigurator::Uninitialize. Successfully unloaded nivra spk");
    }
    nivraBus->Uninitialize();
}

AudioDMErr NivraDeviceConfigurator::ConfigureNivraDevice(AudioDeviceType type, bool load) {
    std::lock_guard lock(mutex);
    NIVRA_LOG_INFO("NivraDeviceConfigurator::ConfigureNivraDevice: Type: {}, Load: {}", static_cast<int>(type),
                   load ? "true" : "false");
    if (nivraBus->SetNivraAudioDevicePresence(type, load) != AudioDMErr::NoError) {
        NIVRA_LOG_ERROR("NivraDeviceConfigurator::ConfigureNivraDevice: SetNivraAudioDevicePresence failed for {}.",
                        static_cast<int>(type));
        return AudioDMErr::SetPresenceOnFailed;
    }
    loaded[IndexOf(type)] = load;
    return AudioDMErr::NoError;
}

bool NivraDeviceConfigurator::EnableNivraDevice(AudioDeviceType type, const std::string& deviceId,
                                                bool notDisabled) {
    std::lock_guard lock(mutex);
    bool& wasLoaded = loaded[IndexOf(type)];
    if (!wasLoaded) {
        return true;
    }
    if (notDisabled) {
        // Came up enabled after the load: nothing more to watch.
        wasLoaded = false;
        return true;
    }
    NIVRA_LOG_INFO("NivraDeviceConfigurator::EnableNivraDevice: type: {}", static_cast<int>(type));
    if (!mMApiHelper->SetNivraDeviceEnabled(type, deviceId)) {
        NIVRA_LOG_ERROR("NivraDeviceConfigurator::EnableNivraDevice: SetNivraDeviceEnabled failed for {}, deviceId: "
                        "{}.",
                        static_cast<int>(type), deviceId);
        return false;
    }
    return true;
}

AudioDMErr NivraDeviceConfigurator::SetVolumeControlMode(AudioDeviceType type, std::uint8_t mode) {
    return nivraBus->SetNivraAudioDeviceVolumeControlMode(type, mode != 1);
}

void NivraDeviceConfigurator::Print(std::ostream& out) {
    out << "\n--- NivraDeviceConfigurator ---\n"
        << "Nothing to print at this moment\n";
}

}  // namespace Nivra::AudioDM
