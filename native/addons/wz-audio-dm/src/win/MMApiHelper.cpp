#include "win/MMApiHelper.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "win/ComInitializer.h"
#include "win/ComPtr.h"
#include "win/PolicyConfig.h"

#include <audioclient.h>
#include <cfgmgr32.h>
#include <devpkey.h>
#include <functiondiscoverykeys.h>
#include <mmreg.h>
#include <processthreadsapi.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <set>

namespace Nivra::AudioDM {
namespace {

// The virtual endpoints are recognised by their friendly name.
constexpr const char* kNivraDeviceName = "Nivra Audio";
// The length of the image-path buffer, in characters (MAX_PATH).
constexpr DWORD kMaxPath = 260;
constexpr const wchar_t* kEndpointDevNodePrefix = L"SWD\\MMDEVAPI\\";

// HRESULTs are logged as the unsigned 32-bit codes Windows documents.
std::uint32_t Hr(HRESULT hr) { return static_cast<std::uint32_t>(hr); }

int TypeNumber(AudioDeviceType type) { return static_cast<int>(type); }

EDataFlow FlowOf(AudioDeviceType type) { return IsMicrophone(type) ? eCapture : eRender; }

// A property value that is cleared when it goes.
struct PropVariant {
    PROPVARIANT value;
    PropVariant() { PropVariantInit(&value); }
    ~PropVariant() { PropVariantClear(&value); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
};

// A string that Windows allocated, copied to UTF-8 and freed at once.
std::string TakeTaskString(LPWSTR text) {
    std::string copy = text != nullptr ? Utils::WideToUtf8(text) : std::string();
    CoTaskMemFree(text);
    return copy;
}

std::wstring GetCMWstringProperty(DEVINST devnode, const DEVPROPKEY& key) {
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    ULONG size = 0;
    CONFIGRET cr = CM_Get_DevNode_PropertyW(devnode, &key, &type, nullptr, &size, 0);
    if (cr != CR_BUFFER_SMALL || size == 0) {
        NIVRA_LOG_ERROR("GetWstringProperty: CM_Get_DevNode_PropertyW with 0 size failed for DEVPROPID: {}, cr: {}.",
                        key.pid, cr);
        return {};
    }
    // The size is in bytes of the platform's WCHAR text; one more zeroed
    // character keeps the text terminated whatever the call wrote.
    std::vector<WCHAR> buffer((size + sizeof(WCHAR) - 1) / sizeof(WCHAR) + 1, L'\0');
    cr = CM_Get_DevNode_PropertyW(devnode, &key, &type, reinterpret_cast<PBYTE>(buffer.data()), &size, 0);
    if (cr != CR_SUCCESS || type != DEVPROP_TYPE_STRING) {
        NIVRA_LOG_ERROR("GetWstringProperty: CM_Get_DevNode_PropertyW failed for DEVPROPID: {}, cr: {}.", key.pid, cr);
        return {};
    }
    return std::wstring(buffer.data());
}

std::wstring GetParentDeviceBus(DEVINST devnode) {
    std::wstring parentId = GetCMWstringProperty(devnode, DEVPKEY_Device_Parent);
    if (parentId.empty()) {
        return {};
    }
    DEVINST parent = 0;
    if (CM_Locate_DevNodeW(&parent, parentId.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) {
        NIVRA_LOG_ERROR("GetParentDeviceBus: CM_Locate_DevNodeW failed for Id: {}", Utils::WideToUtf8(parentId));
        return {};
    }
    return GetCMWstringProperty(parent, DEVPKEY_Device_EnumeratorName);
}

// The enumerator of the endpoint's device node, or of its parent for the
// software endpoints that every audio device has.
std::string GetDeviceBus(const std::wstring& deviceId) {
    std::wstring instanceId = kEndpointDevNodePrefix + deviceId;
    DEVINST devnode = 0;
    const CONFIGRET cr = CM_Locate_DevNodeW(&devnode, instanceId.data(), CM_LOCATE_DEVNODE_NORMAL);
    if (cr != CR_SUCCESS) {
        NIVRA_LOG_ERROR("GetDeviceBus: CM_Locate_DevNodeW failed for deviceId: {}. Error: {}",
                        Utils::WideToUtf8(instanceId), cr);
        return {};
    }
    std::wstring bus = GetCMWstringProperty(devnode, DEVPKEY_Device_EnumeratorName);
    if (bus == L"SWD") {
        bus = GetParentDeviceBus(devnode);
    }
    return Utils::WideToUtf8(bus);
}

std::string GetExecutablePathByPid(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        NIVRA_LOG_ERROR("GetExecutablePathByPid: OpenProcess failed. pid: {}.", pid);
        return {};
    }
    WCHAR path[kMaxPath] = {};
    DWORD size = kMaxPath;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    if (!ok) {
        NIVRA_LOG_ERROR("GetExecutablePathByPid: QueryFullProcessImageNameW failed. pid: {}.", pid);
        return {};
    }
    return Utils::WideToUtf8(std::wstring(path, size));
}

// The file name without its last extension: "C:\Apps\App.Client.exe" gives
// "App.Client"; a leading dot starts no extension, and "." and ".." stay.
std::string StemOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") {
        return name;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

std::string GetExecutableNameByPid(DWORD pid) {
    const std::string path = GetExecutablePathByPid(pid);
    if (path.empty()) {
        NIVRA_LOG_WARN("GetExecutableNameByPid: GetExecutablePathByPid returned an empty path: {}.", pid);
        return "system";
    }
    return StemOf(path);
}

// The endpoint-volume object of a device, released by its last owner.
std::pair<HRESULT, IAudioEndpointVolumePtr> ActivateVolume(IMMDevice* device) {
    IAudioEndpointVolume* raw = nullptr;
    const HRESULT hr =
        device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) {
        return {hr, nullptr};
    }
    return {hr, AdoptCom(raw)};
}

std::pair<HRESULT, IAudioSessionManager2Ptr> ActivateSessionManager(IMMDevice* device) {
    IAudioSessionManager2* raw = nullptr;
    const HRESULT hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_INPROC_SERVER, nullptr,
                                        reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) {
        return {hr, nullptr};
    }
    return {hr, AdoptCom(raw)};
}

// The policy object is a table of functions that Windows publishes no class for,
// so it has no C++ type information: the sanitizer's dynamic type check of these
// calls would take it for a wrong object.
__attribute__((no_sanitize("vptr"))) HRESULT SetDefaultEndpoint(IPolicyConfig* policy, LPCWSTR id, ERole role) {
    return policy->SetDefaultEndpoint(id, role);
}

__attribute__((no_sanitize("vptr"))) HRESULT SetEndpointVisibility(IPolicyConfig* policy, LPCWSTR id, BOOL visible) {
    return policy->SetEndpointVisibility(id, visible);
}

__attribute__((no_sanitize("vptr"))) void ReleasePolicy(IPolicyConfig* policy) { policy->Release(); }

}  // namespace

