// Handles of the simulated machine: events, waits, and the files of the virtual
// audio device with their synchronous reads and overlapped writes.
//
// All of it is guarded by one mutex; every change wakes every wait, which is
// plenty for the handful of threads a test runs.
#include "Internal.h"

#include <cfgmgr32.h>
#include <sim/Audio.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>

namespace {

struct Object {
    virtual ~Object() = default;
};

struct Event : Object {
    bool manualReset = false;
    bool signalled = false;
};

struct File;

struct Request {
    std::shared_ptr<File> file;
    OVERLAPPED* overlapped = nullptr;
    const BYTE* data = nullptr;
    DWORD size = 0;
    bool isWrite = false;
    bool cancelled = false;
    bool done = false;
};

struct File : Object {
    bool overlapped = false;
    std::vector<std::shared_ptr<Request>> outstanding;
};

struct Waiter {
    HANDLE event;
    std::function<void()> function;
};

// Speaker audio kept for readers at most: about five seconds of 48 kHz stereo
// float, so a source that nobody reads does not grow without bound.
constexpr std::size_t kSpeakerQueueLimit = 48000 * 2 * 4 * 5;

struct Sync {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uintptr_t, std::shared_ptr<Object>> handles;
    std::set<std::uintptr_t> freeValues;
    std::uintptr_t nextValue = 0x100;
    std::map<std::uint64_t, Waiter> waiters;
    std::uint64_t nextWaiterKey = 1;

    bool vadPresent = false;
    std::vector<std::wstring> interfaces;
    std::deque<BYTE> speaker;
    std::vector<BYTE> microphone;
    std::chrono::microseconds writeLatency{0};
    std::size_t blockedReads = 0;
};

// Never destroyed: handles are closed also by users that end while the process
// exits, after the statics of this library would have gone.
Sync& State() {
    static Sync& sync = *new Sync;
    return sync;
}

std::uintptr_t ValueOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Handle values are used again once closed, lowest first, as small numbers are on
// Windows.
HANDLE AddHandle(Sync& sync, std::shared_ptr<Object> object) {
    std::uintptr_t value;
    if (!sync.freeValues.empty()) {
        value = *sync.freeValues.begin();
        sync.freeValues.erase(sync.freeValues.begin());
    } else {
        value = sync.nextValue;
        sync.nextValue += 4;
    }
    sync.handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

template <typename T>
std::shared_ptr<T> Find(Sync& sync, HANDLE handle) {
    auto it = sync.handles.find(ValueOf(handle));
    if (it == sync.handles.end()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<T>(it->second);
}

// Signals an event under the lock; the waiters it releases are returned to be run
// without the lock.
std::vector<std::function<void()>> SignalLocked(Sync& sync, HANDLE handle, Event& event) {
    std::vector<std::function<void()>> released;
    for (auto it = sync.waiters.begin(); it != sync.waiters.end();) {
        if (it->second.event != handle) {
            ++it;
            continue;
        }
        released.push_back(std::move(it->second.function));
        it = sync.waiters.erase(it);
        if (!event.manualReset) {
            break;
        }
    }
    if (event.manualReset || released.empty()) {
        event.signalled = true;
    }
    sync.changed.notify_all();
    return released;
}

void SignalHandle(HANDLE handle) {
    auto& sync = State();
    std::vector<std::function<void()>> released;
    {
        std::lock_guard lock(sync.mutex);
        if (auto event = Find<Event>(sync, handle)) {
            released = SignalLocked(sync, handle, *event);
        }
    }
    for (auto& function : released) {
        function();
    }
}

void RemoveOutstanding(Request& request) {
    auto& list = request.file->outstanding;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == &request; }),
               list.end());
}

// Ends an overlapped write: what it carried reaches the microphone unless it was
// cancelled; then its event is set.
void CompleteWrite(const std::shared_ptr<Request>& request) {
    auto& sync = State();
    HANDLE event = nullptr;
    {
        std::lock_guard lock(sync.mutex);
        if (request->done) {
            return;
        }
        request->done = true;
        const bool delivered = !request->cancelled && sync.vadPresent;
        if (delivered) {
            sync.microphone.insert(sync.microphone.end(), request->data, request->data + request->size);
        }
        request->overlapped->Internal = delivered ? 0 : STATUS_CANCELLED;
        request->overlapped->InternalHigh = delivered ? request->size : 0;
        event = request->overlapped->hEvent;
        RemoveOutstanding(*request);
        sync.changed.notify_all();
    }
    if (event != nullptr) {
        SignalHandle(event);
    }
}

