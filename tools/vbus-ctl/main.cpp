// vbus-ctl: installs the virtual bus driver's package on the simulated machine and
// drives the bus as its user-mode companion does, through the bus interface's path,
// and reads what the HID stack above the emulated HID child received.
//
//   vbus-ctl COMMAND...      commands run in order:
//     install [FILE.inf]     installs the package (the built one by default) and
//                            prints the setup log
//     tree                   the bus and its children with their identities
//     status                 the bus status record
//     plug | unplug          the emulated HID child
//     press up|down          a volume key pressed, then the report the HID stack read
//     release                all keys released
//     echo TEXT              the bus's echo control
// A command before install installs the package first. Exit code 1 when a command
// fails, 2 for a wrong command line.
#include <cfgmgr32.h>
#include <devpkey.h>
#include <setupapi.h>
#include <sim/DriverPackage.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "VbusPublic.h"
#include "tool-support/ToolMain.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr GUID kBus = NIVRA_VBUS_GUID_INIT;
// plug opens the first present interface of this class to read the reports.
constexpr GUID kHid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// One output character per wide character; anything outside ASCII becomes a question mark, so the
// result is for printing and prefix tests.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out.push_back(static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

// The buffer holds a space, two digits and the closing zero. The space is left out before the
// first byte, so 01 02 prints as "01 02".
std::string Hex(const Bytes& bytes) {
    std::string out;
    char b[4];
    for (BYTE x : bytes) {
        std::snprintf(b, sizeof(b), "%s%02x", out.empty() ? "" : " ", x);
        out += b;
    }
    return out;
}

