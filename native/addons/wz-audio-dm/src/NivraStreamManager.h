/*
 * Holds one stream container for microphones and one for speakers behind a single interface.
 * Stream-list and device-list changes arrive tagged with an AudioDeviceType, and ContainerOf turns
 * such a type into a reference to a container.
 */
#pragma once
// The stream containers of both types.
#include "INivraStreamManager.h"

namespace Nivra::AudioDM {

class NivraStreamManager : public INivraStreamManager {
public:
    // Empty when a container is missing.
    static std::shared_ptr<NivraStreamManager> Create(const INivraStreamContainerPtr& micStreams,
                                                      const INivraStreamContainerPtr& spkStreams);
    NivraStreamManager(INivraStreamContainerPtr micStreams, INivraStreamContainerPtr spkStreams);
    ~NivraStreamManager() override = default;

    AudioDMErr Init(const ClientsChangeCallback& callback) override;
    void HandleStreamListChanges(AudioDeviceType type, const StreamInfoList& streams) override;
    void HandleDeviceListChanges(AudioDeviceType type, const DeviceMap& devices) override;
    void Print(std::ostream& out) override;

private:
    INivraStreamContainer& ContainerOf(AudioDeviceType type);

    // Const, so the pair is fixed at construction and cannot be swapped while the manager lives.
    const INivraStreamContainerPtr micStreams;
    const INivraStreamContainerPtr spkStreams;
};

}  // namespace Nivra::AudioDM
