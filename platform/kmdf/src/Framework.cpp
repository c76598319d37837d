// The user-mode driver framework: objects behind the handles of wdf.h, the PnP manager
// and the rule checks of sim/Kmdf.h.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <ntstrsafe.h>
#include <wdf.h>
#include <wpp.h>

#include "sim/Kmdf.h"

namespace kmdf_impl {

// Plays the kernel's part for a driver inside one process: Wdf calls turn handles back into
// objects, and a broken rule ends the process with a message on stderr. A Machine owns the single
// Framework; its loadDriver runs the driver's entry and device-add callback, after which open and
// the control calls build requests. Control requests go through send and present to a queue's
// handler or its parked list, and finish hands each result to the Pending the caller holds.
// Framework::mutex guards the shared objects and is let go before driver callbacks, the listener
// or continuations run.
[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "driver framework: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Each UTF-16 unit of 0x80 or above becomes one '?', so a character stored as a surrogate pair
// gives two. The result suits reports and comparisons of ASCII text, but cannot be turned back.
std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Length counts bytes, so 10 bytes give 5 characters. The text needs no terminator, and zeros
// inside it are kept, which WdfPdoInitAddCompatibleID depends on to split its list. A null string
// or null buffer gives an empty result.
std::u16string fromUnicode(PCUNICODE_STRING s) {
    if (s == nullptr || s->Buffer == nullptr)
        return {};
    return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

// The tag as() compares before it casts a handle down to its type. A new object type needs its own
// value here, set by its constructor; Lock serves two values, so its creators set the tag after
// make().
enum class Kind { Driver, Device, Queue, Request, File, ChildList, Memory, SpinLock, WaitLock };

// Base of everything a handle can point to. A handle is the object's own address, and it is cast
// straight back to Object*, so derived types must keep Object as their first and only base.
struct Object {
    explicit Object(Kind k = Kind::Driver) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    // Called by deleteObject while the object still counts as alive, so the callback can still
    // reach its contexts.
    PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup = nullptr;
    // By the context type's name: every source file of a driver has its own copy of the
    // type's description.
    std::map<std::string, std::vector<std::max_align_t>> contexts;
    // Deletion only sets this flag. The memory stays until the Framework goes, which lets a stale
    // handle be recognised and reported instead of being read after it was freed.
    bool deleted = false;
};

struct Queue;
struct ChildList;
struct File;

// Settings gathered in a WDFDEVICE_INIT before the device exists; WdfDeviceCreate copies them
// whole into the Device.
struct DeviceData {
    bool pdo = false;
    DEVICE_TYPE type = 0;
    bool exclusive = false;
    WDF_FILEOBJECT_CONFIG file{};
    bool hasChildList = false;
    WDF_CHILD_LIST_CONFIG childList{};
    bool forwardToParent = false;
    std::u16string deviceId, instanceId, containerId, description, location;
    std::vector<std::u16string> hardwareIds, compatibleIds;
    ULONG locale = 0, defaultLocale = 0;
};

struct Device : Object {
    Device() : Object(Kind::Device) {}
    DeviceData data;
    // The device whose child list asked for this one, or null for a device made from the init that
    // loadDriver passes. loadDriver tells the root by that null.
    Device* parent = nullptr;
    // Where control requests sent to this device begin. Set by the latest WdfIoQueueCreate whose
    // config asks for the default queue.
    Queue* defaultQueue = nullptr;
    ChildList* children = nullptr;
    std::vector<GUID> interfaces;
    PNP_BUS_INFORMATION bus{};
    WDF_DEVICE_PNP_CAPABILITIES pnp{};
    WDF_DEVICE_POWER_CAPABILITIES power{};
    struct QueryInterface {
        GUID type;
        std::vector<std::uint8_t> bytes;
        PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE_REQUEST process;
    };
    std::vector<QueryInterface> queries;
    // Objects deleted along with the device, newest first. A child device is not put here by its
    // parent link; it goes when its description is reported missing.
    std::vector<Object*> owned;
};

struct Queue : Object {
    Queue() : Object(Kind::Queue) {}
    Device* device = nullptr;
    WDF_IO_QUEUE_CONFIG config{};
    // Requests waiting in arrival order: present adds at the back, WdfIoQueueRetrieveNextRequest
    // takes from the front, and cancelParked may remove from anywhere. Each request in it has the
    // state Parked.
    std::deque<struct Request*> parked;
};

// A request starts as Presented, may go to Parked and back many times, and ends as Completed.
// finish accepts only Presented, so a parked request has to be taken off its queue and set back
// before it can be completed.
enum class RequestState { Presented, Parked, Completed };

struct Request : Object {
    Request() : Object(Kind::Request) {}
    WDF_REQUEST_TYPE type = WdfRequestTypeDeviceControl;
    ULONG code = 0;
    // One buffer for both directions, as in buffered I/O. It is sized when the request is built
    // and not resized later, so pointers handed to the driver stay valid.
    std::vector<std::uint8_t> system;
    std::size_t inputLength = 0, outputLength = 0;
    void* arg1 = nullptr;
    File* file = nullptr;
    ULONG_PTR information = 0;
    RequestState state = RequestState::Presented;
    // The queue that last received the request. Forwarding checks compare its device, and the
    // removal of a child picks the requests to cancel by it; a create request made by open has
    // none.
    Queue* queue = nullptr;
    // The caller's side of the request. Shared ownership lets the result outlive the request and
    // the Machine.
    std::shared_ptr<sim::kmdf::Pending::State> pending;
};

struct File : Object {
    File() : Object(Kind::File) {}
    Device* device = nullptr;
};

struct ChildList : Object {
    ChildList() : Object(Kind::ChildList) {}
    Device* fdo = nullptr;
    struct Child {
        // Raw bytes of the driver's identification description. Children are told apart by
        // comparing these bytes, so padding counts too: a driver should clear the whole structure
        // before filling it.
        std::vector<std::uint8_t> description;
        // Null when the driver's create callback failed. The entry is kept all the same, so the
        // same description is not tried again until it has been reported missing.
        Device* pdo = nullptr;
    };
    std::vector<Child> present;
    int failed = 0;
};

struct Memory : Object {
    Memory() : Object(Kind::Memory) {}
    std::vector<std::uint8_t> bytes;
};

struct Lock : Object {
    explicit Lock(Kind k = Kind::SpinLock) : Object(k) {}
    std::mutex mutex;
};

// Everything the framework holds; one per process, reset by each Machine.
struct Framework {
    // Recursive because locked code calls helpers that lock again: Machine::children holds it
    // while infoOf takes it, and as() locks inside fw() users that may already hold it.
    std::recursive_mutex mutex;
    // Addresses of the objects made here. as() looks a handle up in this set before reading
    // through it, so a wild pointer is reported and not followed.
    std::set<Object*> live;
    // Owns the objects in order of creation. Several searches rely on that order: loadDriver scans
    // from a remembered index, and the child list looks backwards for the newest device.
    std::vector<std::unique_ptr<Object>> all;
    PFN_WDF_DRIVER_DEVICE_ADD deviceAdd = nullptr;
    Object* driver = nullptr;
    Device* root = nullptr;
    std::map<int, File*> handles;
    // Counts up from 1 and is not reused, so a closed handle cannot come to mean a later file, and
    // -1 stays free for failure.
    int nextHandle = 1;
    // Separate from the object mutex, so tracing does not contend with work on objects.
    std::mutex traceMutex;
    std::vector<std::string> trace;
    sim::kmdf::PnpListener* listener = nullptr;

    // Creates an object, gives ownership to `all` and returns a plain pointer that stays valid for
    // the life of the Framework. Attributes, owner and, for shared types, the kind are filled in
    // afterwards by the caller.
    template <typename T>
    T* make() {
        std::lock_guard lock(mutex);
        auto object = std::make_unique<T>();
        T* raw = object.get();
        all.push_back(std::move(object));
        live.insert(raw);
        return raw;
    }
};

Framework* g_framework = nullptr;

Framework& fw() {
    if (g_framework == nullptr)
        violation("no machine");
    return *g_framework;
}

// Turns a handle into its object or ends the process, naming the calling function in `what`. The
// tests run in a fixed order: the address must be known before any field is read, and the kind
// must match before the downcast. The lock is dropped on return, so the caller locks again if it
// goes on to touch shared state.
template <typename T>
T* as(void* handle, Kind kind, const char* what) {
    auto* object = static_cast<Object*>(handle);
    std::lock_guard lock(fw().mutex);
    if (object == nullptr || !fw().live.count(object))
        violation(std::string(what) + ": not an object of the framework");
    if (object->deleted)
        violation(std::string(what) + ": a deleted object is used");
    if (object->kind != kind)
        violation(std::string(what) + ": an object of another type");
    return static_cast<T*>(object);
}

// Requests the driver holds on this thread: each must be completed or parked before the
// callback that brought it in returns.
thread_local std::vector<Request*> t_held;
// Counts nested driver callbacks on this thread. A handler that forwards to a dispatching queue
// runs the second handler inside the first, giving a depth of 2.
thread_local int t_depth = 0;

// Pairs with release on the same thread, since the list is per thread: a request has to be
// completed or parked on the thread that was given it.
void hold(Request* request) {
    t_held.push_back(request);
}

// Removes every entry for the request. Forwarding to a dispatching queue can list it twice, and
// one completion must clear both.
void release(Request* request) {
    t_held.erase(std::remove(t_held.begin(), t_held.end(), request), t_held.end());
}

// Runs a driver callback that was given requests; at its outermost return, none may be
// left in the driver's hands.
template <typename Body>
void callback(const char* name, Body body) {
    ++t_depth;
    body();
    // The inner return of a nested callback is not checked, because the outer handler may still
    // complete what it holds. Only at depth 0 does a leftover request mean that the driver lost
    // it.
    if (--t_depth == 0 && !t_held.empty())
        violation(std::string(name) + " returned with a request neither completed nor kept");
}

void finish(Request* request, NTSTATUS status);

}  // namespace kmdf_impl

// Lives from the framework's request for a device until WdfDeviceCreate has copied it. The default
// parent of null marks a root device; the child list sets the parent before it calls the driver.
struct WDFDEVICE_INIT {
    kmdf_impl::DeviceData data;
    kmdf_impl::Device* parent = nullptr;
};

using namespace kmdf_impl;

namespace kmdf_impl {
}  // namespace kmdf_impl

// Shared by the Pending copies and the request. finish fills it once under its own mutex; `done`
// guards the other result fields, which hold STATUS_PENDING, 0 and no output until then. The
// request pointer serves cancel and is good only while the Machine lives.
struct sim::kmdf::Pending::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    std::vector<std::uint8_t> output;
    Request* request = nullptr;
    std::vector<std::function<void()>> continuations;
};

namespace kmdf_impl {

// The single end for requests, whether the driver completes them, a queue has no handler for them
// or they are cancelled. It checks the rules, takes the request out of the driver's hands,
// publishes the result and then runs what whenDone stored.
void finish(Request* request, NTSTATUS status) {
    if (request->state == RequestState::Completed)
        violation("a request is completed twice");
    if (request->state == RequestState::Parked)
        violation("a request is completed while a queue holds it");
    // Applies to device controls only. With an output buffer of 8 bytes, information of 12 ends
    // the process, since the driver would claim bytes the caller has no room for. Other types may
    // use information freely.
    if (request->type == WdfRequestTypeDeviceControl && request->information > request->outputLength)
        violation("information " + std::to_string(request->information) + " exceeds the output buffer of " +
                  std::to_string(request->outputLength) + " bytes");
    request->state = RequestState::Completed;
    release(request);
    auto state = request->pending;
    if (!state)
        return;
    // Filled under the lock but run after it is released: a continuation will often ask the
    // Pending for its status, which takes the same non-recursive mutex and would block for good.
    std::vector<std::function<void()>> continuations;
    {
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->status = status;
        state->information = request->information;
        // Keeps the copy within the buffer for types the check above lets through: an internal
        // control with outputLength 8 and information 20 copies 8 bytes, while information still
        // reports 20.
        const std::size_t n = std::min<std::size_t>(request->information, request->outputLength);
        state->output.assign(request->system.begin(), request->system.begin() + static_cast<std::ptrdiff_t>(n));
        state->changed.notify_all();
        continuations.swap(state->continuations);
    }
    for (auto& continuation : continuations)
        continuation();
}

// Copies everything out under the lock, so the result remains usable after the device is gone.
// Only the `device` handle in it still depends on the device being alive.
sim::kmdf::ChildInfo infoOf(Device* pdo) {
    std::lock_guard lock(fw().mutex);
    const DeviceData& d = pdo->data;
    sim::kmdf::ChildInfo info;
    info.deviceId = narrow(d.deviceId);
    for (const auto& id : d.hardwareIds)
        info.hardwareIds.push_back(narrow(id));
    for (const auto& id : d.compatibleIds)
        info.compatibleIds.push_back(narrow(id));
    info.instanceId = narrow(d.instanceId);
    info.containerId = narrow(d.containerId);
    info.description = narrow(d.description);
    info.location = narrow(d.location);
    info.locale = d.locale;
    info.defaultLocale = d.defaultLocale;
    info.deviceType = d.type;
    info.pnp = pdo->pnp;
    info.power = pdo->power;
    info.device = reinterpret_cast<WDFDEVICE>(pdo);
    return info;
}

// Reads the pointer under the lock and returns it, so that callers can notify the listener with
// the lock released and the listener may call back into the Machine.
sim::kmdf::PnpListener* listener() {
    std::lock_guard lock(fw().mutex);
    return fw().listener;
}

// Presents a request to a queue: its handler for a dispatching queue, its list for a
// manual one.
void present(Queue* queue, Request* request) {
    // Set on every hand-over, so after a forward the request belongs to the new queue's device and
    // no longer to the one it came from.
    request->queue = queue;
    if (queue->config.DispatchType == WdfIoQueueDispatchManual) {
        std::lock_guard lock(fw().mutex);
        request->state = RequestState::Parked;
        // A parked request is in the framework's hands, so a handler that forwards it to a manual
        // queue may return without completing it.
        release(request);
        queue->parked.push_back(request);
        return;
    }
    request->state = RequestState::Presented;
    hold(request);
    const auto handle = reinterpret_cast<WDFQUEUE>(queue);
    const auto r = reinterpret_cast<WDFREQUEST>(request);
    // A missing handler completes the request at once. That both answers the caller and empties
    // the held list, which callback checks on return.
    callback("a queue callback", [&] {
        switch (request->type) {
        case WdfRequestTypeDeviceControl:
            if (queue->config.EvtIoDeviceControl == nullptr) {
                finish(request, STATUS_INVALID_DEVICE_REQUEST);
                break;
            }
            queue->config.EvtIoDeviceControl(handle, r, request->outputLength, request->inputLength, request->code);
            break;
        case WdfRequestTypeDeviceControlInternal:
            if (queue->config.EvtIoInternalDeviceControl == nullptr) {
                finish(request, STATUS_INVALID_DEVICE_REQUEST);
                break;
            }
            queue->config.EvtIoInternalDeviceControl(handle, r, request->outputLength, request->inputLength,
                                                     request->code);
            break;
        case WdfRequestTypeRead:
            if (queue->config.EvtIoRead == nullptr)
                finish(request, STATUS_INVALID_DEVICE_REQUEST);
            else
                queue->config.EvtIoRead(handle, r, request->outputLength);
            break;
        case WdfRequestTypeWrite:
            if (queue->config.EvtIoWrite == nullptr)
                finish(request, STATUS_INVALID_DEVICE_REQUEST);
            else
                queue->config.EvtIoWrite(handle, r, request->inputLength);
            break;
        // Create requests and other types have no queue handler here.
        default:
            finish(request, STATUS_INVALID_DEVICE_REQUEST);
        }
    });
}

// The state is attached before the request is presented, because the driver may complete it inside
// present. The Pending returned can therefore already be done.
sim::kmdf::Pending send(Request* request, Queue* queue) {
    auto state = std::make_shared<sim::kmdf::Pending::State>();
    state->request = request;
    request->pending = state;
    present(queue, request);
    return sim::kmdf::Pending(state);
}

// Deletes depth first: owned objects from newest to oldest, then the object's own cleanup, then
// the mark. A second call on a deleted object returns at once, so an object the driver has already
// deleted may remain in its owner's list.
void deleteObject(Object* object) {
    std::vector<Object*> owned;
    {
        std::lock_guard lock(fw().mutex);
        if (object->deleted)
            return;
        // Works on a copy, since cleanup callbacks run without the lock and may change the owner's
        // list during the loop.
        if (object->kind == Kind::Device)
            owned = static_cast<Device*>(object)->owned;
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        deleteObject(*it);
    if (object->cleanup != nullptr)
        object->cleanup(object);
    std::lock_guard lock(fw().mutex);
    // Set after cleanup because WdfObjectGetTypedContextWorker ends the process for a deleted
    // object, and cleanup callbacks usually need their context.
    object->deleted = true;
}

// Completes with STATUS_CANCELLED every parked request a predicate picks.
template <typename Pick>
void cancelParked(Pick pick) {
    // Collected first and completed after the lock is released. finish runs continuations, which
    // may send new requests and so change the very queues being walked.
    std::vector<Request*> cancelled;
    {
        std::lock_guard lock(fw().mutex);
        for (auto& object : fw().all) {
            if (object->kind != Kind::Queue || object->deleted)
                continue;
            auto* queue = static_cast<Queue*>(object.get());
            for (auto it = queue->parked.begin(); it != queue->parked.end();) {
                if (pick(*it)) {
                    cancelled.push_back(*it);
                    it = queue->parked.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (Request* request : cancelled) {
        // Undoes the parking, as finish treats completion of a Parked request as a broken rule.
        // Information is cleared so that no output bytes are copied to the caller.
        request->state = RequestState::Presented;
        request->information = 0;
        finish(request, STATUS_CANCELLED);
    }
}

// Applies the optional attributes: cleanup callback, a zeroed context and an owner. With null
// attributes only the default parent counts. An object left without a device parent is not deleted
// through any device and stays until the Framework goes.
void attachTo(Object* object, PWDF_OBJECT_ATTRIBUTES attributes, Device* defaultParent) {
    Device* parent = defaultParent;
    if (attributes != nullptr) {
        object->cleanup = attributes->EvtCleanupCallback;
        if (attributes->ContextTypeInfo != nullptr) {
            const std::size_t size = attributes->ContextTypeInfo->ContextSize;
            // Rounds the size up to whole aligned units and adds one: where std::max_align_t takes
            // 32 bytes, a context of 40 gives (40 + 31) / 32 + 1 = 3 units. The extra unit keeps
            // the vector non-empty for size 0, so its data pointer is usable and
            // WdfObjectAllocateContext sees that the context exists.
            object->contexts[attributes->ContextTypeInfo->ContextName].assign((size + sizeof(std::max_align_t) - 1) /
                                                                     sizeof(std::max_align_t) + 1,
                                                                 std::max_align_t{});
        }
        // Only a device can own objects. A parent of another kind leaves the default parent in
        // place.
        if (attributes->ParentObject != nullptr) {
            auto* p = static_cast<Object*>(attributes->ParentObject);
            if (p->kind == Kind::Device)
                parent = static_cast<Device*>(p);
        }
    }
    if (parent != nullptr) {
        std::lock_guard lock(fw().mutex);
        parent->owned.push_back(object);
    }
}

}  // namespace kmdf_impl

extern "C" {

// Returns the new value, as does the decrement, so a reference count can be tested for zero on the
// result.
LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
// Unlike the two above, returns the value from before the addition.
LONG InterlockedExchangeAdd(LONG volatile* value, LONG add) {
    return __atomic_fetch_add(value, add, __ATOMIC_SEQ_CST);
}
// Returns how many leading bytes agree, not an ordering: equal blocks give n, and a difference in
// the third byte gives 2.
SIZE_T rtlCompareMemory(const VOID* a, const VOID* b, SIZE_T n) {
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    SIZE_T i = 0;
    while (i < n && x[i] == y[i])
        ++i;
    return i;
}

// Knows %%, %d and %u, the latter two with an optional width and zero fill; any other conversion,
// or a lone % at the end, gives STATUS_INVALID_PARAMETER. The text is built aside first, so on
// failure the destination is left as it was.
NTSTATUS RtlUnicodeStringPrintf(PUNICODE_STRING destination, PCWSTR format, ...) {
    std::u16string out;
    va_list args;
    va_start(args, format);
    NTSTATUS status = STATUS_SUCCESS;
    for (const char16_t* p = format; *p != 0 && NT_SUCCESS(status); ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        // The flag is only noted here, and the loop below reads the same zero as part of the
        // width, where it adds nothing. "%04u" with 7 gives width 4 and one digit, so three zeros
        // go in front: 0007.
        const bool zero = *p == u'0';
        int width = 0;
        while (*p >= u'0' && *p <= u'9')
            width = width * 10 + (*p++ - u'0');
        if (*p != u'd' && *p != u'u') {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        const std::string digits =
            *p == u'd' ? std::to_string(va_arg(args, int)) : std::to_string(va_arg(args, unsigned));
        for (int i = static_cast<int>(digits.size()); i < width; ++i)
            out += zero ? u'0' : u' ';
        for (char c : digits)
            out += static_cast<char16_t>(c);
    }
    va_end(args);
    if (!NT_SUCCESS(status))
        return status;
    // MaximumLength is in bytes: 5 characters need 10. No terminator is counted or written, so
    // users must go by Length.
    if (out.size() * sizeof(WCHAR) > destination->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    std::copy(out.begin(), out.end(), destination->Buffer);
    destination->Length = static_cast<USHORT>(out.size() * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

// The terminator has to lie within maxCount characters and is not counted: "ab" has length 2 with
// maxCount 3 and fails with maxCount 2. On failure the length is not set.
NTSTATUS RtlStringCchLengthW(PCWSTR string, size_t maxCount, size_t* length) {
    for (size_t i = 0; i < maxCount; ++i) {
        if (string[i] == 0) {
            *length = i;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_INVALID_PARAMETER;
}

// Formats in two steps, the message and then the line with level, flags and function, for example
// "ERROR 0x02 Start: text". Messages past 511 characters are cut. A Machine must exist, since fw()
// ends the process without one.
VOID WppTrace(ULONG level, ULONG flags, PCSTR function, PCSTR format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    static const char* const names[] = {"NONE", "CRITICAL", "ERROR", "WARNING", "INFORMATION", "VERBOSE"};
    char line[700];
    // Levels outside the table print as "?", which keeps the index within the six names.
    std::snprintf(line, sizeof(line), "%s 0x%02x %s: %s", level < 6 ? names[level] : "?", static_cast<unsigned>(flags),
                  function, text);
    std::lock_guard lock(fw().traceMutex);
    fw().trace.emplace_back(line);
}
VOID WppInitTracing(const GUID*, PDRIVER_OBJECT) {}
VOID WppCleanup(PDRIVER_OBJECT) {}

// Returns null when the object has no context of that type name. The pointer stays valid, since an
// existing context is not resized.
PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO info) {
    auto* object = static_cast<Object*>(handle);
    std::lock_guard lock(fw().mutex);
    if (object == nullptr || !fw().live.count(object) || object->deleted)
        violation("a context of a deleted object is used");
    auto it = object->contexts.find(info->ContextName);
    return it == object->contexts.end() ? nullptr : it->second.data();
}

// Adds a context after creation. If one of that name exists, its contents are kept, its address is
// returned and the status is STATUS_OBJECT_NAME_EXISTS, so callers must not take that status to
// mean that no pointer was given.
NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES attributes, PVOID* context) {
    auto* object = static_cast<Object*>(handle);
    if (attributes == nullptr || attributes->ContextTypeInfo == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(fw().mutex);
    // The lookup creates an empty entry when there is none. A stored context has at least one
    // unit, so empty can only mean new; with 32-byte units, 40 bytes take 40 / 32 + 1 = 2 units.
    auto& storage = object->contexts[attributes->ContextTypeInfo->ContextName];
    const bool existed = !storage.empty();
    if (!existed)
        storage.assign(attributes->ContextTypeInfo->ContextSize / sizeof(std::max_align_t) + 1, std::max_align_t{});
    if (context != nullptr)
        *context = storage.data();
    return existed ? STATUS_OBJECT_NAME_EXISTS : STATUS_SUCCESS;
}

VOID WdfObjectDelete(WDFOBJECT object) {
    deleteObject(static_cast<Object*>(object));
}

// Only records the device-add callback; loadDriver calls it after the driver's entry has returned.
NTSTATUS WdfDriverCreate(PDRIVER_OBJECT, PCUNICODE_STRING, PWDF_OBJECT_ATTRIBUTES attributes, PWDF_DRIVER_CONFIG config,
                         WDFDRIVER* driver) {
    Object* object = fw().make<Object>();
    object->kind = Kind::Driver;
    attachTo(object, attributes, nullptr);
    fw().deviceAdd = config->EvtDriverDeviceAdd;
    fw().driver = object;
    if (driver != nullptr)
        *driver = reinterpret_cast<WDFDRIVER>(object);
    return STATUS_SUCCESS;
}

VOID WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT init, DEVICE_TYPE type) {
    init->data.type = type;
}
VOID WdfDeviceInitSetExclusive(PWDFDEVICE_INIT init, BOOLEAN exclusive) {
    init->data.exclusive = exclusive != 0;
}
VOID WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT init, PWDF_FILEOBJECT_CONFIG config, PWDF_OBJECT_ATTRIBUTES) {
    init->data.file = *config;
}
WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT file) {
    return reinterpret_cast<WDFDEVICE>(as<File>(file, Kind::File, "WdfFileObjectGetDevice")->device);
}

// The list itself is made in WdfDeviceCreate, once there is a device to own it. Until then only
// the config is kept.
VOID WdfFdoInitSetDefaultChildListConfig(PWDFDEVICE_INIT init, PWDF_CHILD_LIST_CONFIG config, PWDF_OBJECT_ATTRIBUTES) {
    init->data.hasChildList = true;
    init->data.childList = *config;
}
WDFCHILDLIST WdfFdoGetDefaultChildList(WDFDEVICE device) {
    return reinterpret_cast<WDFCHILDLIST>(as<Device>(device, Kind::Device, "WdfFdoGetDefaultChildList")->children);
}
WDFDEVICE WdfChildListGetDevice(WDFCHILDLIST list) {
    return reinterpret_cast<WDFDEVICE>(as<ChildList>(list, Kind::ChildList, "WdfChildListGetDevice")->fdo);
}

// Reports a child and, if its description is new, has the driver create the device before
// returning. A failure of that callback is counted in `failed` and not returned: the caller gets
// STATUS_SUCCESS because the description was accepted.
NTSTATUS WdfChildListAddOrUpdateChildDescriptionAsPresent(WDFCHILDLIST handle,
                                                          PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER id,
                                                          PWDF_CHILD_ADDRESS_DESCRIPTION_HEADER) {
    auto* list = as<ChildList>(handle, Kind::ChildList, "WdfChildListAddOrUpdateChildDescriptionAsPresent");
    // The size must equal the one given in the list's config, so descriptions of one list are
    // comparable byte by byte.
    if (id == nullptr || id->IdentificationDescriptionSize != list->fdo->data.childList.IdentificationDescriptionSize)
        return STATUS_INVALID_PARAMETER;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(id);
    std::vector<std::uint8_t> description(bytes, bytes + id->IdentificationDescriptionSize);
    {
        std::lock_guard lock(fw().mutex);
        for (const auto& child : list->present)
            if (child.description == description)
                return STATUS_OBJECT_NAME_EXISTS;
    }
    // The PnP manager asks for the new child's device at once.
    WDFDEVICE_INIT init;
    init.data.pdo = true;
    init.parent = list->fdo;
    // The driver gets the private copy, so the caller's structure is not exposed to the callback.
    auto* copy = reinterpret_cast<PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER>(description.data());
    const NTSTATUS status = list->fdo->data.childList.EvtChildListCreateDevice(handle, copy, &init);
    Device* pdo = nullptr;
    {
        std::lock_guard lock(fw().mutex);
        ChildList::Child child{description, nullptr};
        if (NT_SUCCESS(status)) {
            // The callback returns only a status, so the device is found by search: the newest one
            // alive whose parent is this list's device. This relies on `all` being in order of
            // creation.
            for (auto it = fw().all.rbegin(); it != fw().all.rend(); ++it) {
                if ((*it)->kind == Kind::Device && !(*it)->deleted &&
                    static_cast<Device*>(it->get())->parent == list->fdo) {
                    child.pdo = static_cast<Device*>(it->get());
                    break;
                }
            }
        } else {
            ++list->failed;
        }
        pdo = child.pdo;
        list->present.push_back(std::move(child));
    }
    // Told after the child is in the list and the lock is released, so a listener that asks for
    // the children sees the new one.
    if (auto* l = listener(); l != nullptr && pdo != nullptr)
        l->childArrived(infoOf(pdo));
    return STATUS_SUCCESS;
}

// The order matters. The entry leaves the list first, so children() no longer shows it; the
// listener is told while the device can still be used; requests parked in the child's queues are
// cancelled; and only then is the device deleted.
NTSTATUS WdfChildListUpdateChildDescriptionAsMissing(WDFCHILDLIST handle,
                                                     PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER id) {
    auto* list = as<ChildList>(handle, Kind::ChildList, "WdfChildListUpdateChildDescriptionAsMissing");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(id);
    const std::vector<std::uint8_t> description(bytes, bytes + id->IdentificationDescriptionSize);
    Device* pdo = nullptr;
    {
        std::lock_guard lock(fw().mutex);
        auto it = std::find_if(list->present.begin(), list->present.end(),
                               [&](const ChildList::Child& c) { return c.description == description; });
        if (it == list->present.end())
            return STATUS_NO_SUCH_DEVICE;
        pdo = it->pdo;
        list->present.erase(it);
    }
    if (pdo != nullptr) {
        if (auto* l = listener())
            l->childRemoved(infoOf(pdo));
        // Goes by the current queue, so a request the child forwarded to its parent now belongs to
        // the parent's queue and stays parked.
        cancelParked([pdo](Request* r) { return r->queue != nullptr && r->queue->device == pdo; });
        deleteObject(pdo);
    }
    return STATUS_SUCCESS;
}

VOID WdfPdoInitAllowForwardingRequestToParent(PWDFDEVICE_INIT init) {
    init->data.forwardToParent = true;
}
NTSTATUS WdfPdoInitAssignDeviceID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    init->data.deviceId = fromUnicode(id);
    return STATUS_SUCCESS;
}
NTSTATUS WdfPdoInitAddHardwareID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    init->data.hardwareIds.push_back(fromUnicode(id));
    return STATUS_SUCCESS;
}
// Accepts a single ID or several separated by zeros. "A", zero, "B", zero, zero gives A and B:
// empty pieces are skipped, and a last piece without a zero runs to the end of the string.
NTSTATUS WdfPdoInitAddCompatibleID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    const std::u16string all = fromUnicode(id);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(u'\0', start);
        if (end == std::u16string::npos)
            end = all.size();
        if (end > start)
            init->data.compatibleIds.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return STATUS_SUCCESS;
}
NTSTATUS WdfPdoInitAssignInstanceID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    init->data.instanceId = fromUnicode(id);
    return STATUS_SUCCESS;
}
NTSTATUS WdfPdoInitAssignContainerID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    init->data.containerId = fromUnicode(id);
    return STATUS_SUCCESS;
}
NTSTATUS WdfPdoInitAddDeviceText(PWDFDEVICE_INIT init, PCUNICODE_STRING description, PCUNICODE_STRING location,
                                 ULONG locale) {
    init->data.description = fromUnicode(description);
    init->data.location = fromUnicode(location);
    init->data.locale = locale;
    return STATUS_SUCCESS;
}
VOID WdfPdoInitSetDefaultLocale(PWDFDEVICE_INIT init, ULONG locale) {
    init->data.defaultLocale = locale;
}

// Copies the init's data and sets the caller's pointer to null, so an init makes one device and is
// not touched again. Capabilities start from the library's defaults and may be changed by the
// setters afterwards.
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* init, PWDF_OBJECT_ATTRIBUTES attributes, WDFDEVICE* device) {
    if (init == nullptr || *init == nullptr)
        return STATUS_INVALID_PARAMETER;
    Device* created = fw().make<Device>();
    created->data = (*init)->data;
    created->parent = (*init)->parent;
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&created->pnp);
    WDF_DEVICE_POWER_CAPABILITIES_INIT(&created->power);
    attachTo(created, attributes, nullptr);
    if (created->data.hasChildList) {
        ChildList* list = fw().make<ChildList>();
        list->fdo = created;
        created->children = list;
        std::lock_guard lock(fw().mutex);
        // Owned by the device so that the list's handle becomes invalid together with it.
        created->owned.push_back(list);
    }
    *init = nullptr;
    *device = reinterpret_cast<WDFDEVICE>(created);
    return STATUS_SUCCESS;
}

// Makes the device findable by Machine::open with this GUID. The listener is told after the lock
// is released and may open the device from its callback.
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE handle, const GUID* type, PCUNICODE_STRING) {
    auto* device = as<Device>(handle, Kind::Device, "WdfDeviceCreateDeviceInterface");
    {
        std::lock_guard lock(fw().mutex);
        device->interfaces.push_back(*type);
    }
    if (auto* l = listener())
        l->interfaceRegistered(handle, *type);
    return STATUS_SUCCESS;
}
VOID WdfDeviceSetBusInformationForChildren(WDFDEVICE handle, PPNP_BUS_INFORMATION information) {
    as<Device>(handle, Kind::Device, "WdfDeviceSetBusInformationForChildren")->bus = *information;
}
VOID WdfDeviceSetPnpCapabilities(WDFDEVICE handle, PWDF_DEVICE_PNP_CAPABILITIES capabilities) {
    as<Device>(handle, Kind::Device, "WdfDeviceSetPnpCapabilities")->pnp = *capabilities;
}
VOID WdfDeviceSetPowerCapabilities(WDFDEVICE handle, PWDF_DEVICE_POWER_CAPABILITIES capabilities) {
    as<Device>(handle, Kind::Device, "WdfDeviceSetPowerCapabilities")->power = *capabilities;
}
// Copies Interface->Size bytes, so the driver's structure may be a local variable. Size has to
// cover the whole driver-specific structure and not just the common header, or queryInterface
// hands out a cut copy.
NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE handle, PWDF_QUERY_INTERFACE_CONFIG config) {
    auto* device = as<Device>(handle, Kind::Device, "WdfDeviceAddQueryInterface");
    if (config->Interface == nullptr || config->InterfaceType == nullptr)
        return STATUS_INVALID_PARAMETER;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(config->Interface);
    std::lock_guard lock(fw().mutex);
    device->queries.push_back({*config->InterfaceType, std::vector<std::uint8_t>(bytes, bytes + config->Interface->Size),
                               config->EvtDeviceProcessQueryInterfaceRequest});
    return STATUS_SUCCESS;
}