std::shared_ptr<MMApiHelper> MMApiHelper::Create() { return std::make_shared<MMApiHelper>(); }

// Endpoints and their properties.

IMMDeviceEnumeratorPtr MMApiHelper::GetDeviceEnumerator() {
    ComInitializer::Initialize();
    IMMDeviceEnumerator* raw = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                        __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&raw));
    if (FAILED(hr) || raw == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceEnumerator: CoCreateInstance failed.");
        return nullptr;
    }
    return AdoptCom(raw);
}

std::pair<bool, IMMDevicePtr> MMApiHelper::GetDevice(const std::string& deviceId) {
    ComInitializer::Initialize();
    auto enumerator = GetDeviceEnumerator();
    if (!enumerator) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDevice: GetDeviceEnumerator failed. deviceId: {}.", deviceId);
        return {false, nullptr};
    }
    IMMDevice* raw = nullptr;
    const std::wstring id = Utils::Utf8ToWide(deviceId);
    if (FAILED(enumerator->GetDevice(id.c_str(), &raw)) || raw == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDevice: GetDevice failed. devId: {}.", deviceId);
        return {false, nullptr};
    }
    return {true, AdoptCom(raw)};
}

std::pair<bool, std::vector<IMMDevicePtr>> MMApiHelper::GetDevices(AudioDeviceType type) {
    ComInitializer::Initialize();
    auto enumerator = GetDeviceEnumerator();
    if (!enumerator) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDevices: GetDeviceEnumerator failed. type: {}.", TypeNumber(type));
        return {false, {}};
    }
    IMMDeviceCollection* rawCollection = nullptr;
    HRESULT hr = enumerator->EnumAudioEndpoints(FlowOf(type), DEVICE_STATE_ACTIVE | DEVICE_STATE_DISABLED,
                                                &rawCollection);
    if (FAILED(hr) || rawCollection == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDevices: EnumAudioEndpoints failed. hr: {0:#x}, device type: {1}.", Hr(hr),
                        TypeNumber(type));
        return {false, {}};
    }
    const auto collection = AdoptCom(rawCollection);
    UINT count = 0;
    if (FAILED(collection->GetCount(&count))) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDevices: GetCount failed. device type: {}.", TypeNumber(type));
        return {false, {}};
    }
    if (count == 0) {
        NIVRA_LOG_INFO("MMApiHelper::GetDevices: no endpoints are found: {}.", TypeNumber(type));
        return {true, {}};
    }
    std::vector<IMMDevicePtr> devices;
    devices.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* raw = nullptr;
        hr = collection->Item(i, &raw);
        if (FAILED(hr) || raw == nullptr) {
            NIVRA_LOG_ERROR("MMApiHelper::GetDevices: getting endpoint failed. hr: {0:#x}, device type: {1}.", Hr(hr),
                            TypeNumber(type));
            return {false, {}};
        }
        devices.push_back(AdoptCom(raw));
    }
    return {true, std::move(devices)};
}

