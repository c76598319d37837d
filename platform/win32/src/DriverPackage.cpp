// Windows setup's installation of a driver package: the INF's models, classes and
// driver keys, its co-installers and the start of its driver through the framework
// loader of the service binary.
#include "Machine.h"
#include "System.h"

#include <devpkey.h>
#include <setupapi.h>
#include <sim/DeviceInterfaces.h>
#include <sim/DriverPackage.h>
#include <sim/Registry.h>

#include <dlfcn.h>

#include <filesystem>

namespace sim::detail {
namespace {

using CoInstallerFunction = DWORD (*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
using LoadDriverFunction = long (*)(const wchar_t* rootInstanceId);
using UnloadDriverFunction = void (*)();

// Ends in a backslash, so a driver key such as "{class}\0000" can be appended directly.
constexpr const wchar_t* kClassKey = L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\";
// Used for setup's own log lines and set as the thread's token around a co-installer call, so that
// what the co-installer logs under its thread token goes to the same place.
constexpr SP_LOG_TOKEN kInstallerToken = 0x1000;

// One line of a models section, plus the service name found through its install section. The
// service stays empty when the INF names none.
struct Model {
    std::wstring description;
    std::wstring installSection;
    std::wstring hardwareId;
    std::wstring service;
};

struct Package {
    std::wstring infName;
    std::wstring classGuid;
    std::wstring className;
    std::wstring provider;
    std::wstring driverDate;
    std::wstring driverVersion;
    std::vector<Model> models;
    // Set once both driver entry points are found, and cleared when UnloadDriverPackage takes it,
    // so null means there is nothing to unload.
    UnloadDriverFunction unload = nullptr;
};

// The mutex guards all the fields. It is not recursive, so it is released before calling into a
// driver or any function here that locks it again.
struct Packages {
    std::mutex mutex;
    std::optional<Package> installed;
    // Driver keys handed out, by the device's upper-case instance id.
    std::map<std::wstring, std::wstring> driverKeys;
    // Written only by InstallWorldDriverPackage; a plain InstallDriverPackage leaves the previous
    // value in place.
    std::optional<VirtualDeviceConfig> virtualDevice;
};

Packages& ThePackages() {
    // Not deleted, so the mutex outlives static destruction at exit.
    static Packages& packages = *new Packages;
    return packages;
}

std::wstring Upper(std::wstring text) {
    for (auto& c : text) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return text;
}

// Each character from 0x80 up becomes '?', so the result is plain ASCII with one byte per wide
// character.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out.push_back(static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

// Returns false so that a caller can report and leave in one statement. A null error drops the
// reason.
bool Fail(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

void Log(DWORD flags, const std::string& text) {
    // The text goes through "%s" because it may hold percent signs from INF values or loader
    // messages, which must not be read as a format.
    SetupWriteTextLog(kInstallerToken, TXTLOG_INSTALLER, TXTLOG_TIMESTAMP | flags, "%s", text.c_str());
}

// The fields of the first line of a section with the key (every line when key is null).
std::vector<std::vector<std::wstring>> Lines(HINF inf, const std::wstring& section, const wchar_t* key) {
    std::vector<std::vector<std::wstring>> lines;
    INFCONTEXT context{};
    // With a key, the loop's step makes found false after one pass, so only the first match is
    // returned; a null key walks on to the end of the section.
    for (BOOL found = SetupFindFirstLineW(inf, section.c_str(), key, &context); found;
         found = key == nullptr && SetupFindNextLine(&context, &context)) {
        std::vector<std::wstring> fields;
        // Field 0 is the line's key and is not part of the field count, hence the <=. A line "a =
        // b, c" has a count of 2 and gives three entries.
        for (DWORD i = 0; i <= SetupGetFieldCount(&context); ++i) {
            DWORD size = 0;
            // The first call only asks for the size, which includes the terminator: "abc" reports
            // 4, and the resize below cuts the text back to 3.
            SetupGetStringFieldW(&context, i, nullptr, 0, &size);
            std::wstring text(size, L'\0');
            SetupGetStringFieldW(&context, i, text.data(), size, nullptr);
            text.resize(size > 0 ? size - 1 : 0);
            fields.push_back(text);
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

// An empty result may mean a missing section, a missing line, a missing field or an empty value;
// callers cannot tell these apart.
std::wstring Field(HINF inf, const std::wstring& section, const wchar_t* key, std::size_t index) {
    const auto lines = Lines(inf, section, key);
    return !lines.empty() && index < lines[0].size() ? lines[0][index] : std::wstring();
}

// A section with the decoration of this machine when the INF has one.
std::wstring Decorated(HINF inf, const std::wstring& section) {
    INFCONTEXT context{};
    // The order matters: the architecture's own section wins over the general .NT one, and the
    // bare name is the fallback.
    for (const wchar_t* suffix : {L".NTamd64", L".NT"}) {
        if (SetupFindFirstLineW(inf, (section + suffix).c_str(), nullptr, &context)) {
            return section + suffix;
        }
    }
    return section;
}

std::string Beside(const std::string& infPath, const std::wstring& file) {
    return (std::filesystem::path(infPath).parent_path() / Narrow(file)).string();
}

// The driver key of the device: "{class}\000N", written with what setup keeps there.
std::wstring DriverKeyFor(Packages& packages, const Package& package, const Model& model, const std::wstring& id) {
    // The lookup inserts an empty entry for a new device, so the map's size below already counts
    // it: the first device gets 1 - 1, "0000", and the third "0002". Entries are not erased, so a
    // device keeps its key when a package is installed again.
    auto& key = packages.driverKeys[Upper(id)];
    if (key.empty()) {
        wchar_t number[8];
        std::swprintf(number, 8, L"%04zu", packages.driverKeys.size() - 1);
        key = package.classGuid + L"\\" + number;
    }
    // The values are written on each call, even for a key handed out earlier, so that they follow
    // the package now installed.
    const std::wstring path = kClassKey + key;
    SetRegistryValue(path, L"InfPath", RegistryValue::String(package.infName));
    SetRegistryValue(path, L"InfSection", RegistryValue::String(model.installSection));
    SetRegistryValue(path, L"ProviderName", RegistryValue::String(package.provider));
    SetRegistryValue(path, L"DriverDate", RegistryValue::String(package.driverDate));
    SetRegistryValue(path, L"DriverVersion", RegistryValue::String(package.driverVersion));
    SetRegistryValue(path, L"DriverDesc", RegistryValue::String(model.description));
    SetRegistryValue(path, L"MatchingDeviceId", RegistryValue::String(model.hardwareId));
    return key;
}

// The caller must hold packages.mutex. Besides building the list, a match creates or refreshes the
// device's driver key in the registry.
std::vector<DevNodeProperty> PropertiesLocked(Packages& packages, const std::wstring& instanceId,
                                              const std::vector<std::wstring>& hardwareIds) {
    if (!packages.installed) {
        return {};
    }
    const Package& package = *packages.installed;
    // The device's ids form the outer loop, so their order decides before the order of the models.
    // With ids A, B and models B, A, the model for A is taken.
    for (const auto& id : hardwareIds) {
        for (const auto& model : package.models) {
            if (!EqualsNoCase(id, model.hardwareId)) {
                continue;
            }
            std::vector<DevNodeProperty> properties{
                {DEVPKEY_Device_ClassGuid, GuidFromText(Narrow(package.classGuid))},
                {DEVPKEY_Device_Class, package.className},
                {DEVPKEY_Device_Manufacturer, package.provider},
                {DEVPKEY_Device_Driver, DriverKeyFor(packages, package, model, instanceId)}};
            if (!model.service.empty()) {
                properties.push_back({DEVPKEY_Device_Service, model.service});
            }
            return properties;
        }
    }
    return {};
}

// Reads what setup needs of the INF; the models in the order of their section.
bool ReadPackage(HINF inf, Package& package, std::string* error) {
    package.classGuid = Field(inf, L"Version", L"ClassGuid", 1);
    package.className = Field(inf, L"Version", L"Class", 1);
    package.provider = Field(inf, L"Version", L"Provider", 1);
    package.driverDate = Field(inf, L"Version", L"DriverVer", 1);
    package.driverVersion = Field(inf, L"Version", L"DriverVer", 2);
    // Lower-cased before anything else uses it, since this text also becomes the first part of
    // every driver key.
    for (auto& c : package.classGuid) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    try {
        // Parsed only to see whether it throws. PropertiesLocked converts the same text later,
        // where no handler is waiting.
        GuidFromText(Narrow(package.classGuid));
    } catch (const std::exception&) {
        return Fail(error, "the INF has no ClassGuid");
    }
    for (const auto& manufacturer : Lines(inf, L"Manufacturer", nullptr)) {
        if (manufacturer.size() < 2) {
            continue;
        }
        // "name = section, decoration": the decorated models section when there is one.
        std::wstring section = manufacturer[1];
        // Only the first decoration is tried. "Maker = Models, NTamd64" reads Models.NTamd64 if
        // that section has lines, otherwise Models.
        if (manufacturer.size() > 2 && !Lines(inf, section + L"." + manufacturer[2], nullptr).empty()) {
            section += L"." + manufacturer[2];
        }
        for (const auto& line : Lines(inf, section, nullptr)) {
            // A model needs its description, install section and hardware id; shorter lines are
            // skipped without an error.
            if (line.size() < 3) {
                continue;
            }
            Model model{line[0], line[1], line[2], {}};
            // Field 1 of the first AddService line is the service name. The suffix goes after any
            // decoration, as in "Install.NTamd64.Services".
            model.service = Field(inf, Decorated(inf, model.installSection) + L".Services", L"AddService", 1);
            package.models.push_back(std::move(model));
        }
    }
    if (package.models.empty()) {
        return Fail(error, "the INF has no models");
    }
    return true;
}

// Calls each co-installer of the root device's install section as setup does before
// it installs the device.
void RunCoInstallers(HINF inf, const std::string& infPath, const Model& model, const std::wstring& rootId) {
    const std::wstring section = Decorated(inf, model.installSection) + L".CoInstallers";
    const std::wstring addReg = Field(inf, section, L"AddReg", 1);
    for (const auto& line : Lines(inf, addReg, nullptr)) {
        // "HKR,,CoInstallers32,0x00010000,"file,export"": no key, so field 1 is the root.
        if (line.size() < 6 || !EqualsNoCase(line[3], L"CoInstallers32")) {
            continue;
        }
        const std::wstring entry = line[5];
        const auto comma = entry.find(L',');
        // "a.dll,Entry" splits into the file and Entry. Without a comma, substr takes the whole
        // text as the file and the export falls back to CoDeviceInstall.
        const std::wstring file = entry.substr(0, comma);
        const std::wstring exported = comma == std::wstring::npos ? L"CoDeviceInstall" : entry.substr(comma + 1);
        Log(TXTLOG_SUMMARY, "dvi: co-installer " + Narrow(file) + "," + Narrow(exported));
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of the call. The
        // module stays loaded afterwards.
        void* module = dlopen(Beside(infPath, file).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto function = module != nullptr
                            ? reinterpret_cast<CoInstallerFunction>(dlsym(module, Narrow(exported).c_str()))
                            : nullptr;
        // A co-installer that cannot be loaded is logged and passed over; it does not stop the
        // installation. dlerror may return null, which std::string must not be given.
        if (function == nullptr) {
            const char* reason = dlerror();
            Log(TXTLOG_ERROR, "dvi: co-installer not loaded: " + std::string(reason != nullptr ? reason : ""));
            continue;
        }
        HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(data);
        // Opens the root device by its instance id, which is why InstallDriverPackage adds the
        // device node before it runs the co-installers.
        SetupDiOpenDeviceInfoW(set, rootId.c_str(), nullptr, 0, &data);
        COINSTALLER_CONTEXT_DATA context{FALSE, 0, nullptr};
        // The previous token is put back after the call, so later logging on this thread is not
        // affected.
        const SP_LOG_TOKEN previous = SetupGetThreadLogToken();
        SetupSetThreadLogToken(kInstallerToken);
        const DWORD result = function(DIF_INSTALLDEVICE, set, &data, &context);
        SetupSetThreadLogToken(previous);
        SetupDiDestroyDeviceInfoList(set);
        // The result is only logged; an error code does not end the loop or the installation.
        Log(TXTLOG_SUMMARY, "dvi: co-installer returned " + std::to_string(result));
    }
}

}  // namespace

std::vector<DevNodeProperty> InstalledDriverProperties(const std::wstring& instanceId,
                                                       const std::vector<std::wstring>& hardwareIds) {
    auto& packages = ThePackages();
    std::lock_guard lock(packages.mutex);
    return PropertiesLocked(packages, instanceId, hardwareIds);
}

VirtualDeviceConfig PackagedVirtualDevice() {
    auto& packages = ThePackages();
    std::lock_guard lock(packages.mutex);
    return packages.virtualDevice.value_or(VirtualDeviceConfig{});
}

void UnloadDriverPackages() { UnloadDriverPackage(); }

// Stores the virtual device before installing, so that a driver asking for PackagedVirtualDevice
// while it starts gets the new one. The inner block drops the mutex, which InstallDriverPackage
// takes again.
bool InstallWorldDriverPackage(const std::string& infPath, const std::optional<VirtualDeviceConfig>& device,
                               std::string* error) {
    {
        auto& packages = ThePackages();
        std::lock_guard lock(packages.mutex);
        packages.virtualDevice = device;
    }
    return InstallDriverPackage(infPath, error);
}

}  // namespace sim::detail

namespace sim {

bool InstallDriverPackage(const std::string& infPath, std::string* error) {
    using namespace detail;
    // Runs before the INF is even opened, so the earlier driver is stopped also when this
    // installation fails.
    UnloadDriverPackage();
    const std::wstring widePath = WideFromUtf8(infPath);
    UINT errorLine = 0;
    HINF inf = SetupOpenInfFileW(widePath.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    if (inf == INVALID_HANDLE_VALUE) {
        return Fail(error, "the INF " + infPath + " cannot be read (line " + std::to_string(errorLine) + ")");
    }
    Package package;
    if (!ReadPackage(inf, package, error)) {
        SetupCloseInfFile(inf);
        return false;
    }
    package.infName = PublishInfFile(infPath);
    // The first model of the INF is the root device, the one that gets a device node here; the
    // others only serve as matches for devices that appear later.
    const Model root = package.models.front();
    // Takes the part after the first backslash: "Root\Bus" gives "ROOT\BUS\0000". Without a
    // backslash, npos + 1 is 0 and the whole id is used.
    const std::wstring rootId = L"ROOT\\" + Upper(root.hardwareId.substr(root.hardwareId.find(L'\\') + 1)) + L"\\0000";
    Log(TXTLOG_SUMMARY, ">>>  [Device Install - " + Narrow(rootId) + "]");
    Log(TXTLOG_SUMMARY, "ndv: INF " + Narrow(package.infName) + ", driver version " + Narrow(package.driverVersion));
    auto& packages = ThePackages();
    DevNodeConfig node;
    node.instanceId = rootId;
    node.enumerator = L"ROOT";
    node.properties = {{DEVPKEY_Device_HardwareIds, std::vector<std::wstring>{root.hardwareId}},
                       {DEVPKEY_Device_DeviceDesc, root.description}};
    {
        std::lock_guard lock(packages.mutex);
        // Must be stored before PropertiesLocked, which reads the installed package. The lock ends
        // before AddDevNode, so code reached from there can call InstalledDriverProperties without
        // a deadlock.
        packages.installed = package;
        for (auto& property : PropertiesLocked(packages, rootId, {root.hardwareId})) {
            node.properties.push_back(std::move(property));
        }
    }
    AddDevNode(node);
    RunCoInstallers(inf, infPath, root, rootId);

    // Field 3 of AddService names the section that holds ServiceBinary; fields 1 and 2 are the
    // service name and the flags.
    const std::wstring serviceSection = Field(inf, Decorated(inf, root.installSection) + L".Services", L"AddService", 3);
    std::wstring binary = Field(inf, serviceSection, L"ServiceBinary", 1);
    SetupCloseInfFile(inf);
    // Keeps only the file name, because the binary is looked up beside the INF. A plain name stays
    // whole, since npos + 1 is 0.
    binary = binary.substr(binary.find_last_of(L"\\/") + 1);
    void* module = binary.empty() ? nullptr : dlopen(Beside(infPath, binary).c_str(), RTLD_NOW | RTLD_LOCAL);
    auto load = module != nullptr ? reinterpret_cast<LoadDriverFunction>(dlsym(module, "NivraFxLoadDriver")) : nullptr;
    auto unload =
        module != nullptr ? reinterpret_cast<UnloadDriverFunction>(dlsym(module, "NivraFxUnloadDriver")) : nullptr;
    // Both entry points are required, so a driver that could not be unloaded again is never
    // started.
    if (load == nullptr || unload == nullptr) {
        // Fetched before the log call, as later loader calls could replace the message. It may be
        // null, for instance when the INF names no binary and nothing was opened.
        const char* reason = dlerror();
        Log(TXTLOG_ERROR, "ndv: the service binary " + Narrow(binary) + " does not load");
        return Fail(error, "the service binary " + Narrow(binary) + " does not load: " + (reason ? reason : ""));
    }
    {
        std::lock_guard lock(packages.mutex);
        // Recorded before the driver starts, so even after a failed start the next
        // UnloadDriverPackage calls its unload function.
        packages.installed->unload = unload;
    }
    // Called without the mutex, because a starting driver may lead back to
    // InstalledDriverProperties or PackagedVirtualDevice. Negative statuses are failures; zero and
    // positive ones count as success.
    const long status = load(rootId.c_str());
    if (status < 0) {
        Log(TXTLOG_ERROR, "ndv: the driver did not start: " + std::to_string(status));
        return Fail(error, "the driver did not start (status " + std::to_string(status) + ")");
    }
    Log(TXTLOG_SUMMARY, "<<<  [Device Install - exit(0x00000000)]");
    return true;
}

void UnloadDriverPackage() {
    auto& packages = detail::ThePackages();
    detail::UnloadDriverFunction unload = nullptr;
    {
        std::lock_guard lock(packages.mutex);
        if (packages.installed) {
            // The pointer is taken and cleared under the lock, so two callers cannot both run it,
            // and a second call does nothing. The package itself stays installed, so its devices
            // still report their properties.
            unload = packages.installed->unload;
            packages.installed->unload = nullptr;
        }
    }
    // Runs after the lock is released, so the driver may call back into functions that take the
    // mutex.
    if (unload != nullptr) {
        unload();
    }
}

}  // namespace sim