// The device is the default owner, so its queues are deleted with it unless the attributes name
// another device.
NTSTATUS WdfIoQueueCreate(WDFDEVICE handle, PWDF_IO_QUEUE_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                          WDFQUEUE* queue) {
    auto* device = as<Device>(handle, Kind::Device, "WdfIoQueueCreate");
    Queue* created = fw().make<Queue>();
    created->device = device;
    created->config = *config;
    attachTo(created, attributes, device);
    if (config->DefaultQueue)
        device->defaultQueue = created;
    if (queue != nullptr)
        *queue = reinterpret_cast<WDFQUEUE>(created);
    return STATUS_SUCCESS;
}
WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue) {
    return reinterpret_cast<WDFDEVICE>(as<Queue>(queue, Kind::Queue, "WdfIoQueueGetDevice")->device);
}
WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device) {
    return reinterpret_cast<WDFQUEUE>(as<Device>(device, Kind::Device, "WdfDeviceGetDefaultQueue")->defaultQueue);
}
WDFDEVICE WdfPdoGetParent(WDFDEVICE device) {
    return reinterpret_cast<WDFDEVICE>(as<Device>(device, Kind::Device, "WdfPdoGetParent")->parent);
}

// Takes the oldest parked request and makes the calling thread its holder: it must be completed or
// parked again before the outermost callback on this thread returns. An empty queue gives
// STATUS_NO_MORE_ENTRIES and leaves `out` alone.
NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE handle, WDFREQUEST* out) {
    auto* queue = as<Queue>(handle, Kind::Queue, "WdfIoQueueRetrieveNextRequest");
    std::lock_guard lock(fw().mutex);
    if (queue->parked.empty())
        return STATUS_NO_MORE_ENTRIES;
    Request* request = queue->parked.front();
    queue->parked.pop_front();
    request->state = RequestState::Presented;
    hold(request);
    *out = reinterpret_cast<WDFREQUEST>(request);
    return STATUS_SUCCESS;
}