bool MMApiHelper::GetDevicesByType(AudioDeviceType type, DeviceMap& devices) {
    auto [ok, list] = GetDevices(type);
    if (!ok) {
        return false;
    }
    std::vector<std::pair<DeviceRead, std::shared_ptr<DeviceInfo>>> reads;
    for (const auto& device : list) {
        auto info = std::make_shared<DeviceInfo>();
        bool complete = true;
        DeviceRead read = ReadDeviceInfo(device, *info, complete);
        // Without its data flow the record is built all the same, but an endpoint
        // with a good record keeps it.
        if (!complete && read != DeviceRead::Failed) {
            std::lock_guard lock(m_lastGoodMutex);
            if (m_lastGood.count(info->id) != 0) {
                read = DeviceRead::Failed;
            }
        }
        reads.emplace_back(read, std::move(info));
    }
    std::set<std::string> listed;
    bool allIdentified = true;
    std::lock_guard lock(m_lastGoodMutex);
    for (auto& [read, info] : reads) {
        if (info->id.empty()) {
            allIdentified = false;
            continue;
        }
        listed.insert(info->id);
        if (read == DeviceRead::Usable && !info->name.empty()) {
            m_lastGood[info->id] = {type, *info};
            devices[info->id] = std::move(info);
            continue;
        }
        const auto last = m_lastGood.find(info->id);
        if (read == DeviceRead::Failed && last != m_lastGood.end()) {
            // A read that fails for a moment must not take a listed endpoint off
            // the list, only to bring it back at the next notification.
            NIVRA_LOG_WARN("MMApiHelper::GetDevicesByType: Reading the device failed, its last record is kept. "
                           "deviceId: {}",
                           info->id);
            devices[info->id] = std::make_shared<DeviceInfo>(last->second.info);
        } else if (last != m_lastGood.end()) {
            m_lastGood.erase(last);
        }
    }
    // Endpoints that Windows no longer lists are forgotten; when an endpoint could
    // not even be named, none can be told apart from it.
    if (allIdentified) {
        std::erase_if(m_lastGood, [&](const auto& entry) {
            return entry.second.type == type && listed.count(entry.first) == 0;
        });
    }
    return true;
}

bool MMApiHelper::GetMicrophoneDevices(DeviceMap& devices) {
    return GetDevicesByType(AudioDeviceType::Microphone, devices);
}

bool MMApiHelper::GetSpeakerDevices(DeviceMap& devices) { return GetDevicesByType(AudioDeviceType::Speaker, devices); }

std::shared_ptr<IPropertyStore> MMApiHelper::GetDevicePropertyStore(const IMMDevicePtr& device) {
    IPropertyStore* raw = nullptr;
    const HRESULT hr = device->OpenPropertyStore(STGM_READ, &raw);
    if (FAILED(hr) || raw == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDevicePropertyStore: OpenPropertyStore failed. hr: {0:#x}.", Hr(hr));
        return nullptr;
    }
    return AdoptCom(raw);
}

MMApiHelper::DeviceRead MMApiHelper::ReadDeviceInfo(const IMMDevicePtr& device, DeviceInfo& info, bool& complete) {
    ComInitializer::Initialize();
    LPWSTR rawId = nullptr;
    HRESULT hr = device->GetId(&rawId);
    if (FAILED(hr)) {
        CoTaskMemFree(rawId);
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceInfo: GetId failed. hr: {0:#x}.", Hr(hr));
        return DeviceRead::Failed;
    }
    info.id = TakeTaskString(rawId);
    if (!GetDeviceState(device, info.deviceState)) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceInfo: GetDeviceState failed. deviceId: {}", info.id);
        return DeviceRead::Failed;
    }
    const auto store = GetDevicePropertyStore(device);
    if (!store) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceInfo: GetDevicePropertyStore failed. deviceId: {}", info.id);
        return DeviceRead::Failed;
    }
    {
        PropVariant name;
        hr = store->GetValue(PKEY_Device_FriendlyName, &name.value);
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("MMApiHelper::GetDeviceInfo: GetValue for device friendly name failed. hr: {0:#x}, "
                            "deviceId: {1}",
                            Hr(hr), info.id);
            return DeviceRead::Failed;
        }
        if (name.value.vt != VT_LPWSTR || name.value.pwszVal == nullptr) {
            NIVRA_LOG_ERROR("MMApiHelper::GetDeviceInfo: Could not get the device name. deviceId: {}", info.id);
            return DeviceRead::Failed;
        }
        info.name = Utils::WideToUtf8(name.value.pwszVal);
    }
    AudioDeviceType type = AudioDeviceType::Microphone;
    if (GetDeviceType(device, type)) {
        info.isNivra = info.name.find(kNivraDeviceName) != std::string::npos;
    } else {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceInfo: GetDeviceType failed. deviceId: {}", info.id);
        info.isNivra = false;
        complete = false;
    }
    if (info.deviceState != DeviceState::Active && !info.isNivra) {
        NIVRA_LOG_DEBUG("MMApiHelper::GetDeviceInfo: Skipping non-active and non-nivra device. deviceId: {}, "
                        "deviceName: {}",
                        info.id, info.name);
        return DeviceRead::Skipped;
    }
    info.description = info.name;
    {
        PropVariant interfaceName;
        if (SUCCEEDED(store->GetValue(PKEY_DeviceInterface_FriendlyName, &interfaceName.value)) &&
            interfaceName.value.vt == VT_LPWSTR && interfaceName.value.pwszVal != nullptr) {
            info.interfaceName = Utils::WideToUtf8(interfaceName.value.pwszVal);
        }
    }
    {
        PropVariant format;
        if (SUCCEEDED(store->GetValue(PKEY_AudioEngine_DeviceFormat, &format.value))) {
            // A blob shorter than the format record would be read past its end.
            if (format.value.vt == VT_BLOB && format.value.blob.pBlobData != nullptr &&
                format.value.blob.cbSize >= sizeof(WAVEFORMATEX)) {
                WAVEFORMATEX wave;
                std::memcpy(&wave, format.value.blob.pBlobData, sizeof(wave));
                info.channelCount = static_cast<std::uint8_t>(wave.nChannels & 0xFF);
                info.sampleRate = wave.nSamplesPerSec;
                info.pcmFormat = PcmFormat::Invalid;
            } else {
                NIVRA_LOG_WARN("MMApiHelper::GetDeviceInfo: Could not get the audio format. deviceId: {}", info.id);
            }
        }
    }
    if (!info.isNivra) {
        info.bus = GetDeviceBus(Utils::Utf8ToWide(info.id));
    }
    if (info.bus == "BTHENUM" || info.bus == "BTHHFENUM") {
        PropVariant container;
        if (SUCCEEDED(store->GetValue(PKEY_Device_ContainerId, &container.value)) && container.value.vt == VT_CLSID &&
            container.value.puuid != nullptr) {
            info.containerId = GUIDToString(*container.value.puuid);
        }
        PropVariant formFactor;
        if (SUCCEEDED(store->GetValue(PKEY_AudioEndpoint_FormFactor, &formFactor.value))) {
            const ULONG value = formFactor.value.vt == VT_EMPTY ? 0 : formFactor.value.ulVal;
            info.formFactor = value == Headphones ? AudioFormFactor::Headphones
                              : value == Headset  ? AudioFormFactor::Headset
                                                  : AudioFormFactor::Unspecified;
        }
    }
    info.isMuted = IsDeviceMuted(device);
    info.isDefault = false;
    return DeviceRead::Usable;
}

