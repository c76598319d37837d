// The sessions of other processes on an endpoint: the session manager's
// snapshot, each session's identity, and the notifications of new sessions and
// of a session's state and name.
#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Base for the COM callback objects that the tests keep on the stack. The count starts at 1 for
// the test's own reference, and Release only decrements and never deletes, so a count back at 1
// shows that each AddRef from a registration was matched by a Release.
template <typename Interface>
class Handler : public Interface {
public:
    // Refuses every interface and leaves the out pointer untouched, so a handler is usable only
    // through the pointer given at registration.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
    unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
    std::atomic<unsigned long> refs{1};

protected:
    // Guards the list in each derived class, which the callbacks fill and the test reads through a
    // copy.
    std::mutex mutex;
};

class Creations : public Handler<IAudioSessionNotification> {
public:
    // The session argument is borrowed, so only the reference gained through QueryInterface is
    // released here. The identifier is CoTaskMem memory, and push_back copies its text before it
    // is freed.
    HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* session) override {
        IAudioSessionControl2* control2 = nullptr;
        session->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&control2));
        LPWSTR id = nullptr;
        control2->GetSessionInstanceIdentifier(&id);
        std::lock_guard lock(mutex);
        ids.push_back(id);
        CoTaskMemFree(id);
        control2->Release();
        return S_OK;
    }
    std::vector<std::wstring> Ids() {
        std::lock_guard lock(mutex);
        return ids;
    }

private:
    std::vector<std::wstring> ids;
};

// Names and states go into one list, so a test can check their order across both kinds of
// callback. The other callbacks leave no trace in it.
class Events : public Handler<IAudioSessionEvents> {
public:
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR name, LPCGUID) override {
        std::lock_guard lock(mutex);
        seen.push_back(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override {
        std::lock_guard lock(mutex);
        // The state is stored as its decimal enum value: Inactive gives "0", Active "1" and
        // Expired "2".
        seen.push_back(std::to_wstring(state));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override { return S_OK; }
    std::vector<std::wstring> Seen() {
        std::lock_guard lock(mutex);
        return seen;
    }

private:
    std::vector<std::wstring> seen;
};

class AudioSessions : public ::testing::Test {
protected:
    void SetUp() override {
        // Expecting S_OK rather than S_FALSE means COM was not yet initialized on this thread, and
        // the CoUninitialize in TearDown balances this call.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        sim::ResetWorld();
        auto endpoint = sim::MakeEndpoint(L"spk", L"Speakers", eRender);
        // As the identity test reads them back, the fields start with instance identifier, process
        // id and state. The first flag marks the system sounds session and the second a session
        // without a single process.
        endpoint.sessions = {{L"a|1", 100, AudioSessionStateActive, L"", false, false},
                             {L"sys", 0, AudioSessionStateActive, L"", true, false},
                             {L"shared", 200, AudioSessionStateInactive, L"", false, true}};
        sim::AddEndpoint(endpoint);
        IMMDeviceEnumerator* enumerator = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator)),
                  S_OK);
        IMMDevice* device = nullptr;
        ASSERT_EQ(enumerator->GetDevice(L"spk", &device), S_OK);
        enumerator->Release();
        ASSERT_EQ(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_INPROC_SERVER, nullptr,
                                   reinterpret_cast<void**>(&manager)),
                  S_OK);
        device->Release();
    }
    // The manager is released while COM is still initialized, and pending notifications are
    // drained before the next test starts.
    void TearDown() override {
        manager->Release();
        sim::ResetWorld();
        sim::WaitForNotifications();
        CoUninitialize();
    }

    // Takes a fresh snapshot on each call and returns a reference that the caller must release. It
    // uses EXPECT because the ASSERT macros return without a value and so do not compile in a
    // function that returns a pointer.
    IAudioSessionControl2* Session(int index) {
        IAudioSessionEnumerator* sessions = nullptr;
        EXPECT_EQ(manager->GetSessionEnumerator(&sessions), S_OK);
        IAudioSessionControl* control = nullptr;
        EXPECT_EQ(sessions->GetSession(index, &control), S_OK);
        sessions->Release();
        IAudioSessionControl2* control2 = nullptr;
        EXPECT_EQ(control->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&control2)),
                  S_OK);
        control->Release();
        return control2;
    }

    IAudioSessionManager2* manager = nullptr;
};