// Which part of the parameters is filled depends on the type: buffer lengths for device controls,
// Arg1 for the others. Check Type before reading.
VOID WdfRequestGetParameters(WDFREQUEST handle, PWDF_REQUEST_PARAMETERS parameters) {
    auto* request = as<Request>(handle, Kind::Request, "WdfRequestGetParameters");
    parameters->Type = request->type;
    if (request->type == WdfRequestTypeDeviceControl) {
        parameters->Parameters.DeviceIoControl.OutputBufferLength = request->outputLength;
        parameters->Parameters.DeviceIoControl.InputBufferLength = request->inputLength;
        parameters->Parameters.DeviceIoControl.IoControlCode = request->code;
    } else {
        parameters->Parameters.Others.Arg1 = request->arg1;
        parameters->Parameters.Others.IoControlCode = request->code;
    }
}

// A request without input fails even for a minimum of 0. The pointer is to the buffer that also
// takes the output, so input still needed has to be copied before output is written.
NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST handle, size_t minimum, PVOID* buffer, size_t* length) {
    auto* request = as<Request>(handle, Kind::Request, "WdfRequestRetrieveInputBuffer");
    if (request->inputLength == 0 || request->inputLength < minimum)
        return STATUS_BUFFER_TOO_SMALL;
    *buffer = request->system.data();
    if (length != nullptr)
        *length = request->inputLength;
    return STATUS_SUCCESS;
}