bool MMApiHelper::GetDeviceState(const IMMDevicePtr& device, DeviceState& state) {
    if (!device) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceState: device is null.");
        return false;
    }
    DWORD windowsState = 0;
    const HRESULT hr = device->GetState(&windowsState);
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceState: GetState failed. hr: {0:#x}.", Hr(hr));
        return false;
    }
    switch (windowsState) {
        case DEVICE_STATE_ACTIVE:
            state = DeviceState::Active;
            break;
        case DEVICE_STATE_DISABLED:
            state = DeviceState::Disabled;
            break;
        case DEVICE_STATE_NOTPRESENT:
        case DEVICE_STATE_UNPLUGGED:
            state = DeviceState::Inactive;
            break;
        default:
            break;
    }
    return true;
}

bool MMApiHelper::GetDeviceType(const IMMDevicePtr& device, AudioDeviceType& type) {
    if (!device) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceType: device is null.");
        return false;
    }
    IMMEndpoint* rawEndpoint = nullptr;
    if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), reinterpret_cast<void**>(&rawEndpoint))) ||
        rawEndpoint == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceType: QueryInterface IMMEndpoint failed.");
        return false;
    }
    const auto endpoint = AdoptCom(rawEndpoint);
    EDataFlow flow = eRender;
    if (FAILED(endpoint->GetDataFlow(&flow))) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceType: GetDataFlow failed.");
        return false;
    }
    type = flow == eRender ? AudioDeviceType::Speaker : AudioDeviceType::Microphone;
    return true;
}

bool MMApiHelper::GetDeviceTypeById(const std::string& deviceId, AudioDeviceType& type) {
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceTypeById: GetDevice failed. deviceId: {}.", deviceId);
        return false;
    }
    return GetDeviceType(device, type);
}

bool MMApiHelper::IsDeviceMuted(const IMMDevicePtr& device) {
    auto [hr, volume] = ActivateVolume(device.get());
    if (!volume) {
        NIVRA_LOG_ERROR("MMApiHelper::IsDeviceMuted: Activate failed. hr: {0:#x}.", Hr(hr));
        return false;
    }
    BOOL muted = FALSE;
    hr = volume->GetMute(&muted);
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR("MMApiHelper::IsDeviceMuted: GetMute failed. hr: {0:#x}.", Hr(hr));
        return false;
    }
    return muted != FALSE;
}

std::pair<bool, bool> MMApiHelper::IsNivraDevice(AudioDeviceType type, const std::string& deviceId) {
    NIVRA_LOG_INFO("MMApiHelper::IsNivraDevice: type: {}, deviceId: {}", TypeNumber(type), deviceId);
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::IsNivraDevice: GetDevice failed.");
        return {false, false};
    }
    IPropertyStore* rawStore = nullptr;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &rawStore)) || rawStore == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::IsNivraDevice: OpenPropertyStore failed.");
        return {false, false};
    }
    const auto store = AdoptCom(rawStore);
    PropVariant name;
    if (FAILED(store->GetValue(PKEY_Device_FriendlyName, &name.value))) {
        NIVRA_LOG_ERROR("MMApiHelper::IsNivraDevice: GetValue for device friendly name failed.");
        return {false, false};
    }
    if (name.value.vt != VT_LPWSTR || name.value.pwszVal == nullptr) {
        NIVRA_LOG_WARN("MMApiHelper::IsNivraDevice: Could not get the device name.");
        return {false, false};
    }
    return {true, Utils::WideToUtf8(name.value.pwszVal).find(kNivraDeviceName) != std::string::npos};
}

