#pragma once
// The virtual devices as the audio service sees them, over the bus (INivraBUS) and
// the Core Audio helper. Remembers, per type, a load that has not yet been seen
// enabled in the device list, so that a virtual endpoint that comes up disabled is
// made visible again.
//
// Threads: as INivraDeviceConfigurator; one mutex guards the load flags.
#include "INivraBUS.h"
#include "INivraDeviceConfigurator.h"
#include "win/IMMApiHelper.h"

#include <array>
#include <mutex>

namespace Nivra::AudioDM {

class NivraDeviceConfigurator : public INivraDeviceConfigurator,
                                public std::enable_shared_from_this<NivraDeviceConfigurator> {
public:
    // Empty when either is.
    static std::shared_ptr<NivraDeviceConfigurator> Create(const std::shared_ptr<IMMApiHelper>& mmApiHelper,
                                                           const INivraBUSPtr& nivraBus);
    NivraDeviceConfigurator(std::shared_ptr<IMMApiHelper> mmApiHelper, INivraBUSPtr nivraBus);

    AudioDMErr Initialize() override;
    void Uninitialize() override;
    AudioDMErr ConfigureNivraDevice(AudioDeviceType type, bool load) override;
    bool EnableNivraDevice(AudioDeviceType type, const std::string& deviceId, bool notDisabled) override;
    AudioDMErr SetVolumeControlMode(AudioDeviceType type, std::uint8_t mode) override;
    void Print(std::ostream& out) override;

private:
    static std::size_t IndexOf(AudioDeviceType type) { return IsMicrophone(type) ? 0 : 1; }

    std::array<bool, 2> loaded{false, false};
    std::mutex mutex;
    std::shared_ptr<IMMApiHelper> mMApiHelper;
    INivraBUSPtr nivraBus;
};

}  // namespace Nivra::AudioDM