// Returns the same address as the input buffer. Bytes written here reach the caller only up to the
// information set at completion.
NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST handle, size_t minimum, PVOID* buffer, size_t* length) {
    auto* request = as<Request>(handle, Kind::Request, "WdfRequestRetrieveOutputBuffer");
    if (request->outputLength == 0 || request->outputLength < minimum)
        return STATUS_BUFFER_TOO_SMALL;
    *buffer = request->system.data();
    if (length != nullptr)
        *length = request->outputLength;
    return STATUS_SUCCESS;
}

VOID WdfRequestSetInformation(WDFREQUEST handle, ULONG_PTR information) {
    as<Request>(handle, Kind::Request, "WdfRequestSetInformation")->information = information;
}
VOID WdfRequestComplete(WDFREQUEST handle, NTSTATUS status) {
    finish(as<Request>(handle, Kind::Request, "WdfRequestComplete"), status);
}
VOID WdfRequestCompleteWithInformation(WDFREQUEST handle, NTSTATUS status, ULONG_PTR information) {
    auto* request = as<Request>(handle, Kind::Request, "WdfRequestCompleteWithInformation");
    request->information = information;
    finish(request, status);
}

// Moves a request between queues of one device. To a manual queue it is parked; to a dispatching
// one, the other handler runs before this call returns, and the request may be complete by then.
NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST handle, WDFQUEUE destination) {
    auto* request = as<Request>(handle, Kind::Request, "WdfRequestForwardToIoQueue");
    auto* queue = as<Queue>(destination, Kind::Queue, "WdfRequestForwardToIoQueue");
    if (request->state != RequestState::Presented)
        violation("a request the driver does not hold is forwarded");
    if (queue->device != request->queue->device)
        return STATUS_INVALID_DEVICE_REQUEST;
    present(queue, request);
    return STATUS_SUCCESS;
}

