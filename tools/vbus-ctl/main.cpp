// vbus-ctl: drives the virtual bus driver as its user-mode companion does, inside one
// process of the simulated machine, and prints what the bus and the HID stack above
// its child see.
//
//   vbus-ctl COMMAND...      commands run in order:
//     install                loads the driver and starts its bus device
//     tree                   the bus's children with their identities
//     status                 the bus status record
//     plug | unplug          the emulated HID child
//     press up|down          a volume key pressed, then the reports the HID stack read
//     release                all keys released
//     echo TEXT              the bus's echo control
// A command before install loads the driver first. Exit code 1 when a command fails, 2
// for a wrong command line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "VbusPublic.h"
#include "sim/HidStack.h"
#include "sim/Kmdf.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

using sim::kmdf::Pending;
using Bytes = std::vector<std::uint8_t>;

const GUID kBus = NIVRA_VBUS_GUID_INIT;

std::string hex(const Bytes& bytes) {
    std::string out;
    char b[4];
    for (std::uint8_t x : bytes) {
        std::snprintf(b, sizeof(b), "%s%02x", out.empty() ? "" : " ", x);
        out += b;
    }
    return out;
}

class Companion {
public:
    bool install() {
        if (m_handle > 0)
            return true;
        const NTSTATUS status = m_machine.loadDriver(DriverEntry);
        if (!NT_SUCCESS(status)) {
            std::printf("install: the driver did not start (0x%08x)\n", static_cast<unsigned>(status));
            return false;
        }
        m_handle = m_machine.open(kBus);
        std::printf("install: bus device started, interface open\n");
        return m_handle > 0;
    }

    void tree() {
        for (const auto& child : m_machine.children()) {
            std::printf("child %s: %s, type 0x%02x, \"%s\" at \"%s\", container %s\n", child.instanceId.c_str(),
                        child.deviceId.c_str(), static_cast<unsigned>(child.deviceType), child.description.c_str(),
                        child.location.c_str(), child.containerId.c_str());
            for (const auto& id : child.compatibleIds)
                std::printf("  compatible %s\n", id.c_str());
        }
    }

    bool control(const char* name, ULONG code, const Bytes& input, std::size_t output, Bytes* out = nullptr) {
        Pending p = m_machine.deviceIoControl(m_handle, code, input, output);
        if (!p.wait()) {
            std::printf("%s: no answer\n", name);
            return false;
        }
        if (out != nullptr)
            *out = p.output();
        if (!NT_SUCCESS(p.status())) {
            std::printf("%s: failed (0x%08x)\n", name, static_cast<unsigned>(p.status()));
            return false;
        }
        return true;
    }

    bool status() {
        Bytes out;
        if (!control("status", IOCTL_VBUS_GET_STATUS, {}, sizeof(BUS_STATUS), &out))
            return false;
        BUS_STATUS s{};
        std::memcpy(&s, out.data(), sizeof(s));
        std::printf("status: version %u, HID children %u, report descriptor %u bytes\n", s.Version,
                    s.PluggedHidChildren, s.ReportDescriptorLength);
        return true;
    }

    bool plug(bool in) {
        if (!control(in ? "plug" : "unplug", in ? IOCTL_VBUS_PLUG_HID : IOCTL_VBUS_UNPLUG_HID, {}, 0))
            return false;
        m_stack.reset();
        if (in) {
            for (const auto& child : m_machine.children())
                if (child.instanceId == "02")
                    m_stack = std::make_unique<sim::kmdf::HidStack>(m_machine, child.device);
            if (!m_stack || !m_stack->started()) {
                std::printf("plug: the HID stack did not start%s%s\n", m_stack ? ": " : "",
                            m_stack ? m_stack->error().c_str() : "");
                return false;
            }
        }
        std::printf("%s: HID child %s\n", in ? "plug" : "unplug", in ? "plugged, HID stack bound" : "unplugged");
        return true;
    }

    bool keys(std::uint8_t bits, const char* name) {
        if (!m_stack) {
            std::printf("%s: no HID child plugged\n", name);
            return false;
        }
        // Wait until the stack's read is described, then answer it with the report.
        Bytes record(sizeof(REPORT_RECORD), 0);
        if (!control(name, IOCTL_VBUS_EXCHANGE_REPORT, record, record.size()))
            return false;
        record[0] = REPORT_KIND_INPUT;
        record[2] = VBUS_HID_REPORT_ID;
        record[4] = 1;
        record[8] = bits;
        if (!control(name, IOCTL_VBUS_EXCHANGE_REPORT, record, record.size()))
            return false;
        const auto reports = m_stack->reports(++m_sent);
        std::printf("%s: the HID stack read %s\n", name, reports.empty() ? "nothing" : hex(reports.back()).c_str());
        return reports.size() >= m_sent;
    }

    bool echo(const std::string& text) {
        Bytes out;
        if (!control("echo", IOCTL_VBUS_ECHO, Bytes(text.begin(), text.end()), text.size(), &out))
            return false;
        std::printf("echo: %s\n", std::string(out.begin(), out.end()).c_str());
        return true;
    }

    ~Companion() {
        m_stack.reset();
        if (m_handle > 0)
            m_machine.close(m_handle);
    }

private:
    sim::kmdf::Machine m_machine;
    int m_handle = -1;
    std::unique_ptr<sim::kmdf::HidStack> m_stack;
    std::size_t m_sent = 0;
};

int usage() {
    std::cerr << "usage: vbus-ctl install | tree | status | plug | unplug | press up|down | release | echo TEXT ...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "press" || a == "echo") && i + 1 == args.size())
            return usage();
        if (a == "press" && args[i + 1] != "up" && args[i + 1] != "down")
            return usage();
        if (a != "install" && a != "tree" && a != "status" && a != "plug" && a != "unplug" && a != "press" &&
            a != "release" && a != "echo")
            return usage();
        if (a == "press" || a == "echo")
            ++i;
    }
    Companion companion;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool ok = companion.install();
        if (!ok)
            return 1;
        if (a == "tree")
            companion.tree();
        else if (a == "status")
            ok = companion.status();
        else if (a == "plug" || a == "unplug")
            ok = companion.plug(a == "plug");
        else if (a == "press")
            ok = companion.keys(args[++i] == "up" ? 0x01 : 0x02, "press");
        else if (a == "release")
            ok = companion.keys(0x00, "release");
        else if (a == "echo")
            ok = companion.echo(args[++i]);
        if (!ok)
            return 1;
    }
    return 0;
}
