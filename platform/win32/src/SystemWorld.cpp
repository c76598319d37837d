// The world's system sections: registry, event logs, services, displays and
// taskbar, notification state, power, performance figures, running processes and
// the module loader's removed entries.
#include "System.h"

#include <combaseapi.h>
#include <sim/EventLog.h>
#include <sim/Registry.h>
#include <sim/System.h>
#include <sim/Wmi.h>
#include <timezoneapi.h>
#include <winsvc.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace sim::detail {
// ResetSystem below calls these four; System.h does not declare them, so a changed signature must
// be changed here too.
void ResetServices();
void ResetScreen();
void ResetPower();
void ResetModules();
}  // namespace sim::detail

namespace {

using nlohmann::json;
using sim::detail::WideFromUtf8;

// Accepts a short and a full form. A bare string or integer stands for itself, as in "abc" or 5;
// anything else must be an object with "type" and "value", as in {"type": "binary", "value": [1,
// 2]}. A missing member or an unknown type throws.
sim::RegistryValue ValueFrom(const json& node) {
    if (node.is_string()) {
        return sim::RegistryValue::String(WideFromUtf8(node.get<std::string>()));
    }
    // A fraction such as 1.5 passes neither test and then throws at the lookup of "type", since a
    // number has no members.
    if (node.is_number_unsigned() || node.is_number_integer()) {
        return sim::RegistryValue::Dword(node.get<DWORD>());
    }
    const auto type = node.at("type").get<std::string>();
    const auto& value = node.at("value");
    if (type == "sz" || type == "expand_sz") {
        return sim::RegistryValue::String(WideFromUtf8(value.get<std::string>()), type == "sz" ? REG_SZ : REG_EXPAND_SZ);
    }
    if (type == "multi_sz") {
        std::vector<std::wstring> texts;
        // Each element must be a string; get throws for anything else, so a mixed list is refused
        // instead of converted.
        for (const auto& text : value) {
            texts.push_back(WideFromUtf8(text.get<std::string>()));
        }
        return sim::RegistryValue::MultiString(texts);
    }
    if (type == "dword") {
        return sim::RegistryValue::Dword(value.get<DWORD>());
    }
    if (type == "binary") {
        // Filled field by field, with one array element for each byte, in the order of the array.
        sim::RegistryValue binary;
        binary.type = REG_BINARY;
        for (const auto& byte : value) {
            binary.data.push_back(byte.get<BYTE>());
        }
        return binary;
    }
    throw std::runtime_error("unknown registry value type \"" + type + "\"");
}

WORD EventTypeFrom(const json& node) {
    // A number is taken as it stands, without a check against the names below, so a world can also
    // use types that have no name here.
    if (node.is_number()) {
        return node.get<WORD>();
    }
    static const std::map<std::string, WORD> names{
        {"success", EVENTLOG_SUCCESS},          {"error", EVENTLOG_ERROR_TYPE},
        {"warning", EVENTLOG_WARNING_TYPE},     {"information", EVENTLOG_INFORMATION_TYPE},
        {"auditSuccess", EVENTLOG_AUDIT_SUCCESS}, {"auditFailure", EVENTLOG_AUDIT_FAILURE}};
    const auto name = node.get<std::string>();
    auto it = names.find(name);
    if (it == names.end()) {
        throw std::runtime_error("unknown event type \"" + name + "\"");
    }
    return it->second;
}

// Seconds since 1970, from a file time that counts 100 ns units since 1601. A value of
// 116444736010000000 leaves 10000000 units after the subtraction, which is 1 second.
DWORD NowSeconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t value = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<DWORD>((value - 116444736000000000ull) / 10000000ull);
}

DWORD ServiceStateFrom(const json& node) {
    // As with event types, a number passes through unchecked and a name must match the table
    // exactly, including its case.
    if (node.is_number()) {
        return node.get<DWORD>();
    }
    static const std::map<std::string, DWORD> names{
        {"stopped", SERVICE_STOPPED},   {"startPending", SERVICE_START_PENDING},
        {"stopPending", SERVICE_STOP_PENDING}, {"running", SERVICE_RUNNING},
        {"continuePending", SERVICE_CONTINUE_PENDING}, {"pausePending", SERVICE_PAUSE_PENDING},
        {"paused", SERVICE_PAUSED}};
    auto it = names.find(node.get<std::string>());
    if (it == names.end()) {
        throw std::runtime_error("unknown service state \"" + node.get<std::string>() + "\"");
    }
    return it->second;
}

}  // namespace