// Needs the child to have opted in through WdfPdoInitAllowForwardingRequestToParent and the queue
// to belong to its direct parent. On refusal the driver still holds the request and has to
// complete it.
NTSTATUS WdfRequestForwardToParentDeviceIoQueue(WDFREQUEST handle, WDFQUEUE parentQueue, PWDF_REQUEST_FORWARD_OPTIONS) {
    auto* request = as<Request>(handle, Kind::Request, "WdfRequestForwardToParentDeviceIoQueue");
    auto* queue = as<Queue>(parentQueue, Kind::Queue, "WdfRequestForwardToParentDeviceIoQueue");
    Device* child = request->queue->device;
    if (!child->data.forwardToParent || child->parent != queue->device)
        return STATUS_INVALID_DEVICE_REQUEST;
    release(request);
    present(queue, request);
    return STATUS_SUCCESS;
}

// The buffer is zero-filled and lives as long as the framework, as deletion only marks the object.
NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES attributes, POOL_TYPE, ULONG, size_t size, WDFMEMORY* memory,
                         PVOID* buffer) {
    Memory* created = fw().make<Memory>();
    created->bytes.assign(size, 0);
    attachTo(created, attributes, nullptr);
    *memory = reinterpret_cast<WDFMEMORY>(created);
    if (buffer != nullptr)
        *buffer = created->bytes.data();
    return STATUS_SUCCESS;
}

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFSPINLOCK* lock) {
    Lock* created = fw().make<Lock>();
    created->kind = Kind::SpinLock;
    attachTo(created, attributes, nullptr);
    *lock = reinterpret_cast<WDFSPINLOCK>(created);
    return STATUS_SUCCESS;
}
// as() has released the framework's mutex before this waits, so a blocked thread does not stop the
// others. The lock is a plain std::mutex: the thread that holds it must not take it again, and
// must be the one to release it.
VOID WdfSpinLockAcquire(WDFSPINLOCK lock) {
    as<Lock>(lock, Kind::SpinLock, "WdfSpinLockAcquire")->mutex.lock();
}
VOID WdfSpinLockRelease(WDFSPINLOCK lock) {
    as<Lock>(lock, Kind::SpinLock, "WdfSpinLockRelease")->mutex.unlock();
}
NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFWAITLOCK* lock) {
    Lock* created = fw().make<Lock>();
    created->kind = Kind::WaitLock;
    attachTo(created, attributes, nullptr);
    *lock = reinterpret_cast<WDFWAITLOCK>(created);
    return STATUS_SUCCESS;
}
// Waits without limit, whatever timeout is passed, and so has no other result than success.
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK lock, LONGLONG*) {
    as<Lock>(lock, Kind::WaitLock, "WdfWaitLockAcquire")->mutex.lock();
    return STATUS_SUCCESS;
}
VOID WdfWaitLockRelease(WDFWAITLOCK lock) {
    as<Lock>(lock, Kind::WaitLock, "WdfWaitLockRelease")->mutex.unlock();
}

}  // extern "C"

