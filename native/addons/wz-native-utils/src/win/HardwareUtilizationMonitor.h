#pragma once
// Samples the processor and memory load on a thread of its own at the interval
// JavaScript chooses, and logs them as a table every `sampleLimit` samples and
// when monitoring stops. It logs the memory figures once when it is made.
//
// Threads: StartMonitoring and StopMonitoring are called on one thread (the
// JavaScript thread); the sampler thread alone touches the samples and the counter
// while running, and StopMonitoring touches them only after joining it. Stopping
// wakes the sampler at once rather than after its interval.
#include "NonCopyable.h"

#include <pdh.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Nivra::NativeUtils {

struct UtilizationSample {
    double processorPercent = 0.0;
    double memoryPercent = 0.0;
};

class HardwareUtilizationMonitor : Utils::NonCopyable, Utils::NonMovable {
public:
    // The shortest interval the sampler waits between samples: an interval of 0
    // would sample without pause.
    static constexpr std::chrono::milliseconds kMinimumInterval{100};

    explicit HardwareUtilizationMonitor(std::size_t sampleLimit);
    ~HardwareUtilizationMonitor();

    // 0 started, 1 not started (already running, no counter, or no thread).
    std::uint8_t StartMonitoring(std::uint32_t intervalMs);
    // Safe when not running.
    void StopMonitoring();

    // The table text of the samples (rule, processor row, rule, memory row, rule).
    static std::string UtilizationTable(const std::vector<UtilizationSample>& samples);

private:
    bool InitializeCpuUtilizationMonitor();
    void QueryCpuUtilization();
    static double GetMemoryUtilization();
    void DumpUtilizationData();
    static void DumpMemoryStatus();
    void CloseQuery();
    void SamplerLoop(std::chrono::milliseconds interval);

    const std::size_t sampleLimit;
    std::vector<UtilizationSample> samples;
    std::atomic<bool> running{false};
    std::thread sampler;
    PDH_HQUERY query = nullptr;
    PDH_HCOUNTER counter = nullptr;
    // Wakes the sampler's wait when monitoring stops.
    std::mutex wakeMutex;
    std::condition_variable wake;
};

}  // namespace Nivra::NativeUtils