// Cancels requests under the lock; writes are completed on the I/O thread.
bool CancelLocked(File& file, OVERLAPPED* overlapped) {
    bool any = false;
    for (const auto& request : file.outstanding) {
        if (overlapped != nullptr && request->overlapped != overlapped) {
            continue;
        }
        any = true;
        request->cancelled = true;
        if (request->isWrite) {
            sim::detail::IoScheduler().Post([request] { CompleteWrite(request); });
        }
    }
    State().changed.notify_all();
    return any;
}

DWORD WaitResult(std::unique_lock<std::mutex>& lock, DWORD milliseconds, const std::function<bool()>& ready) {
    auto& sync = State();
    if (milliseconds == INFINITE) {
        sync.changed.wait(lock, ready);
        return WAIT_OBJECT_0;
    }
    return sync.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready) ? WAIT_OBJECT_0
                                                                                        : WAIT_TIMEOUT;
}

HANDLE NewEvent(bool manualReset, bool initialState) {
    auto& sync = State();
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    std::lock_guard lock(sync.mutex);
    return AddHandle(sync, event);
}

}  // namespace

namespace sim::detail {

std::uint64_t AddEventWaiter(HANDLE handle, std::function<void()> function) {
    auto& sync = State();
    std::unique_lock lock(sync.mutex);
    auto event = Find<Event>(sync, handle);
    if (!event) {
        return 0;
    }
    const std::uint64_t key = sync.nextWaiterKey++;
    if (event->signalled) {
        if (!event->manualReset) {
            event->signalled = false;
        }
        lock.unlock();
        function();
        return key;
    }
    sync.waiters.emplace(key, Waiter{handle, std::move(function)});
    return key;
}

bool RemoveEventWaiter(std::uint64_t key) {
    auto& sync = State();
    // Destroyed after the lock: a waiter's captures may release objects.
    decltype(sync.waiters)::node_type removed;
    {
        std::lock_guard lock(sync.mutex);
        removed = sync.waiters.extract(key);
    }
    return !removed.empty();
}

void VadInstall(const std::vector<std::wstring>& interfaces, std::chrono::microseconds writeLatency) {
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    sync.vadPresent = true;
    sync.interfaces = interfaces;
    sync.writeLatency = writeLatency;
    sync.speaker.clear();
    sync.microphone.clear();
    sync.changed.notify_all();
}

void VadRemove() {
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    sync.vadPresent = false;
    sync.interfaces.clear();
    sync.speaker.clear();
    for (auto& [value, object] : sync.handles) {
        if (auto file = std::dynamic_pointer_cast<File>(object)) {
            CancelLocked(*file, nullptr);
        }
    }
    sync.changed.notify_all();
}

void VadFeedSpeaker(const BYTE* data, std::size_t bytes) {
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    if (!sync.vadPresent) {
        return;
    }
    sync.speaker.insert(sync.speaker.end(), data, data + bytes);
    if (sync.speaker.size() > kSpeakerQueueLimit) {
        sync.speaker.erase(sync.speaker.begin(),
                           sync.speaker.begin() + static_cast<std::ptrdiff_t>(sync.speaker.size() - kSpeakerQueueLimit));
    }
    sync.changed.notify_all();
}

void VadSetWriteLatency(std::chrono::microseconds latency) {
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    sync.writeLatency = latency;
}

std::vector<BYTE> VadMicrophoneBytes() {
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    return sync.microphone;
}

std::size_t VadPendingReads() {
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    return sync.blockedReads;
}

void TouchHandles() {
    State();
    IoScheduler();
}

Scheduler& IoScheduler() {
    static Scheduler& scheduler = *new Scheduler("io");
    return scheduler;
}

}  // namespace sim::detail

