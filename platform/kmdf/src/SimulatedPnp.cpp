/*
 * Connects a simulated driver machine to a plug-and-play service: the child devices and interfaces
 * that the machine reports become device arrivals and paths that callers can open. SimulatedPnp
 * listens to the machine and fills the tables of one shared Files object, which then answers the
 * calls made on those paths. Ordinary files go through to the machine by handle, while files of
 * HID children read from a HidStack made when the child arrives. One mutex guards the tables.
 */
#include "sim/SimulatedPnp.h"

#include <sim/DeviceInterfaces.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::kmdf {

namespace {

// The values are those of the Win32 error codes in winerror.h; completions report 0 for success.
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::uint32_t kErrorOperationAborted = 995;
constexpr std::uint32_t kErrorDeviceNotConnected = 1167;
constexpr std::uint32_t kErrorNoSuchDevice = 433;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorTimeout = 1460;
constexpr std::uint32_t kErrorInvalidUserBuffer = 1784;

constexpr const char* kHidInterfaceClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// What a Win32 caller sees of a request's status.
std::uint32_t Win32ErrorOf(NTSTATUS status) {
    // Informational statuses count as success too, so the cases below cover failures alone; one
    // without its own case comes out as 31.
    if (NT_SUCCESS(status))
        return 0;
    switch (status) {
    case STATUS_CANCELLED: return kErrorOperationAborted;
    case STATUS_INVALID_PARAMETER: return kErrorInvalidParameter;
    case STATUS_BUFFER_TOO_SMALL: return kErrorInsufficientBuffer;
    case STATUS_INVALID_DEVICE_REQUEST: return kErrorInvalidFunction;
    case STATUS_NOT_SUPPORTED: return kErrorNotSupported;
    case STATUS_NO_SUCH_DEVICE: return kErrorNoSuchDevice;
    case STATUS_INVALID_BUFFER_SIZE: return kErrorInvalidUserBuffer;
    default: return kErrorGenFailure;
    }
}

std::string GuidText(const GUID& g) {
    // The text takes 38 characters and a terminator, so 40 bytes hold it. {0x1, 0x2, 0x3, {4, 5,
    // 6, 7, 8, 9, 10, 11}} gives {00000001-0002-0003-0405-060708090a0b}.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

bool IsHid(const ChildInfo& child) {
    // rfind with position 0 can match only at the start, so this is a prefix test:
    // USB\Class_03&SubClass_01 counts as HID, and a child without compatible ids does not.
    return std::any_of(child.compatibleIds.begin(), child.compatibleIds.end(),
                       [](const std::string& id) { return id.rfind("USB\\Class_03", 0) == 0; });
}

}  // namespace

// The files of the driver's interfaces, and the HID stacks of its HID children. A file
// value is the framework's handle, or, with the top bit, a reader of a HID interface.
class SimulatedPnp::Files : public InterfaceDriver {
public:
    explicit Files(Machine& machine) : m_machine(machine) {}

