// Handles of the simulated machine: events, waits, and the files of device
// interfaces: I/O controls for every driver, and the virtual audio device's
// synchronous reads and overlapped writes.
//
// Each event has a lock of its own, and the virtual device one for its files and
// buffers; the handle table's lock is held only to look a handle up. So streams
// that signal and wait on their own events, and graphs that write to the virtual
// microphone, do not wait for each other, as on Windows.
#include "Machine.h"
#include "System.h"

#include <sim/Audio.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>

namespace {

// The virtual destructor makes the type polymorphic, which the dynamic_pointer_cast in Find and
// CloseHandle needs to tell events, processes and files apart.
struct Object {
    virtual ~Object() = default;
};

// A waiting thread, woken by any event it waits on.
struct WaitBlock {
    // Not held together with an event's lock by Signal, which copies the blocks first and wakes
    // them after letting the event go.
    std::mutex mutex;
    std::condition_variable wake;
    // Remembers a wake that comes while the thread is looking at its events and not yet asleep;
    // without it that wake would be lost. The waiting thread clears it before it looks again.
    bool woken = false;

    void Wake() {
        // The flag changes under the lock, so it cannot slip in between the waiter's check of it
        // and its sleep.
        std::lock_guard lock(mutex);
        woken = true;
        wake.notify_all();
    }
};

// Waits hold the event by shared_ptr, so an event whose handle is closed in the middle of a wait
// stays valid until that wait ends.
struct Event : Object {
    // Guards all the fields below. Functions taken from waiters are called after it is released,
    // since they may signal or wait on this same event.
    std::mutex mutex;
    // Set when the event is made and not changed later. False means that one successful wait, or
    // one function waiter, uses up the signal.
    bool manualReset = false;
    bool signalled = false;
    // Threads blocked in a wait on this event.
    std::vector<std::shared_ptr<WaitBlock>> blocks;
    // Functions to run once it is signalled, oldest first.
    std::map<std::uint64_t, std::function<void()>> waiters;
};

// A process opened with OpenProcess.
struct Process : Object {
    // A process handle carries nothing but this id. It cannot be waited on: WaitForMultipleObjects
    // accepts events and answers ERROR_INVALID_HANDLE for it.
    DWORD id = 0;
};

struct File;

// One pending operation of a file. It holds its file and the file's outstanding list holds it, a
// cycle that RemoveOutstanding breaks when the operation ends; a request that is not removed keeps
// both alive.
struct Request {
    std::shared_ptr<File> file;
    // The caller's structure, or the local one of DriverRequest for a synchronous handle. Null for
    // a blocked read of the virtual device, which therefore can be cancelled only by a call that
    // names no OVERLAPPED.
    OVERLAPPED* overlapped = nullptr;
    // Points into the caller's buffer and is not a copy. A pending write reads it when it
    // completes, so the caller must leave the buffer alone until then.
    const BYTE* data = nullptr;
    DWORD size = 0;
    bool isWrite = false;
    // Only a mark: the request stays outstanding until its completion, or the blocked read itself,
    // sees it.
    bool cancelled = false;
    // Makes completion happen once. A delayed write that is also cancelled has two CompleteWrite
    // calls posted, and the second finds this set and leaves.
    bool done = false;
    // I/O controls: the driver's request value and the caller's output buffer.
    std::uint64_t control = 0;
    // Written by CompleteControl, possibly after DeviceIoControl or ReadFile has returned, so it
    // must stay valid while the request is pending.
    BYTE* output = nullptr;
    DWORD outputLength = 0;
};

// An open file. The handle table owns it, and so does each outstanding request, so it can outlive
// its handle until the last request is completed.
struct File : Object {
    bool overlapped = false;
    // The interface's driver and its file; pcm for the virtual audio device's.
    std::shared_ptr<sim::InterfaceDriver> driver;
    // Filled in by the driver's Open and passed back to it with each later call for this file.
    std::uint64_t driverFile = 0;
    bool pcm = false;
    // Under the device's lock.
    std::vector<std::shared_ptr<Request>> outstanding;
};

// Speaker audio kept for readers at most: about five seconds of 48 kHz stereo
// float, so a source that nobody reads does not grow without bound.
constexpr std::size_t kSpeakerQueueLimit = 48000 * 2 * 4 * 5;

// One table for the whole process: handle values, keys of function waiters, numbers of driver
// requests and names of events.
struct Table {
    // Released before an event's lock or the device's lock is taken. Keep it so, as this leaves no
    // order between these locks to get wrong.
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<Object>> handles;
    std::set<std::uintptr_t> freeValues;
    std::uintptr_t nextValue = 0x100;
    // Which event holds each function waiter.
    std::map<std::uint64_t, std::weak_ptr<Event>> waiterEvents;
    // Starts at 1 because AddEventWaiter answers 0 for a handle that is not an event.
    std::uint64_t nextWaiterKey = 1;
    // Starts at 1 because a control of 0 marks a request that is not with a driver, which
    // CancelLocked relies on.
    std::uint64_t nextControl = 1;
    // Named events, alive while a handle to them is open.
    std::map<std::wstring, std::weak_ptr<Event>> named;
};

// The virtual audio device: its files, what the speaker played for readers and
// what the microphone received.
struct Device {
    // Also guards the outstanding lists of files and the status fields of each pending OVERLAPPED.
    // It must not be held while an event is signalled, as function waiters run inside that call
    // and may use the device.
    std::mutex mutex;
    // Shared by blocked reads, synchronous driver requests and GetOverlappedResult. As they wait
    // for different things, changes are announced with notify_all and each waiter checks its own
    // condition.
    std::condition_variable changed;
    bool present = false;
    std::vector<std::wstring> interfaces;
    // Weak, so this list does not keep a closed file alive; expired entries are swept out when the
    // next file of the device is opened.
    std::vector<std::weak_ptr<File>> files;
    std::deque<BYTE> speaker;
    sim::detail::Recorder microphone;
    // Zero completes a write inside WriteFile and a positive time completes it later on the I/O
    // scheduler. Two special values, kWritePendsCompleted and kWritePendsForever, are told apart
    // in WriteFile.
    std::chrono::microseconds writeLatency{0};
    std::size_t blockedReads = 0;
    // Reads to complete with no bytes, as a driver may.
    std::size_t emptyReads = 0;
    // Completed writes whose events are being set.
    std::set<const OVERLAPPED*> signalling;
};

// Never destroyed: handles are closed also by users that end while the process
// exits, after the statics of this library would have gone.
Table& Handles() {
    static Table& table = *new Table;
    return table;
}

Device& Vad() {
    static Device& device = *new Device;
    return device;
}

std::uintptr_t ValueOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Handle values are used again once closed, lowest first, as small numbers are on
// Windows.
HANDLE AddHandle(std::shared_ptr<Object> object) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    std::uintptr_t value;
    // Values grow in steps of 4: 0x100, 0x104, 0x108. If 0x100 is closed while the others are
    // open, the next handle is 0x100 again, and after it 0x10C.
    if (!table.freeValues.empty()) {
        value = *table.freeValues.begin();
        table.freeValues.erase(table.freeValues.begin());
    } else {
        value = table.nextValue;
        table.nextValue += 4;
    }
    table.handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Gives null both for an unknown handle and for one of another kind, such as a file where an event
// is wanted. The shared_ptr returned keeps the object alive if another thread closes the handle
// meanwhile.
template <typename T>
std::shared_ptr<T> Find(HANDLE handle) {
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.handles.find(ValueOf(handle));
    if (it == table.handles.end()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<T>(it->second);
}

// Signals an event: a function waiter takes the signal of an auto-reset event
// (every one runs for a manual-reset event); otherwise it stays set and the
// blocked threads are woken. Functions run on this thread with no lock held.
// Forgets which event held these function waiters.
void ForgetWaiters(const std::vector<std::uint64_t>& keys) {
    if (keys.empty()) {
        return;
    }
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    for (std::uint64_t key : keys) {
        table.waiterEvents.erase(key);
    }
}

void Signal(Event& event) {
    // What is to be run or woken is gathered under the event's lock and used after it, so a
    // function may signal, wait on or close this event.
    std::vector<std::function<void()>> released;
    std::vector<std::uint64_t> keys;
    std::vector<std::shared_ptr<WaitBlock>> blocks;
    {
        std::lock_guard lock(event.mutex);
        // With three function waiters, an auto-reset event releases the one with the lowest key
        // and keeps two for later signals; a manual-reset event releases all three.
        while (!event.waiters.empty()) {
            keys.push_back(event.waiters.begin()->first);
            released.push_back(std::move(event.waiters.begin()->second));
            event.waiters.erase(event.waiters.begin());
            if (!event.manualReset) {
                break;
            }
        }
        // When a function took the signal of an auto-reset event, nothing is left for blocked
        // threads. Otherwise all of them are woken, and for an auto-reset event the first to reach
        // TryAcquire wins while the rest go back to sleep.
        if (event.manualReset || released.empty()) {
            event.signalled = true;
            blocks = event.blocks;
        }
    }
    for (const auto& block : blocks) {
        block->Wake();
    }
    // Done before the functions run, as they may take long or add waiters of their own.
    ForgetWaiters(keys);
    for (auto& function : released) {
        function();
    }
}

// Does nothing if the handle has been closed or is not an event, so a completion may come after
// its caller has closed the event.
void SignalHandle(HANDLE handle) {
    if (auto event = Find<Event>(handle)) {
        Signal(*event);
    }
}

void RemoveOutstanding(Request& request) {
    // The caller holds the device's lock and a reference to the request, since the list may have
    // held the last other one.
    auto& list = request.file->outstanding;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == &request; }),
               list.end());
}