// The first present interface of the class; empty when there is none.
std::string FirstInterface(const GUID& interfaceClass) {
    // The configuration manager takes a pointer to a non-const GUID, hence the copy.
    GUID cls = interfaceClass;
    // The length is in characters and includes the terminators. An empty list still has one, so
    // less than 2 means that no interface is present.
    ULONG length = 0;
    if (CM_Get_Device_Interface_List_SizeA(&length, &cls, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
            CR_SUCCESS ||
        length < 2) {
        return {};
    }
    std::string list(length, '\0');
    if (CM_Get_Device_Interface_ListA(&cls, nullptr, list.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        CR_SUCCESS) {
        return {};
    }
    // The buffer holds zero-terminated paths one after another. Going through c_str cuts it at the
    // first zero and so returns just the first path.
    return list.c_str();
}

// A string property of a node (a string list joined by ", "); empty when it has none.
std::string Property(DEVINST node, const DEVPROPKEY& key) {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    // Called without a buffer to learn the size. Its result is not tested, since size stays 0 when
    // the node has no such property and that is checked below.
    CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0);
    // One zeroed character more than the value needs, so the walk below finds an empty string at
    // the end even after a plain string.
    std::vector<BYTE> bytes(size + sizeof(WCHAR));
    if (size == 0 || CM_Get_DevNode_PropertyW(node, &key, &type, bytes.data(), &size, 0) != CR_SUCCESS ||
        (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST)) {
        return {};
    }
    std::string out;
    // Steps from string to string until an empty one: A, zero, B, zero, zero gives "A, B". A plain
    // string ends after the first.
    for (const auto* text = reinterpret_cast<const WCHAR*>(bytes.data()); *text != L'\0'; text += wcslen(text) + 1) {
        out += (out.empty() ? "" : ", ") + Narrow(text);
        if (type == DEVPROP_TYPE_STRING) {
            break;
        }
    }
    return out;
}

// Holds the two handles the commands share: the bus, opened by install, and the HID report stream,
// opened by plug. install must have succeeded before control is used, and keys also needs a
// successful plug.
class Companion {
public:
    explicit Companion(std::string inf) : m_inf(std::move(inf)) {}

    // Does its work once: after a success the open bus handle makes further calls return true at
    // once, so it can be called before each command.
    bool install() {
        if (m_bus != INVALID_HANDLE_VALUE) {
            return true;
        }
        // Cleared first, so that the lines printed below belong to this installation.
        sim::ClearSetupTextLog();
        std::string error;
        const bool installed = sim::InstallDriverPackage(m_inf, &error);
        for (const auto& line : sim::SetupTextLog()) {
            std::printf("setup: %s\n", line.text.c_str());
        }
        if (!installed) {
            std::printf("install: %s\n", error.c_str());
            return false;
        }
        const std::string path = FirstInterface(kBus);
        // Opened for overlapped I/O, which is why control gives each request its own event.
        m_bus = path.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OVERLAPPED, nullptr);
        if (m_bus == INVALID_HANDLE_VALUE) {
            std::printf("install: the bus interface does not open\n");
            return false;
        }
        std::printf("install: bus device started, interface %s open\n", path.c_str());
        return true;
    }

    void tree() {
        // DIGCF_PRESENT is not given, so nodes that are no longer present, such as an unplugged
        // child, can be listed too.
        HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(data);
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
            WCHAR id[260];
            if (!SetupDiGetDeviceInstanceIdW(set, &data, id, 260, nullptr)) {
                continue;
            }
            const std::string instance = Narrow(id);
            const std::string parent = Property(data.DevInst, DEVPKEY_Device_Parent);
            // rfind at position 0 tests for a prefix. A node is kept when it is the bus itself or
            // a direct child of it; nodes further down are passed over.
            if (instance.rfind("ROOT\\NIVRAVUSB\\", 0) != 0 && parent.rfind("ROOT\\NIVRAVUSB\\", 0) != 0) {
                continue;
            }
            DEVINST located = 0;
            // A normal locate finds a node only while it is present, which is what tells the two
            // states apart.
            const bool present = CM_Locate_DevNodeW(&located, id, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS;
            std::printf("device %s (%s): \"%s\"\n", instance.c_str(), present ? "present" : "not present",
                        Property(data.DevInst, DEVPKEY_Device_DeviceDesc).c_str());
            for (const auto& [label, key] : {std::pair{"hardware ids", DEVPKEY_Device_HardwareIds},
                                             std::pair{"compatible ids", DEVPKEY_Device_CompatibleIds},
                                             std::pair{"location", DEVPKEY_Device_LocationInfo},
                                             std::pair{"driver", DEVPKEY_Device_Driver}}) {
                const std::string value = Property(data.DevInst, key);
                if (!value.empty()) {
                    std::printf("  %s: %s\n", label, value.c_str());
                }
            }
        }
        SetupDiDestroyDeviceInfoList(set);
    }

    // Sends one request to the bus and waits for it to finish. On success out gets the bytes the
    // driver returned; on failure a message is printed and out is left as it was.
    bool control(const char* name, DWORD code, const Bytes& input, std::size_t outputLength, Bytes* out = nullptr) {
        Bytes output(outputLength);
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD bytes = 0;
        BOOL ok = DeviceIoControl(m_bus, code, const_cast<BYTE*>(input.data()), static_cast<DWORD>(input.size()),
                                  output.data(), static_cast<DWORD>(output.size()), &bytes, &overlapped);
        // On an overlapped handle a pending request is reported as a failure with this code. The
        // wait must finish before output and overlapped go out of scope, because the driver may
        // still write to them.
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            ok = GetOverlappedResult(m_bus, &overlapped, &bytes, TRUE);
        }
        // Saved before CloseHandle, which may replace the last error.
        const DWORD error = GetLastError();
        CloseHandle(overlapped.hEvent);
        if (!ok) {
            std::printf("%s: failed (error %u)\n", name, static_cast<unsigned>(error));
            return false;
        }
        // Cut to the returned count, so callers can judge a reply by its size.
        output.resize(bytes);
        if (out != nullptr) {
            *out = output;
        }
        return true;
    }

    bool status() {
        Bytes out;
        // The size test keeps the copy below from reading past a reply that is shorter than the
        // record.
        if (!control("status", IOCTL_VBUS_GET_STATUS, {}, sizeof(BUS_STATUS), &out) || out.size() < sizeof(BUS_STATUS)) {
            return false;
        }
        BUS_STATUS s{};
        std::memcpy(&s, out.data(), sizeof(s));
        std::printf("status: version %u, HID children %u, report descriptor %u bytes\n", s.Version,
                    s.PluggedHidChildren, s.ReportDescriptorLength);
        return true;
    }

    // The report handle is closed first in both directions, so a repeated plug does not leak the
    // earlier one and an unplug does not leave one open to a removed child.
    bool plug(bool in) {
        closeReports();
        if (!control(in ? "plug" : "unplug", in ? IOCTL_VBUS_PLUG_HID : IOCTL_VBUS_UNPLUG_HID, {}, 0)) {
            return false;
        }
        if (in) {
            const std::string path = FirstInterface(kHid);
            // Opened without overlapped I/O, so ReadFile in keys blocks until a report arrives. If
            // it does not open, the handle stays invalid and keys refuses to run.
            m_reports = path.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr);
            if (m_reports == INVALID_HANDLE_VALUE) {
                std::printf("plug: the HID stack did not start\n");
                return false;
            }
        }
        std::printf("%s: HID child %s\n", in ? "plug" : "unplug", in ? "plugged, HID stack bound" : "unplugged");
        return true;
    }

    bool keys(BYTE bits, const char* name) {
        if (m_reports == INVALID_HANDLE_VALUE) {
            std::printf("%s: no HID child plugged\n", name);
            return false;
        }
        // Wait until the stack's read is described, then answer it with the report.
        Bytes record(sizeof(REPORT_RECORD), 0);
        // This first exchange sends a record of zeros. No out pointer is passed, so the reply is
        // dropped and record keeps its zeros.
        if (!control(name, IOCTL_VBUS_EXCHANGE_REPORT, record, record.size())) {
            return false;
        }
        // The record is filled by byte offset and the bytes not named here stay zero. Byte 8
        // carries the key bits: 0x01 for up, 0x02 for down, 0 for a release.
        record[0] = REPORT_KIND_INPUT;
        record[2] = VBUS_HID_REPORT_ID;
        record[4] = 1;
        record[8] = bits;
        if (!control(name, IOCTL_VBUS_EXCHANGE_REPORT, record, record.size())) {
            return false;
        }
        // Room for eight bytes, cut afterwards to what was read, so that Hex prints the report
        // alone.
        Bytes report(8);
        DWORD read = 0;
        if (!ReadFile(m_reports, report.data(), static_cast<DWORD>(report.size()), &read, nullptr)) {
            std::printf("%s: the HID stack read nothing (error %u)\n", name, static_cast<unsigned>(GetLastError()));
            return false;
        }
        report.resize(read);
        std::printf("%s: the HID stack read %s\n", name, Hex(report).c_str());
        return true;
    }

    // The reply buffer is as long as the text, so a reply cannot be longer than what was sent.
    bool echo(const std::string& text) {
        Bytes out;
        if (!control("echo", IOCTL_VBUS_ECHO, Bytes(text.begin(), text.end()), text.size(), &out)) {
            return false;
        }
        std::printf("echo: %s\n", std::string(out.begin(), out.end()).c_str());
        return true;
    }

    // Both handles are closed before the package is unloaded. This also runs when a command fails,
    // since toolMain returns through the object's scope.
    ~Companion() {
        closeReports();
        if (m_bus != INVALID_HANDLE_VALUE) {
            CloseHandle(m_bus);
        }
        sim::UnloadDriverPackage();
    }

