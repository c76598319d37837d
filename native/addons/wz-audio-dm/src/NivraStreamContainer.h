#pragma once
// The clients in a call on the endpoints of one type, one per application and
// endpoint; a new client list goes out only when it differs.
#include "INivraStreamContainer.h"

#include <map>
#include <mutex>
#include <string>

namespace Nivra::AudioDM {

class NivraStreamContainer : public INivraStreamContainer {
public:
    static std::shared_ptr<NivraStreamContainer> Create(AudioDeviceType type);
    explicit NivraStreamContainer(AudioDeviceType type);
    ~NivraStreamContainer() override = default;

    bool SetClientsChangeCallback(const ClientsChangeCallback& callback) override;
    void HandleStreamListChanges(const StreamInfoList& streams) override;
    void HandleDeviceListChanges(const DeviceMap& devices) override;
    void Print(std::ostream& out) override;

private:
    // Called with m_streamsMutex held.
    void TriggerClientsChange();

    const AudioDeviceType m_deviceType;
    ClientsChangeCallback clientsChangeCB;
    // Keyed by clientAppId followed directly by deviceIndex.
    std::map<std::string, std::shared_ptr<StreamInfo>> m_streams;
    std::mutex m_updateMutex;
    std::mutex m_streamsMutex;
};

}  // namespace Nivra::AudioDM
