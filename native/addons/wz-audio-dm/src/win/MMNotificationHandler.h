#pragma once
// The device manager's endpoint notification client. It keeps no state but its
// two callbacks, which the event handler sets before registering it.
//
// Lifetime: COM references counted from 1; the shared owner from Create releases
// one, and the object deletes itself at 0.
#include "win/IMMNotificationHandler.h"

#include <atomic>

namespace Nivra::AudioDM {

class MMNotificationHandler : public IMMNotificationHandler {
public:
    static std::shared_ptr<MMNotificationHandler> Create();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    unsigned long STDMETHODCALLTYPE AddRef() override;
    unsigned long STDMETHODCALLTYPE Release() override;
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

    std::atomic<std::uint32_t> m_refCount{1};
    DeviceEventCallback m_deviceEventCallback;
    DefaultDeviceCallback m_defaultDeviceCallback;
};

}  // namespace Nivra::AudioDM