bool MMApiHelper::GetNivraDevice(AudioDeviceType type, DeviceInfo& info) {
    DeviceMap devices;
    if (!GetDevicesByType(type, devices)) {
        return false;
    }
    for (const auto& [id, device] : devices) {
        if (device->isNivra) {
            info = *device;
            return true;
        }
    }
    return false;
}

// Default devices, visibility and device notifications.

std::shared_ptr<IPolicyConfig> MMApiHelper::GetPolicyConfig() {
    ComInitializer::Initialize();
    IPolicyConfig* raw = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_PolicyConfigClient, nullptr, CLSCTX_INPROC_SERVER, IID_IPolicyConfig,
                                        reinterpret_cast<void**>(&raw));
    if (FAILED(hr) || raw == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetPolicyConfig: CoCreateInstance failed.");
        return nullptr;
    }
    return std::shared_ptr<IPolicyConfig>(raw, ReleasePolicy);
}

bool MMApiHelper::SetDefaultAudioDevice(const std::string& deviceId) {
    const auto policy = GetPolicyConfig();
    if (!policy) {
        NIVRA_LOG_ERROR("MMApiHelper::SetDefaultAudioDevice: GetPolicyConfig failed. deviceId {}.", deviceId);
        return false;
    }
    const std::wstring id = Utils::Utf8ToWide(deviceId);
    if (SetDefaultEndpoint(policy.get(), id.c_str(), eMultimedia) != S_OK) {
        NIVRA_LOG_ERROR("MMApiHelper::SetDefaultAudioDevice: SetDefaultEndpoint failed. devId: {}.", deviceId);
        return false;
    }
    return true;
}

bool MMApiHelper::SetDefaultMicrophone(const std::string& deviceId) { return SetDefaultAudioDevice(deviceId); }

bool MMApiHelper::SetDefaultSpeaker(const std::string& deviceId) { return SetDefaultAudioDevice(deviceId); }

bool MMApiHelper::FetchDefaultDevice(AudioDeviceType type, std::string& deviceId) {
    ComInitializer::Initialize();
    const auto enumerator = GetDeviceEnumerator();
    if (!enumerator) {
        NIVRA_LOG_ERROR("MMApiHelper::FetchDefaultDevice: GetDeviceEnumerator failed. type: {}, deviceId: {}.",
                        TypeNumber(type), deviceId);
        return false;
    }
    IMMDevice* rawDevice = nullptr;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(FlowOf(type), eMultimedia, &rawDevice)) || rawDevice == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::FetchDefaultDevice: GetDefaultAudioEndpoint failed. type: {}", TypeNumber(type));
        return false;
    }
    const auto device = AdoptCom(rawDevice);
    LPWSTR rawId = nullptr;
    if (FAILED(device->GetId(&rawId))) {
        CoTaskMemFree(rawId);
        NIVRA_LOG_ERROR("MMApiHelper::FetchDefaultDevice: GetId failed. deviceType: {}", TypeNumber(type));
        return false;
    }
    deviceId = TakeTaskString(rawId);
    return true;
}

bool MMApiHelper::GetDeviceStateById(const std::string& deviceId, DeviceState& state) {
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceStateById: GetDevice failed. devId: {}.", deviceId);
        return false;
    }
    return GetDeviceState(device, state);
}

bool MMApiHelper::SetNivraDeviceEnabled(AudioDeviceType type, const std::string& deviceId) {
    NIVRA_LOG_INFO("MMApiHelper::SetNivraDeviceEnabled: type: {}, deviceId: {}", TypeNumber(type), deviceId);
    DeviceState state = DeviceState::Inactive;
    if (!GetDeviceStateById(deviceId, state)) {
        NIVRA_LOG_ERROR("MMApiHelper::SetNivraDeviceEnabled: GetDeviceStateById failed. type: {}, deviceId: {}.",
                        TypeNumber(type), deviceId);
        return false;
    }
    if (state != DeviceState::Disabled) {
        NIVRA_LOG_INFO("MMApiHelper::SetNivraDeviceEnabled: {} deviceState is not disabled. Ignoring ..., deviceId {}.",
                       TypeNumber(type), deviceId);
        return false;
    }
    const auto policy = GetPolicyConfig();
    if (!policy) {
        NIVRA_LOG_ERROR("MMApiHelper::SetNivraDeviceEnabled: GetPolicyConfig failed. {}.", TypeNumber(type));
        return false;
    }
    const std::wstring id = Utils::Utf8ToWide(deviceId);
    if (SetEndpointVisibility(policy.get(), id.c_str(), TRUE) != S_OK) {
        NIVRA_LOG_ERROR("MMApiHelper::SetNivraDeviceEnabled: SetEndpointVisibility failed. devId: {}.", deviceId);
        return false;
    }
    return true;
}

