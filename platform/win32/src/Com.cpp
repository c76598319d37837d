/*
 * Simulates the COM runtime: apartments per thread, object creation by class id, task memory, and
 * counters that show whether objects are released and calls are made with COM ready.
 * CoInitializeEx has to succeed on a thread before CoCreateInstance works there. The object and
 * call counters are shared by all threads, while the apartment belongs to its thread.
 */
#include "Machine.h"

#include <objbase.h>
#include <propidl.h>
#include <sim/Audio.h>
#include <winbase.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The model has meaning only while count is above zero. The next first initialization overwrites
// it.
struct Apartment {
    int count = 0;
    DWORD model = 0;
};
thread_local Apartment apartment;

std::atomic<long> liveObjects{0};
std::atomic<std::uint64_t> callsWithoutCom{0};

struct Observer {
    std::mutex mutex;
    std::function<void(const char*, DWORD)> function;
};

// Never destroyed: objects are released also while the process exits.
Observer& ReleaseObserver() {
    static Observer& observer = *new Observer;
    return observer;
}

// Only an identity to hold and release. It adds no marshaling methods to what ComObject provides.
class FreeThreadedMarshaler : public sim::detail::ComObject<FreeThreadedMarshaler, IUnknown> {
public:
    static constexpr const char* kName = "IMarshal";
};

}  // namespace

namespace sim::detail {

bool ThreadHasCom() { return apartment.count > 0; }

void NoteCall() {
    if (!ThreadHasCom()) {
        callsWithoutCom.fetch_add(1, std::memory_order_relaxed);
    }
}

void ObjectCreated() { liveObjects.fetch_add(1); }

void ObjectDestroyed(const char* name) {
    // Counted down before the observer runs, so an observer that asks LiveComObjects no longer
    // sees this object.
    liveObjects.fetch_sub(1);
    auto& observer = ReleaseObserver();
    std::function<void(const char*, DWORD)> function;
    {
        std::lock_guard lock(observer.mutex);
        // The function is copied and called outside the lock, so an observer may replace itself or
        // release further objects without a deadlock.
        function = observer.function;
    }
    if (function) {
        function(name, GetCurrentThreadId());
    }
}

LPWSTR TaskString(const std::wstring& text) {
    // Room for the terminating zero is included: a text of 3 characters takes 4 WCHARs. The caller
    // frees the copy with CoTaskMemFree.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy != nullptr) {
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

}  // namespace sim::detail

namespace sim {

long LiveComObjects() { return liveObjects.load(); }

void SetReleaseObserver(std::function<void(const char*, DWORD)> function) {
    auto& observer = ReleaseObserver();
    std::lock_guard lock(observer.mutex);
    observer.function = std::move(function);
}

std::uint64_t CallsWithoutCom() { return callsWithoutCom.load(); }

}  // namespace sim

extern "C" {

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    // A configured result is returned as it is, even a success code, and the apartment stays
    // unchanged.
    if (auto fault = sim::ComCallFault("CoInitializeEx")) {
        return *fault;
    }
    // Only the threading bit is compared. Other flags, such as COINIT_DISABLE_OLE1DDE, may differ
    // between nested calls.
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (apartment.count > 0) {
        if (apartment.model != model) {
            // The count is unchanged, so this failed call must not be paired with CoUninitialize.
            return RPC_E_CHANGED_MODE;
        }
        ++apartment.count;
        // A success that needs its own CoUninitialize: after S_OK and S_FALSE the count is 2.
        return S_FALSE;
    }
    apartment.model = model;
    apartment.count = 1;
    return S_OK;
}

void WINAPI CoUninitialize() {
    // Surplus calls are ignored, so the count cannot go below zero.
    if (apartment.count > 0) {
        --apartment.count;
    }
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, LPVOID* object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (auto fault = sim::ComCallFault("CoCreateInstance")) {
        return *fault;
    }
    // Comes after the fault lookup, so a configured result is returned even on a thread without
    // COM.
    if (!sim::detail::ThreadHasCom()) {
        return CO_E_NOTINITIALIZED;
    }
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    if (sim::detail::IsWbemClass(clsid)) {
        return sim::detail::CreateWbemObject(clsid, riid, object);
    }
    if (sim::detail::IsPolicyConfigClass(clsid)) {
        return sim::detail::CreatePolicyConfig(riid, object);
    }
    if (clsid != CLSID_MMDeviceEnumerator) {
        return REGDB_E_CLASSNOTREG;
    }
    return sim::detail::CreateDeviceEnumerator(riid, object);
}

// A request for zero bytes still gets one byte, so null means only that memory ran out.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }

void WINAPI CoTaskMemFree(LPVOID memory) { std::free(memory); }

HRESULT WINAPI CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal) {
    if (marshal == nullptr) {
        return E_POINTER;
    }
    (void)outer;
    *marshal = new FreeThreadedMarshaler();
    return S_OK;
}

HRESULT WINAPI PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr) {
        return S_OK;
    }
    switch (value->vt) {
        case VT_LPWSTR:
            CoTaskMemFree(value->pwszVal);
            break;
        case VT_BLOB:
            CoTaskMemFree(value->blob.pBlobData);
            break;
        case VT_CLSID:
            CoTaskMemFree(value->puuid);
            break;
        default:
            break;
    }
    // Resets the type to VT_EMPTY, so clearing the same value again frees nothing.
    PropVariantInit(value);
    return S_OK;
}
}