private:
    void closeReports() {
        if (m_reports != INVALID_HANDLE_VALUE) {
            CloseHandle(m_reports);
            m_reports = INVALID_HANDLE_VALUE;
        }
    }

    std::string m_inf;
    HANDLE m_bus = INVALID_HANDLE_VALUE;
    HANDLE m_reports = INVALID_HANDLE_VALUE;
};

int Usage() {
    std::cerr << "usage: vbus-ctl install [FILE.inf] | tree | status | plug | unplug | press up|down | release | "
                 "echo TEXT ...\n";
    return 2;
}

// Case-sensitive, and a bare ".inf" is too short to count: "a.inf" passes, "a.INF" does not.
bool IsInf(const std::string& arg) { return arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".inf") == 0; }

}  // namespace

// Goes over the arguments twice. The first pass checks the whole command line, so a mistake in the
// last command is reported before anything is installed; the second pass runs the commands in
// order.
static int toolMain(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage();
    }
    std::string inf = NIVRA_DRIVER_PACKAGE_INF;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Comes first because the next test reads args[i + 1].
        if ((a == "press" || a == "echo") && i + 1 == args.size()) {
            return Usage();
        }
        if (a == "press" && args[i + 1] != "up" && args[i + 1] != "down") {
            return Usage();
        }
        if (a != "install" && a != "tree" && a != "status" && a != "plug" && a != "unplug" && a != "press" &&
            a != "release" && a != "echo") {
            return Usage();
        }
        if (a == "install" && i + 1 < args.size() && IsInf(args[i + 1])) {
            // The file is needed before the first command runs, as that command may install the
            // package. "tree install x.inf" therefore installs x.inf before the tree is printed,
            // and of several files the last one is used.
            inf = args[++i];
        } else if (a == "press" || a == "echo") {
            // Skips the value, so that a text such as "echo plug" is not taken for a command.
            ++i;
        }
    }
    Companion companion(inf);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Makes the package available before a command that comes ahead of install. For install
        // itself this call is the whole work.
        bool ok = companion.install();
        if (!ok) {
            return 1;
        }
        // The file name was taken in the first pass and is only stepped over here.
        if (a == "install" && i + 1 < args.size() && IsInf(args[i + 1])) {
            ++i;
        } else if (a == "tree") {
            companion.tree();
        } else if (a == "status") {
            ok = companion.status();
        } else if (a == "plug" || a == "unplug") {
            ok = companion.plug(a == "plug");
        } else if (a == "press") {
            ok = companion.keys(args[++i] == "up" ? 0x01 : 0x02, "press");
        } else if (a == "release") {
            ok = companion.keys(0x00, "release");
        } else if (a == "echo") {
            ok = companion.echo(args[++i]);
        }
        // The first failure ends the run, and the commands after it are not carried out.
        if (!ok) {
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool("vbus-ctl", [&] { return toolMain(argc, argv); });
}
