// Performance counters and memory status of the simulated machine: the real
// machine's processor and memory use unless the world sets them.
#include "Internal.h"
#include "System.h"

#include <pdh.h>
#include <sim/Faults.h>
#include <sim/System.h>
#include <sysinfoapi.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace {

// The one path PdhAddCounterA accepts, compared character by character, case included.
constexpr char kProcessorTime[] = "\\Processor(_Total)\\% Processor Time";

// Running totals since the system started, so only the difference between two samples says
// anything about current use.
struct Times {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

struct Query;

struct Counter {
    Query* query = nullptr;
};

// Owns its counters through pointers, because a counter's address is its handle and must not
// change when the vector grows. The collected samples run from oldest to newest, two at most.
struct Query {
    std::vector<std::unique_ptr<Counter>> counters;
    std::vector<Times> collected;
};

// The set holds the open queries and decides which handles are valid. An empty optional means that
// the real machine is measured.
struct Performance {
    std::mutex mutex;
    std::set<Query*> queries;
    std::optional<double> processorUse;
    std::optional<MEMORYSTATUSEX> memory;
};

Performance& State() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    static Performance& performance = *new Performance;
    return performance;
}

// The first line of /proc/stat: user, nice, system, idle, iowait, irq, softirq, steal.
Times ReadTimes() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    Times times;
    std::uint64_t value = 0;
    // Stops after eight fields because the guest times that may follow are already contained in
    // user and nice.
    for (int field = 0; field < 8 && in >> value; ++field) {
        times.total += value;
        if (field != 3 && field != 4) {
            times.busy += value;
        }
    }
    return times;
}

std::map<std::string, std::uint64_t> ReadMeminfo() {
    std::ifstream in("/proc/meminfo");
    std::map<std::string, std::uint64_t> fields;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream parts(line);
        std::string name;
        std::uint64_t kib = 0;
        // A line like "MemTotal: 16384 kB" gives the name with its colon, which pop_back drops,
        // and the value 16384 * 1024 = 16777216 bytes. Lines without a number are skipped.
        if (parts >> name >> kib) {
            name.pop_back();
            fields[name] = kib * 1024;
        }
    }
    return fields;
}

MEMORYSTATUSEX RealMemory() {
    auto fields = ReadMeminfo();
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    status.ullTotalPhys = fields["MemTotal"];
    // Older kernels do not report MemAvailable, so free memory stands in for it. A field missing
    // altogether reads as 0 through the map's operator[].
    status.ullAvailPhys = fields.count("MemAvailable") != 0 ? fields["MemAvailable"] : fields["MemFree"];
    // The page file figures are the commit limit on Windows, which covers physical memory plus
    // swap, not swap alone.
    status.ullTotalPageFile = status.ullTotalPhys + fields["SwapTotal"];
    status.ullAvailPageFile = status.ullAvailPhys + fields["SwapFree"];
    // The user address space of a 64-bit process on Windows.
    status.ullTotalVirtual = 0x7FFFFFFE0000ull;
    std::ifstream self("/proc/self/statm");
    std::uint64_t pages = 0;
    // The first number of statm is the size of the whole address space in pages, counted here as
    // 4096 bytes each.
    self >> pages;
    const std::uint64_t used = pages * 4096;
    status.ullAvailVirtual = used < status.ullTotalVirtual ? status.ullTotalVirtual - used : 0;
    // Integer percentage of physical memory in use: 16 GiB in total with 4 GiB available gives 75.
    // A total of 0, when nothing could be read, would otherwise divide by zero.
    status.dwMemoryLoad =
        status.ullTotalPhys == 0
            ? 0
            : static_cast<DWORD>((status.ullTotalPhys - status.ullAvailPhys) * 100 / status.ullTotalPhys);
    return status;
}

}  // namespace