namespace sim {

// Empties the system surfaces one by one, so that what an earlier world set does not carry over
// into the next. A new surface that a world can set needs its reset here, because LoadSystemWorld
// touches most optional sections only when the world has them.
void ResetSystem() {
    ClearRegistry();
    ClearEventLogs();
    detail::ResetServices();
    detail::ResetScreen();
    detail::ResetPower();
    detail::ResetModules();
    SetProcessorUse(std::nullopt);
    SetMemoryStatus(std::nullopt);
    SetNativeMachine(std::nullopt);
    SetRunningProcesses({});
    ClearWmi();
}

namespace detail {

// Applies the sections in a fixed order on top of a full reset. Malformed input throws in the
// middle: the sections before it are then already set and the later ones are still as the reset
// left them. The next load starts from a reset again.
void LoadSystemWorld(const json& world) {
    ResetSystem();
    // Sections are bound to names first: items() of a temporary would outlive it.
    const json registry = world.value("registry", json::object());
    for (const auto& [path, values] : registry.items()) {
        const std::wstring key = WideFromUtf8(path);
        // The key is created before its values are set, so a path with an empty object still gives
        // an existing key.
        CreateRegistryKey(key);
        for (const auto& [name, value] : values.items()) {
            SetRegistryValue(key, WideFromUtf8(name), ValueFrom(value));
        }
    }
    // Read once, so that the ages of all entries count back from the same moment and their
    // distances stay exact.
    const DWORD now = NowSeconds();
    const json logs = world.value("eventLogs", json::object());
    for (const auto& [log, entries] : logs.items()) {
        for (const auto& node : entries) {
            EventLogEntry entry;
            entry.source = WideFromUtf8(node.value("source", std::string()));
            // The default is itself a JSON string, so a missing type goes through the same name
            // lookup as a given one.
            entry.type = EventTypeFrom(node.value("type", json("information")));
            entry.eventId = node.value("eventId", 0u);
            entry.category = node.value("category", WORD{0});
            // "ageSeconds" wins over "time" when both are given, and an entry with neither is
            // stamped with now. An age of 60 gives now - 60.
            entry.timeGenerated = node.contains("ageSeconds") ? now - node.at("ageSeconds").get<DWORD>()
                                                              : node.value("time", now);
            for (const auto& text : node.value("strings", json::array())) {
                entry.strings.push_back(WideFromUtf8(text.get<std::string>()));
            }
            // Set only when the world gives it, as a count of its own beside the list of strings;
            // otherwise the entry keeps its default.
            if (node.contains("claimedStrings")) {
                entry.claimedStrings = node.at("claimedStrings").get<WORD>();
            }
            WriteEventLogEntry(WideFromUtf8(log), entry);
        }
    }
    const json services = world.value("services", json::object());
    // The loop only adds the services that the world names; it relies on the reset above to have
    // dropped those of an earlier world.
    for (const auto& [name, state] : services.items()) {
        SetServiceState(WideFromUtf8(name), ServiceStateFrom(state));
    }
    std::vector<Display> displays;
    // The loop keeps the temporary array itself alive, so no named copy is needed here, unlike
    // with items() above.
    for (const auto& node : world.value("displays", json::array())) {
        Display display;
        display.friendlyName = WideFromUtf8(node.value("name", std::string()));
        display.devicePath = WideFromUtf8(node.value("devicePath", std::string()));
        // The display's own initial width is the fallback, so the defaults stay defined in one
        // place, the Display type.
        display.width = node.value("width", display.width);
        display.height = node.value("height", display.height);
        displays.push_back(display);
    }
    // Called even when the world lists no displays, in which case the list passed is empty.
    SetDisplays(displays);
    if (world.contains("taskbar")) {
        const auto& node = world.at("taskbar");
        // RECT takes its values in the order left, top, right, bottom; an edge that is not given
        // is 0.
        SetTaskbar(RECT{node.value("left", 0), node.value("top", 0), node.value("right", 0), node.value("bottom", 0)});
    }
    if (world.contains("notificationState")) {
        SetNotificationState(world.at("notificationState").get<int>());
    }
    if (world.contains("power")) {
        const auto& node = world.at("power");
        // Starts from the type's defaults, so a world can name a single figure and leave the
        // others as they are.
        PowerStatus status;
        status.acLineStatus = node.value("acLine", status.acLineStatus);
        status.batteryFlag = node.value("batteryFlag", status.batteryFlag);
        status.batteryLifePercent = node.value("batteryPercent", status.batteryLifePercent);
        status.systemStatusFlag = node.value("batterySaver", status.systemStatusFlag);
        // A "power" section may hold only overlay settings. Without this test it would also set a
        // power status made up of defaults, in place of what ResetPower left.
        if (node.contains("acLine") || node.contains("batteryPercent") || node.contains("batterySaver") ||
            node.contains("batteryFlag")) {
            SetPowerStatus(status);
        }
        if (node.contains("overlay")) {
            GUID scheme = GUID_NULL;
            // CLSIDFromString reads the form with braces, {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx};
            // a GUID without them ends in the error below.
            if (CLSIDFromString(WideFromUtf8(node.at("overlay").get<std::string>()).c_str(), &scheme) != S_OK) {
                throw std::runtime_error("power overlay must be a braced GUID");
            }
            SetOverlayScheme(scheme);
        }
        // Separate from "overlay", so a world can give a scheme, an error, or both; the error is
        // then set last.
        if (node.contains("overlayError")) {
            FailOverlayScheme(node.at("overlayError").get<DWORD>());
        }
    }
    if (world.contains("cpu")) {
        // A "cpu" section must have "percent"; at() throws without it, where most other sections
        // fall back to a default.
        SetProcessorUse(world.at("cpu").at("percent").get<double>());
    }
    if (world.contains("memory")) {
        const auto& node = world.at("memory");
        // Starts zeroed, and the size field is filled in as Win32 expects of this structure.
        // Figures that the world leaves out are 0 and are not derived from the others: a total
        // without an available amount reads as fully used.
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        status.dwMemoryLoad = node.value("load", 0u);
        status.ullTotalPhys = node.value("totalPhys", 0ull);
        status.ullAvailPhys = node.value("availPhys", 0ull);
        status.ullTotalPageFile = node.value("totalPageFile", 0ull);
        status.ullAvailPageFile = node.value("availPageFile", 0ull);
        status.ullTotalVirtual = node.value("totalVirtual", 0ull);
        status.ullAvailVirtual = node.value("availVirtual", 0ull);
        SetMemoryStatus(status);
    }
    if (world.contains("nativeMachine")) {
        const auto& node = world.at("nativeMachine");
        // The number test has to come first, because reading a number as a string throws a JSON
        // type error before the message below is reached.
        if (node.is_number()) {
            SetNativeMachine(node.get<USHORT>());
        } else if (node.get<std::string>() == "x64") {
            SetNativeMachine(IMAGE_FILE_MACHINE_AMD64);
        } else if (node.get<std::string>() == "arm64") {
            SetNativeMachine(IMAGE_FILE_MACHINE_ARM64);
        } else {
            throw std::runtime_error("nativeMachine must be \"x64\", \"arm64\" or a number");
        }
    }
    std::vector<RunningProcess> processes;
    for (const auto& node : world.value("runningProcesses", json::array())) {
        // Only the process id is required. The fields are given by position, so this list must
        // follow the order of the members of RunningProcess.
        processes.push_back(RunningProcess{node.at("pid").get<DWORD>(),
                                           WideFromUtf8(node.value("image", std::string())),
                                           node.value("protected", false),
                                           WideFromUtf8(node.value("commandLine", std::string()))});
    }
    SetRunningProcesses(processes);
    // Must stay behind ResetSystem, whose ClearWmi empties the tables that this call expects to
    // find empty.
    LoadWmiWorld(world);
    // Both lookups have defaults, so a missing "modules" section and one without "removed" both
    // give an empty list.
    const json removed = world.value("modules", json::object()).value("removed", json::array());
    for (const auto& node : removed) {
        const auto entry = node.get<std::string>();
        // The first exclamation mark separates module and function: "user32.dll!GetDpiForWindow"
        // removes one function, while "user32.dll" alone removes the whole module.
        const auto bang = entry.find('!');
        if (bang == std::string::npos) {
            RemoveModule(entry);
        } else {
            RemoveModuleFunction(entry.substr(0, bang), entry.substr(bang + 1));
        }
    }
}

}  // namespace detail
}  // namespace sim
