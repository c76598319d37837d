#pragma once
// The WMI sink of the process monitor's subscription: for each creation event it
// reads the new process's command line and hands it to the callback.
//
// Threads: WMI calls Indicate and SetStatus on its callback threads, possibly
// several at a time; the reference count is atomic. The sink holds its own
// reference on the services it queries, so it stays usable however long WMI keeps
// it after the monitor let go.
#include "NativeUtilsDefinitions.h"

#include <windows.h>

#include <wbemidl.h>

#include <atomic>
#include <functional>

namespace Nivra::NativeUtils {

class EventSink : public IWbemObjectSink {
public:
    using Callback = std::function<void(const ProcessMonitorEvent&)>;

    // Starts with one reference, the creator's.
    EventSink(IWbemServices* services, Callback callback);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    unsigned long STDMETHODCALLTYPE AddRef() override;
    unsigned long STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) override;
    HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR text, IWbemClassObject* object) override;

    void GetCommandLineForProcess(DWORD processId);

private:
    virtual ~EventSink();

    std::atomic<unsigned long> refCount{1};
    IWbemServices* services;
    Callback callback;
};

}  // namespace Nivra::NativeUtils
