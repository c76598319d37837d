// Media Foundation work queues and the asynchronous activation of process
// loopback.
#include "Machine.h"

#include <mfapi.h>

#include <memory>

namespace sim::detail {
namespace {

// A result that carries a caller's object, callback and state from its creation to the callback's
// Invoke. It holds a reference on each of the three that isn't null, so work queued with only a
// pointer to the result can still reach its callback.
class AsyncResult : public ComObject<AsyncResult, IMFAsyncResult> {
public:
    static constexpr const char* kName = "IMFAsyncResult";
    AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
        : object(object), callback(callback), state(state) {
        // The cast gives all three entries the type IUnknown*, which the braced list needs to
        // deduce one element type. The destructor walks the same list, so a pointer added here
        // must be released there.
        for (IUnknown* held : {object, static_cast<IUnknown*>(callback), state}) {
            if (held != nullptr) {
                held->AddRef();
            }
        }
    }
    ~AsyncResult() override {
        for (IUnknown* held : {object, static_cast<IUnknown*>(callback), state}) {
            if (held != nullptr) {
                held->Release();
            }
        }
    }

    // A result without a state answers E_POINTER with *out already set to null. Otherwise the
    // caller receives its own reference and must release it.
    HRESULT STDMETHODCALLTYPE GetState(IUnknown** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = state;
        if (state == nullptr) {
            return E_POINTER;
        }
        state->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStatus() override { return status.load(); }
    HRESULT STDMETHODCALLTYPE SetStatus(HRESULT value) override {
        status = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetObject(IUnknown** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = object;
        if (object == nullptr) {
            return E_POINTER;
        }
        object->AddRef();
        return S_OK;
    }
    // The pointer is borrowed: it stays valid only while the caller keeps this result alive.
    IUnknown* STDMETHODCALLTYPE GetStateNoAddRef() override { return state; }

    IMFAsyncCallback* Callback() const { return callback; }

private:
    IUnknown* object;
    IMFAsyncCallback* callback;
    IUnknown* state;
    // Atomic because one thread may set the status while another reads it; no lock covers it.
    std::atomic<HRESULT> status{S_OK};
};

// The state shared by the platform functions below, guarded by its mutex. Functions that create or
// look up queues refuse with MF_E_SHUTDOWN while startups is 0.
struct WorkQueues {
    std::mutex mutex;
    int startups = 0;
    // Queue id to its thread; shared queues by name with their lock count.
    std::map<DWORD, std::shared_ptr<Scheduler>> queues;
    std::map<std::wstring, DWORD> shared;
    // Counts the outstanding locks per shared queue id. The standard queues have no entry here, so
    // they can't be unlocked.
    std::map<DWORD, int> locks;
    // Only ever counts up, even across a shutdown, so a stale id from before it can't name a newer
    // shared queue.
    DWORD nextQueue = 0x100;
    // Key of each pending wait to its event waiter's id, which is 0 until the waiter is
    // registered.
    std::map<MFWORKITEM_KEY, std::uint64_t> waiting;
    MFWORKITEM_KEY nextKey = 1;
};

// Never destroyed: users may unlock or post while the process exits.
WorkQueues& Queues() {
    static WorkQueues& queues = *new WorkQueues;
    return queues;
}

// The caller must hold queues.mutex. The two standard ids get their Scheduler on first use, and
// again on first use after a shutdown emptied the map; any other id must come from
// MFLockSharedWorkQueue, or the answer is null.
std::shared_ptr<Scheduler> QueueLocked(WorkQueues& queues, DWORD id) {
    auto it = queues.queues.find(id);
    if (it != queues.queues.end()) {
        return it->second;
    }
    if (id == MFASYNC_CALLBACK_QUEUE_STANDARD || id == MFASYNC_CALLBACK_QUEUE_MULTITHREADED) {
        auto queue = std::make_shared<Scheduler>("mf");
        queues.queues.emplace(id, queue);
        return queue;
    }
    return nullptr;
}

// Runs the callback of a result on the queue the callback names.
HRESULT Dispatch(IMFAsyncResult* result) {
    // The cast is unchecked, so the result must be an AsyncResult, as MFCreateAsyncResult makes
    // them.
    auto* callback = static_cast<AsyncResult*>(result)->Callback();
    DWORD flags = 0;
    DWORD queueId = MFASYNC_CALLBACK_QUEUE_STANDARD;
    if (callback == nullptr) {
        return E_POINTER;
    }
    // Asked before the mutex is taken, since this runs the user's code. A callback that leaves the
    // outputs untouched gets the standard queue set above.
    callback->GetParameters(&flags, &queueId);
    auto& queues = Queues();
    std::shared_ptr<Scheduler> queue;
    {
        std::lock_guard lock(queues.mutex);
        if (queues.startups == 0) {
            return MF_E_SHUTDOWN;
        }
        queue = QueueLocked(queues, queueId);
    }
    if (!queue) {
        return MF_E_INVALIDREQUEST;
    }
    // This reference belongs to the queued item, which releases it after Invoke. It also keeps the
    // raw callback pointer valid, because the result holds the callback.
    result->AddRef();
    queue->Post([result, callback] {
        callback->Invoke(result);
        result->Release();
    });
    return S_OK;
}

// The outcome of one activation, fixed at construction. It takes over the caller's reference on
// the activated object without adding one, and releases it when destroyed.
class ActivationOperation : public ComObject<ActivationOperation, IActivateAudioInterfaceAsyncOperation, IAgileObject> {
public:
    static constexpr const char* kName = "IActivateAudioInterfaceAsyncOperation";
    ActivationOperation(HRESULT result, IUnknown* activated) : result(result), activated(activated) {}
    ~ActivationOperation() override {
        if (activated != nullptr) {
            activated->Release();
        }
    }

    // The return value only says whether the outputs could be written. A failed activation still
    // returns S_OK here, with the failure in *activateResult and a null interface.
    HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* activateResult, IUnknown** activatedInterface) override {
        if (activateResult == nullptr || activatedInterface == nullptr) {
            return E_POINTER;
        }
        *activateResult = result;
        *activatedInterface = activated;
        if (activated != nullptr) {
            activated->AddRef();
        }
        return S_OK;
    }

private:
    HRESULT result;
    IUnknown* activated;
};

}  // namespace
}  // namespace sim::detail

using namespace sim::detail;

extern "C" {

HRESULT WINAPI MFStartup(ULONG version, DWORD) {
    // Checked before anything else, so an injected failure leaves the startup count as it was. A
    // configured value that isn't a failure is ignored and the call goes on.
    if (auto fault = sim::ComCallFault("MFStartup"); fault && FAILED(*fault)) {
        return *fault;
    }
    if (version != MF_VERSION) {
        return E_INVALIDARG;
    }
    auto& queues = Queues();
    std::lock_guard lock(queues.mutex);
    ++queues.startups;
    return S_OK;
}

HRESULT WINAPI MFShutdown() {
    if (auto fault = sim::ComCallFault("MFShutdown"); fault && FAILED(*fault)) {
        return *fault;
    }
    // Declared outside the locked block so that the queues are destroyed after the mutex is
    // released. A running item may itself need that mutex, and waiting for it with the mutex held
    // would deadlock.
    std::map<DWORD, std::shared_ptr<Scheduler>> stopped;
    {
        auto& queues = Queues();
        std::lock_guard lock(queues.mutex);
        if (queues.startups == 0) {
            return MF_E_SHUTDOWN;
        }
        // Only the shutdown that matches the first startup stops anything: after two startups the
        // first call takes the count from 2 to 1 and keeps the queues, the second takes it to 0
        // and empties the maps. Pending waits stay registered; one that fires while the count is 0
        // is turned away by Dispatch.
        if (--queues.startups == 0) {
            stopped.swap(queues.queues);
            queues.shared.clear();
            queues.locks.clear();
        }
    }
    // Stopping a queue waits for its running item; an item that shuts the
    // platform down from its own queue lets its thread end by itself.
    return S_OK;
}

HRESULT WINAPI MFLockSharedWorkQueue(PCWSTR className, LONG, DWORD* taskId, DWORD* id) {
    if (auto fault = sim::ComCallFault("MFLockSharedWorkQueue"); fault && FAILED(*fault)) {
        return *fault;
    }
    if (className == nullptr || id == nullptr) {
        return E_POINTER;
    }
    auto& queues = Queues();
    std::lock_guard lock(queues.mutex);
    if (queues.startups == 0) {
        return MF_E_SHUTDOWN;
    }
    // Locks with the same class name share a queue. If the first name gets 0x100, locking it again
    // answers 0x100 with a count of 2, while a different name gets 0x101.
    auto it = queues.shared.find(className);
    if (it == queues.shared.end()) {
        const DWORD queueId = queues.nextQueue++;
        queues.queues.emplace(queueId, std::make_shared<Scheduler>("mf-shared"));
        it = queues.shared.emplace(className, queueId).first;
    }
    ++queues.locks[it->second];
    *id = it->second;
    // A task id of 0 asks for a new one, and the queue id serves as it; a nonzero id is left
    // unchanged.
    if (taskId != nullptr && *taskId == 0) {
        *taskId = it->second;
    }
    return S_OK;
}

HRESULT WINAPI MFUnlockWorkQueue(DWORD queue) {
    if (auto fault = sim::ComCallFault("MFUnlockWorkQueue"); fault && FAILED(*fault)) {
        return *fault;
    }
    // Outlives the lock below for the same reason as in MFShutdown: the queue's last item may need
    // the mutex to finish.
    std::shared_ptr<Scheduler> stopped;
    {
        auto& queues = Queues();
        std::lock_guard lock(queues.mutex);
        // Ids that were never locked, were unlocked fully or were dropped by the last shutdown
        // have no entry and are refused.
        auto it = queues.locks.find(queue);
        if (it == queues.locks.end()) {
            return MF_E_INVALIDREQUEST;
        }
        if (--it->second == 0) {
            queues.locks.erase(it);
            // The name must go together with the queue; otherwise the next lock of that class
            // would be handed an id with no queue behind it.
            for (auto name = queues.shared.begin(); name != queues.shared.end(); ++name) {
                if (name->second == queue) {
                    queues.shared.erase(name);
                    break;
                }
            }
            stopped = queues.queues[queue];
            queues.queues.erase(queue);
        }
    }
    return S_OK;
}

// Runs the callback on the queue given by the caller; unlike Dispatch, it doesn't ask the callback
// for its parameters.
HRESULT WINAPI MFPutWorkItem2(DWORD queue, LONG, IMFAsyncCallback* callback, IUnknown* state) {
    if (auto fault = sim::ComCallFault("MFPutWorkItem2"); fault && FAILED(*fault)) {
        return *fault;
    }
    if (callback == nullptr) {
        return E_POINTER;
    }
    std::shared_ptr<Scheduler> target;
    {
        auto& queues = Queues();
        std::lock_guard lock(queues.mutex);
        if (queues.startups == 0) {
            return MF_E_SHUTDOWN;
        }
        target = QueueLocked(queues, queue);
    }
    if (!target) {
        return MF_E_INVALIDREQUEST;
    }
    // The new result's initial reference passes to the queued item, which drops it after Invoke.
    // The callback reads the caller's state from this result.
    auto* result = new AsyncResult(nullptr, callback, state);
    target->Post([result, callback] {
        callback->Invoke(result);
        result->Release();
    });
    return S_OK;
}

// Waits on the event, then sends the result through Dispatch, so the callback runs on the queue it
// names itself. The key identifies the wait for MFCancelWorkItem until it fires.
HRESULT WINAPI MFPutWaitingWorkItem(HANDLE event, LONG, IMFAsyncResult* result, MFWORKITEM_KEY* key) {
    if (auto fault = sim::ComCallFault("MFPutWaitingWorkItem"); fault && FAILED(*fault)) {
        return *fault;
    }
    if (result == nullptr) {
        return E_POINTER;
    }
    auto& queues = Queues();
    MFWORKITEM_KEY itemKey;
    {
        std::lock_guard lock(queues.mutex);
        if (queues.startups == 0) {
            return MF_E_SHUTDOWN;
        }
        itemKey = queues.nextKey++;
        // Entered first: a signalled event runs the waiter at once, which removes it.
        queues.waiting.emplace(itemKey, 0);
    }
    // The waiter holds the result until it runs or is cancelled.
    result->AddRef();
    // Takes over the reference just added. The waiter's copy keeps the result alive, and when the
    // last copy goes, whether after running, cancelling or a failed registration, the reference is
    // released.
    std::shared_ptr<IMFAsyncResult> held(result, [](IMFAsyncResult* r) { r->Release(); });
    const std::uint64_t waiter = AddEventWaiter(event, [held, itemKey] {
        auto& all = Queues();
        {
            std::lock_guard lock(all.mutex);
            all.waiting.erase(itemKey);
        }
        Dispatch(held.get());
    });
    {
        std::lock_guard lock(queues.mutex);
        auto entry = queues.waiting.find(itemKey);
        // No waiter was registered, so the entry made in advance is taken back and the caller gets
        // no key.
        if (waiter == 0) {
            queues.waiting.erase(itemKey);
            return E_HANDLE;
        }
        // A missing entry means the waiter has already run and removed it. Adding it again would
        // leave a key for a wait that is over.
        if (entry != queues.waiting.end()) {
            entry->second = waiter;
        }
    }
    if (key != nullptr) {
        *key = itemKey;
    }
    return S_OK;
}

HRESULT WINAPI MFCancelWorkItem(MFWORKITEM_KEY key) {
    std::uint64_t waiter = 0;
    {
        auto& queues = Queues();
        std::lock_guard lock(queues.mutex);
        auto it = queues.waiting.find(key);
        if (it == queues.waiting.end()) {
            return MF_E_NOT_FOUND;
        }
        waiter = it->second;
        queues.waiting.erase(it);
    }
    // Done after the mutex is released, as the waiter's own function takes it. If the waiter can
    // no longer be removed, the answer is MF_E_NOT_FOUND, the same as for an unknown key.
    return RemoveEventWaiter(waiter) ? S_OK : MF_E_NOT_FOUND;
}

HRESULT WINAPI MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                                   IMFAsyncResult** asyncResult) {
    if (asyncResult == nullptr) {
        return E_POINTER;
    }
    *asyncResult = new AsyncResult(object, callback, state);
    return S_OK;
}

// Only null arguments and an injected fault on the call itself fail directly. A wrong path,
// interface or parameter blob still returns S_OK, and the handler learns of the error from
// GetActivateResult.
HRESULT WINAPI ActivateAudioInterfaceAsync(LPCWSTR path, REFIID riid, PROPVARIANT* params,
                                           IActivateAudioInterfaceCompletionHandler* handler,
                                           IActivateAudioInterfaceAsyncOperation** operation) {
    EnsureWorld();
    if (auto fault = sim::ComCallFault("ActivateAudioInterfaceAsync"); fault && FAILED(*fault)) {
        return *fault;
    }
    if (path == nullptr || handler == nullptr || operation == nullptr) {
        return E_POINTER;
    }
    *operation = nullptr;
    HRESULT result = S_OK;
    IUnknown* activated = nullptr;
    if (std::wstring(path) != VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK) {
        result = E_INVALIDARG;
    } else if (riid != __uuidof(IAudioClient)) {
        result = E_NOINTERFACE;
    } else if (params == nullptr || params->vt != VT_BLOB ||
               params->blob.cbSize != sizeof(AUDIOCLIENT_ACTIVATION_PARAMS) || params->blob.pBlobData == nullptr) {
        result = E_INVALIDARG;
    } else {
        AUDIOCLIENT_ACTIVATION_PARAMS activation;
        // Copied into a local structure, so the blob's alignment doesn't matter; its size was
        // checked for an exact match above.
        std::memcpy(&activation, params->blob.pBlobData, sizeof(activation));
        if (activation.ActivationType != AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK) {
            // A second fault point, separate from the one at the top: this one lets the call
            // succeed and fails the activation result instead.
            result = E_INVALIDARG;
        } else if (auto fault = sim::ComCallFault("ActivateAudioInterfaceAsync:Result"); fault && FAILED(*fault)) {
            result = *fault;
        } else {
            activated = NewProcessLoopbackClient(activation.ProcessLoopbackParams.TargetProcessId,
                                                 activation.ProcessLoopbackParams.ProcessLoopbackMode ==
                                                     PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE);
        }
    }
    auto* op = new ActivationOperation(result, activated);
    // The posted completion needs its own references on both objects, as the caller may release
    // its own before it runs. The operation's initial reference goes to the caller through
    // *operation.
    handler->AddRef();
    op->AddRef();
    NotificationScheduler().Post([handler, op] {
        handler->ActivateCompleted(op);
        handler->Release();
        op->Release();
    });
    *operation = op;
    return S_OK;
}
}