    std::uint32_t Open(const std::wstring& path, std::uint64_t& file) override {
        WDFDEVICE device = nullptr;
        bool hid = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_alive)
                return kErrorDeviceNotConnected;
            auto found = m_paths.find(path);
            if (found == m_paths.end())
                return kErrorFileNotFound;
            device = found->second.device;
            hid = found->second.hid;
            if (hid) {
                // The counter starts at 1 and is never reset, so the first reader is
                // 0x8000000000000001 and a closed reader's value is not handed out again.
                file = kHidFile | m_nextReader++;
                m_readers[file] = Reader{device, 0};
                return 0;
            }
        }
        // Called after the lock is released: m_mutex is not recursive, so a driver callback that
        // led back to addPath would block on it. Only positive handles pass, which keeps the top
        // bit clear and the value apart from HID readers.
        const int handle = m_machine.open(device);
        if (handle <= 0)
            return kErrorGenFailure;
        file = static_cast<std::uint64_t>(handle);
        return 0;
    }

    void Close(std::uint64_t file) override {
        {
            std::lock_guard lock(m_mutex);
            if ((file & kHidFile) != 0) {
                m_readers.erase(file);
                return;
            }
            if (!m_alive)
                return;
        }
        m_machine.close(static_cast<int>(file));
    }

    void Control(std::uint64_t file, std::uint64_t request, std::uint32_t code, std::vector<std::uint8_t> input,
                 std::size_t outputLength, Completion done) override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_alive || (file & kHidFile) != 0) {
                done(m_alive ? kErrorInvalidFunction : kErrorDeviceNotConnected, {});
                return;
            }
        }
        // Sent with no lock of ours held: the driver's answer may plug or unplug a child.
        Pending pending = m_machine.deviceIoControl(static_cast<int>(file), code, input, outputLength);
        {
            // The entry goes in before whenDone is set, so the callback's erase cannot run ahead
            // of it and leave a finished request in the table.
            std::lock_guard lock(m_mutex);
            m_pending.emplace(request, pending);
        }
        pending.whenDone([this, request, pending, done = std::move(done)] {
            {
                std::lock_guard lock(m_mutex);
                m_pending.erase(request);
            }
            done(Win32ErrorOf(pending.status()), pending.output());
        });
    }

    void Read(std::uint64_t file, std::uint64_t, std::size_t length, Completion done) override {
        std::shared_ptr<HidStack> stack;
        std::size_t cursor = 0;
        {
            std::lock_guard lock(m_mutex);
            auto reader = m_readers.find(file);
            if (!m_alive || reader == m_readers.end()) {
                done(m_alive ? kErrorInvalidFunction : kErrorDeviceNotConnected, {});
                return;
            }
            auto found = m_stacks.find(reader->second.device);
            if (found == m_stacks.end()) {
                done(kErrorDeviceNotConnected, {});
                return;
            }
            // Copying the shared pointer and the cursor lets the wait below run without the lock,
            // so a removal of the child can proceed meanwhile.
            stack = found->second;
            cursor = reader->second.cursor;
        }
        // Asks for one report more than this reader has consumed: with cursor 2 it needs three,
        // and reports[2] is the next. Two or fewer mean that no new one came, because the time ran
        // out or the stack stopped.
        const auto reports = stack->reports(cursor + 1, std::chrono::seconds(10));
        if (reports.size() <= cursor) {
            done(stackStopped(stack) ? kErrorDeviceNotConnected : kErrorTimeout, {});
            return;
        }
        // The cursor stays put, so a later read with a larger buffer gets the same report.
        if (reports[cursor].size() > length) {
            done(kErrorInsufficientBuffer, {});
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // Looked up again because the file may have been closed while the lock was free.
            if (auto reader = m_readers.find(file); reader != m_readers.end())
                reader->second.cursor = cursor + 1;
        }
        done(0, reports[cursor]);
    }

    void Cancel(std::uint64_t, std::uint64_t request) override {
        std::lock_guard lock(m_mutex);
        if (auto found = m_pending.find(request); found != m_pending.end() && m_alive)
            m_machine.cancel(found->second);
    }

    void addPath(const std::wstring& path, WDFDEVICE device, bool hid) {
        std::lock_guard lock(m_mutex);
        m_paths[path] = Path{device, hid};
    }

    // The paths of the device, taken out of the table.
    std::vector<std::wstring> takePaths(WDFDEVICE device) {
        std::lock_guard lock(m_mutex);
        std::vector<std::wstring> paths;
        for (auto it = m_paths.begin(); it != m_paths.end();) {
            if (it->second.device == device) {
                paths.push_back(it->first);
                it = m_paths.erase(it);
            } else {
                ++it;
            }
        }
        return paths;
    }

    std::vector<std::wstring> allPaths() {
        std::lock_guard lock(m_mutex);
        std::vector<std::wstring> paths;
        for (const auto& [path, entry] : m_paths)
            paths.push_back(path);
        return paths;
    }

    void addStack(WDFDEVICE device, std::shared_ptr<HidStack> stack) {
        std::lock_guard lock(m_mutex);
        m_stacks[device] = std::move(stack);
    }

    // Returns null for a device without a HID stack. The stack enters m_stopped before
    // childRemoved calls stop(), so a read that then comes back empty finds it there and reports a
    // disconnected device instead of a timeout.
    std::shared_ptr<HidStack> takeStack(WDFDEVICE device) {
        std::lock_guard lock(m_mutex);
        auto found = m_stacks.find(device);
        if (found == m_stacks.end())
            return nullptr;
        auto stack = std::move(found->second);
        m_stacks.erase(found);
        m_stopped.push_back(stack);
        return stack;
    }

    // The interfaces are given a shared pointer to Files, so it may outlive SimulatedPnp and the
    // machine; calls made after this return before they use m_machine.
    void end() {
        std::lock_guard lock(m_mutex);
        m_alive = false;
    }

