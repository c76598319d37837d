#pragma once
// The HID-over-USB stack that binds to a USB HID child the way the platform's would:
// it reads the device and configuration descriptors, selects the configuration, reads
// the HID and report descriptors, sets the idle rate, and then keeps one interrupt read
// pending on its own thread, keeping every input report it receives. A read that fails
// is sent again, as the platform's HID class driver does; only a cancelled read, a
// device that is gone, or stop() ends the reading.
//
// Thread-safe; reports() may be called while the reader runs.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/Kmdf.h"

namespace sim::kmdf {

class HidStack {
public:
    // Enumerates the device; false (with the failing step in error()) when it fails.
    HidStack(Machine& machine, WDFDEVICE device);
    ~HidStack();
    HidStack(const HidStack&) = delete;
    HidStack& operator=(const HidStack&) = delete;

    // Stops the reader before the device goes; reports() no longer waits.
    void stop();
    bool started() const { return m_started; }
    const std::string& error() const { return m_error; }
    const std::vector<std::uint8_t>& deviceDescriptor() const { return m_device; }
    const std::vector<std::uint8_t>& configurationDescriptor() const { return m_configuration; }
    const std::vector<std::uint8_t>& reportDescriptor() const { return m_report; }
    // Waits up to the timeout for at least count reports (or a stop); every report so far.
    std::vector<std::vector<std::uint8_t>> reports(std::size_t count = 0,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void read();

    Machine& m_machine;
    WDFDEVICE m_deviceHandle;
    bool m_started = false;
    std::string m_error;
    std::vector<std::uint8_t> m_device, m_configuration, m_report;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::uint8_t>> m_reports;
    bool m_stopping = false;
    std::optional<Pending> m_current;
    std::thread m_reader;
};

}  // namespace sim::kmdf
