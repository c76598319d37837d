/*
 * Gives the tests COM objects that can be registered as audio callbacks and read back later. A
 * shared base supplies the reference count, the interface lookup and one mutex. The recording
 * methods append what they are told to a vector under that mutex, and the test reads a copy taken
 * under the same lock. A handler is made holding one reference, which passes to a shared pointer.
 * The last function registers such a listener, lists an endpoint's sessions and picks one by its
 * instance id.
 */
#pragma once
// COM handlers of the tests: each counts its references from 1, answers
// IUnknown and its one interface, and records what Windows called it with.
#include "win/ComPtr.h"
#include "win/IMMApiHelper.h"

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Nivra::AudioDM::Testing {

template <typename Interface>
class TestComObject : public Interface {
public:
    // Release deletes through this base type, so the destructor has to be virtual for a derived
    // handler's vectors to be freed.
    virtual ~TestComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != __uuidof(IUnknown) && iid != __uuidof(Interface)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The caller receives a reference of its own, so a successful query has to be paired with
        // a Release.
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
    unsigned long STDMETHODCALLTYPE Release() override {
        // The result is kept in a local, as refs is gone after the delete. From 1, an AddRef gives
        // 2, the first Release returns 1, and the second returns 0 and deletes.
        const unsigned long left = --refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // Not recursive: a handler method that holds it can't call its own reading method.
    std::mutex mutex;

private:
    std::atomic<unsigned long> refs{1};
};

template <typename T>
std::shared_ptr<T> MakeHandler() {
    return AdoptCom(new T());
}

struct VolumeNotification {
    GUID context;
    bool muted;
    float level;
};

class VolumeCallback : public TestComObject<IAudioEndpointVolumeCallback> {
public:
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override {
        std::lock_guard lock(mutex);
        // The fields are copied because data is valid only during the call; bMuted is a BOOL, and
        // the comparison makes it a bool.
        received.push_back({data->guidEventContext, data->bMuted != FALSE, data->fMasterVolume});
        return S_OK;
    }
    std::vector<VolumeNotification> Received() {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    std::vector<VolumeNotification> received;
};

struct DefaultChange {
    EDataFlow flow;
    ERole role;
    std::wstring id;
};

class NotificationClient : public TestComObject<IMMNotificationClient> {
public:
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override {
        std::lock_guard lock(mutex);
        // Windows passes a null id when no device is left for the role; it is recorded as an empty
        // string, since a wstring can't be built from null.
        changes.push_back({flow, role, id != nullptr ? id : L""});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    std::vector<DefaultChange> Changes() {
        std::lock_guard lock(mutex);
        return changes;
    }

private:
    std::vector<DefaultChange> changes;
};

class SessionNotification : public TestComObject<IAudioSessionNotification> {
public:
    HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* session) override {
        // session is borrowed from the caller, so a reference is added for the shared pointer to
        // give up later. Without it, dropping the vector would release the caller's reference.
        session->AddRef();
        std::lock_guard lock(mutex);
        created.push_back(AdoptCom(session));
        return S_OK;
    }
    std::vector<std::shared_ptr<IAudioSessionControl>> Created() {
        std::lock_guard lock(mutex);
        return created;
    }

private:
    std::vector<std::shared_ptr<IAudioSessionControl>> created;
};

class SessionEvents : public TestComObject<IAudioSessionEvents> {
public:
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR name, LPCGUID) override {
        std::lock_guard lock(mutex);
        names.push_back(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override { return S_OK; }
    std::vector<AudioSessionState> States() {
        std::lock_guard lock(mutex);
        return states;
    }
    std::vector<std::wstring> Names() {
        std::lock_guard lock(mutex);
        return names;
    }

private:
    std::vector<AudioSessionState> states;
    std::vector<std::wstring> names;
};

// The reported session of that instance id on the endpoint, as the helper lists
// it through a listener registered for the listing only; null when there is none.
inline IAudioSessionControlPtr ReportedSession(IMMApiHelper& helper, const std::string& deviceId,
                                               const std::string& instanceId) {
    auto listener = MakeHandler<SessionNotification>();
    auto [found, device] = helper.GetDevice(deviceId);
    if (!found || !device) {
        return nullptr;
    }
    auto manager = helper.RegisterAudioStreamNotificationCallback(device.get(), listener);
    auto [listed, controls] = helper.GetSessionControls(manager);
    // Unregistered before the search, so that neither return below leaves the listener registered.
    helper.UnregisterStreamNotificationCallback(manager, listener);
    for (const auto& control : controls) {
        auto [code, info] = helper.GetSessionInfo(deviceId, control);
        // A session without info is passed over, and the first match is returned.
        if (info && info->index == instanceId) {
            return control;
        }
    }
    return nullptr;
}

}  // namespace Nivra::AudioDM::Testing