extern "C" {

PDH_STATUS WINAPI PdhOpenQueryA(LPCSTR dataSource, DWORD_PTR, PDH_HQUERY* query) {
    if (sim::ApiShouldFail("PdhOpenQueryA")) {
        // PDH functions report errors through their return value, so the last error is handed back
        // as the status.
        return static_cast<PDH_STATUS>(GetLastError());
    }
    // Only live data is offered: a data source name, which would select a log file, is refused
    // unless it is empty.
    if (query == nullptr || (dataSource != nullptr && dataSource[0] != '\0')) {
        return PDH_INVALID_ARGUMENT;
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto* created = new Query;
    state.queries.insert(created);
    *query = reinterpret_cast<PDH_HQUERY>(created);
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhAddCounterA(PDH_HQUERY query, LPCSTR counterPath, DWORD_PTR, PDH_HCOUNTER* counter) {
    if (sim::ApiShouldFail("PdhAddCounterA")) {
        return static_cast<PDH_STATUS>(GetLastError());
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto* owner = reinterpret_cast<Query*>(query);
    // The handle is only a number until it is found in the set; the pointer must not be followed
    // before this test.
    if (state.queries.count(owner) == 0) {
        return PDH_INVALID_HANDLE;
    }
    if (counter == nullptr || counterPath == nullptr) {
        return PDH_INVALID_ARGUMENT;
    }
    if (std::string(counterPath) != kProcessorTime) {
        return PDH_CSTATUS_NO_OBJECT;
    }
    owner->counters.push_back(std::make_unique<Counter>(Counter{owner}));
    *counter = reinterpret_cast<PDH_HCOUNTER>(owner->counters.back().get());
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY query) {
    if (sim::ApiShouldFail("PdhCollectQueryData")) {
        return static_cast<PDH_STATUS>(GetLastError());
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto* owner = reinterpret_cast<Query*>(query);
    if (state.queries.count(owner) == 0) {
        return PDH_INVALID_HANDLE;
    }
    // A sample is taken only for a query that has a counter, so one collected before
    // PdhAddCounterA does not count towards the two needed for a value.
    if (owner->counters.empty()) {
        return PDH_NO_DATA;
    }
    owner->collected.push_back(ReadTimes());
    // Dropping the oldest sample keeps index 0 as the previous one and index 1 as the latest,
    // which PdhGetFormattedCounterValue relies on.
    if (owner->collected.size() > 2) {
        owner->collected.erase(owner->collected.begin());
    }
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, LPDWORD type,
                                              PPDH_FMT_COUNTERVALUE value) {
    if (sim::ApiShouldFail("PdhGetFormattedCounterValue")) {
        return static_cast<PDH_STATUS>(GetLastError());
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto* found = reinterpret_cast<Counter*>(counter);
    bool known = false;
    // Searches the counters of all open queries by address. This must come before found->query is
    // read, because closing a query also frees its counters.
    for (Query* query : state.queries) {
        for (const auto& owned : query->counters) {
            known = known || owned.get() == found;
        }
    }
    if (!known) {
        return PDH_INVALID_HANDLE;
    }
    if (value == nullptr) {
        return PDH_INVALID_ARGUMENT;
    }
    const auto& collected = found->query->collected;
    // A rate needs two samples, so the first collection alone gives PDH_INVALID_DATA, even when
    // the world sets the processor use.
    if (collected.size() < 2) {
        value->CStatus = static_cast<DWORD>(PDH_INVALID_DATA);
        return PDH_INVALID_DATA;
    }
    double percent = 0.0;
    if (state.processorUse) {
        percent = *state.processorUse;
    } else if (collected[1].total > collected[0].total) {
        percent = 100.0 * static_cast<double>(collected[1].busy - collected[0].busy) /
                  static_cast<double>(collected[1].total - collected[0].total);
    }
    if (type != nullptr) {
        *type = 0x20020500;  // PERF_100NSEC_TIMER_INV, the counter's type on Windows.
    }
    value->CStatus = PDH_CSTATUS_VALID_DATA;
    // Double wins over large, and any other format yields a long. The integer forms cut off the
    // fraction, so 30.9 becomes 30.
    if ((format & PDH_FMT_DOUBLE) != 0) {
        value->doubleValue = percent;
    } else if ((format & PDH_FMT_LARGE) != 0) {
        value->largeValue = static_cast<LONGLONG>(percent);
    } else {
        value->longValue = static_cast<LONG>(percent);
    }
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY query) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto* owner = reinterpret_cast<Query*>(query);
    // Taking the query out of the set first makes a second close, or later use of its handle,
    // answer PDH_INVALID_HANDLE. Deleting it frees its counters as well.
    if (state.queries.erase(owner) == 0) {
        return PDH_INVALID_HANDLE;
    }
    delete owner;
    return ERROR_SUCCESS;
}

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
    if (sim::ApiShouldFail("GlobalMemoryStatusEx")) {
        return FALSE;
    }
    // The caller must fill in dwLength before the call, as Windows demands.
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The set value is copied under the lock, and the files under /proc are read after it is
    // released, so slow reads do not hold up other calls.
    std::optional<MEMORYSTATUSEX> set;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        set = state.memory;
    }
    *status = set ? *set : RealMemory();
    // Written again because a status set by the world may carry another length.
    status->dwLength = sizeof(MEMORYSTATUSEX);
    return TRUE;
}
}

namespace sim {

// An empty value returns to measuring. The change also shows in samples already collected, since
// the value is read only when a counter is formatted.
void SetProcessorUse(std::optional<double> percent) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.processorUse = percent;
}

void SetMemoryStatus(std::optional<MEMORYSTATUSEX> status) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.memory = status;
}

// Counts queries opened and not yet closed, so a test can see whether its code closed them all.
std::size_t OpenPdhQueries() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.queries.size();
}

}  // namespace sim
