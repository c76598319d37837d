#pragma once
// Clipping detection of a capture endpoint beside the audio path.
//
// Threads: StartMonitoring and StopMonitoring on any control thread; the clipping
// signal is emitted on the meter's own thread, once per poll that clips.
#include "Signals/WzSignal.h"

#include <chrono>
#include <cstdint>

namespace Nivra::MediaSP::Win {

struct DevicePeakMeterConfig {
    // A peak at or above this value counts as clipping.
    float clippingThreshold = 0.98f;
    // The pause after each poll.
    std::chrono::milliseconds checkInterval{100};
};

class IDevicePeakMeter {
public:
    virtual ~IDevicePeakMeter() = default;
    // True when this call started monitoring.
    virtual bool StartMonitoring() = 0;
    // Ends monitoring for good; returns after the polling loop has finished.
    virtual void StopMonitoring() = 0;

    Utils::WzSignal<void(float)> clippingSignal;
};

}  // namespace Nivra::MediaSP::Win