namespace sim::kmdf {

// Returns false if the time runs out first; the request is unaffected and can be waited for again.
bool Pending::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [this] { return m_state->done; });
}
bool Pending::done() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->done;
}
NTSTATUS Pending::status() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}
ULONG_PTR Pending::information() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->information;
}
// Gives a reference into the shared state, valid while some Pending or the request keeps that
// state. Read it once the request is done: it is empty before, and finish writes it a single time.
const std::vector<std::uint8_t>& Pending::output() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->output;
}
// Runs the function exactly once: at once on this thread if the request is done, otherwise later
// on the thread that completes it. Testing `done` under the mutex finish uses means that a
// completion in between cannot miss the function.
void Pending::whenDone(std::function<void()> function) const {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->done) {
            m_state->continuations.push_back(std::move(function));
            return;
        }
    }
    function();
}

Machine::Machine() {
    if (g_framework != nullptr)
        violation("one machine at a time");
    g_framework = new Framework;
}

// Parked requests are cancelled first, so a Pending that outlives the Machine reads as done and
// its waiters wake. The objects, and every handle with them, go after that.
Machine::~Machine() {
    if (fw().root != nullptr)
        cancelParked([](Request*) { return true; });
    delete g_framework;
    g_framework = nullptr;
}

// Runs the driver's entry, then its device-add callback. A driver that registers no such callback
// gives STATUS_UNSUCCESSFUL; otherwise the result is the callback's.
NTSTATUS Machine::loadDriver(DriverEntryFunction entry) {
    UNICODE_STRING registry{};
    NTSTATUS status = entry(nullptr, &registry);
    if (!NT_SUCCESS(status))
        return status;
    if (fw().deviceAdd == nullptr)
        return STATUS_UNSUCCESSFUL;
    WDFDEVICE_INIT init;
    // Marks where the callback's objects will begin. The root is the first device after this index
    // without a parent, so children created during the callback are passed over.
    const std::size_t before = fw().all.size();
    status = fw().deviceAdd(reinterpret_cast<WDFDRIVER>(fw().driver), &init);
    std::lock_guard lock(fw().mutex);
    for (std::size_t i = before; i < fw().all.size(); ++i) {
        if (fw().all[i]->kind == Kind::Device && static_cast<Device*>(fw().all[i].get())->parent == nullptr) {
            fw().root = static_cast<Device*>(fw().all[i].get());
            break;
        }
    }
    return status;
}

