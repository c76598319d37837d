// The endpoint's master volume and mute (IAudioEndpointVolume) and their control
// calls. Every volume object of an endpoint shares the endpoint's one level and
// mute; a change notifies the callbacks of all of them.
#include "Machine.h"

#include <algorithm>
#include <cmath>

namespace sim::detail {
namespace {

// The decibel scale runs from -96 to 0. The endpoint itself stores a linear level from 0 to 1, so
// the two helpers below translate at the edge of the interface.
constexpr float kMinimumDb = -96.0f;
constexpr float kMaximumDb = 0.0f;
constexpr float kIncrementDb = 0.5f;
constexpr UINT kSteps = 100;

float DbOf(float level) { return level <= 0.0f ? kMinimumDb : std::max(kMinimumDb, 20.0f * std::log10(level)); }
// The bottom of the scale maps to exactly 0, not to the tiny power of ten, so silence survives a
// round trip through DbOf. For example, -20 dB gives 0.1.
float LevelOf(float db) { return db <= kMinimumDb ? 0.0f : std::pow(10.0f, std::min(db, kMaximumDb) / 20.0f); }

// A COM object that holds no level of its own: setters go through Change and most getters through
// Read, which work on the shared endpoint under the machine's mutex. Its callback registrations
// are stored on the endpoint as pairs of this object's address and the callback, so each object
// can find and drop its own.
class EndpointVolume : public ComObject<EndpointVolume, IAudioEndpointVolume> {
public:
    static constexpr const char* kName = "IAudioEndpointVolume";
    explicit EndpointVolume(std::shared_ptr<Endpoint> endpoint) : endpoint(std::move(endpoint)) {}
    ~EndpointVolume() override {
        // The references are gathered under the mutex but released after it. A last Release can
        // run the client's destructor, which then does not run while this thread holds the lock
        // here.
        std::vector<IAudioEndpointVolumeCallback*> mine;
        {
            std::lock_guard lock(Machine::Get().mutex);
            auto& callbacks = endpoint->volumeCallbacks;
            for (auto it = callbacks.begin(); it != callbacks.end();) {
                if (it->first == this) {
                    mine.push_back(it->second);
                    // erase returns the following element, so the loop must not advance in this
                    // branch.
                    it = callbacks.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto* callback : mine) {
            callback->Release();
        }
    }

    HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override {
        NoteCall();
        // A configured failure ends the call before the arguments are looked at. A configured
        // success code does not: the call carries on as usual.
        if (auto fault = ComCallFault("IAudioEndpointVolume::RegisterControlChangeNotify"); fault && FAILED(*fault)) {
            return *fault;
        }
        if (notify == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        auto& callbacks = endpoint->volumeCallbacks;
        // The pair includes this object, so registering one callback twice here is refused, while
        // the same callback may be registered through another volume object of the endpoint.
        if (std::find(callbacks.begin(), callbacks.end(), std::make_pair(static_cast<const void*>(this), notify)) !=
            callbacks.end()) {
            return E_INVALIDARG;
        }
        // This reference is given back by UnregisterControlChangeNotify or, for callbacks still
        // registered, by the destructor.
        notify->AddRef();
        callbacks.emplace_back(this, notify);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override {
        NoteCall();
        if (auto fault = ComCallFault("IAudioEndpointVolume::UnregisterControlChangeNotify"); fault && FAILED(*fault)) {
            return *fault;
        }
        if (notify == nullptr) {
            return E_POINTER;
        }
        {
            std::lock_guard lock(Machine::Get().mutex);
            auto& callbacks = endpoint->volumeCallbacks;
            // The search matches the registering object too, so a callback registered through a
            // different volume object yields E_NOTFOUND here.
            auto found =
                std::find(callbacks.begin(), callbacks.end(), std::make_pair(static_cast<const void*>(this), notify));
            if (found == callbacks.end()) {
                return E_NOTFOUND;
            }
            callbacks.erase(found);
        }
        // Drops the reference taken at registration, once the pair is gone and the mutex is free.
        notify->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override {
        return Read("GetChannelCount", count, [](const Endpoint& e) { return UINT{e.config.format.channels}; });
    }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float db, LPCGUID context) override {
        if (db < kMinimumDb || db > kMaximumDb) {
            return E_INVALIDARG;
        }
        return Change("SetMasterVolumeLevel", context, [&](Endpoint& e) { e.config.volume = LevelOf(db); });
    }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID context) override {
        // Written as a negated range test so that NaN is refused as well: each comparison with NaN
        // is false.
        if (!(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        return Change("SetMasterVolumeLevelScalar", context, [&](Endpoint& e) { e.config.volume = level; });
    }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* db) override {
        return Read("GetMasterVolumeLevel", db, [](const Endpoint& e) { return DbOf(e.config.volume); });
    }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override {
        return Read("GetMasterVolumeLevelScalar", level, [](const Endpoint& e) { return e.config.volume; });
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT channel, float db, LPCGUID context) override {
        // Converts to the linear scale and leaves the channel check to the scalar method; -20 dB
        // arrives there as 0.1.
        return SetChannelVolumeLevelScalar(channel, LevelOf(db), context);
    }
    // Channels follow the master level here: one level per endpoint.
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID context) override {
        // Channels takes the mutex and lets it go before Change takes it again, so the two locks
        // do not nest. A stereo endpoint accepts channels 0 and 1.
        if (channel >= Channels() || !(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        return Change("SetChannelVolumeLevelScalar", context, [&](Endpoint& e) { e.config.volume = level; });
    }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT channel, float* db) override {
        if (channel >= Channels()) {
            return E_INVALIDARG;
        }
        // The master getter does the null check, so a bad channel is reported ahead of a null
        // pointer.
        return GetMasterVolumeLevel(db);
    }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, float* level) override {
        if (channel >= Channels()) {
            return E_INVALIDARG;
        }
        return GetMasterVolumeLevelScalar(level);
    }
    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override {
        // Any nonzero BOOL becomes true. Setting 1 and then 2 therefore counts as no change, and
        // the second call notifies nobody.
        return Change("SetMute", context, [&](Endpoint& e) { e.config.muted = mute != FALSE; });
    }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override {
        return Read("GetMute", mute, [](const Endpoint& e) { return e.config.muted ? TRUE : FALSE; });
    }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* step, UINT* stepCount) override {
        if (step == nullptr || stepCount == nullptr) {
            return E_POINTER;
        }
        // 100 steps are numbered 0 to 99, hence the factor of 99. A level of 0.5 gives 49.5, which
        // lround takes to step 50, and full level gives 99.
        std::lock_guard lock(Machine::Get().mutex);
        *step = static_cast<UINT>(std::lround(endpoint->config.volume * (kSteps - 1)));
        *stepCount = kSteps;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID context) override {
        // One step is 1/99, about 0.0101, and the sum is capped at 1. At full level the value
        // stays equal, so Change returns S_OK without a notification.
        return Change("VolumeStepUp", context,
                      [](Endpoint& e) { e.config.volume = std::min(1.0f, e.config.volume + 1.0f / (kSteps - 1)); });
    }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID context) override {
        return Change("VolumeStepDown", context,
                      [](Endpoint& e) { e.config.volume = std::max(0.0f, e.config.volume - 1.0f / (kSteps - 1)); });
    }
    // An empty mask reports that the endpoint has no volume, mute or peak meter in hardware.
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) override {
        if (mask == nullptr) {
            return E_POINTER;
        }
        *mask = 0;
        return S_OK;
    }
    // The range is constant, so this needs neither the mutex nor the state of the endpoint.
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float* minDB, float* maxDB, float* incrementDB) override {
        NoteCall();
        if (auto fault = ComCallFault("IAudioEndpointVolume::GetVolumeRange"); fault && FAILED(*fault)) {
            return *fault;
        }
        if (minDB == nullptr || maxDB == nullptr || incrementDB == nullptr) {
            return E_POINTER;
        }
        *minDB = kMinimumDb;
        *maxDB = kMaximumDb;
        *incrementDB = kIncrementDb;
        return S_OK;
    }

private:
    // Takes the mutex itself, so call it before locking, not from inside Read, Change or their
    // lambdas.
    UINT Channels() {
        std::lock_guard lock(Machine::Get().mutex);
        return endpoint->config.format.channels;
    }

