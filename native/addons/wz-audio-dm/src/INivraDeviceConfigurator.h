#pragma once
// The audio service's face for the virtual devices: opens and closes the bus,
// loads and unloads the virtual endpoints, re-enables a virtual endpoint that
// Windows shows as disabled after a load, and forwards the volume-control mode.
//
// Threads: EnableNivraDevice on the service's internal worker, the others on the
// JavaScript thread.
#include "Definitions/Definitions.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace Nivra::AudioDM {

class INivraDeviceConfigurator {
public:
    virtual ~INivraDeviceConfigurator() = default;
    virtual AudioDMErr Initialize() = 0;
    virtual void Uninitialize() = 0;
    virtual AudioDMErr ConfigureNivraDevice(AudioDeviceType type, bool load) = 0;
    virtual bool EnableNivraDevice(AudioDeviceType type, const std::string& deviceId, bool notDisabled) = 0;
    virtual AudioDMErr SetVolumeControlMode(AudioDeviceType type, std::uint8_t mode) = 0;
    virtual void Print(std::ostream& out) = 0;
};

using INivraDeviceConfiguratorPtr = std::shared_ptr<INivraDeviceConfigurator>;

}  // namespace Nivra::AudioDM