WDFDEVICE Machine::rootDevice() const {
    return reinterpret_cast<WDFDEVICE>(fw().root);
}

std::vector<ChildInfo> Machine::children() const {
    std::vector<ChildInfo> out;
    std::lock_guard lock(fw().mutex);
    if (fw().root == nullptr || fw().root->children == nullptr)
        return out;
    // Entries whose device could not be created are skipped here and show up in failedChildren
    // instead.
    for (const auto& child : fw().root->children->present) {
        if (child.pdo != nullptr)
            out.push_back(infoOf(child.pdo));
    }
    return out;
}

void Machine::setListener(PnpListener* listener) {
    std::lock_guard lock(fw().mutex);
    fw().listener = listener;
}

ChildInfo Machine::childInfo(WDFDEVICE device) const {
    return infoOf(as<Device>(device, Kind::Device, "childInfo"));
}

int Machine::failedChildren() const {
    std::lock_guard lock(fw().mutex);
    return fw().root != nullptr && fw().root->children != nullptr ? fw().root->children->failed : 0;
}

// Opens the device that was created first among those offering the interface, or returns -1 if
// there is none. The lock is released before the second open calls the driver.
int Machine::open(const GUID& type) {
    Device* device = nullptr;
    {
        std::lock_guard lock(fw().mutex);
        for (auto& object : fw().all) {
            if (object->kind != Kind::Device || object->deleted)
                continue;
            auto* d = static_cast<Device*>(object.get());
            for (const GUID& g : d->interfaces)
                if (std::memcmp(&g, &type, sizeof(GUID)) == 0)
                    device = d;
            if (device != nullptr)
                break;
        }
    }
    if (device == nullptr)
        return -1;
    return open(reinterpret_cast<WDFDEVICE>(device));
}

