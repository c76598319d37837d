#pragma once
// Media Foundation work queues: work items, waiting work items on events, and the
// shared named queues.
//
// Threads: work items run on the machine's work-queue threads (one per queue, so
// the items of one queue run one at a time, in order); a waiting work item runs
// on its queue once its event is signalled. MFStartup and MFShutdown are counted.
#include <objbase.h>

using MFWORKITEM_KEY = UINT64;

constexpr ULONG MF_VERSION = 0x00020070;
constexpr DWORD MFSTARTUP_NOSOCKET = 0x1;
constexpr DWORD MFSTARTUP_LITE = 0x1;
constexpr DWORD MFSTARTUP_FULL = 0x0;

constexpr DWORD MFASYNC_CALLBACK_QUEUE_STANDARD = 0x1;
constexpr DWORD MFASYNC_CALLBACK_QUEUE_MULTITHREADED = 0x5;

struct IMFAsyncResult;

struct IMFAsyncCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* asyncResult) = 0;
};
NIVRA_DECLARE_UUID(IMFAsyncCallback, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x50})

struct IMFAsyncResult : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetState(IUnknown** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStatus(HRESULT status) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObject(IUnknown** object) = 0;
    virtual IUnknown* STDMETHODCALLTYPE GetStateNoAddRef() = 0;
};
NIVRA_DECLARE_UUID(IMFAsyncResult, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x51})

extern "C" {
NIVRA_WINAPI HRESULT WINAPI MFStartup(ULONG version, DWORD flags);
// MF_E_SHUTDOWN without a matching MFStartup.
NIVRA_WINAPI HRESULT WINAPI MFShutdown();
// Locks the shared queue of that name (made on first use) and gives its id.
NIVRA_WINAPI HRESULT WINAPI MFLockSharedWorkQueue(PCWSTR className, LONG basePriority, DWORD* taskId, DWORD* id);
NIVRA_WINAPI HRESULT WINAPI MFUnlockWorkQueue(DWORD queue);
NIVRA_WINAPI HRESULT WINAPI MFPutWorkItem2(DWORD queue, LONG priority, IMFAsyncCallback* callback, IUnknown* state);
// Runs the result's callback on the callback's queue once the event is signalled
// (the wait takes the signal of an auto-reset event). The key cancels it.
NIVRA_WINAPI HRESULT WINAPI MFPutWaitingWorkItem(HANDLE event, LONG priority, IMFAsyncResult* result,
                                                 MFWORKITEM_KEY* key);
// MF_E_NOT_FOUND when the item has already run or was cancelled.
NIVRA_WINAPI HRESULT WINAPI MFCancelWorkItem(MFWORKITEM_KEY key);
NIVRA_WINAPI HRESULT WINAPI MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                                                IMFAsyncResult** asyncResult);
}