extern "C" {

BOOL WINAPI CloseHandle(HANDLE handle) {
    if (sim::ApiShouldFail("CloseHandle")) {
        return FALSE;
    }
    auto& sync = State();
    std::shared_ptr<Object> object;
    std::vector<Waiter> dropped;
    {
        std::lock_guard lock(sync.mutex);
        auto it = sync.handles.find(ValueOf(handle));
        if (it == sync.handles.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        sync.handles.erase(it);
        sync.freeValues.insert(ValueOf(handle));
        if (auto file = std::dynamic_pointer_cast<File>(object)) {
            CancelLocked(*file, nullptr);
        }
        for (auto it2 = sync.waiters.begin(); it2 != sync.waiters.end();) {
            if (it2->second.event == handle) {
                dropped.push_back(std::move(it2->second));
                it2 = sync.waiters.erase(it2);
            } else {
                ++it2;
            }
        }
    }
    return TRUE;
}

HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES, LPCSTR name, DWORD flags, DWORD) {
    if (sim::ApiShouldFail("CreateEventExA")) {
        return nullptr;
    }
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return NewEvent((flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0);
}

HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
    if (sim::ApiShouldFail("CreateEventExW")) {
        return nullptr;
    }
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return NewEvent((flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0);
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (sim::ApiShouldFail("CreateEventW")) {
        return nullptr;
    }
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return NewEvent(manualReset != FALSE, initialState != FALSE);
}

BOOL WINAPI SetEvent(HANDLE handle) {
    auto& sync = State();
    std::vector<std::function<void()>> released;
    {
        std::lock_guard lock(sync.mutex);
        auto event = Find<Event>(sync, handle);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        released = SignalLocked(sync, handle, *event);
    }
    for (auto& function : released) {
        function();
    }
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) {
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    auto event = Find<Event>(sync, handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->signalled = false;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    auto& sync = State();
    std::unique_lock lock(sync.mutex);
    std::vector<std::shared_ptr<Event>> events;
    for (DWORD i = 0; i < count; ++i) {
        auto event = Find<Event>(sync, handles[i]);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        events.push_back(std::move(event));
    }
    DWORD index = 0;
    auto ready = [&] {
        if (waitAll) {
            return std::all_of(events.begin(), events.end(), [](const auto& e) { return e->signalled; });
        }
        for (DWORD i = 0; i < count; ++i) {
            if (events[i]->signalled) {
                index = i;
                return true;
            }
        }
        return false;
    };
    if (WaitResult(lock, milliseconds, ready) != WAIT_OBJECT_0) {
        return WAIT_TIMEOUT;
    }
    for (DWORD i = 0; i < count; ++i) {
        if ((waitAll || i == index) && !events[i]->manualReset) {
            events[i]->signalled = false;
        }
    }
    return waitAll ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + index;
}

void WINAPI Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE) {
    sim::detail::EnsureWorld();
    if (sim::ApiShouldFail("CreateFileW")) {
        return INVALID_HANDLE_VALUE;
    }
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    const std::wstring path = fileName == nullptr ? std::wstring() : std::wstring(fileName);
    if (!sync.vadPresent || std::find(sync.interfaces.begin(), sync.interfaces.end(), path) == sync.interfaces.end() ||
        creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<File>();
    file->overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    return AddHandle(sync, file);
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (sim::ApiShouldFail("ReadFile")) {
        return FALSE;
    }
    auto& sync = State();
    std::unique_lock lock(sync.mutex);
    auto file = Find<File>(sync, handle);
    if (!file || !sync.vadPresent) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (file->overlapped || overlapped != nullptr) {
        // The device serves reads on synchronous handles only.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto request = std::make_shared<Request>();
    request->file = file;
    file->outstanding.push_back(request);
    ++sync.blockedReads;
    sync.changed.wait(lock, [&] { return request->cancelled || !sync.vadPresent || !sync.speaker.empty(); });
    --sync.blockedReads;
    RemoveOutstanding(*request);
    if (request->cancelled) {
        SetLastError(sync.vadPresent ? ERROR_OPERATION_ABORTED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!sync.vadPresent) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::size_t count = std::min<std::size_t>(bytesToRead, sync.speaker.size());
    std::copy_n(sync.speaker.begin(), count, static_cast<BYTE*>(buffer));
    sync.speaker.erase(sync.speaker.begin(), sync.speaker.begin() + static_cast<std::ptrdiff_t>(count));
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<DWORD>(count);
    }
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    if (sim::ApiShouldFail("WriteFile")) {
        return FALSE;
    }
    auto& sync = State();
    std::shared_ptr<Request> request;
    HANDLE completedEvent = nullptr;
    std::shared_ptr<Request> completedPending;
    {
        std::lock_guard lock(sync.mutex);
        auto file = Find<File>(sync, handle);
        if (!file) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!sync.vadPresent) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        const auto* data = static_cast<const BYTE*>(buffer);
        if (!file->overlapped) {
            sync.microphone.insert(sync.microphone.end(), data, data + bytesToWrite);
            if (bytesWritten != nullptr) {
                *bytesWritten = bytesToWrite;
            }
            return TRUE;
        }
        if (overlapped == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Starting a request resets its event, so that a wait sees only this one.
        if (auto event = Find<Event>(sync, overlapped->hEvent)) {
            event->signalled = false;
        }
        if (sync.writeLatency.count() == 0) {
            sync.microphone.insert(sync.microphone.end(), data, data + bytesToWrite);
            overlapped->Internal = 0;
            overlapped->InternalHigh = bytesToWrite;
            if (bytesWritten != nullptr) {
                *bytesWritten = bytesToWrite;
            }
            completedEvent = overlapped->hEvent;
        } else {
            overlapped->Internal = STATUS_PENDING;
            overlapped->InternalHigh = 0;
            request = std::make_shared<Request>();
            request->file = file;
            request->overlapped = overlapped;
            request->data = data;
            request->size = bytesToWrite;
            request->isWrite = true;
            file->outstanding.push_back(request);
            if (sync.writeLatency == sim::kWritePendsCompleted) {
                completedPending = request;
            } else if (sync.writeLatency != sim::kWritePendsForever) {
                sim::detail::IoScheduler().Post([request] { CompleteWrite(request); }, sync.writeLatency);
            }
        }
    }
    if (completedEvent != nullptr) {
        SignalHandle(completedEvent);
        return TRUE;
    }
    if (completedPending) {
        CompleteWrite(completedPending);
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI CancelIoEx(HANDLE handle, LPOVERLAPPED overlapped) {
    if (sim::ApiShouldFail("CancelIoEx")) {
        return FALSE;
    }
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    auto file = Find<File>(sync, handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!CancelLocked(*file, overlapped)) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
    auto& sync = State();
    std::unique_lock lock(sync.mutex);
    if (!Find<File>(sync, handle) && overlapped->Internal == STATUS_PENDING) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped->Internal == STATUS_PENDING) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        sync.changed.wait(lock, [&] { return overlapped->Internal != STATUS_PENDING; });
    }
    if (bytesTransferred != nullptr) {
        *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
    }
    if (overlapped->Internal == STATUS_CANCELLED) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    return TRUE;
}

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClassGuid, DEVINSTID_W,
                                                    ULONG flags) {
    sim::detail::EnsureWorld();
    if (sim::ApiShouldFail("CM_Get_Device_Interface_List_SizeW")) {
        return GetLastError();
    }
    if (length == nullptr || interfaceClassGuid == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (flags > CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) {
        return CR_INVALID_FLAG;
    }
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    ULONG total = 1;
    if (*interfaceClassGuid == sim::kVirtualAudioDeviceInterfaceClass) {
        for (const auto& path : sync.interfaces) {
            total += static_cast<ULONG>(path.size() + 1);
        }
    }
    *length = total;
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID interfaceClassGuid, DEVINSTID_W, PZZWSTR buffer,
                                               ULONG bufferLength, ULONG flags) {
    sim::detail::EnsureWorld();
    if (sim::ApiShouldFail("CM_Get_Device_Interface_ListW")) {
        return GetLastError();
    }
    if (buffer == nullptr || interfaceClassGuid == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (flags > CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) {
        return CR_INVALID_FLAG;
    }
    auto& sync = State();
    std::lock_guard lock(sync.mutex);
    std::wstring list;
    if (*interfaceClassGuid == sim::kVirtualAudioDeviceInterfaceClass) {
        for (const auto& path : sync.interfaces) {
            list += path;
            list.push_back(L'\0');
        }
    }
    list.push_back(L'\0');
    if (list.size() > bufferLength) {
        return CR_BUFFER_SMALL;
    }
    std::copy(list.begin(), list.end(), buffer);
    return CR_SUCCESS;
}
}
