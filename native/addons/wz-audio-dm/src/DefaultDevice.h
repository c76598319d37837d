#pragma once
// Sets the default endpoint through the Core Audio helper and remembers the last
// id it set per type; defaults changed elsewhere reach JavaScript through the
// device lists instead.
#include "IDefaultDevice.h"
#include "win/IAudioApiHelper.h"

#include <mutex>

namespace Nivra::AudioDM {

class DefaultDevice : public IDefaultDevice {
public:
    // Empty for an empty helper.
    static std::shared_ptr<DefaultDevice> Create(const std::shared_ptr<IAudioApiHelper>& audioApiHelper);
    explicit DefaultDevice(std::shared_ptr<IAudioApiHelper> audioApiHelper);
    ~DefaultDevice() override = default;

    bool SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) override;
    void Print(std::ostream& out) override;

private:
    const std::shared_ptr<IAudioApiHelper> audioApiHelper;
    std::string defaultMicrophoneId;
    std::string defaultSpeakerId;
    std::mutex mutex;
};

}  // namespace Nivra::AudioDM
