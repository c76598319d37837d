#include "win/DriverPropertyReader.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "StringHelpers.h"

#include <shlobj.h>
#include <winreg.h>

#include <cwctype>

namespace Nivra::NativeUtils {

namespace {

// The media class; DIGCF_ALLCLASSES makes it no filter, so phantoms are listed too.
constexpr GUID kMediaClass{0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr wchar_t kEnumerator[] = L"NIVRAVUSB";
constexpr wchar_t kHardwareId[] = L"NIVRAVUSB\\NIVRAVAD";
// Fixed buffers: UTF-16 units for the hardware id (64 bytes) and "InfPath" (32 bytes).
constexpr std::size_t kHardwareIdUnits = 32;
constexpr std::size_t kInfNameUnits = 16;
constexpr DWORD kVersionChars = 128;
constexpr std::size_t kWindowsFolderChars = 260;

// A UTF-16 buffer up to its first NUL.
std::wstring FromUnits(const char16_t* units, std::size_t count) {
    std::wstring text = Utils::Utf16ToWString(std::u16string(units, count));
    Utils::WstringTrimAtNull(text);
    return text;
}

}  // namespace

std::shared_ptr<IDriverPropertyReader> CreateDriverPropertyReader() {
    return std::make_shared<DriverPropertyReader>();
}

std::string DriverPropertyReader::FetchDriverVersion() {
    const HDEVINFO deviceSet = GetDeviceInfo();
    if (deviceSet == INVALID_HANDLE_VALUE) {
        return {};
    }
    const std::wstring infPath = GetInfPath(deviceSet, kHardwareId);
    const auto [found, version] = GetVersionFromInf(infPath);
    SetupDiDestroyDeviceInfoList(deviceSet);
    if (!found) {
        return {};
    }
    const std::string text = Utils::WideToUtf8(version);
    NIVRA_LOG_INFO("FetchDriverVersion(): Driver version: {}", text);
    return text;
}

HDEVINFO DriverPropertyReader::GetDeviceInfo() {
    const HDEVINFO deviceSet = SetupDiGetClassDevsW(&kMediaClass, kEnumerator, nullptr, DIGCF_ALLCLASSES);
    if (deviceSet == INVALID_HANDLE_VALUE) {
        NIVRA_LOG_ERROR("GetDeviceInfo(): Unable to get device infor. Last error: {}", GetLastError());
    }
    return deviceSet;
}

std::wstring DriverPropertyReader::GetInfPath(HDEVINFO deviceSet, const std::wstring& hardwareId) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(deviceSet, index, &device); ++index) {
        char16_t ids[kHardwareIdUnits] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(deviceSet, &device, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<BYTE*>(ids), sizeof(ids), nullptr)) {
            NIVRA_LOG_ERROR("GetInfPath(): SetupDiGetDeviceRegistryProperty failed, Last error: {}", GetLastError());
            continue;
        }
        std::wstring firstId = FromUnits(ids, kHardwareIdUnits);
        for (auto& c : firstId) {
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        }
        if (firstId != hardwareId) {
            continue;
        }
        const auto [found, infName] = GetInfName(deviceSet, device);
        if (!found) {
            NIVRA_LOG_ERROR("GetInfName(): GetInfName failed with, Last error: {}", GetLastError());
            continue;
        }
        WCHAR windows[kWindowsFolderChars] = {};
        if (const HRESULT result = SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, windows);
            FAILED(result)) {
            NIVRA_LOG_ERROR("GetInfName(): SHGetFolderPath failed, hr: {0:#x}", static_cast<std::uint32_t>(result));
            continue;
        }
        const std::wstring path = std::wstring(windows) + L"\\INF\\" + infName;
        NIVRA_LOG_INFO("GetInfName(): Inf path: {}", Utils::WideToUtf8(path));
        return path;
    }
    return {};
}

std::pair<bool, std::wstring> DriverPropertyReader::GetInfName(HDEVINFO deviceSet, SP_DEVINFO_DATA& device) {
    const HKEY key = SetupDiOpenDevRegKey(deviceSet, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE_HKEY || key == nullptr) {
        NIVRA_LOG_ERROR("GetInfName(): No such value exists, so there can't be an associated driver");
        return {false, {}};
    }
    char16_t name[kInfNameUnits] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(name);
    const LSTATUS status = RegQueryValueExW(key, L"InfPath", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        NIVRA_LOG_ERROR("GetInfName(): No such value exists, so no associated driver, RegErr: {}, RegDataType: {}",
                        status, type);
        return {false, {}};
    }
    return {true, FromUnits(name, kInfNameUnits)};
}

std::pair<bool, std::wstring> DriverPropertyReader::GetVersionFromInf(const std::wstring& infPath) {
    UINT errorLine = 0;
    const HINF inf = SetupOpenInfFileW(infPath.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    if (inf == INVALID_HANDLE_VALUE) {
        NIVRA_LOG_ERROR("GetVersionFromInf(): SetupOpenInfFile failed, Last error: {}, Error Line: {}", GetLastError(),
                        errorLine);
        return {false, {}};
    }
    std::pair<bool, std::wstring> result{true, {}};
    INFCONTEXT context{};
    if (SetupFindFirstLineW(inf, L"Version", L"DriverVer", &context)) {
        WCHAR version[kVersionChars] = {};
        if (SetupGetStringFieldW(&context, 2, version, kVersionChars, nullptr)) {
            result.second = version;
        } else {
            result.first = false;
        }
    }
    SetupCloseInfFile(inf);
    return result;
}

}  // namespace Nivra::NativeUtils
