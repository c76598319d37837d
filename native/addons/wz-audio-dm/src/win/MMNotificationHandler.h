#pragma once
// The device manager's endpoint notification client. It keeps no state but its
// two callbacks, which the event handler sets before registering it.
//
// Lifetime: ComObject.h; Create hands out the first reference.
#include "win/ComObject.h"
#include "win/IMMNotificationHandler.h"

namespace Nivra::AudioDM {

class MMNotificationHandler : public ComObject<IMMNotificationHandler, IMMNotificationClient> {
public:
    static std::shared_ptr<MMNotificationHandler> Create();

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) override;
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR deviceId) override;
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR deviceId) override;
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR deviceId) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) override;

    void SetDeviceEventCallback(DeviceEventCallback callback) override;
    void SetDefaultDeviceCallback(DefaultDeviceCallback callback) override;

private:
    MMNotificationHandler() = default;
    ~MMNotificationHandler() override = default;

    DeviceEventCallback m_deviceEventCallback;
    DefaultDeviceCallback m_defaultDeviceCallback;
};

}  // namespace Nivra::AudioDM