private:
    static constexpr std::uint64_t kHidFile = std::uint64_t{1} << 63;

    struct Path {
        WDFDEVICE device;
        bool hid;
    };
    struct Reader {
        WDFDEVICE device;
        // Index of the next report to hand out; readers of one device advance independently.
        std::size_t cursor;
    };

    bool stackStopped(const std::shared_ptr<HidStack>& stack) {
        std::lock_guard lock(m_mutex);
        return std::find(m_stopped.begin(), m_stopped.end(), stack) != m_stopped.end();
    }

    Machine& m_machine;
    std::mutex m_mutex;
    bool m_alive = true;
    std::map<std::wstring, Path> m_paths;
    std::map<std::uint64_t, Reader> m_readers;
    std::uint64_t m_nextReader = 1;
    std::map<std::uint64_t, Pending> m_pending;
    std::map<WDFDEVICE, std::shared_ptr<HidStack>> m_stacks;
    // Stopped stacks stay until the end: a read may still hold one.
    std::vector<std::shared_ptr<HidStack>> m_stopped;
};

SimulatedPnp::SimulatedPnp(Machine& machine, std::wstring rootInstanceId)
    : m_machine(machine), m_root(std::move(rootInstanceId)), m_files(std::make_shared<Files>(machine)) {
    // Set last, since the callbacks use m_files.
    m_machine.setListener(this);
}

SimulatedPnp::~SimulatedPnp() {
    // The listener goes first, so the machine no longer reports here while the remaining children
    // are removed by hand.
    m_machine.setListener(nullptr);
    for (const auto& child : m_machine.children())
        childRemoved(child);
    // What childRemoved did not take is left, such as the root's interfaces. m_alive is still
    // true, so files closed as their interfaces go still reach the machine.
    for (const auto& path : m_files->allPaths())
        RemoveDeviceInterface(path);
    m_files->end();
}

std::wstring SimulatedPnp::instanceOf(WDFDEVICE device) const {
    // While the machine has no root device, every handle counts as the root, so an interface
    // registered that early is published under m_root.
    if (device == m_machine.rootDevice() || m_machine.rootDevice() == nullptr)
        return m_root;
    const ChildInfo child = m_machine.childInfo(device);
    return Wide(child.deviceId + "\\" + child.instanceId);
}

void SimulatedPnp::childArrived(const ChildInfo& child) {
    ReportedDevice device;
    device.instanceId = Wide(child.deviceId + "\\" + child.instanceId);
    device.parent = m_root;
    for (const auto& id : child.hardwareIds)
        device.hardwareIds.push_back(Wide(id));
    for (const auto& id : child.compatibleIds)
        device.compatibleIds.push_back(Wide(id));
    device.description = Wide(child.description);
    device.location = Wide(child.location);
    device.containerId = child.containerId;
    ReportDeviceArrived(device);
    if (!IsHid(child))
        return;
    auto stack = std::make_shared<HidStack>(m_machine, child.device);
    // The device stays reported, but without a HID interface.
    if (!stack->started())
        return;
    // Stack and path are stored before the interface is announced, so whoever opens it on the
    // announcement finds both.
    m_files->addStack(child.device, stack);
    const std::wstring path = InterfacePath(device.instanceId, kHidInterfaceClass);
    m_files->addPath(path, child.device, true);
    AddDeviceInterface({kHidInterfaceClass, path, device.instanceId}, m_files);
}

void SimulatedPnp::childRemoved(const ChildInfo& child) {
    if (auto stack = m_files->takeStack(child.device))
        stack->stop();
    for (const auto& path : m_files->takePaths(child.device))
        RemoveDeviceInterface(path);
    // Comes after the interfaces are gone, and builds the id as childArrived does so that it names
    // the same device.
    ReportDeviceMissing(Wide(child.deviceId + "\\" + child.instanceId));
}

void SimulatedPnp::interfaceRegistered(WDFDEVICE device, const GUID& interfaceClass) {
    const std::wstring instance = instanceOf(device);
    const std::string cls = GuidText(interfaceClass);
    const std::wstring path = InterfacePath(instance, cls);
    // Stored before the announcement, as in childArrived; false makes Open go to the machine.
    m_files->addPath(path, device, false);
    AddDeviceInterface({cls, path, instance}, m_files);
}

}  // namespace sim::kmdf
