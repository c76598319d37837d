// Power status, the power-scheme overlay and suspend/resume notifications of the
// simulated machine.
#include "Internal.h"
#include "System.h"

#include <powrprof.h>
#include <sim/System.h>
#include <winuser.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

// A copy of the caller's subscription, so the caller's own structure may go away once the
// registration call returns.
struct Registration {
    DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS parameters;
};

// Shared state of this simulation. The mutex guards every field but delivery. Where both locks are
// needed, delivery is taken first; taking it while holding mutex could deadlock against Deliver.
struct Power {
    std::mutex mutex;
    // Empty means that the status is read from the real supply on each call.
    std::optional<sim::PowerStatus> status;
    GUID overlay = GUID_NULL;
    // Anything but ERROR_SUCCESS is answered by EffectiveOverlayScheme instead of the overlay.
    DWORD overlayError = ERROR_SUCCESS;
    std::map<std::uintptr_t, Registration> registrations;
    std::uintptr_t nextHandle = 0x2000;
    // One-shot event type: the next successful registration takes it and leaves this empty.
    std::optional<ULONG> onNextRegistration;
    // Held while callbacks run, so an unregistration waits for the one in progress.
    std::mutex delivery;
};

Power& State() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    static Power& power = *new Power;
    return power;
}

sim::detail::Scheduler& PowerThread() {
    static sim::detail::Scheduler& scheduler = *new sim::detail::Scheduler("power");
    return scheduler;
}

// A file that cannot be opened gives an empty string, the same as an empty first line, so callers
// test for the value they want.
std::string ReadLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The real supply: an AC adapter online, a battery's capacity and status.
sim::PowerStatus RealStatus() {
    sim::PowerStatus status;
    bool sawMains = false;
    bool mainsOnline = false;
    std::error_code error;
    // With the error code overload a missing folder yields no entries instead of an exception, and
    // the defaults below apply.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", error)) {
        const std::string type = ReadLine(entry.path() / "type");
        if (type == "Mains") {
            sawMains = true;
            mainsOnline = mainsOnline || ReadLine(entry.path() / "online") == "1";
        } else if (type == "Battery") {
            const std::string capacity = ReadLine(entry.path() / "capacity");
            if (!capacity.empty()) {
                // Clamped to 0..100 before the narrowing to BYTE, so a reading of 105 becomes 100.
                // With several batteries the last readable one wins.
                status.batteryLifePercent = static_cast<BYTE>(std::min(100, std::max(0, std::stoi(capacity))));
                status.batteryFlag = ReadLine(entry.path() / "status") == "Charging" ? 8 : 0;
            }
        }
    }
    // A machine that lists no mains supply counts as plugged in. With two adapters, one online is
    // enough for 1; a single adapter reading "0" gives 0.
    status.acLineStatus = (!sawMains || mainsOnline) ? 1 : 0;
    return status;
}

// Runs every registration with the type, on the power thread.
void Deliver(ULONG type, std::optional<std::uintptr_t> only) {
    auto& power = State();
    std::lock_guard delivering(power.delivery);
    std::vector<std::uintptr_t> keys;
    {
        std::lock_guard lock(power.mutex);
        for (const auto& [key, registration] : power.registrations) {
            if (!only || *only == key) {
                keys.push_back(key);
            }
        }
    }
    for (auto key : keys) {
        DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS parameters;
        {
            std::lock_guard lock(power.mutex);
            auto it = power.registrations.find(key);
            // Unregistered since the keys were collected, perhaps by an earlier callback of this
            // same loop.
            if (it == power.registrations.end()) {
                continue;
            }
            parameters = it->second.parameters;
        }
        // Called without the mutex, because a callback may itself register or unregister, and both
        // take it.
        parameters.Callback(parameters.Context, type, nullptr);
    }
}

}  // namespace