IMMDeviceEnumeratorPtr MMApiHelper::RegisterEndpointNotificationCallback(const IMMNotificationClientPtr& client) {
    if (!client) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterEndpointNotificationCallback: IMMNotificationHandler is invalid.");
        return nullptr;
    }
    auto enumerator = GetDeviceEnumerator();
    if (!enumerator) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterEndpointNotificationCallback: GetDeviceEnumerator failed.");
        return nullptr;
    }
    if (FAILED(enumerator->RegisterEndpointNotificationCallback(client.get()))) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterEndpointNotificationCallback: RegisterEndpointNotificationCallback failed");
        return nullptr;
    }
    return enumerator;
}

bool MMApiHelper::UnregisterEndpointNotificationCallback(const IMMNotificationClientPtr& client,
                                                         const IMMDeviceEnumeratorPtr& enumerator) {
    if (!client || !enumerator) {
        NIVRA_LOG_ERROR("MMApiHelper::UnregisterEndpointNotificationCallback: IMMDeviceEnumerator or "
                        "IMMNotificationHandler are invalid.");
        return false;
    }
    ComInitializer::Initialize();
    const HRESULT hr = enumerator->UnregisterEndpointNotificationCallback(client.get());
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR("MMApiHelper::UnregisterEndpointNotificationCallback: UnregisterEndpointNotificationCallback "
                        "failed. result: {}",
                        Hr(hr));
        return false;
    }
    return true;
}

// Endpoint volume and mute.

IAudioEndpointVolumePtr MMApiHelper::GetDeviceVolumeControl(const IMMDevicePtr& device) {
    if (!device) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeControl: device is null.");
        return nullptr;
    }
    ComInitializer::Initialize();
    auto [hr, volume] = ActivateVolume(device.get());
    if (!volume) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeControl: IAudioEndpointVolume Activate failed. hr: {0:#x}",
                        Hr(hr));
    }
    return volume;
}

IAudioEndpointVolumePtr MMApiHelper::GetDeviceVolumeControlById(const std::string& deviceId) {
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeControlById: GetDevice failed. devId: {}.", deviceId);
        return nullptr;
    }
    return GetDeviceVolumeControl(device);
}

float MMApiHelper::GetDeviceVolumeScalarValue(AudioDeviceType, const std::string& deviceId) {
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeScalarValue: GetDevice failed. devId: {}.", deviceId);
        return 0.0f;
    }
    auto [hr, volume] = ActivateVolume(device.get());
    if (!volume) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeScalarValue: IAudioEndpointVolume Activate failed. hr: {0:#x}",
                        Hr(hr));
        return 0.0f;
    }
    float level = 0.0f;
    if (FAILED(volume->GetMasterVolumeLevelScalar(&level))) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeScalarValue: Failed to get device volume value.");
        return 0.0f;
    }
    return RoundToDecimals(level, 3);
}

bool MMApiHelper::SetDeviceVolume(AudioDeviceType, const std::string& deviceId, float level,
                                  const GUID* eventContext) {
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::SetDeviceVolume: Change device volume's value failed. devId: {}.", deviceId);
        return false;
    }
    auto [hr, volume] = ActivateVolume(device.get());
    if (!volume) {
        NIVRA_LOG_ERROR("MMApiHelper::SetDeviceVolume: IAudioEndpointVolume Activate failed. hr: {0:#x}", Hr(hr));
        return false;
    }
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float incrementDb = 0.0f;
    (void)volume->GetVolumeRange(&minDb, &maxDb, &incrementDb);
    if (FAILED(volume->SetMasterVolumeLevelScalar(level, eventContext))) {
        NIVRA_LOG_ERROR("MMApiHelper::SetDeviceVolume: Failed to set device volume value.");
        return false;
    }
    NIVRA_LOG_INFO("MMApiHelper::SetDeviceVolume: VolumeLevel: {}, minVolumeDB: {}, maxVolumeDB: {}, incrementDB: {},  "
                   "devId: {}",
                   level, minDb, maxDb, incrementDb, deviceId);
    return true;
}

bool MMApiHelper::SetDeviceMuteState(const IMMDevicePtr& device, AudioDeviceType, bool mute) {
    if (!device) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeControl: device is null.");
        return false;
    }
    auto [hr, volume] = ActivateVolume(device.get());
    if (!volume) {
        NIVRA_LOG_ERROR("MMApiHelper::GetDeviceVolumeControl: IAudioEndpointVolume Activate failed. hr: {0:#x}",
                        Hr(hr));
        return false;
    }
    hr = volume->SetMute(mute ? TRUE : FALSE, nullptr);
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR("MMApiHelper::SetDeviceMuteState: Change device mute state failed. hr: {0:#x}.", Hr(hr));
        return false;
    }
    return true;
}

bool MMApiHelper::ChangeDeviceMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) {
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::ChangeDeviceMuteState: Change device mute state failed. devId: {}.", deviceId);
        return false;
    }
    return SetDeviceMuteState(device, type, mute);
}

IAudioEndpointVolumePtr MMApiHelper::RegisterForAudioEndpointVolumeEvent(
    const std::string& deviceId, const IAudioEndpointVolumeCallbackHandlerPtr& handler) {
    if (deviceId.empty() || !handler) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterForAudioEndpointVolumeEvent: deviceId or IAudioEndpointVolume are "
                        "invalid.");
        return nullptr;
    }
    auto volume = GetDeviceVolumeControlById(deviceId);
    if (!volume) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterForAudioEndpointVolumeEvent: GetDeviceVolumeControlById failed. "
                        "deviceId: {}.",
                        deviceId);
        return nullptr;
    }
    if (FAILED(volume->RegisterControlChangeNotify(handler.get()))) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterForAudioEndpointVolumeEvent: RegisterControlChangeNotify failed.");
        return nullptr;
    }
    return volume;
}