TEST_F(AudioSessions, EachSessionTellsItsIdentity) {
    IAudioSessionEnumerator* sessions = nullptr;
    ASSERT_EQ(manager->GetSessionEnumerator(&sessions), S_OK);
    int count = 0;
    ASSERT_EQ(sessions->GetCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    sessions->Release();

    // Results are compared exactly because S_FALSE and AUDCLNT_S_NO_SINGLE_PROCESS are also
    // success codes, which SUCCEEDED could not tell from S_OK. The shared session still reports
    // process id 200 alongside its special code.
    const struct {
        int index;
        HRESULT pidResult;
        DWORD pid;
        HRESULT systemSounds;
        AudioSessionState state;
    } cases[] = {{0, S_OK, 100, S_FALSE, AudioSessionStateActive},
                 {1, S_OK, 0, S_OK, AudioSessionStateActive},
                 {2, AUDCLNT_S_NO_SINGLE_PROCESS, 200, S_FALSE, AudioSessionStateInactive}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto* session = Session(c.index);
        // Starts at a value no case expects, so the system sounds session's 0 must have been
        // written by the call. The Expired state below serves the same purpose.
        DWORD pid = 99;
        EXPECT_EQ(session->GetProcessId(&pid), c.pidResult);
        EXPECT_EQ(pid, c.pid);
        EXPECT_EQ(session->IsSystemSoundsSession(), c.systemSounds);
        AudioSessionState state = AudioSessionStateExpired;
        EXPECT_EQ(session->GetState(&state), S_OK);
        EXPECT_EQ(state, c.state);
        session->Release();
    }
    auto* first = Session(0);
    LPWSTR id = nullptr;
    ASSERT_EQ(first->GetSessionIdentifier(&id), S_OK);
    // The session set up as "a|1" has the identifier "a", without the bar and what follows it.
    EXPECT_EQ(std::wstring(id), L"a");
    CoTaskMemFree(id);
    // The session reference outlives its endpoint: the object can still be called, but answers
    // with the invalidated error.
    sim::RemoveEndpoint(L"spk");
    EXPECT_EQ(first->IsSystemSoundsSession(), AUDCLNT_E_DEVICE_INVALIDATED);
    first->Release();
}

TEST_F(AudioSessions, NewSessionsStateAndNameChangesAreNotified) {
    Creations creations;
    ASSERT_EQ(manager->RegisterSessionNotification(&creations), S_OK);
    Events events;
    auto* session = Session(0);
    ASSERT_EQ(session->RegisterAudioSessionNotification(&events), S_OK);

    ASSERT_TRUE(sim::AddSession(L"spk", {L"b", 300, AudioSessionStateActive, L"", false, false}));
    ASSERT_TRUE(sim::SetSessionState(L"spk", L"a|1", AudioSessionStateInactive));
    ASSERT_TRUE(sim::SetSessionDisplayName(L"spk", L"a|1", L"Call"));
    // An unknown session is refused, and the exact list expected from Seen below also shows that
    // it notified nobody.
    EXPECT_FALSE(sim::SetSessionState(L"spk", L"none", AudioSessionStateActive));
    // Both lists are read only after this wait, since notifications may still be on their way when
    // the sim calls return.
    sim::WaitForNotifications();
    EXPECT_EQ(creations.Ids(), std::vector<std::wstring>{L"b"});
    EXPECT_EQ(events.Seen(), (std::vector<std::wstring>{L"0", L"Call"}));

    EXPECT_EQ(manager->UnregisterSessionNotification(&creations), S_OK);
    // A second removal finds nothing, so the first one really dropped the registration.
    EXPECT_EQ(manager->UnregisterSessionNotification(&creations), E_NOTFOUND);
    EXPECT_EQ(session->UnregisterAudioSessionNotification(&events), S_OK);
    // The handlers live on this stack frame, so no registration may still hold them when the test
    // returns.
    EXPECT_EQ(creations.refs, 1u);
    EXPECT_EQ(events.refs, 1u);
    session->Release();
}

TEST_F(AudioSessions, TheManagersRegistrationsEndWithIt) {
    Creations creations;
    ASSERT_EQ(manager->RegisterSessionNotification(&creations), S_OK);
    EXPECT_EQ(sim::SessionNotificationHandlers(L"spk"), 1u);
    // This is the last reference to the manager. Without any unregister call, the endpoint's
    // handler count falls from 1 to 0 and the handler gets its reference back.
    manager->Release();
    manager = nullptr;
    EXPECT_EQ(sim::SessionNotificationHandlers(L"spk"), 0u);
    EXPECT_EQ(creations.refs, 1u);
    // TearDown releases a manager of its own.
    IMMDeviceEnumerator* enumerator = nullptr;
    CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                     reinterpret_cast<void**>(&enumerator));
    IMMDevice* device = nullptr;
    enumerator->GetDevice(L"spk", &device);
    device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&manager));
    device->Release();
    enumerator->Release();
}

}  // namespace