// Ends an overlapped write: what it carried reaches the microphone unless it was
// cancelled; then its event is set.
void CompleteWrite(const std::shared_ptr<Request>& request) {
    auto& vad = Vad();
    HANDLE event = nullptr;
    {
        std::lock_guard lock(vad.mutex);
        // Reached a second time when the delay runs out after a cancellation has already completed
        // the write, or the other way round.
        if (request->done) {
            return;
        }
        request->done = true;
        // Decided at completion, not at the start: a write still pending when it is cancelled, or
        // when the device goes, delivers none of its bytes.
        const bool delivered = !request->cancelled && vad.present;
        if (delivered) {
            vad.microphone.Append(request->data, request->size);
        }
        // For a write of 1920 bytes this gives status 0 and count 1920, or STATUS_CANCELLED and
        // count 0. GetOverlappedResult reads both under the same lock, so it sees them change
        // together.
        request->overlapped->Internal = delivered ? 0 : STATUS_CANCELLED;
        request->overlapped->InternalHigh = delivered ? request->size : 0;
        // Read now, under the lock. Below, the OVERLAPPED is no longer looked into; its address
        // serves just as a key in signalling.
        event = request->overlapped->hEvent;
        RemoveOutstanding(*request);
        // Until its event is set the request is not over for a waiting
        // GetOverlappedResult, as on Windows, which waits on that event: a signal that
        // came after the wait would wake the wait of a later request on the same event.
        if (event != nullptr) {
            vad.signalling.insert(request->overlapped);
        }
        vad.changed.notify_all();
    }
    if (event != nullptr) {
        // Outside the device's lock, as function waiters of the event run within this call.
        SignalHandle(event);
        std::lock_guard lock(vad.mutex);
        vad.signalling.erase(request->overlapped);
        vad.changed.notify_all();
    }
}