bool MMApiHelper::UnregisterFromAudioEndpointVolumeEvent(const IAudioEndpointVolumePtr& volume,
                                                         const IAudioEndpointVolumeCallbackHandlerPtr& handler) {
    if (!volume || !handler) {
        NIVRA_LOG_ERROR("MMApiHelper::UnregisterFromAudioEndpointVolumeEvent: IAudioEndpointVolumeCallbackHandler or "
                        "IAudioEndpointVolume are invalid.");
        return false;
    }
    ComInitializer::Initialize();
    (void)volume->UnregisterControlChangeNotify(handler.get());
    return true;
}

// Audio sessions and their client processes.

IAudioSessionManager2Ptr MMApiHelper::RegisterAudioStreamNotificationCallback(
    IMMDevice* device, const IAudioSessionNotificationHandlerPtr& handler) {
    if (!handler || device == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterAudioStreamNotificationCallback: IAudioSessionNotificationHandler or "
                        "IMMDevice is invalid.");
        return nullptr;
    }
    ComInitializer::Initialize();
    auto [hr, manager] = ActivateSessionManager(device);
    if (!manager) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterAudioStreamNotificationCallback: Activate failed.");
        return nullptr;
    }
    if (FAILED(manager->RegisterSessionNotification(handler.get()))) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterAudioStreamNotificationCallback: RegisterSessionNotification failed.");
        return nullptr;
    }
    return manager;
}

bool MMApiHelper::UnregisterStreamNotificationCallback(const IAudioSessionManager2Ptr& manager,
                                                       const IAudioSessionNotificationHandlerPtr& handler) {
    if (!manager || !handler) {
        NIVRA_LOG_ERROR("MMApiHelper::UnregisterStreamNotificationCallback: IAudioSessionManager2 or "
                        "IAudioSessionNotificationHandlerPtr are invalid.");
        return false;
    }
    ComInitializer::Initialize();
    (void)manager->UnregisterSessionNotification(handler.get());
    return true;
}

std::pair<bool, std::vector<IAudioSessionControlPtr>> MMApiHelper::GetSessionControls(
    const IAudioSessionManager2Ptr& manager) {
    if (!manager) {
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionControls: GetSessionEnumerator failed.");
        return {false, {}};
    }
    ComInitializer::Initialize();
    IAudioSessionEnumerator* rawSessions = nullptr;
    if (FAILED(manager->GetSessionEnumerator(&rawSessions)) || rawSessions == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionControls: GetSessionEnumerator failed.");
        return {false, {}};
    }
    const auto sessions = AdoptCom(rawSessions);
    int count = 0;
    if (FAILED(sessions->GetCount(&count))) {
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionControls: GetCount failed.");
        return {false, {}};
    }
    std::vector<IAudioSessionControlPtr> controls;
    for (int i = 0; i < count; ++i) {
        IAudioSessionControl* raw = nullptr;
        const HRESULT hr = sessions->GetSession(i, &raw);
        if (FAILED(hr) || raw == nullptr) {
            NIVRA_LOG_ERROR("MMApiHelper::GetSessionControls: GetSession failed. index: {0}, hr: {1:#x}", i, Hr(hr));
            continue;
        }
        controls.push_back(AdoptCom(raw));
    }
    return {true, std::move(controls)};
}

bool MMApiHelper::RegisterForAudioStreamEvent(const IAudioSessionControlPtr& control,
                                              const IAudioSessionEventsHandlerPtr& handler) {
    if (!control || !handler) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterForAudioStreamEvent: IAudioSessionEventsHandlerPtr or "
                        "IAudioSessionControl are invalid.");
        return false;
    }
    ComInitializer::Initialize();
    if (FAILED(control->RegisterAudioSessionNotification(handler.get()))) {
        NIVRA_LOG_ERROR("MMApiHelper::RegisterForAudioStreamEvent: RegisterAudioSessionNotification failed.");
        return false;
    }
    return true;
}

bool MMApiHelper::UnregisterFromAudioStreamEvent(const IAudioSessionControlPtr& control,
                                                 const IAudioSessionEventsHandlerPtr& handler) {
    if (!control || !handler) {
        NIVRA_LOG_ERROR("MMApiHelper::UnregisterFromAudioStreamEvent: IAudioSessionEventsHandlerPtr or "
                        "IAudioSessionControl are invalid.");
        return false;
    }
    ComInitializer::Initialize();
    (void)control->UnregisterAudioSessionNotification(handler.get());
    return true;
}

bool MMApiHelper::IsSessionActive(const IAudioSessionControlPtr& control) {
    if (!control) {
        return false;
    }
    AudioSessionState state = AudioSessionStateInactive;
    const HRESULT hr = control->GetState(&state);
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR("MMApiHelper::IsSessionActive: GetState failed. hr: {0:#x}", Hr(hr));
        return false;
    }
    NIVRA_LOG_TRACE("MMApiHelper::IsSessionActive: SessionState: {}", static_cast<int>(state));
    return state == AudioSessionStateActive;
}

