// The audio policy-configuration object: a COM object without a published
// interface, so it is a raw table of functions here. Slots 13 and 14 set the
// default endpoint of a role and an endpoint's visibility; every other slot after
// the three of IUnknown answers E_NOTIMPL, so a caller whose declaration puts the
// methods elsewhere fails instead of doing something else.
#include "Machine.h"

#include <array>

namespace sim::detail {
namespace {

constexpr CLSID kPolicyConfigClass{0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};
// Accepted next to IID_IUnknown both when the object is created and in QueryInterfaceSlot; the two
// checks have to agree.
constexpr IID kPolicyConfigInterface{0xF8679F50, 0x850A, 0x41CF, {0x9C, 0x72, 0x43, 0x0F, 0x29, 0x02, 0x90, 0xC8}};

// Slots count from 0, with QueryInterface, AddRef and Release in 0 to 2. A change here moves the
// method for every caller that uses the table by position.
constexpr std::size_t kSetDefaultEndpointSlot = 13;
constexpr std::size_t kSetEndpointVisibilitySlot = 14;
// One more than the last used slot, so the table ends with SetEndpointVisibility.
constexpr std::size_t kSlots = 15;

// The table pointer has to stay the first member, because COM callers read it from the start of
// the object. The count starts at 1, the reference that belongs to the creator.
struct PolicyObject {
    const void* const* table;
    std::atomic<ULONG> refs{1};
};

struct CallLog {
    std::mutex mutex;
    std::vector<PolicyCall> calls;
};

// Never destroyed, so calls made during static destruction can still be recorded.
CallLog& Log() {
    static CallLog& log = *new CallLog;
    return log;
}

// Runs before a method checks its arguments, so refused calls are logged too. A null id is stored
// as an empty string.
void Record(const char* method, LPCWSTR id, int argument) {
    auto& log = Log();
    std::lock_guard lock(log.mutex);
    log.calls.push_back(PolicyCall{method, id != nullptr ? std::wstring(id) : std::wstring(), argument});
}

// Clears the result before comparing ids, so a refused interface leaves null behind. A successful
// call adds a reference that the caller must release.
HRESULT QueryInterfaceSlot(PolicyObject* self, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (iid != IID_IUnknown && iid != kPolicyConfigInterface) {
        return E_NOINTERFACE;
    }
    self->refs.fetch_add(1);
    *object = self;
    return S_OK;
}

ULONG AddRefSlot(PolicyObject* self) { return self->refs.fetch_add(1) + 1; }

ULONG ReleaseSlot(PolicyObject* self) {
    // fetch_sub answers the value before the subtraction, hence the extra - 1. The result is kept
    // in a local because self is gone once the count reaches 0.
    const ULONG left = self->refs.fetch_sub(1) - 1;
    if (left == 0) {
        delete self;
        // Balances the ObjectCreated call in CreatePolicyConfig.
        ObjectDestroyed("IPolicyConfig");
    }
    return left;
}

HRESULT NotImplementedSlot(PolicyObject*) { return E_NOTIMPL; }

HRESULT SetDefaultEndpointSlot(PolicyObject*, LPCWSTR id, ERole role) {
    NoteCall();
    Record("SetDefaultEndpoint", id, role);
    // Only a failing code ends the call here; a fault that holds a success code lets it go on as
    // normal.
    if (auto fault = ComCallFault("IPolicyConfig::SetDefaultEndpoint"); fault && FAILED(*fault)) {
        return *fault;
    }
    if (id == nullptr) {
        return E_POINTER;
    }
    if (role < eConsole || role >= ERole_enum_count) {
        return E_INVALIDARG;
    }
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(id);
    // A disabled or unplugged endpoint is answered like an unknown one, so a default is only set
    // to an active endpoint.
    if (!endpoint || endpoint->config.state != DEVICE_STATE_ACTIVE) {
        return E_NOTFOUND;
    }
    // The caller names no data flow; it comes from the endpoint itself, so a capture device
    // changes only the capture default of this role. The machine's mutex is held, as the lookup
    // and the change belong together.
    machine.SetDefaultLocked(endpoint->config.flow, role, endpoint->config.id);
    return S_OK;
}

HRESULT SetEndpointVisibilitySlot(PolicyObject*, LPCWSTR id, BOOL visible) {
    NoteCall();
    Record("SetEndpointVisibility", id, visible);
    if (auto fault = ComCallFault("IPolicyConfig::SetEndpointVisibility"); fault && FAILED(*fault)) {
        return *fault;
    }
    if (id == nullptr) {
        return E_POINTER;
    }
    // The state is copied out of an inner block, so this function's lock is released before
    // SetEndpointState is called.
    DWORD state = 0;
    {
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        auto endpoint = machine.FindLocked(id);
        if (!endpoint) {
            return E_NOTFOUND;
        }
        state = endpoint->config.state;
    }
    // Only disabled and active change into each other. An endpoint in another state, such as
    // unplugged, or one already as wanted, is left alone and the call still succeeds.
    if (visible != FALSE && state == DEVICE_STATE_DISABLED) {
        SetEndpointState(id, DEVICE_STATE_ACTIVE);
    } else if (visible == FALSE && state == DEVICE_STATE_ACTIVE) {
        SetEndpointState(id, DEVICE_STATE_DISABLED);
    }
    return S_OK;
}

const std::array<const void*, kSlots>& Table() {
    static const std::array<const void*, kSlots> table = [] {
        std::array<const void*, kSlots> slots{};
        // Filling comes first and the real methods then overwrite their slots, so no slot is left
        // null. The table is static and outlives the objects that point to it.
        slots.fill(reinterpret_cast<const void*>(&NotImplementedSlot));
        slots[0] = reinterpret_cast<const void*>(&QueryInterfaceSlot);
        slots[1] = reinterpret_cast<const void*>(&AddRefSlot);
        slots[2] = reinterpret_cast<const void*>(&ReleaseSlot);
        slots[kSetDefaultEndpointSlot] = reinterpret_cast<const void*>(&SetDefaultEndpointSlot);
        slots[kSetEndpointVisibilitySlot] = reinterpret_cast<const void*>(&SetEndpointVisibilitySlot);
        return slots;
    }();
    return table;
}

}  // namespace

bool IsPolicyConfigClass(REFCLSID clsid) { return clsid == kPolicyConfigClass; }

HRESULT CreatePolicyConfig(REFIID iid, void** object) {
    // Checked before the allocation, so a refused interface creates no object and leaves the
    // object count alone.
    if (iid != IID_IUnknown && iid != kPolicyConfigInterface) {
        return E_NOINTERFACE;
    }
    // The initial count of 1 is handed to the caller, so no further AddRef is needed.
    auto* policy = new PolicyObject{Table().data()};
    ObjectCreated();
    *object = policy;
    return S_OK;
}

}  // namespace sim::detail

namespace sim {

// Returns a copy made under the lock, so the caller can read it while further calls are recorded.
std::vector<PolicyCall> PolicyCalls() {
    auto& log = detail::Log();
    std::lock_guard lock(log.mutex);
    return log.calls;
}

void ClearPolicyCalls() {
    auto& log = detail::Log();
    std::lock_guard lock(log.mutex);
    log.calls.clear();
}

}  // namespace sim
