#pragma once
// The two device interfaces of the virtual audio device: the bus of the virtual
// bus driver, which is only held open, and the virtual audio device itself, which
// takes the presence and volume-control-mode requests.
//
// Threads: the JavaScript thread only.
#include "Definitions/Definitions.h"

#include <memory>

namespace Nivra::AudioDM {

class INivraBUS {
public:
    // Closes nothing: Uninitialize does.
    virtual ~INivraBUS() = default;
    virtual AudioDMErr Initialize() = 0;
    virtual void Uninitialize() = 0;
    virtual AudioDMErr SetNivraAudioDevicePresence(AudioDeviceType type, bool present) = 0;
    virtual AudioDMErr SetNivraAudioDeviceVolumeControlMode(AudioDeviceType type, bool on) = 0;
};

using INivraBUSPtr = std::shared_ptr<INivraBUS>;

}  // namespace Nivra::AudioDM
