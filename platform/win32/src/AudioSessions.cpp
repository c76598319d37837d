// The audio sessions that other processes hold on an endpoint: the session
// manager with its session notifications, the session enumerator and the session
// controls, and their control calls.
#include "Machine.h"

#include <algorithm>

namespace sim::detail {
namespace {

// A session's endpoint has gone away; under the machine's mutex.
bool Gone(const Endpoint& endpoint) {
    // Only these two device states count. A disabled endpoint that has not been invalidated still
    // answers its clients.
    return endpoint.invalidated || endpoint.config.state == DEVICE_STATE_NOTPRESENT ||
           endpoint.config.state == DEVICE_STATE_UNPLUGGED;
}

// Answers a configured failure of the method, if any.
std::optional<HRESULT> FailureOf(const char* method) {
    // Comes before the fault lookup, so a call from a thread without COM is counted even when a
    // configured failure ends it.
    NoteCall();
    auto fault = ComCallFault(method);
    // A configured success code is dropped and the method runs as usual: E_FAIL comes back to the
    // caller, S_FALSE gives nullopt here.
    if (fault && FAILED(*fault)) {
        return fault;
    }
    return std::nullopt;
}

// A client's handle on one session. Controls of the same session are separate COM objects that
// share one Session, so a name set through one shows in the others. The shared pointers keep
// session and endpoint alive while the control lives. Session fields that can change are read and
// written under the machine's mutex.
class SessionControl2 : public ComObject<SessionControl2, IAudioSessionControl2> {
public:
    static constexpr const char* kName = "IAudioSessionControl2";
    SessionControl2(std::shared_ptr<Session> session, std::shared_ptr<Endpoint> endpoint)
        : session(std::move(session)), endpoint(std::move(endpoint)) {}

    // Answers for the base interface, which the template arguments do not name. The pointer is set
    // without an AddRef here.
    bool QueryExtra(REFIID iid, void** object) {
        if (iid == __uuidof(IAudioSessionControl)) {
            *object = static_cast<IAudioSessionControl*>(this);
            return true;
        }
        return false;
    }

    HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) override {
        // Fault keys use the interface that declares the method, not kName: a fault set for
        // "IAudioSessionControl2::GetState" would not be found here. A configured failure also
        // wins over the null check below.
        if (auto failure = FailureOf("IAudioSessionControl::GetState")) {
            return *failure;
        }
        if (state == nullptr) {
            return E_POINTER;
        }
        // SetSessionState writes the state under this same mutex.
        std::lock_guard lock(Machine::Get().mutex);
        *state = session->state;
        return S_OK;
    }
    // The name is copied into memory from CoTaskMemAlloc, which the caller frees with
    // CoTaskMemFree. The copy is made under the lock because SetDisplayName may replace the string
    // from another thread.
    HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* name) override {
        if (name == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        *name = TaskString(session->config.displayName);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR value, LPCGUID context) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        // A missing context becomes GUID_NULL, so handlers get a valid GUID pointer in either
        // case.
        ChangeDisplayNameLocked(machine, session, value, context != nullptr ? *context : GUID_NULL);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* path) override {
        if (path == nullptr) {
            return E_POINTER;
        }
        *path = TaskString(L"");
        return S_OK;
    }
    // Accepts the path and drops it: GetIconPath's answer does not change and no handler is told.
    HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* grouping) override {
        if (grouping == nullptr) {
            return E_POINTER;
        }
        *grouping = GUID_NULL;
        return S_OK;
    }
    // Nothing is stored, so GetGroupingParam answers the same before and after this call.
    HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents* handler) override {
        if (auto failure = FailureOf("IAudioSessionControl::RegisterAudioSessionNotification")) {
            return *failure;
        }
        // The machine is given the session and the handler but not this control, so the
        // registration is made on the shared session rather than on the control.
        return Machine::Get().RegisterSessionHandler(*session, handler);
    }
    HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents* handler) override {
        if (auto failure = FailureOf("IAudioSessionControl::UnregisterAudioSessionNotification")) {
            return *failure;
        }
        if (handler == nullptr) {
            return E_POINTER;
        }
        return Machine::Get().UnregisterSessionHandler(*session, handler);
    }
    // Cuts the instance identifier at its last '|': "a|b|7" gives "a|b". Without a '|', rfind
    // returns npos and substr keeps the whole text.
    HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* identifier) override {
        if (identifier == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        // The instance identifier without its per-instance tail, as Windows groups them.
        const auto& instance = session->config.instanceId;
        *identifier = TaskString(instance.substr(0, instance.rfind(L'|')));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* identifier) override {
        if (auto failure = FailureOf("IAudioSessionControl2::GetSessionInstanceIdentifier")) {
            return *failure;
        }
        if (identifier == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        *identifier = TaskString(session->config.instanceId);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* processId) override {
        if (auto failure = FailureOf("IAudioSessionControl2::GetProcessId")) {
            return *failure;
        }
        if (processId == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        // Checked under the lock together with the read below, so the endpoint cannot go away
        // between the two. The state and name getters have no such check and keep answering for a
        // gone endpoint.
        if (Gone(*endpoint)) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *processId = session->config.processId;
        // AUDCLNT_S_NO_SINGLE_PROCESS is a success code and the process id has been written by
        // then. A caller that tests only SUCCEEDED cannot tell the two answers apart.
        return session->config.multiProcess ? AUDCLNT_S_NO_SINGLE_PROCESS : S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override {
        if (auto failure = FailureOf("IAudioSessionControl2::IsSystemSoundsSession")) {
            return *failure;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (Gone(*endpoint)) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // S_FALSE passes SUCCEEDED as well, so callers have to compare with S_OK.
        return session->config.systemSounds ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL) override { return S_OK; }

    // Shared by SetDisplayName and SetSessionDisplayName. The caller holds the machine's mutex,
    // which keeps the new name and its notification in one step.
    static void ChangeDisplayNameLocked(Machine& machine, const std::shared_ptr<Session>& session,
                                        const std::wstring& name, const GUID& context) {
        session->config.displayName = name;
        // The closure owns copies of name and context, so the pointers a handler gets do not
        // depend on the caller's string or GUID still existing.
        machine.NotifySessionLocked(session, [name, context](IAudioSessionEvents* handler) {
            handler->OnDisplayNameChanged(name.c_str(), &context);
        });
    }

private:
    std::shared_ptr<Session> session;
    std::shared_ptr<Endpoint> endpoint;
};

// A fixed snapshot of the endpoint's sessions. The vector belongs to this object and does not
// change after construction, so its methods need no lock and indexes stay valid. Sessions added
// later appear only in a new enumerator.
class SessionEnumerator : public ComObject<SessionEnumerator, IAudioSessionEnumerator> {
public:
    static constexpr const char* kName = "IAudioSessionEnumerator";
    SessionEnumerator(std::vector<std::shared_ptr<Session>> sessions, std::shared_ptr<Endpoint> endpoint)
        : sessions(std::move(sessions)), endpoint(std::move(endpoint)) {}

    HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
        if (auto failure = FailureOf("IAudioSessionEnumerator::GetCount")) {
            return *failure;
        }
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = static_cast<int>(sessions.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSession(int index, IAudioSessionControl** session) override {
        if (auto failure = FailureOf("IAudioSessionEnumerator::GetSession")) {
            return *failure;
        }
        // A second lookup with the index in the key lets one session fail alone: a fault for
        // "IAudioSessionEnumerator::GetSession:2" hits the third session and leaves the others
        // working. It is looked up before the range check.
        const std::string indexed = "IAudioSessionEnumerator::GetSession:" + std::to_string(index);
        if (auto failure = FailureOf(indexed.c_str())) {
            return *failure;
        }
        if (session == nullptr) {
            return E_POINTER;
        }
        *session = nullptr;
        // With three sessions, indexes 0 to 2 pass, while -1 and 3 give E_INVALIDARG and leave the
        // caller's pointer null.
        if (index < 0 || static_cast<std::size_t>(index) >= sessions.size()) {
            return E_INVALIDARG;
        }
        *session = new SessionControl2(sessions[static_cast<std::size_t>(index)], endpoint);
        return S_OK;
    }

private:
    std::vector<std::shared_ptr<Session>> sessions;
    std::shared_ptr<Endpoint> endpoint;
};

// Gives access to an endpoint's sessions and their creation notices. Handlers are stored on the
// endpoint, where AddSession finds them whichever manager took them. Each manager also remembers
// its own, so that its end withdraws those and leaves the handlers of other managers in place.
class SessionManager : public ComObject<SessionManager, IAudioSessionManager2> {
public:
    static constexpr const char* kName = "IAudioSessionManager2";
    explicit SessionManager(std::shared_ptr<Endpoint> endpoint) : endpoint(std::move(endpoint)) {}
    // Registrations made through this manager end with it.
    ~SessionManager() override {
        std::vector<IAudioSessionNotification*> mine;
        {
            std::lock_guard lock(Machine::Get().mutex);
            auto& handlers = endpoint->sessionNotifications;
            // A handler registered twice stands in both lists twice. Each pass removes one entry
            // and notes one release, which matches the one AddRef per registration.
            for (auto* handler : registered) {
                if (auto found = std::find(handlers.begin(), handlers.end(), handler); found != handlers.end()) {
                    handlers.erase(found);
                    mine.push_back(handler);
                }
            }
        }
        // Released after the lock is dropped, because a last Release can run the client's own
        // destructor, which should not happen under the machine's mutex.
        for (auto* handler : mine) {
            handler->Release();
        }
    }

    // Like the control's QueryExtra, this adds the older base interface.
    bool QueryExtra(REFIID iid, void** object) {
        if (iid == __uuidof(IAudioSessionManager)) {
            *object = static_cast<IAudioSessionManager*>(this);
            return true;
        }
        return false;
    }

    HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl** session) override {
        // The output is cleared even though the call is not supported, so a caller that ignores
        // the result finds null rather than a stray pointer.
        if (session != nullptr) {
            *session = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume** volume) override {
        if (volume != nullptr) {
            *volume = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** sessions) override {
        if (auto failure = FailureOf("IAudioSessionManager2::GetSessionEnumerator")) {
            return *failure;
        }
        if (sessions == nullptr) {
            return E_POINTER;
        }
        *sessions = nullptr;
        std::vector<std::shared_ptr<Session>> snapshot;
        {
            std::lock_guard lock(Machine::Get().mutex);
            if (Gone(*endpoint)) {
                return AUDCLNT_E_DEVICE_INVALIDATED;
            }
            // Copying the shared pointers under the lock is enough: the enumerator can then be
            // built outside it, and it keeps the sessions alive.
            snapshot = endpoint->sessions;
        }
        *sessions = new SessionEnumerator(std::move(snapshot), endpoint);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification* handler) override {
        if (auto failure = FailureOf("IAudioSessionManager2::RegisterSessionNotification")) {
            return *failure;
        }
        if (handler == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        // The reference is taken before the handler becomes reachable through the endpoint.
        // Duplicates are not filtered: a handler registered twice is told twice about each new
        // session and must be unregistered twice.
        handler->AddRef();
        endpoint->sessionNotifications.push_back(handler);
        registered.push_back(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification* handler) override {
        if (auto failure = FailureOf("IAudioSessionManager2::UnregisterSessionNotification")) {
            return *failure;
        }
        if (handler == nullptr) {
            return E_POINTER;
        }
        {
            std::lock_guard lock(Machine::Get().mutex);
            auto& handlers = endpoint->sessionNotifications;
            auto found = std::find(handlers.begin(), handlers.end(), handler);
            auto mine = std::find(registered.begin(), registered.end(), handler);
            // Both lists must hold the handler. One registered through another manager of this
            // endpoint is in the first but not in the second, so it gets E_NOTFOUND and nothing
            // changes.
            if (found == handlers.end() || mine == registered.end()) {
                return E_NOTFOUND;
            }
            handlers.erase(found);
            registered.erase(mine);
        }
        // Gives back the reference from RegisterSessionNotification, outside the lock for the same
        // reason as in the destructor.
        handler->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override { return E_NOTIMPL; }

private:
    std::shared_ptr<Endpoint> endpoint;
    // One entry per registration still open through this manager, kept in step with the endpoint's
    // list under the machine's mutex.
    std::vector<IAudioSessionNotification*> registered;
};

// The endpoint's session of that instance id; under the machine's mutex.
std::shared_ptr<Session> FindSessionLocked(const Endpoint& endpoint, const std::wstring& instanceId) {
    // The first match wins. AddSession does not refuse a repeated instance id, so a later session
    // with the same id is not reached from here.
    for (const auto& session : endpoint.sessions) {
        if (session->config.instanceId == instanceId) {
            return session;
        }
    }
    return nullptr;
}

// Looks up the session and runs the action in one hold of the mutex, so the session cannot change
// in between. The action must keep to functions meant for a held lock. An unknown endpoint or
// session gives false and the action does not run.
template <typename Action>
bool WithSession(const std::wstring& endpointId, const std::wstring& instanceId, Action action) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(endpointId);
    auto session = endpoint ? FindSessionLocked(*endpoint, instanceId) : nullptr;
    if (!session) {
        return false;
    }
    action(machine, session);
    return true;
}

}  // namespace

// The only way to the class from outside the unnamed namespace. The caller owns the new manager's
// first reference.
IAudioSessionManager2* NewSessionManager(std::shared_ptr<Endpoint> endpoint) {
    return new SessionManager(std::move(endpoint));
}

}  // namespace sim::detail

namespace sim {

using detail::Machine;
using detail::Session;

bool AddSession(const std::wstring& endpointId, const SessionConfig& config) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(endpointId);
    if (!endpoint) {
        return false;
    }
    auto session = std::make_shared<Session>();
    session->config = config;
    // The live state starts from the configured one. SetSessionState later changes only this copy,
    // not config.state.
    session->state = config.state;
    // Listing the session and queuing its notices happen under one lock. A client that registers
    // first and enumerates afterwards therefore cannot miss a session: it is in the snapshot,
    // announced, or both.
    endpoint->sessions.push_back(session);
    for (auto* handler : endpoint->sessionNotifications) {
        // This reference belongs to the posted task, which releases it at its end. The handler may
        // be unregistered before the task runs and must still exist then.
        handler->AddRef();
        detail::NotificationScheduler().Post([handler, session, endpoint] {
            // Each handler gets a control of its own. The task drops its reference right after the
            // callback, so a handler that wants to keep the control has to AddRef it.
            auto* control = new detail::SessionControl2(session, endpoint);
            handler->OnSessionCreated(control);
            control->Release();
            handler->Release();
        });
    }
    return true;
}

// Handlers are told even when the new state equals the old one. The result is false if the
// endpoint or session is unknown.
bool SetSessionState(const std::wstring& endpointId, const std::wstring& instanceId, AudioSessionState state) {
    return detail::WithSession(endpointId, instanceId, [state](Machine& machine, const std::shared_ptr<Session>& s) {
        s->state = state;
        machine.NotifySessionLocked(s, [state](IAudioSessionEvents* handler) { handler->OnStateChanged(state); });
    });
}

bool SetSessionDisplayName(const std::wstring& endpointId, const std::wstring& instanceId, const std::wstring& name) {
    return detail::WithSession(endpointId, instanceId, [&](Machine& machine, const std::shared_ptr<Session>& s) {
        // GUID_NULL is also what SetDisplayName passes on when its client gives no context.
        detail::SessionControl2::ChangeDisplayNameLocked(machine, s, name, GUID_NULL);
    });
}

// Counts registrations rather than distinct handlers. An unknown endpoint gives 0, the same as one
// without handlers.
std::size_t SessionNotificationHandlers(const std::wstring& endpointId) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(endpointId);
    return endpoint ? endpoint->sessionNotifications.size() : 0;
}

std::size_t SessionEventHandlers(const std::wstring& endpointId, const std::wstring& instanceId) {
    std::size_t count = 0;
    // The result of the lookup is ignored, so an unknown session leaves the count at 0.
    detail::WithSession(endpointId, instanceId,
                        [&](Machine&, const std::shared_ptr<Session>& s) { count = s->handlers.size(); });
    return count;
}

}  // namespace sim