namespace sim::detail {

// A set error wins over the overlay, and the caller's GUID is then left untouched.
DWORD EffectiveOverlayScheme(GUID* scheme) {
    if (scheme == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    auto& power = State();
    std::lock_guard lock(power.mutex);
    if (power.overlayError != ERROR_SUCCESS) {
        return power.overlayError;
    }
    *scheme = power.overlay;
    return ERROR_SUCCESS;
}

// Registrations and nextHandle stay, so handles already given out remain valid and their values
// are not used again.
void ResetPower() {
    auto& power = State();
    std::lock_guard lock(power.mutex);
    power.status.reset();
    power.overlay = GUID_NULL;
    power.overlayError = ERROR_SUCCESS;
    power.onNextRegistration.reset();
}

}  // namespace sim::detail

extern "C" {

BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
    if (sim::ApiShouldFail("GetSystemPowerStatus")) {
        return FALSE;
    }
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Copied under the lock and used after it, so reading the real supply's files does not hold up
    // other callers.
    std::optional<sim::PowerStatus> set;
    {
        auto& power = State();
        std::lock_guard lock(power.mutex);
        set = power.status;
    }
    // The two 0xFFFFFFFF fields are the battery's remaining and full life time in seconds, where
    // this value means unknown.
    const sim::PowerStatus source = set ? *set : RealStatus();
    *status = SYSTEM_POWER_STATUS{source.acLineStatus, source.batteryFlag, source.batteryLifePercent,
                                  source.systemStatusFlag, 0xFFFFFFFF, 0xFFFFFFFF};
    return TRUE;
}

HPOWERNOTIFY WINAPI RegisterSuspendResumeNotification(HANDLE recipient, DWORD flags) {
    if (sim::ApiShouldFail("RegisterSuspendResumeNotification")) {
        return nullptr;
    }
    auto* parameters = static_cast<DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS*>(recipient);
    // Only the callback form is served, so recipient can be read as a subscription structure once
    // the flag has been checked.
    if (flags != DEVICE_NOTIFY_CALLBACK || parameters == nullptr || parameters->Callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& power = State();
    std::uintptr_t key;
    std::optional<ULONG> early;
    {
        std::lock_guard lock(power.mutex);
        key = power.nextHandle;
        power.nextHandle += 4;
        power.registrations.emplace(key, Registration{*parameters});
        // Swapping under the lock empties the pending event as it is taken, so two threads
        // registering at once cannot both receive it.
        early.swap(power.onNextRegistration);
    }
    // Posted after the mutex is released, since Deliver takes it, and limited to the new key. The
    // callback can run before the caller has received its handle.
    if (early) {
        const ULONG type = *early;
        PowerThread().Post([type, key] { Deliver(type, key); });
        PowerThread().Drain();
    }
    return reinterpret_cast<HPOWERNOTIFY>(key);
}

BOOL WINAPI UnregisterSuspendResumeNotification(HPOWERNOTIFY handle) {
    if (sim::ApiShouldFail("UnregisterSuspendResumeNotification")) {
        return FALSE;
    }
    auto& power = State();
    {
        std::lock_guard lock(power.mutex);
        // Erased before the wait below, so a delivery that has not reached this key yet will skip
        // it.
        if (power.registrations.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Taking delivery waits out a running callback, after which its context may be freed. On the
    // power thread the caller is inside a callback and Deliver already holds the lock there, so
    // waiting would deadlock.
    if (GetCurrentThreadId() != PowerThread().ThreadId()) {
        std::lock_guard waited(power.delivery);
    }
    return TRUE;
}
}

namespace sim {

void SetPowerStatus(std::optional<PowerStatus> status) {
    auto& power = State();
    std::lock_guard lock(power.mutex);
    power.status = status;
}

// Also ends a failure set by FailOverlayScheme.
void SetOverlayScheme(const GUID& scheme) {
    auto& power = State();
    std::lock_guard lock(power.mutex);
    power.overlay = scheme;
    power.overlayError = ERROR_SUCCESS;
}

// The overlay itself is kept: passing ERROR_SUCCESS makes the earlier one visible again.
void FailOverlayScheme(DWORD error) {
    auto& power = State();
    std::lock_guard lock(power.mutex);
    power.overlayError = error;
}

void BroadcastPowerEvent(ULONG type) {
    PowerThread().Post([type] { Deliver(type, std::nullopt); });
    PowerThread().Drain();
}

// A second call before any registration replaces the first type; events do not queue up.
void BroadcastOnNextRegistration(ULONG type) {
    auto& power = State();
    std::lock_guard lock(power.mutex);
    power.onNextRegistration = type;
}

std::size_t SuspendResumeRegistrations() {
    auto& power = State();
    std::lock_guard lock(power.mutex);
    return power.registrations.size();
}

}  // namespace sim
