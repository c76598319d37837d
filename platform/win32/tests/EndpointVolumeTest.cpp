// The endpoint volume: one level and mute per endpoint shared by its volume
// objects, changes notified on the notification thread with the changer's
// context, and callbacks held only while registered.
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Stands in for a client's callback on the stack: the reference count is kept only to be checked,
// and reaching zero deletes nothing.
class Callback : public IAudioEndpointVolumeCallback {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
    unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override {
        std::lock_guard lock(mutex);
        // The structure declares one channel volume but carries as many as its channel count says,
        // so the last is read through a pointer. Values are copied out because the data is only
        // valid during the call.
        const float* levels = data->afChannelVolumes;
        seen.push_back({data->guidEventContext, data->fMasterVolume, data->bMuted != FALSE, data->nChannels,
                        levels[data->nChannels - 1], GetCurrentThreadId()});
        return S_OK;
    }
    struct Seen {
        GUID context;
        float level;
        bool muted;
        UINT channels;
        float lastChannel;
        DWORD thread;
    };
    std::vector<Seen> Received() {
        std::lock_guard lock(mutex);
        return seen;
    }
    // Starts at 1 for the test's own hold, so a final 1 means each reference taken during
    // registration was given back. Atomic, since references may change on another thread.
    std::atomic<unsigned long> refs{1};

private:
    std::mutex mutex;
    std::vector<Seen> seen;
};

class EndpointVolume : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        sim::ResetWorld();
        auto endpoint = sim::MakeEndpoint(L"spk", L"Speakers", eRender);
        endpoint.volume = 0.5f;
        sim::AddEndpoint(endpoint);
        IMMDeviceEnumerator* enumerator = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator)),
                  S_OK);
        ASSERT_EQ(enumerator->GetDevice(L"spk", &device), S_OK);
        // The device is all the tests need, so the enumerator is not kept.
        enumerator->Release();
    }
    void TearDown() override {
        device->Release();
        sim::ResetWorld();
        // Waits for notifications still queued before COM is shut down.
        sim::WaitForNotifications();
        CoUninitialize();
    }

    // Each call gives a new reference that the test must release.
    IAudioEndpointVolume* Activate() {
        IAudioEndpointVolume* volume = nullptr;
        EXPECT_EQ(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                                   reinterpret_cast<void**>(&volume)),
                  S_OK);
        return volume;
    }

    IMMDevice* device = nullptr;
};

TEST_F(EndpointVolume, ChangesReachEveryCallbackOfTheEndpointWithTheirContext) {
    Callback callback;
    IAudioEndpointVolume* first = Activate();
    IAudioEndpointVolume* second = Activate();
    ASSERT_EQ(first->RegisterControlChangeNotify(&callback), S_OK);
    // Registering the same callback twice is refused, so it is not called twice for one change.
    EXPECT_EQ(first->RegisterControlChangeNotify(&callback), E_INVALIDARG);
    const GUID context{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ASSERT_EQ(second->SetMasterVolumeLevelScalar(0.25f, &context), S_OK);
    ASSERT_EQ(second->SetMasterVolumeLevelScalar(0.25f, &context), S_OK);
    ASSERT_EQ(second->SetMute(TRUE, nullptr), S_OK);
    ASSERT_TRUE(sim::SetEndpointVolume(L"spk", 0.75f, true));
    EXPECT_EQ(second->SetMasterVolumeLevelScalar(1.5f, nullptr), E_INVALIDARG);
    // Notifications are delivered on another thread, so the list is complete only after this wait.
    sim::WaitForNotifications();
    const auto seen = callback.Received();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].context, context);
    EXPECT_EQ(seen[0].level, 0.25f);
    EXPECT_EQ(seen[0].channels, 2u);
    // Setting the master level moves the channels with it, so the second of two also reads 0.25.
    EXPECT_EQ(seen[0].lastChannel, 0.25f);
    // A change made with a null context is reported with the null GUID.
    EXPECT_EQ(seen[1].context, GUID_NULL);
    EXPECT_TRUE(seen[1].muted);
    EXPECT_EQ(seen[2].level, 0.75f);
    EXPECT_EQ(seen[0].thread, sim::NotificationThreadId());

    float level = 0.0f;
    ASSERT_EQ(first->GetMasterVolumeLevelScalar(&level), S_OK);
    // The first object never set a level, yet it reads the 0.75 set from outside.
    EXPECT_EQ(level, 0.75f);
    EXPECT_EQ(first->UnregisterControlChangeNotify(&callback), S_OK);
    EXPECT_EQ(first->UnregisterControlChangeNotify(&callback), E_NOTFOUND);
    EXPECT_EQ(callback.refs, 1u);
    first->Release();
    second->Release();
}

TEST_F(EndpointVolume, ReleasingTheVolumeObjectEndsItsRegistrations) {
    Callback callback;
    IAudioEndpointVolume* volume = Activate();
    ASSERT_EQ(volume->RegisterControlChangeNotify(&callback), S_OK);
    EXPECT_EQ(sim::EndpointVolume(L"spk")->callbacks, 1u);
    // The registration is deliberately left in place: releasing the last reference to the volume
    // object must drop it and return the callback's reference.
    volume->Release();
    EXPECT_EQ(sim::EndpointVolume(L"spk")->callbacks, 0u);
    EXPECT_EQ(callback.refs, 1u);
}

TEST_F(EndpointVolume, ADisabledEndpointHasNoVolume) {
    // Activated while the endpoint is still active, so the test covers both an object already held
    // and a new activation after disabling.
    IAudioEndpointVolume* volume = Activate();
    sim::SetEndpointState(L"spk", DEVICE_STATE_DISABLED);
    BOOL muted = FALSE;
    EXPECT_EQ(volume->GetMute(&muted), AUDCLNT_E_DEVICE_INVALIDATED);
    volume->Release();
    void* none = nullptr;
    EXPECT_EQ(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr, &none),
              AUDCLNT_E_DEVICE_INVALIDATED);
}

}  // namespace
