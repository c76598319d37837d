#include "win/MMNotificationHandler.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "win/ComPtr.h"

#include <cstdio>

namespace Nivra::AudioDM {
namespace {

const char* FlowName(EDataFlow flow) {
    switch (flow) {
        case eRender:
            return "eRender";
        case eCapture:
            return "eCapture";
        default:
            return "unknown";
    }
}

const char* RoleName(ERole role) {
    switch (role) {
        case eConsole:
            return "eConsole";
        case eMultimedia:
            return "eMultimedia";
        case eCommunications:
            return "eCommunications";
        default:
            return "unknown";
    }
}

}  // namespace

std::shared_ptr<MMNotificationHandler> MMNotificationHandler::Create() {
    return AdoptCom(new MMNotificationHandler());
}

void MMNotificationHandler::SetDeviceEventCallback(DeviceEventCallback callback) {
    m_deviceEventCallback = std::move(callback);
}

void MMNotificationHandler::SetDefaultDeviceCallback(DefaultDeviceCallback callback) {
    m_defaultDeviceCallback = std::move(callback);
}

HRESULT STDMETHODCALLTYPE MMNotificationHandler::OnDeviceAdded(LPCWSTR deviceId) {
    if (deviceId == nullptr) {
        NIVRA_LOG_ERROR("MMNotificationHandler::OnDeviceAdded: deviceId is NULL.");
        return S_FALSE;
    }
    const std::string id = Utils::WideToUtf8(deviceId);
    NIVRA_LOG_INFO("MMNotificationHandler::OnDeviceAdded: id: {}", id);
    if (m_deviceEventCallback) {
        m_deviceEventCallback(DeviceEvent::Added, id);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MMNotificationHandler::OnDeviceRemoved(LPCWSTR deviceId) {
    if (deviceId == nullptr) {
        NIVRA_LOG_ERROR("MMNotificationHandler::OnDeviceRemoved: deviceId is NULL.");
        return S_FALSE;
    }
    const std::string id = Utils::WideToUtf8(deviceId);
    NIVRA_LOG_INFO("MMNotificationHandler::OnDeviceRemoved: id: {}", id);
    if (m_deviceEventCallback) {
        m_deviceEventCallback(DeviceEvent::Removed, id);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MMNotificationHandler::OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) {
    if (deviceId == nullptr) {
        NIVRA_LOG_ERROR("MMNotificationHandler::OnDeviceStateChanged: deviceId is NULL.");
        return S_FALSE;
    }
    const std::string id = Utils::WideToUtf8(deviceId);
    const char* name = nullptr;
    DeviceEvent event = DeviceEvent::Removed;
    switch (newState) {
        case DEVICE_STATE_ACTIVE:
            name = "ACTIVE";
            event = DeviceEvent::Added;
            break;
        case DEVICE_STATE_DISABLED:
            name = "DISABLED";
            break;
        case DEVICE_STATE_NOTPRESENT:
            name = "NOTPRESENT";
            break;
        case DEVICE_STATE_UNPLUGGED:
            name = "UNPLUGGED";
            break;
        default:
            NIVRA_LOG_ERROR("MMNotificationHandler::OnDeviceStateChanged: Wrong event: deviceId: {}, newState {}", id,
                            "N/A");
            return S_FALSE;
    }
    NIVRA_LOG_INFO("MMNotificationHandler::OnDeviceStateChanged: deviceId: {}, newState: {}", id, name);
    if (m_deviceEventCallback) {
        m_deviceEventCallback(event, id);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MMNotificationHandler::OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) {
    if (deviceId == nullptr) {
        NIVRA_LOG_ERROR("MMNotificationHandler::OnPropertyValueChanged: deviceId is NULL.");
        return S_FALSE;
    }
    const std::string id = Utils::WideToUtf8(deviceId);
    char keyText[1024];
    std::snprintf(keyText, sizeof(keyText), "{%8.8x-%4.4x-%4.4x-%2.2x%2.2x-%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x}#%d",
                  static_cast<unsigned>(key.fmtid.Data1), key.fmtid.Data2, key.fmtid.Data3, key.fmtid.Data4[0],
                  key.fmtid.Data4[1], key.fmtid.Data4[2], key.fmtid.Data4[3], key.fmtid.Data4[4], key.fmtid.Data4[5],
                  key.fmtid.Data4[6], key.fmtid.Data4[7], static_cast<int>(key.pid));
    NIVRA_LOG_DEBUG("MMNotificationHandler::OnPropertyValueChanged: deviceId: {}, property: {}", id, keyText);
    // Every property change of every endpoint counts: the lists decide what changed.
    if (m_deviceEventCallback) {
        m_deviceEventCallback(DeviceEvent::Changed, id);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MMNotificationHandler::OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                                         LPCWSTR deviceId) {
    if (deviceId == nullptr) {
        NIVRA_LOG_ERROR("MMNotificationHandler::OnDefaultDeviceChanged: deviceId is NULL.");
        return S_FALSE;
    }
    const std::string id = Utils::WideToUtf8(deviceId);
    NIVRA_LOG_INFO("MMNotificationHandler::OnDefaultDeviceChanged: New default device: id: {}, flow: {}, role: {}", id,
                   FlowName(flow), RoleName(role));
    // Console-role changes are only logged.
    if (role != eConsole && m_defaultDeviceCallback) {
        m_defaultDeviceCallback(flow == eCapture ? AudioDeviceType::Microphone : AudioDeviceType::Speaker, id);
    }
    return S_OK;
}

}  // namespace Nivra::AudioDM
