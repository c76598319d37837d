#include "DefaultDevice.h"

#include "Logging/Logging.h"

namespace Nivra::AudioDM {

std::shared_ptr<DefaultDevice> DefaultDevice::Create(const std::shared_ptr<IAudioApiHelper>& audioApiHelper) {
    if (!audioApiHelper) {
        NIVRA_LOG_ERROR("DefaultDevice::Create. audioApiHelper is null");
        return nullptr;
    }
    return std::make_shared<DefaultDevice>(audioApiHelper);
}

DefaultDevice::DefaultDevice(std::shared_ptr<IAudioApiHelper> audioApiHelper)
    : audioApiHelper(std::move(audioApiHelper)) {}

bool DefaultDevice::SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) {
    // The helper does not look at the endpoint's flow: any id goes to it as given.
    const bool set = IsMicrophone(type) ? audioApiHelper->SetDefaultMicrophone(deviceId)
                                        : audioApiHelper->SetDefaultSpeaker(deviceId);
    if (!set) {
        return false;
    }
    std::lock_guard lock(mutex);
    (IsMicrophone(type) ? defaultMicrophoneId : defaultSpeakerId) = deviceId;
    return true;
}

void DefaultDevice::Print(std::ostream& out) {
    out << "\n--- DefaultDevice ---\n";
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        out << "Could not lock the mutex to get the default devices\n";
        return;
    }
    out << "Default Mic: " << defaultMicrophoneId << "\n"
        << "Default Spk: " << defaultSpeakerId << "\n";
}

}  // namespace Nivra::AudioDM
