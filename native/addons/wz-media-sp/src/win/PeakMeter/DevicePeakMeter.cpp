#include "win/PeakMeter/DevicePeakMeter.h"

#include <new>
#include <thread>

namespace Nivra::MediaSP::Win {

std::shared_ptr<IDevicePeakMeter> DevicePeakMeter::Create(const DevicePeakMeterConfig& config,
                                                          std::shared_ptr<IMMDevice> device) {
    if (!device) {
        NIVRA_LOG_ERROR("DevicePeakMeter::Create(): Device is nullptr.");
        return nullptr;
    }
    try {
        auto* meter = new (std::nothrow) DevicePeakMeter(config, std::move(device));
        if (meter == nullptr) {
            NIVRA_LOG_ERROR("DevicePeakMeter::Create(): Unable to create DevicePeakMeter instance.");
            return nullptr;
        }
        return std::shared_ptr<IDevicePeakMeter>(meter);
    } catch (const std::exception&) {
        NIVRA_LOG_ERROR("DevicePeakMeter::Create(): Unable to create DevicePeakMeter instance.");
        return nullptr;
    }
}

DevicePeakMeter::DevicePeakMeter(const DevicePeakMeterConfig& config, std::shared_ptr<IMMDevice> device)
    : config(config),
      dispatcher(std::make_shared<Utils::Dispatcher>("peak-meter")),
      factory(ComObjectFactory::Create(dispatcher)),
      device(std::move(device)) {
    NIVRA_LOG_INFO("DevicePeakMeter::DevicePeakMeter(): Created. Clipping Threshold: {}, Check Interval: {}",
                   config.clippingThreshold, config.checkInterval.count());
}

DevicePeakMeter::~DevicePeakMeter() { StopMonitoring(); }

bool DevicePeakMeter::StartMonitoring() {
    if (!device) {
        NIVRA_LOG_ERROR("DevicePeakMeter::StartMonitoring(): Device is nullptr.");
        return false;
    }
    if (monitoring->exchange(true)) {
        NIVRA_LOG_WARN("DevicePeakMeter::StartMonitoring(): Monitoring already started.");
        return false;
    }
    std::shared_ptr<IAudioMeterInformation> meter;
    {
        std::lock_guard lock(factoryMutex);
        if (factory) {
            meter = factory->AudioMeterInformationFrom(device);
        }
    }
    if (!meter) {
        *monitoring = false;
        return false;
    }
    dispatcher->AddTaskWithResult([config = config, flag = monitoring, meter = std::move(meter),
                                   signal = &clippingSignal]() mutable {
        PollingLoop(config, std::move(flag), std::move(meter), signal);
    });
    return true;
}

void DevicePeakMeter::PollingLoop(DevicePeakMeterConfig config, std::shared_ptr<std::atomic<bool>> monitoring,
                                  std::shared_ptr<IAudioMeterInformation> meter, Utils::WzSignal<void(float)>* signal) {
    NIVRA_LOG_INFO("DevicePeakMeter::StartMonitoring(): Monitoring started.");
    bool failed = false;
    while (monitoring->load()) {
        float peak = 0.0f;
        const HRESULT hr = meter->GetPeakValue(&peak);
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("DevicePeakMeter::StartMonitoring(): Error getting peak value. Error: {}", hr);
            failed = true;
            break;
        }
        NIVRA_LOG_DEBUG("DevicePeakMeter::StartMonitoring(): Peak value: {}", peak);
        if (peak >= config.clippingThreshold) {
            NIVRA_LOG_INFO(
                "DevicePeakMeter::StartMonitoring(): Clipping Detected. Peak value reached maximum value. Value: {}, "
                "Threshold: {}",
                peak, config.clippingThreshold);
            signal->Emit(peak);
            // A clipping function may have stopped and destroyed the meter: from
            // here on only the shared flag is looked at.
            if (!monitoring->load()) {
                break;
            }
        }
        if (config.checkInterval.count() > 0) {
            std::this_thread::sleep_for(config.checkInterval);
        }
    }
    if (!failed) {
        NIVRA_LOG_DEBUG("DevicePeakMeter::StartMonitoring(): Stopped monitoring.");
    }
    NIVRA_LOG_INFO("DevicePeakMeter::StartMonitoring(): Monitoring stopped.");
    *monitoring = false;
}

void DevicePeakMeter::StopMonitoring() {
    *monitoring = false;
    {
        std::lock_guard lock(factoryMutex);
        factory.reset();
    }
    // A start queued behind the loop holds the device's meter, whose release needs the
    // factory that shares this dispatcher: left unrun by the suspend, it would keep
    // meter, factory and dispatcher alive for ever. Run what is queued first (it sees
    // the flag and ends at once); on the dispatcher's own thread this returns at once.
    // A dispatcher once suspended runs nothing more, so only the first stop waits.
    if (!suspended.exchange(true)) {
        dispatcher->AddTaskWithResult([] {}).wait();
        dispatcher->Suspend();
    }
}

}  // namespace Nivra::MediaSP::Win