std::pair<HRESULT, std::shared_ptr<StreamInfo>> MMApiHelper::GetSessionInfo(const std::string& deviceId,
                                                                            const IAudioSessionControlPtr& control) {
    auto info = std::make_shared<StreamInfo>();
    info->deviceIndex = deviceId;
    if (!control) {
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionInfo: Failed to query IAudioSessionControl2. hr: {0:#x}",
                        Hr(E_POINTER));
        return {E_POINTER, nullptr};
    }
    ComInitializer::Initialize();
    IAudioSessionControl2* rawControl2 = nullptr;
    HRESULT hr = control->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&rawControl2));
    if (FAILED(hr) || rawControl2 == nullptr) {
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionInfo: Failed to query IAudioSessionControl2. hr: {0:#x}", Hr(hr));
        return {FAILED(hr) ? hr : E_NOINTERFACE, nullptr};
    }
    const auto control2 = AdoptCom(rawControl2);
    LPWSTR rawIdentifier = nullptr;
    hr = control2->GetSessionInstanceIdentifier(&rawIdentifier);
    if (FAILED(hr)) {
        CoTaskMemFree(rawIdentifier);
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionInfo: GetSessionInstanceIdentifier failed. hr: {0:#x}", Hr(hr));
        return {hr, nullptr};
    }
    info->index = TakeTaskString(rawIdentifier);
    hr = control2->IsSystemSoundsSession();
    if (hr == AUDCLNT_E_DEVICE_INVALIDATED) {
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionInfo: This is an invalid session. sessionId: {}.", info->index);
        return {AUDCLNT_E_DEVICE_INVALIDATED, nullptr};
    }
    if (hr != S_FALSE) {
        NIVRA_LOG_DEBUG("MMApiHelper::GetSessionInfo: Ignoring as it is a system sound. sessionId: {}.", info->index);
        return {hr, nullptr};
    }
    AudioSessionState state = AudioSessionStateExpired;
    hr = control2->GetState(&state);
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR("MMApiHelper::GetSessionInfo: GetState failed. sessionId: {0}. hr: {1:#x}", info->index,
                        Hr(hr));
        return {hr, nullptr};
    }
    if (state == AudioSessionStateExpired) {
        NIVRA_LOG_INFO("MMApiHelper::GetSessionInfo: sessionState is expired. sessionId: {}.", info->index);
        return {S_OK, nullptr};
    }
    info->active = state == AudioSessionStateActive;
    DWORD pid = 0;
    hr = control2->GetProcessId(&pid);
    std::string name;
    if (hr == S_OK) {
        if (pid == 0 || pid == 4) {
            NIVRA_LOG_INFO("MMApiHelper::GetSessionInfo: pid: {} is ignored.", pid);
            return {S_OK, nullptr};
        }
        name = GetExecutableNameByPid(pid);
    } else {
        if (hr == AUDCLNT_S_NO_SINGLE_PROCESS) {
            NIVRA_LOG_WARN("MMApiHelper::GetSessionInfo: GetProcessId returned shared process: {}, sessionId: {}.", pid,
                           info->index);
        }
        name = pid != 0 ? GetExecutableNameByPid(pid) : std::string("system");
    }
    info->clientAppId = name;
    info->clientAppName = name;
    info->clientIndex = pid;
    info->clientPid = pid;
    info->actualPids = std::to_string(pid);
    return {S_OK, info};
}

bool MMApiHelper::FetchDeviceStreamsById(const std::string& deviceId, StreamInfoList& streams) {
    auto [ok, device] = GetDevice(deviceId);
    if (!ok) {
        NIVRA_LOG_ERROR("MMApiHelper::FetchDeviceStreamsById: GetDevice failed. deviceId: {}.", deviceId);
        return false;
    }
    auto [hr, manager] = ActivateSessionManager(device.get());
    if (!manager) {
        NIVRA_LOG_ERROR("MMApiHelper::FetchDeviceStreamsById: Activate failed. deviceId: {}", deviceId);
        return false;
    }
    auto [listed, controls] = GetSessionControls(manager);
    if (!listed) {
        NIVRA_LOG_ERROR("MMApiHelper::FetchDeviceStreamsById: GetSessionControls failed. deviceId: {}", deviceId);
        return false;
    }
    std::size_t inactive = 0;
    for (const auto& control : controls) {
        if (!IsSessionActive(control)) {
            ++inactive;
            continue;
        }
        auto [code, info] = GetSessionInfo(deviceId, control);
        if (code == AUDCLNT_E_DEVICE_INVALIDATED) {
            NIVRA_LOG_WARN("MMApiHelper::FetchDeviceStreamsById: Device invalidated error. deviceId: {}", deviceId);
            continue;
        }
        if (info && !info->clientAppName.empty()) {
            streams.push_back(std::move(info));
        }
    }
    NIVRA_LOG_INFO("MMApiHelper::FetchDeviceStreamsById: deviceId: {}, active: {}, inactive: {}", deviceId,
                   streams.size(), inactive);
    return true;
}

}  // namespace Nivra::AudioDM
