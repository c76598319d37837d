#include "win/EventSink.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "win/WbemHelpers.h"

#include <exception>

namespace Nivra::NativeUtils {

EventSink::EventSink(IWbemServices* services, Callback callback)
    : services(services), callback(std::move(callback)) {
    if (this->services != nullptr) {
        this->services->AddRef();
    }
}

EventSink::~EventSink() {
    if (services != nullptr) {
        services->Release();
    }
}

HRESULT EventSink::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == __uuidof(IWbemObjectSink)) {
        *object = static_cast<IWbemObjectSink*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

unsigned long EventSink::AddRef() { return refCount.fetch_add(1) + 1; }

unsigned long EventSink::Release() {
    const unsigned long left = refCount.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT EventSink::Indicate(LONG count, IWbemClassObject** objects) {
    for (LONG i = 0; i < count; ++i) {
        Win::ScopedVariant target;
        if (objects[i] == nullptr || FAILED(objects[i]->Get(L"TargetInstance", 0, &target, nullptr, nullptr)) ||
            (*target).vt != VT_UNKNOWN || (*target).punkVal == nullptr) {
            continue;
        }
        IWbemClassObject* rawProcess = nullptr;
        if (FAILED((*target).punkVal->QueryInterface(__uuidof(IWbemClassObject),
                                                     reinterpret_cast<void**>(&rawProcess)))) {
            continue;
        }
        const Win::ScopedCom<IWbemClassObject> process(rawProcess);
        Win::ScopedVariant processId;
        if (SUCCEEDED(process->Get(L"ProcessId", 0, &processId, nullptr, nullptr))) {
            GetCommandLineForProcess(static_cast<DWORD>((*processId).lVal));
        }
    }
    return WBEM_S_NO_ERROR;
}

void EventSink::GetCommandLineForProcess(DWORD processId) {
    if (services == nullptr) {
        return;
    }
    const auto objects =
        Win::ExecWql(*services, L"SELECT CommandLine FROM Win32_Process WHERE ProcessId = " + std::to_wstring(processId),
                     WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY);
    for (const auto& object : objects) {
        Win::ScopedVariant commandLine;
        const bool hasText = SUCCEEDED(object->Get(L"CommandLine", 0, &commandLine, nullptr, nullptr)) &&
                             (*commandLine).vt == VT_BSTR && (*commandLine).bstrVal != nullptr;
        if (!hasText) {
            NIVRA_LOG_DEBUG("EventSink::GetCommandLineForProcess. Process ID: {}. Command line: (empty)", processId);
            continue;
        }
        ProcessMonitorEvent event;
        event.commandLine = Utils::WideToUtf8(
            std::wstring((*commandLine).bstrVal, SysStringLen((*commandLine).bstrVal)));
        // WMI's thread must not see an exception of the application's callback.
        try {
            callback(event);
        } catch (const std::exception& error) {
            NIVRA_LOG_ERROR("EventSink::GetCommandLineForProcess. Callback failed: {}", error.what());
        }
        NIVRA_LOG_DEBUG("EventSink::GetCommandLineForProcess. Process ID: {}. Command line: {}", processId,
                        event.commandLine);
    }
}

HRESULT EventSink::SetStatus(LONG flags, HRESULT result, BSTR, IWbemClassObject*) {
    if (flags == WBEM_STATUS_COMPLETE) {
        NIVRA_LOG_INFO("EventSink::SetStatus. Call complete. hResult: 0x{:x}", static_cast<std::uint32_t>(result));
    } else if (flags == WBEM_STATUS_PROGRESS) {
        NIVRA_LOG_INFO("EventSink::SetStatus. Call in progress.");
    }
    return WBEM_S_NO_ERROR;
}

}  // namespace Nivra::NativeUtils