// Sends a create request and gives out a handle only if it succeeds. Without a create callback in
// the device's file config, it succeeds at once.
int Machine::open(WDFDEVICE handle) {
    auto* device = as<Device>(handle, Kind::Device, "open");
    File* file = fw().make<File>();
    file->device = device;
    Request* create = fw().make<Request>();
    create->type = WdfRequestTypeCreate;
    create->file = file;
    auto state = std::make_shared<Pending::State>();
    create->pending = state;
    if (device->data.file.EvtDeviceFileCreate != nullptr) {
        // This request does not go through present, so it is marked as held by hand; callback then
        // checks it like any other.
        hold(create);
        callback("EvtDeviceFileCreate", [&] {
            device->data.file.EvtDeviceFileCreate(reinterpret_cast<WDFDEVICE>(device), reinterpret_cast<WDFREQUEST>(create),
                                                  reinterpret_cast<WDFFILEOBJECT>(file));
        });
    } else {
        finish(create, STATUS_SUCCESS);
    }
    Pending pending(state);
    // A request parked by the driver can finish on another thread, so this waits. A timeout and a
    // failed status both give -1.
    if (!pending.wait() || !NT_SUCCESS(pending.status()))
        return -1;
    std::lock_guard lock(fw().mutex);
    const int opened = fw().nextHandle++;
    fw().handles[opened] = file;
    return opened;
}

// The handle is dropped first, so it is closed to other callers while the rest runs. The file's
// parked requests are then cancelled before the driver's close callback, and the file is deleted
// last because that callback may still use it. An unknown handle is ignored.
void Machine::close(int handle) {
    File* file = nullptr;
    {
        std::lock_guard lock(fw().mutex);
        auto it = fw().handles.find(handle);
        if (it == fw().handles.end())
            return;
        file = it->second;
        fw().handles.erase(it);
    }
    cancelParked([file](Request* r) { return r->file == file; });
    if (file->device->data.file.EvtFileClose != nullptr)
        file->device->data.file.EvtFileClose(reinterpret_cast<WDFFILEOBJECT>(file));
    deleteObject(file);
}

// Using a handle that is not open ends the process, as it is an error of the test and not of the
// driver.
Pending Machine::deviceIoControl(int handle, ULONG code, const std::vector<std::uint8_t>& input,
                                 std::size_t outputLength) {
    File* file = nullptr;
    {
        std::lock_guard lock(fw().mutex);
        auto it = fw().handles.find(handle);
        if (it == fw().handles.end())
            violation("an I/O control on a closed handle");
        file = it->second;
    }
    Request* request = fw().make<Request>();
    request->type = WdfRequestTypeDeviceControl;
    request->code = code;
    request->file = file;
    request->inputLength = input.size();
    request->outputLength = outputLength;
    // Sized for the larger direction: 4 bytes of input and 16 of output give 16 bytes, the input
    // in the first 4 and zeros after it. finish depends on at least outputLength bytes being
    // there.
    request->system.assign(std::max(input.size(), outputLength), 0);
    std::copy(input.begin(), input.end(), request->system.begin());
    return send(request, file->device->defaultQueue);
}

// For requests from another driver: no file and no input buffer, only arg1, passed on as it is.
// What it points to must stay valid until the request is done.
Pending Machine::internalDeviceControl(WDFDEVICE device, ULONG code, void* arg1, std::size_t outputLength) {
    auto* target = as<Device>(device, Kind::Device, "internalDeviceControl");
    Request* request = fw().make<Request>();
    request->type = WdfRequestTypeDeviceControlInternal;
    request->code = code;
    request->arg1 = arg1;
    request->outputLength = outputLength;
    request->system.assign(outputLength, 0);
    return send(request, target->defaultQueue);
}

// Copies the stored interface to the caller, then lets the driver's callback adjust that copy or
// refuse. If a type was added more than once, the last one counts. False for an unknown type or
// too small a size leaves the target unwritten; after a refusal it is already filled.
bool Machine::queryInterface(WDFDEVICE device, const GUID& type, void* interface, USHORT size) {
    auto* target = as<Device>(device, Kind::Device, "queryInterface");
    std::vector<std::uint8_t> bytes;
    PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE_REQUEST process = nullptr;
    {
        std::lock_guard lock(fw().mutex);
        for (const auto& query : target->queries) {
            if (std::memcmp(&query.type, &type, sizeof(GUID)) == 0) {
                bytes = query.bytes;
                process = query.process;
            }
        }
    }
    if (bytes.empty() || size < bytes.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(interface));
    GUID copy = type;
    if (process != nullptr && !NT_SUCCESS(process(device, &copy, static_cast<PINTERFACE>(interface), nullptr)))
        return false;
    return true;
}

// Reaches the request only while it is parked in a queue. If the driver holds it or it is
// complete, nothing matches and nothing happens.
void Machine::cancel(const Pending& pending) {
    Request* request = pending.m_state->request;
    cancelParked([request](Request* r) { return r == request; });
}

// Empties the list as it reads it, so each call returns only the lines traced since the last.
std::vector<std::string> Machine::takeTrace() {
    std::lock_guard lock(fw().traceMutex);
    std::vector<std::string> out;
    out.swap(fw().trace);
    return out;
}

}  // namespace sim::kmdf
