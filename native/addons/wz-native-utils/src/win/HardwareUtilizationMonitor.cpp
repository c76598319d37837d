#include "win/HardwareUtilizationMonitor.h"

#include "Logging/Logging.h"
#include "ThreadUtils/ThreadName.h"

#include <sysinfoapi.h>

#include <algorithm>
#include <system_error>

namespace Nivra::NativeUtils {

HardwareUtilizationMonitor::HardwareUtilizationMonitor(std::size_t limit) : sampleLimit(limit) { DumpMemoryStatus(); }

HardwareUtilizationMonitor::~HardwareUtilizationMonitor() { StopMonitoring(); }

std::uint8_t HardwareUtilizationMonitor::StartMonitoring(std::uint32_t intervalMs) {
    NIVRA_LOG_INFO("HardwareUtilizationMonitor::StartMonitoring(): interval: {}ms", intervalMs);
    if (running.exchange(true)) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::StartMonitoring(): Monitoring already running");
        return 1;
    }
    if (!InitializeCpuUtilizationMonitor()) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::StartMonitoring(): Failed to initialize CPU utilization monitor");
        running.store(false);
        return 1;
    }
    const auto interval = std::max(std::chrono::milliseconds(intervalMs), kMinimumInterval);
    try {
        sampler = std::thread([this, interval] { SamplerLoop(interval); });
    } catch (const std::system_error& e) {
        // A monitor that reports 1 is stopped, so a later start may succeed.
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::StartMonitoring(): Unable to run the sampler thread: {}",
                        e.what());
        running.store(false);
        CloseQuery();
        return 1;
    }
    return 0;
}

void HardwareUtilizationMonitor::SamplerLoop(std::chrono::milliseconds interval) {
    Utils::SetCurrentThreadName("nu-utilization");
    while (running.load()) {
        QueryCpuUtilization();
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, interval, [this] { return !running.load(); });
    }
}

void HardwareUtilizationMonitor::StopMonitoring() {
    NIVRA_LOG_INFO("HardwareUtilizationMonitor::StopMonitoring()");
    {
        // Under the sampler's wait lock, so the wake cannot fall between its look
        // at the flag and its wait.
        std::lock_guard lock(wakeMutex);
        if (!running.exchange(false)) {
            return;
        }
    }
    wake.notify_all();
    if (sampler.joinable()) {
        if (sampler.get_id() == std::this_thread::get_id()) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        sampler.join();
    }
    DumpUtilizationData();
    samples.clear();
    CloseQuery();
}

bool HardwareUtilizationMonitor::InitializeCpuUtilizationMonitor() {
    if (PdhOpenQueryA(nullptr, 0, &query) != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::InitializeCpuUtilizationMonitor(): PdhOpenQuery failed");
        query = nullptr;
        return false;
    }
    if (PdhAddCounterA(query, "\\Processor(_Total)\\% Processor Time", 0, &counter) != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::InitializeCpuUtilizationMonitor(): PdhAddCounter failed");
        CloseQuery();
        return false;
    }
    if (PdhCollectQueryData(query) != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::InitializeCpuUtilizationMonitor(): PdhCollectQueryData failed");
        CloseQuery();
        return false;
    }
    return true;
}

void HardwareUtilizationMonitor::CloseQuery() {
    if (query != nullptr) {
        PdhCloseQuery(query);
    }
    query = nullptr;
    counter = nullptr;
}

void HardwareUtilizationMonitor::QueryCpuUtilization() {
    if (query == nullptr && !InitializeCpuUtilizationMonitor()) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::QueryCpuUtilization(): Failed to initialize CPU utilization "
                        "monitor");
        return;
    }
    if (PdhCollectQueryData(query) != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::QueryCpuUtilization(): PdhCollectQueryData failed");
        return;
    }
    PDH_FMT_COUNTERVALUE value{};
    if (PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value) != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::QueryCpuUtilization(): PdhGetFormattedCounterValue failed");
        return;
    }
    samples.push_back(UtilizationSample{value.doubleValue, GetMemoryUtilization()});
    if (samples.size() >= sampleLimit) {
        DumpUtilizationData();
        samples.clear();
    }
}

double HardwareUtilizationMonitor::GetMemoryUtilization() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::GetMemoryUtilization(): GlobalMemoryStatusEx failed");
        return 0.0;
    }
    return static_cast<double>(status.dwMemoryLoad);
}

std::string HardwareUtilizationMonitor::UtilizationTable(const std::vector<UtilizationSample>& samples) {
    std::string processor = "|   CPU %  |";
    std::string memory = "| Memory % |";
    for (const auto& sample : samples) {
        processor += fmt::format(" {:6.2f} |", sample.processorPercent);
        memory += fmt::format(" {:6.2f} |", sample.memoryPercent);
    }
    const std::string rule(std::max(processor.size(), memory.size()), '-');
    return rule + "\n" + processor + "\n" + rule + "\n" + memory + "\n" + rule + "\n";
}

void HardwareUtilizationMonitor::DumpUtilizationData() {
    NIVRA_LOG_INFO("HardwareUtilizationMonitor::DumpUtilizationData():\n{}", UtilizationTable(samples));
}

void HardwareUtilizationMonitor::DumpMemoryStatus() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        NIVRA_LOG_ERROR("HardwareUtilizationMonitor::DumpMemoryStatus(): GlobalMemoryStatusEx failed");
        return;
    }
    const auto mb = [](ULONGLONG bytes) { return bytes >> 20; };
    const std::string text = fmt::format(
        "Memory Status:\n"
        "  Memory Load:           {}%\n"
        "  Total Physical Memory: {} MB\n"
        "  Free Physical Memory:  {} MB\n"
        "  Total Virtual Memory:  {} MB\n"
        "  Free Virtual Memory:   {} MB\n"
        "  Total Page File:       {} MB\n"
        "  Free Page File:        {} MB\n",
        status.dwMemoryLoad, mb(status.ullTotalPhys), mb(status.ullAvailPhys), mb(status.ullTotalVirtual),
        mb(status.ullAvailVirtual), mb(status.ullTotalPageFile), mb(status.ullAvailPageFile));
    NIVRA_LOG_INFO("HardwareUtilizationMonitor::DumpMemoryStatus(): {}", text);
}

}  // namespace Nivra::NativeUtils
