#pragma once
// IDevicePeakMeter over the endpoint's IAudioMeterInformation, polled on the
// meter's own dispatcher thread (which its COM factory uses too, so the meter is
// activated and read on one thread with COM initialised).
//
// Threads: see IDevicePeakMeter. Called from a clipping function (on the meter's
// thread), StopMonitoring lets the thread go instead of joining it; the loop ends
// at its next look at the flag, and never touches the meter again if the meter
// was destroyed meanwhile.
#include "ParallelUtils/Dispatcher.h"
#include "win/ComObjectFactory.h"
#include "win/PeakMeter/IDevicePeakMeter.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Nivra::MediaSP::Win {

class DevicePeakMeter : public IDevicePeakMeter {
public:
    // Null, after an error line, for a null device.
    static std::shared_ptr<IDevicePeakMeter> Create(const DevicePeakMeterConfig& config,
                                                    std::shared_ptr<IMMDevice> device);
    ~DevicePeakMeter() override;

    bool StartMonitoring() override;
    void StopMonitoring() override;

private:
    DevicePeakMeter(const DevicePeakMeterConfig& config, std::shared_ptr<IMMDevice> device);

    static void PollingLoop(DevicePeakMeterConfig config, std::shared_ptr<std::atomic<bool>> monitoring,
                            std::shared_ptr<IAudioMeterInformation> meter, Utils::WzSignal<void(float)>* signal);

    const DevicePeakMeterConfig config;
    // Shared with the polling loop, which may outlive the meter by one poll.
    std::shared_ptr<std::atomic<bool>> monitoring = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Utils::Dispatcher> dispatcher;
    // Set by the first stop, which drains and suspends the dispatcher; it never runs again.
    std::atomic<bool> suspended{false};
    std::mutex factoryMutex;
    std::shared_ptr<ComObjectFactory> factory;
    std::shared_ptr<IMMDevice> device;
};

}  // namespace Nivra::MediaSP::Win