// A request's status in its OVERLAPPED for an error of its driver, as NTSTATUS
// carries Win32 errors.
constexpr ULONG_PTR kWin32ErrorStatus = 0xC0070000;

// Ends an I/O control: the output goes into the caller's buffer, then its event is
// set as for a write.
void CompleteControl(const std::shared_ptr<Request>& request, std::uint32_t error,
                     const std::vector<std::uint8_t>& output) {
    auto& vad = Vad();
    HANDLE event = nullptr;
    {
        std::lock_guard lock(vad.mutex);
        if (request->done) {
            return;
        }
        request->done = true;
        // A driver may return more than fits: of 100 bytes for a buffer of 64, the first 64 are
        // copied and InternalHigh becomes 64, with no error added here.
        const std::size_t count = std::min<std::size_t>(output.size(), request->outputLength);
        std::copy_n(output.begin(), count, request->output);
        // Packs the driver's error so that it can be taken out again: ERROR_FILE_NOT_FOUND, which
        // is 2, becomes 0xC0070002, and its low 16 bits give 2 back.
        request->overlapped->Internal = error == ERROR_SUCCESS           ? 0
                                        : error == ERROR_OPERATION_ABORTED ? STATUS_CANCELLED
                                                                           : kWin32ErrorStatus | error;
        request->overlapped->InternalHigh = count;
        event = request->overlapped->hEvent;
        RemoveOutstanding(*request);
        if (event != nullptr) {
            vad.signalling.insert(request->overlapped);
        }
        vad.changed.notify_all();
    }
    if (event != nullptr) {
        SignalHandle(event);
        std::lock_guard lock(vad.mutex);
        vad.signalling.erase(request->overlapped);
        vad.changed.notify_all();
    }
}

