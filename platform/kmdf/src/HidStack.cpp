#include "sim/HidStack.h"

#include <usb.h>

#include <algorithm>

namespace sim::kmdf {

namespace {

URB descriptorRequest(USHORT function, UCHAR type, std::vector<std::uint8_t>& buffer) {
    URB u{};
    u.UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
    u.UrbHeader.Function = function;
    u.UrbControlDescriptorRequest.DescriptorType = type;
    u.UrbControlDescriptorRequest.TransferBuffer = buffer.data();
    u.UrbControlDescriptorRequest.TransferBufferLength = static_cast<ULONG>(buffer.size());
    return u;
}

}  // namespace

HidStack::HidStack(Machine& machine, WDFDEVICE device) : m_machine(machine), m_deviceHandle(device) {
    const auto submit = [&](URB& urb, const char* step) {
        Pending p = m_machine.internalDeviceControl(m_deviceHandle, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
        if (!p.wait() || !NT_SUCCESS(p.status())) {
            m_error = step;
            return std::size_t{0};
        }
        return static_cast<std::size_t>(p.information());
    };
    const auto descriptor = [&](USHORT function, UCHAR type, std::vector<std::uint8_t>& out, const char* step) {
        std::vector<std::uint8_t> buffer(255);
        URB u = descriptorRequest(function, type, buffer);
        const std::size_t n = submit(u, step);
        out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        return n > 0;
    };
    if (!descriptor(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 1, m_device, "device descriptor") ||
        !descriptor(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 2, m_configuration, "configuration descriptor"))
        return;
    struct {
        URB urb;
        std::uint8_t room[64];
    } select{};
    select.urb.UrbHeader.Length = sizeof(select);
    select.urb.UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    select.urb.UrbSelectConfiguration.ConfigurationDescriptor =
        reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(m_configuration.data());
    select.urb.UrbSelectConfiguration.Interface.Length = sizeof(USBD_INTERFACE_INFORMATION);
    select.urb.UrbSelectConfiguration.Interface.InterfaceNumber = m_configuration.size() > 11 ? m_configuration[11] : 0;
    submit(select.urb, "select configuration");
    if (!m_error.empty() || !descriptor(URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, 0x22, m_report, "report descriptor"))
        return;
    URB idle{};
    idle.UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    idle.UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
    idle.UrbControlVendorClassRequest.Request = 0x0A;
    idle.UrbControlVendorClassRequest.Index = select.urb.UrbSelectConfiguration.Interface.InterfaceNumber;
    submit(idle, "set idle");
    if (!m_error.empty())
        return;
    m_started = true;
    m_reader = std::thread([this] { read(); });
}

HidStack::~HidStack() {
    stop();
}

void HidStack::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // The device completes a cancelled read at once.
        if (m_current)
            m_machine.cancel(*m_current);
        m_changed.notify_all();
    }
    if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id())
        m_reader.join();
}

void HidStack::read() {
    int failures = 0;
    for (;;) {
        std::vector<std::uint8_t> buffer(8);
        URB u{};
        u.UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
        u.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        u.UrbBulkOrInterruptTransfer.TransferBuffer = buffer.data();
        u.UrbBulkOrInterruptTransfer.TransferBufferLength = static_cast<ULONG>(buffer.size());
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_current.emplace(m_machine.internalDeviceControl(m_deviceHandle, IOCTL_INTERNAL_USB_SUBMIT_URB, &u));
        }
        m_current->wait(std::chrono::hours(24));
        std::unique_lock lock(m_mutex);
        const NTSTATUS status = m_current->status();
        const ULONG_PTR received = m_current->information();
        m_current.reset();
        if (m_stopping || status == STATUS_CANCELLED || status == STATUS_NO_SUCH_DEVICE ||
            status == STATUS_DEVICE_NOT_CONNECTED)
            return;
        if (!NT_SUCCESS(status)) {
            // One failed read does not end the device: the read goes again, at once the
            // first time and then after a growing pause, so a device that fails every
            // read is not polled in a tight loop.
            const auto pause = std::chrono::milliseconds(failures == 0 ? 0 : std::min(10 << std::min(failures, 6), 500));
            ++failures;
            m_changed.wait_for(lock, pause, [&] { return m_stopping; });
            continue;
        }
        failures = 0;
        buffer.resize(received);
        m_reports.push_back(buffer);
        m_changed.notify_all();
    }
}

std::vector<std::vector<std::uint8_t>> HidStack::reports(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_reports.size() >= count || m_stopping; });
    return m_reports;
}

}  // namespace sim::kmdf
