#include "win/ProcessMonitor.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "StringHelpers.h"
#include "win/EventSink.h"

#include <objbase.h>

namespace Nivra::NativeUtils {

std::shared_ptr<IProcessMonitor> CreateProcessMonitor() { return std::make_shared<ProcessMonitor>(); }

ProcessMonitor::ProcessMonitor() : dispatcher(std::make_shared<Utils::Dispatcher>("process-monitor")) {}

ProcessMonitor::~ProcessMonitor() {
    // WMI would go on calling the sink, and the callback behind it, after the monitor is gone.
    dispatcher
        ->AddTaskWithResult([this] {
            if (services || stubSink) {
                StopTask();
            }
        })
        .wait();
    dispatcher.reset();
}

void ProcessMonitor::StartMonitoring(const std::string& patternsText, ProcessMonitorEventCallback newCallback) {
    if (!newCallback) {
        NIVRA_LOG_ERROR("ProcessMonitor::StartMonitoring. The callback is empty.");
        return;
    }
    patterns = Utils::SplitString(patternsText, ',');
    callback = [newCallback = std::move(newCallback)](const ProcessMonitorEvent& event) { newCallback(event); };
    dispatcher->AddTaskWithResult([this, taskPatterns = patterns, taskCallback = callback] {
        StartTask(taskPatterns, taskCallback);
    });
}

void ProcessMonitor::StopMonitoring() {
    NIVRA_LOG_INFO("ProcessMonitor::StopMonitoring");
    dispatcher->AddTaskWithResult([this] { StopTask(); });
}

std::string ProcessMonitor::BuildQuery(const std::vector<std::string>& patterns) {
    std::string query =
        "SELECT * FROM __InstanceCreationEvent WITHIN 0.05 WHERE TargetInstance ISA 'Win32_Process'";
    if (patterns.empty()) {
        return query;
    }
    query += " AND (";
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i > 0) {
            query += "OR";
        }
        query += " TargetInstance.CommandLine LIKE '%" + Win::WqlEscaped(patterns[i]) + "%' ";
    }
    return query + ")";
}

void ProcessMonitor::ReleaseInterfaces() {
    stubSink.reset();
    stub.reset();
    sink.reset();
    unsecuredApartment.reset();
    services.reset();
    locator.reset();
}

void ProcessMonitor::StartTask(const std::vector<std::string>& taskPatterns, const Callback& taskCallback) {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(result)) {
        NIVRA_LOG_ERROR("ProcessMonitor::ctor. Failed to initialize COM library. Error code = 0x{:x}",
                        static_cast<std::uint32_t>(result));
    }
    const auto fail = [this](const char* what, HRESULT code) {
        NIVRA_LOG_ERROR("ProcessMonitor::StartMonitoring. {}. Error code = 0x{:x}", what,
                        static_cast<std::uint32_t>(code));
        ReleaseInterfaces();
        CoUninitialize();
    };
    IWbemLocator* rawLocator = nullptr;
    result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&rawLocator));
    if (FAILED(result)) {
        return fail("Failed to create IWbemLocator object", result);
    }
    locator.reset(rawLocator);
    const Win::ScopedBstr root(L"ROOT\\CIMV2");
    IWbemServices* rawServices = nullptr;
    result = locator->ConnectServer(root.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &rawServices);
    if (FAILED(result)) {
        return fail("Failed to connect to ROOT\\CIMV2", result);
    }
    services.reset(rawServices);
    result = CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(result)) {
        return fail("Could not set proxy blanket", result);
    }
    IUnsecuredApartment* rawApartment = nullptr;
    result = CoCreateInstance(CLSID_UnsecuredApartment, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnsecuredApartment,
                              reinterpret_cast<void**>(&rawApartment));
    if (FAILED(result)) {
        return fail("Failed to create IUnsecuredApartment object", result);
    }
    unsecuredApartment.reset(rawApartment);

    sink.reset(new EventSink(services.get(), taskCallback));
    IUnknown* rawStub = nullptr;
    result = unsecuredApartment->CreateObjectStub(static_cast<IWbemObjectSink*>(sink.get()), &rawStub);
    if (FAILED(result)) {
        return fail("Failed to create the sink's stub", result);
    }
    stub.reset(rawStub);
    IWbemObjectSink* rawStubSink = nullptr;
    result = stub->QueryInterface(__uuidof(IWbemObjectSink), reinterpret_cast<void**>(&rawStubSink));
    if (FAILED(result)) {
        return fail("Failed to get the stub's sink", result);
    }
    stubSink.reset(rawStubSink);

    const std::string query = BuildQuery(taskPatterns);
    NIVRA_LOG_INFO("ProcessMonitor::StartMonitoring. WMI query string {}", query);
    const Win::ScopedBstr language(L"WQL");
    const Win::ScopedBstr queryText(Utils::Utf8ToWide(query));
    result = services->ExecNotificationQueryAsync(language.get(), queryText.get(), WBEM_FLAG_SEND_STATUS, nullptr,
                                                  stubSink.get());
    if (FAILED(result)) {
        return fail("ExecNotificationQueryAsync failed", result);
    }
}

void ProcessMonitor::StopTask() {
    if (services && stubSink) {
        services->CancelAsyncCall(stubSink.get());
    }
    ReleaseInterfaces();
    CoUninitialize();
}

}  // namespace Nivra::NativeUtils