// Sends a request to the file's driver and completes it through the OVERLAPPED, as
// DeviceIoControl describes; a synchronous handle waits on an OVERLAPPED of its own.
template <typename Start>
BOOL DriverRequest(const std::shared_ptr<File>& file, LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesOut,
                   LPOVERLAPPED overlapped, Start start) {
    // A null output buffer is fine when its size is 0. An overlapped handle needs an OVERLAPPED,
    // as there would be nowhere to put a late result.
    if ((outBufferSize != 0 && outBuffer == nullptr) || (file->overlapped && overlapped == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Lives in this call's frame, which the completion writes to. The synchronous path therefore
    // must not return before the request is done.
    OVERLAPPED own{};
    if (!file->overlapped) {
        overlapped = &own;
    } else if (auto event = Find<Event>(overlapped->hEvent)) {
        // Reset before the request starts; done later, it could wipe out the signal of a request
        // that completes at once.
        std::lock_guard lock(event->mutex);
        event->signalled = false;
    }
    auto request = std::make_shared<Request>();
    request->file = file;
    request->overlapped = overlapped;
    request->output = static_cast<BYTE*>(outBuffer);
    request->outputLength = outBufferSize;
    {
        auto& table = Handles();
        std::lock_guard lock(table.mutex);
        // Unique across all files, so a driver can be told by this number which request to cancel.
        request->control = table.nextControl++;
    }
    auto& vad = Vad();
    {
        std::lock_guard lock(vad.mutex);
        // Set before the driver hears of the request, because it may complete within start and its
        // result must not be overwritten with pending.
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        file->outstanding.push_back(request);
    }
    // No lock is held here: a driver that completes at once calls CompleteControl on this thread,
    // which takes the device's lock itself.
    start(request->control, [request](std::uint32_t error, std::vector<std::uint8_t> output) {
        CompleteControl(request, error, output);
    });
    std::unique_lock lock(vad.mutex);
    if (!file->overlapped) {
        vad.changed.wait(lock, [&] { return request->done; });
    }
    // An overlapped request that the driver finished already is answered directly with its result,
    // not with ERROR_IO_PENDING. Its event has been or is being set all the same.
    if (!request->done) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    if (bytesOut != nullptr) {
        *bytesOut = static_cast<DWORD>(overlapped->InternalHigh);
    }
    // Turns the status back into a Win32 error: 0xC0070002 gives 2, and a cancelled request gives
    // ERROR_OPERATION_ABORTED.
    if (overlapped->Internal != 0) {
        SetLastError(overlapped->Internal == STATUS_CANCELLED ? ERROR_OPERATION_ABORTED
                                                              : static_cast<DWORD>(overlapped->Internal & 0xFFFF));
        return FALSE;
    }
    return TRUE;
}

// Cancels requests under the device's lock; writes are completed on the I/O thread,
// which also asks drivers to cancel their controls.
bool CancelLocked(File& file, OVERLAPPED* overlapped) {
    // True if a request matched, even one that was cancelled before and has not completed yet. It
    // says nothing about the request having ended.
    bool any = false;
    for (const auto& request : file.outstanding) {
        // A null OVERLAPPED matches each request of the file, including a blocked read.
        if (overlapped != nullptr && request->overlapped != overlapped) {
            continue;
        }
        any = true;
        request->cancelled = true;
        if (request->isWrite) {
            // Posted and not called, because CompleteWrite takes the device's lock that the caller
            // of this function holds. The captured request keeps the file alive until then.
            sim::detail::IoScheduler().Post([request] { CompleteWrite(request); });
        } else if (request->control != 0) {
            sim::detail::IoScheduler().Post([request] {
                // The request ends when the driver calls its completion; until then it stays in
                // the outstanding list.
                request->file->driver->Cancel(request->file->driverFile, request->control);
            });
        }
    }
    // Wakes blocked reads, which have neither a write nor a control to complete and end by
    // noticing their cancelled mark.
    Vad().changed.notify_all();
    return any;
}

HANDLE NewEvent(bool manualReset, bool initialState) {
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    return AddHandle(event);
}

// Opens the named event, or makes it with the state and the security given, as
// CreateEventW does: an existing one answers ERROR_ALREADY_EXISTS.
HANDLE NamedEvent(const std::wstring& name, bool manualReset, bool initialState, LPSECURITY_ATTRIBUTES attributes) {
    std::shared_ptr<Event> event;
    bool existed = false;
    {
        // Looking up and making the event happen under one hold of the lock, so two threads that
        // create the same name at once get the same event.
        auto& table = Handles();
        std::lock_guard lock(table.mutex);
        // A name not seen before gets an empty weak_ptr here, which gives null just as the entry
        // of an event whose handles are all closed does.
        event = table.named[name].lock();
        existed = event != nullptr;
        if (!existed) {
            // An event that exists keeps its own reset mode and state; the ones passed in count
            // for a new event alone.
            event = std::make_shared<Event>();
            event->manualReset = manualReset;
            event->signalled = initialState;
            table.named[name] = event;
        }
    }
    if (!existed) {
        sim::detail::NoteNamedEventSecurity(name, attributes != nullptr ? attributes->lpSecurityDescriptor : nullptr);
    }
    // Each call makes a handle of its own to the shared event, which lives on until the last of
    // them is closed.
    HANDLE handle = AddHandle(event);
    // Comes last, so nothing called before it can replace the answer. Success is written too, as
    // the caller tells a new event from an old one by this value.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Takes the signal of one event (any) or of all of them, if they are set.
bool TryAcquire(const std::vector<std::shared_ptr<Event>>& events, bool waitAll, DWORD& index) {
    if (!waitAll) {
        // The lowest index wins: with events 2 and 3 set, index becomes 2 and event 3 keeps its
        // signal for another wait.
        for (DWORD i = 0; i < events.size(); ++i) {
            std::lock_guard lock(events[i]->mutex);
            if (events[i]->signalled) {
                if (!events[i]->manualReset) {
                    events[i]->signalled = false;
                }
                index = i;
                return true;
            }
        }
        return false;
    }
    // All at once: their locks in address order, so that two such waits cannot
    // hold each other up.
    std::vector<Event*> sorted;
    for (const auto& event : events) {
        sorted.push_back(event.get());
    }
    std::sort(sorted.begin(), sorted.end());
    // The same event may be listed twice, and locking one std::mutex twice from a thread is
    // undefined. A list of A, B, A is locked as A, B.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::unique_lock<std::mutex>> locks;
    for (Event* event : sorted) {
        locks.emplace_back(event->mutex);
    }
    // Checked with all the locks held, so either every signal is taken or none: a wait for all
    // does not use up one event while another is still unset.
    if (!std::all_of(sorted.begin(), sorted.end(), [](Event* e) { return e->signalled; })) {
        return false;
    }
    for (Event* event : sorted) {
        if (!event->manualReset) {
            event->signalled = false;
        }
    }
    index = 0;
    return true;
}

}  // namespace

namespace sim::detail {

// Runs the function once when the event is signalled, or at once on the calling thread if it is
// set already. A key other than 0 therefore does not mean that the function is still to come.
std::uint64_t AddEventWaiter(HANDLE handle, std::function<void()> function) {
    auto event = Find<Event>(handle);
    if (!event) {
        return 0;
    }
    auto& table = Handles();
    std::uint64_t key;
    {
        // Entered before the function joins the event. The other way round, a signal in between
        // would forget the key first and this entry would stay behind.
        std::lock_guard lock(table.mutex);
        key = table.nextWaiterKey++;
        table.waiterEvents.emplace(key, event);
    }
    {
        std::unique_lock lock(event->mutex);
        if (!event->signalled) {
            event->waiters.emplace(key, std::move(function));
            return key;
        }
        // Running the function counts as a wait, so it takes the signal of an auto-reset event.
        if (!event->manualReset) {
            event->signalled = false;
        }
    }
    {
        std::lock_guard lock(table.mutex);
        table.waiterEvents.erase(key);
    }
    function();
    return key;
}

// True means that the function was still waiting and will not run. False means that it has run,
// was dropped, or may be running on another thread now; this call does not wait for it.
bool RemoveEventWaiter(std::uint64_t key) {
    std::shared_ptr<Event> event;
    {
        auto& table = Handles();
        std::lock_guard lock(table.mutex);
        auto it = table.waiterEvents.find(key);
        if (it == table.waiterEvents.end()) {
            return false;
        }
        event = it->second.lock();
        table.waiterEvents.erase(it);
    }
    if (!event) {
        return false;
    }
    // Destroyed after the lock: a waiter's captures may release objects.
    std::function<void()> removed;
    {
        std::lock_guard lock(event->mutex);
        auto found = event->waiters.find(key);
        // Signal or CloseHandle may have taken the function out between the two locks.
        if (found == event->waiters.end()) {
            return false;
        }
        removed = std::move(found->second);
        event->waiters.erase(found);
    }
    return true;
}

void VadInstall(const std::vector<std::wstring>& interfaces, std::chrono::microseconds writeLatency,
                const Format& microphoneFormat, const std::string& recordPath) {
    auto driver = NewVirtualAudioDriver();
    auto& vad = Vad();
    std::lock_guard lock(vad.mutex);
    // A second install replaces the interfaces and starts the audio afresh, but leaves files that
    // are already open, and their requests, as they are.
    for (const auto& path : vad.interfaces) {
        RemoveDeviceInterface(path);
    }
    for (const auto& path : interfaces) {
        AddDeviceInterface({"{bc22ec85-7a0e-4672-b89c-1948bb6d01bf}", path, L""}, driver);
    }
    vad.present = true;
    vad.interfaces = interfaces;
    vad.writeLatency = writeLatency;
    vad.speaker.clear();
    vad.microphone.Open(microphoneFormat, recordPath);
    vad.emptyReads = 0;
    vad.changed.notify_all();
}

void VadRemove() {
    auto& vad = Vad();
    std::lock_guard lock(vad.mutex);
    for (const auto& path : vad.interfaces) {
        RemoveDeviceInterface(path);
    }
    vad.present = false;
    vad.interfaces.clear();
    vad.speaker.clear();
    // Writes that complete later are not delivered: the file is whole now.
    vad.microphone.Close();
    for (const auto& weak : vad.files) {
        if (auto file = weak.lock()) {
            // Open files stay open. Their writes complete as cancelled, their driver requests are
            // asked to cancel, and blocked reads wake and fail with ERROR_INVALID_HANDLE because
            // present is now false.
            CancelLocked(*file, nullptr);
        }
    }
    vad.files.clear();
    vad.changed.notify_all();
}

void VadFeedSpeaker(const BYTE* data, std::size_t bytes) {
    auto& vad = Vad();
    std::lock_guard lock(vad.mutex);
    if (!vad.present) {
        return;
    }
    // No bytes means one read that returns nothing. These are counted apart from the audio, and a
    // read takes queued audio first.
    if (bytes == 0) {
        ++vad.emptyReads;
        vad.changed.notify_all();
        return;
    }
    vad.speaker.insert(vad.speaker.end(), data, data + bytes);
    // The limit is 1,920,000 bytes and the oldest audio goes: 1,900,000 queued and 40,000 more
    // make 1,940,000, so the first 20,000 are dropped.
    if (vad.speaker.size() > kSpeakerQueueLimit) {
        vad.speaker.erase(vad.speaker.begin(),
                          vad.speaker.begin() + static_cast<std::ptrdiff_t>(vad.speaker.size() - kSpeakerQueueLimit));
    }
    vad.changed.notify_all();
}

void VadSetWriteLatency(std::chrono::microseconds latency) {
    auto& vad = Vad();
    std::lock_guard lock(vad.mutex);
    // Applies to writes started from now on; those already scheduled keep their time.
    vad.writeLatency = latency;
}

std::vector<BYTE> VadMicrophoneBytes() {
    auto& vad = Vad();
    std::lock_guard lock(vad.mutex);
    return vad.microphone.Bytes();
}

void VadFlushMicrophone() {
    auto& vad = Vad();
    std::lock_guard lock(vad.mutex);
    vad.microphone.Flush();
}

// Counts the ReadFile calls that are waiting in the virtual device at this moment.
std::size_t VadPendingReads() {
    auto& vad = Vad();
    std::lock_guard lock(vad.mutex);
    return vad.blockedReads;
}

HANDLE AddProcessHandle(DWORD processId) {
    auto process = std::make_shared<Process>();
    process->id = processId;
    return AddHandle(process);
}

bool ProcessOfHandle(HANDLE handle, DWORD& processId) {
    auto process = Find<Process>(handle);
    if (!process) {
        return false;
    }
    processId = process->id;
    return true;
}

// Builds the table, the device and the scheduler now; each would otherwise be made by the first
// call that needs it.
void TouchHandles() {
    Handles();
    Vad();
    IoScheduler();
}

Scheduler& IoScheduler() {
    // Not destroyed either, since delayed completions and cancellations may still be posted while
    // the process ends.
    static Scheduler& scheduler = *new Scheduler("io");
    return scheduler;
}

}  // namespace sim::detail

extern "C" {

BOOL WINAPI CloseHandle(HANDLE handle) {
    if (sim::ApiShouldFail("CloseHandle")) {
        return FALSE;
    }
    std::shared_ptr<Object> object;
    {
        auto& table = Handles();
        std::lock_guard lock(table.mutex);
        auto it = table.handles.find(ValueOf(handle));
        if (it == table.handles.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moved out so that the object is destroyed, if this was its last owner, after the table's
        // lock is released.
        object = std::move(it->second);
        table.handles.erase(it);
        table.freeValues.insert(ValueOf(handle));
    }
    if (auto file = std::dynamic_pointer_cast<File>(object)) {
        {
            // The device's lock ends with this block, before the driver is told of the close,
            // since the completions the driver then makes take that lock.
            std::lock_guard lock(Vad().mutex);
            CancelLocked(*file, nullptr);
        }
        // The driver completes the controls it still holds of the file.
        file->driver->Close(file->driverFile);
    }
    // Function waiters of a closed event never run; they go outside its lock.
    std::map<std::uint64_t, std::function<void()>> dropped;
    if (auto event = std::dynamic_pointer_cast<Event>(object)) {
        std::lock_guard lock(event->mutex);
        // Only function waiters are dropped. Threads blocked on the event are not woken by the
        // close and wait on until their time runs out or the event is signalled some other way.
        dropped = std::move(event->waiters);
        event->waiters.clear();
    }
    std::vector<std::uint64_t> keys;
    for (const auto& [key, function] : dropped) {
        keys.push_back(key);
    }
    ForgetWaiters(keys);
    return TRUE;
}

HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES, LPCSTR name, DWORD flags, DWORD) {
    if (sim::ApiShouldFail("CreateEventExA")) {
        return nullptr;
    }
    // Named events are made by CreateEventW alone; the Ex forms refuse a name and do not quietly
    // make an unnamed event.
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

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (sim::ApiShouldFail("CreateEventW")) {
        return nullptr;
    }
    if (name != nullptr) {
        return NamedEvent(name, manualReset != FALSE, initialState != FALSE, attributes);
    }
    return NewEvent(manualReset != FALSE, initialState != FALSE);
}

BOOL WINAPI SetEvent(HANDLE handle) {
    auto event = Find<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Function waiters run on this thread before SetEvent returns, so the caller should hold no
    // lock that they need.
    Signal(*event);
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) {
    auto event = Find<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    // All handles are resolved before anything is waited on, so one bad handle fails the call
    // without using up a signal.
    std::vector<std::shared_ptr<Event>> events;
    for (DWORD i = 0; i < count; ++i) {
        auto event = Find<Event>(handles[i]);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        events.push_back(std::move(event));
    }
    // A wait for all reports WAIT_OBJECT_0; a wait for any adds the index, so the third handle
    // gives WAIT_OBJECT_0 + 2.
    const auto result = [&](DWORD index) { return waitAll ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + index; };
    DWORD index = 0;
    if (TryAcquire(events, waitAll != FALSE, index)) {
        return result(index);
    }
    // A timeout of 0 only looks at the events, and does so without registering a block.
    if (milliseconds == 0) {
        return WAIT_TIMEOUT;
    }
    // Registered before the next look, so that a signal in between wakes it.
    auto block = std::make_shared<WaitBlock>();
    for (const auto& event : events) {
        std::lock_guard lock(event->mutex);
        event->blocks.push_back(block);
    }
    // One point in time for the whole wait, so being woken in vain does not extend it. With
    // INFINITE it is not used.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool acquired = false;
    // A wake says only that some event was signalled. Another thread may have taken that signal,
    // or a wait for all may still lack an event, so each round tries again.
    while (!(acquired = TryAcquire(events, waitAll != FALSE, index))) {
        std::unique_lock lock(block->mutex);
        if (milliseconds == INFINITE) {
            block->wake.wait(lock, [&] { return block->woken; });
        } else if (!block->wake.wait_until(lock, deadline, [&] { return block->woken; })) {
            // A signal may have come just as the time ran out, so the events are looked at once
            // more before the wait reports a timeout.
            lock.unlock();
            acquired = TryAcquire(events, waitAll != FALSE, index);
            break;
        }
        // Cleared before the next look at the events: a signal from before is found by that look,
        // and one from after sets the flag again.
        block->woken = false;
    }
    for (const auto& event : events) {
        std::lock_guard lock(event->mutex);
        // Removes every copy of the block, so an event listed twice is cleaned at its first turn
        // and the second finds nothing.
        std::erase(event->blocks, block);
    }
    return acquired ? result(index) : WAIT_TIMEOUT;
}

void WINAPI Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE) {
    sim::detail::EnsureWorld();
    if (sim::ApiShouldFail("CreateFileW")) {
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<File>();
    GUID interfaceClass{};
    file->driver = sim::detail::DriverOfInterface(fileName == nullptr ? std::wstring() : fileName, interfaceClass);
    // Only interfaces that exist can be opened; a disposition that would create a file gets the
    // same error as an unknown path.
    if (!file->driver || creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    file->overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    file->pcm = interfaceClass == sim::kVirtualAudioDeviceInterfaceClass;
    if (file->pcm) {
        auto& vad = Vad();
        std::lock_guard lock(vad.mutex);
        if (!vad.present) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        std::erase_if(vad.files, [](const auto& weak) { return weak.expired(); });
        vad.files.push_back(file);
    }
    // If the driver refuses, the file is released here without ever having a handle, and its entry
    // in the device's list expires.
    if (const DWORD error = file->driver->Open(fileName, file->driverFile); error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return AddHandle(file);
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    const std::wstring wide = fileName == nullptr ? std::wstring() : sim::detail::WideFromUtf8(fileName);
    // A null name stays null and does not become an empty string. The converted text lives until
    // the call returns.
    return CreateFileW(fileName == nullptr ? nullptr : wide.c_str(), desiredAccess, shareMode, attributes,
                       creationDisposition, flagsAndAttributes, templateFile);
}

BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD code, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                            DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    if (sim::ApiShouldFail("DeviceIoControl")) {
        return FALSE;
    }
    auto file = Find<File>(handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (inBufferSize != 0 && inBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* input = static_cast<const BYTE*>(inBuffer);
    // Copied, so the caller may reuse the input buffer as soon as this returns, even if the
    // request is pending. The output buffer has no such copy.
    std::vector<std::uint8_t> bytes(input, input + inBufferSize);
    return DriverRequest(file, outBuffer, outBufferSize, bytesReturned, overlapped,
                         [&](std::uint64_t id, sim::InterfaceDriver::Completion done) {
                             // The lambda may capture by reference because DriverRequest calls it
                             // before it returns and does not keep it.
                             file->driver->Control(file->driverFile, id, code, std::move(bytes), outBufferSize,
                                                   std::move(done));
                         });
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (sim::ApiShouldFail("ReadFile")) {
        return FALSE;
    }
    auto file = Find<File>(handle);
    // Files of other drivers go through DriverRequest and may be overlapped; what follows serves
    // the virtual device alone.
    if (file && !file->pcm) {
        return DriverRequest(file, buffer, bytesToRead, bytesRead, overlapped,
                             [&](std::uint64_t id, sim::InterfaceDriver::Completion done) {
                                 file->driver->Read(file->driverFile, id, bytesToRead, std::move(done));
                             });
    }
    auto& vad = Vad();
    std::unique_lock lock(vad.mutex);
    if (!file || !vad.present) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (file->overlapped || overlapped != nullptr) {
        // The device serves reads on synchronous handles only.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Exists so that a cancellation can find this read; it carries no buffer and no OVERLAPPED,
    // and is taken off the list below.
    auto request = std::make_shared<Request>();
    request->file = file;
    file->outstanding.push_back(request);
    ++vad.blockedReads;
    // The lock is let go while this waits, which lets VadFeedSpeaker, CancelIoEx and VadRemove in
    // to end the wait.
    vad.changed.wait(lock, [&] {
        return request->cancelled || !vad.present || !vad.speaker.empty() || vad.emptyReads > 0;
    });
    --vad.blockedReads;
    RemoveOutstanding(*request);
    // Tested before the audio, so a cancelled read takes no bytes and leaves them for the next
    // one.
    if (request->cancelled) {
        SetLastError(vad.present ? ERROR_OPERATION_ABORTED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!vad.present) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Woken by an empty feed: the read succeeds with a count of 0 and uses up one of the empty
    // reads.
    if (vad.speaker.empty()) {
        --vad.emptyReads;
        return TRUE;
    }
    // Does not wait for a full buffer: a request for 4096 bytes with 1000 queued returns 1000 at
    // once.
    const std::size_t count = std::min<std::size_t>(bytesToRead, vad.speaker.size());
    std::copy_n(vad.speaker.begin(), count, static_cast<BYTE*>(buffer));
    vad.speaker.erase(vad.speaker.begin(), vad.speaker.begin() + static_cast<std::ptrdiff_t>(count));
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
    auto file = Find<File>(handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!file->pcm) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // Starting a request resets its event, so that a wait sees only this one.
    if (file->overlapped && overlapped != nullptr) {
        if (auto event = Find<Event>(overlapped->hEvent)) {
            std::lock_guard lock(event->mutex);
            event->signalled = false;
        }
    }
    auto& vad = Vad();
    std::shared_ptr<Request> request;
    HANDLE completedEvent = nullptr;
    std::shared_ptr<Request> completedPending;
    {
        std::lock_guard lock(vad.mutex);
        if (!vad.present) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        const auto* data = static_cast<const BYTE*>(buffer);
        // A synchronous handle delivers at once whatever the write latency is, and its OVERLAPPED,
        // if given, is not touched.
        if (!file->overlapped) {
            vad.microphone.Append(data, bytesToWrite);
            if (bytesWritten != nullptr) {
                *bytesWritten = bytesToWrite;
            }
            return TRUE;
        }
        if (overlapped == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (vad.writeLatency.count() == 0) {
            vad.microphone.Append(data, bytesToWrite);
            overlapped->Internal = 0;
            overlapped->InternalHigh = bytesToWrite;
            if (bytesWritten != nullptr) {
                *bytesWritten = bytesToWrite;
            }
            // Only noted here; the event is set below, once the device's lock is released, because
            // its function waiters run on this thread.
            completedEvent = overlapped->hEvent;
        } else {
            // Set before the completion is posted, under the lock that CompleteWrite needs, so a
            // quick completion cannot be overwritten.
            overlapped->Internal = STATUS_PENDING;
            overlapped->InternalHigh = 0;
            request = std::make_shared<Request>();
            request->file = file;
            request->overlapped = overlapped;
            request->data = data;
            request->size = bytesToWrite;
            request->isWrite = true;
            file->outstanding.push_back(request);
            // This setting answers ERROR_IO_PENDING for a write that is complete and whose event
            // is set before WriteFile returns. With kWritePendsForever nothing is posted, and the
            // write stays pending until it is cancelled.
            if (vad.writeLatency == sim::kWritePendsCompleted) {
                completedPending = request;
            } else if (vad.writeLatency != sim::kWritePendsForever) {
                sim::detail::IoScheduler().Post([request] { CompleteWrite(request); }, vad.writeLatency);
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
    auto file = Find<File>(handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(Vad().mutex);
    // Success means that a cancellation was asked for. The caller must keep the OVERLAPPED and the
    // buffers until the request has completed, which happens after this returns.
    if (!CancelLocked(*file, overlapped)) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
    // Looked up before the device's lock is taken, which keeps the two locks apart. The result is
    // needed just for a pending request: one that has ended can be read after its file is closed.
    const bool open = Find<File>(handle) != nullptr;
    auto& vad = Vad();
    std::unique_lock lock(vad.mutex);
    if (!open && overlapped->Internal == STATUS_PENDING) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped->Internal == STATUS_PENDING) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        // Waits for the status itself and not for the event, so it also works for an OVERLAPPED
        // without one.
        vad.changed.wait(lock, [&] { return overlapped->Internal != STATUS_PENDING; });
    }
    if (wait) {
        // The status changes before the event is set. A caller that waits and then reuses the
        // event must not return in between, or the late signal would look like that of its next
        // request.
        vad.changed.wait(lock, [&] { return vad.signalling.count(overlapped) == 0; });
    }
    if (bytesTransferred != nullptr) {
        *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
    }
    if (overlapped->Internal == STATUS_CANCELLED) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    // Matches the packed errors of CompleteControl: 0xC0070057 has the upper half 0xC007, and its
    // low half 0x57 is returned as error 87, ERROR_INVALID_PARAMETER.
    if ((overlapped->Internal & 0xFFFF0000) == kWin32ErrorStatus) {
        SetLastError(static_cast<DWORD>(overlapped->Internal & 0xFFFF));
        return FALSE;
    }
    return TRUE;
}
}
