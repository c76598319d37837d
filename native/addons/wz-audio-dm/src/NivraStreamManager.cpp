#include "NivraStreamManager.h"

#include "Logging/Logging.h"

namespace Nivra::AudioDM {

std::shared_ptr<NivraStreamManager> NivraStreamManager::Create(const INivraStreamContainerPtr& micStreams,
                                                              const INivraStreamContainerPtr& spkStreams) {
    if (!micStreams || !spkStreams) {
        NIVRA_LOG_ERROR("NivraStreamManager::Create: micStreams or spkStreams are missing");
        return nullptr;
    }
    return std::make_shared<NivraStreamManager>(micStreams, spkStreams);
}

NivraStreamManager::NivraStreamManager(INivraStreamContainerPtr micStreams, INivraStreamContainerPtr spkStreams)
    : micStreams(std::move(micStreams)), spkStreams(std::move(spkStreams)) {}

INivraStreamContainer& NivraStreamManager::ContainerOf(AudioDeviceType type) {
    return IsMicrophone(type) ? *micStreams : *spkStreams;
}

AudioDMErr NivraStreamManager::Init(const ClientsChangeCallback& callback) {
    if (!callback) {
        NIVRA_LOG_ERROR("NivraStreamManager::Init: clientsChangeCB is missing");
        return AudioDMErr::InitializationFailed;
    }
    if (!micStreams->SetClientsChangeCallback(callback) || !spkStreams->SetClientsChangeCallback(callback)) {
        NIVRA_LOG_ERROR("NivraStreamManager::Init: Failed");
        return AudioDMErr::InitializationFailed;
    }
    return AudioDMErr::NoError;
}

void NivraStreamManager::HandleStreamListChanges(AudioDeviceType type, const StreamInfoList& streams) {
    ContainerOf(type).HandleStreamListChanges(streams);
}

void NivraStreamManager::HandleDeviceListChanges(AudioDeviceType type, const DeviceMap& devices) {
    ContainerOf(type).HandleDeviceListChanges(devices);
}

void NivraStreamManager::Print(std::ostream& out) {
    out << "\n--- NivraStreamManager ---\n";
    micStreams->Print(out);
    spkStreams->Print(out);
}

}  // namespace Nivra::AudioDM
