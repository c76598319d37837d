#pragma once
// Sets the default endpoint of a type (multimedia role) and remembers the last
// id it set itself per type.
//
// Threads: the JavaScript thread; Print never waits.
#include "Definitions/Definitions.h"

#include <memory>
#include <ostream>
#include <string>

namespace Nivra::AudioDM {

class IDefaultDevice {
public:
    virtual ~IDefaultDevice() = default;
    virtual bool SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) = 0;
    virtual void Print(std::ostream& out) = 0;
};

using IDefaultDevicePtr = std::shared_ptr<IDefaultDevice>;

}  // namespace Nivra::AudioDM