    // Under the machine's mutex.
    HRESULT Usable() const {
        // The service is checked first: while it is stopped, even an invalidated endpoint reports
        // the service error.
        if (Machine::Get().audioServiceStopped) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        if (endpoint->invalidated || endpoint->config.state != DEVICE_STATE_ACTIVE) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        return S_OK;
    }

    // Common path of the getters: configured fault, null check, endpoint state, then the value.
    // The output is written last, so it stays untouched on each failure. The getter runs under the
    // mutex and must not lock it again.
    template <typename T, typename Getter>
    HRESULT Read(const char* method, T* out, Getter get) {
        NoteCall();
        const std::string name = std::string("IAudioEndpointVolume::") + method;
        if (auto fault = ComCallFault(name.c_str()); fault && FAILED(*fault)) {
            return *fault;
        }
        if (out == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (const HRESULT hr = Usable(); FAILED(hr)) {
            return hr;
        }
        *out = get(*endpoint);
        return S_OK;
    }

    // Applies the change and notifies every callback of the endpoint when the
    // level or the mute state really changed.
    template <typename Apply>
    HRESULT Change(const char* method, LPCGUID context, Apply apply) {
        NoteCall();
        const std::string name = std::string("IAudioEndpointVolume::") + method;
        if (auto fault = ComCallFault(name.c_str()); fault && FAILED(*fault)) {
            return *fault;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        if (const HRESULT hr = Usable(); FAILED(hr)) {
            return hr;
        }
        // The state before the change is kept so that the outcome can be compared, not the
        // request: setting the present level again is a success without a notification.
        const float level = endpoint->config.volume;
        const bool muted = endpoint->config.muted;
        apply(*endpoint);
        if (level != endpoint->config.volume || muted != endpoint->config.muted) {
            // Called with the mutex still held, as its name asks. A caller without a context is
            // passed on as GUID_NULL, so callbacks get a valid GUID in either case.
            machine.NotifyVolumeLocked(*endpoint, context != nullptr ? *context : GUID_NULL);
        }
        return S_OK;
    }

    // Shared ownership keeps the endpoint and its callback list alive until the destructor has
    // removed this object's pairs.
    std::shared_ptr<Endpoint> endpoint;
};

}  // namespace

IAudioEndpointVolume* NewEndpointVolume(std::shared_ptr<Endpoint> endpoint) {
    return new EndpointVolume(std::move(endpoint));
}

}  // namespace sim::detail

namespace sim {

// Changes the level from the simulation's side, without the service and state checks of the COM
// methods. Level and mute are compared together, so changing both gives one notification. The
// result is also true when nothing had to change; false means an unknown id or a level outside 0
// to 1.
bool SetEndpointVolume(const std::wstring& id, float level, bool muted) {
    auto& machine = detail::Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(id);
    if (!endpoint || !(level >= 0.0f && level <= 1.0f)) {
        return false;
    }
    if (endpoint->config.volume != level || endpoint->config.muted != muted) {
        endpoint->config.volume = level;
        endpoint->config.muted = muted;
        machine.NotifyVolumeLocked(*endpoint, GUID_NULL);
    }
    return true;
}

std::optional<EndpointVolumeState> EndpointVolume(const std::wstring& id) {
    auto& machine = detail::Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(id);
    if (!endpoint) {
        return std::nullopt;
    }
    // All three values are read under one lock and so belong to the same moment. The callback
    // count covers every volume object of the endpoint.
    return EndpointVolumeState{endpoint->config.volume, endpoint->config.muted, endpoint->volumeCallbacks.size()};
}

}  // namespace sim
