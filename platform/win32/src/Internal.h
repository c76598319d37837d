#pragma once
// What the parts of the simulated machine share among themselves.
#include <windows.h>
#include <objbase.h>

#include <sim/Audio.h>
#include <sim/DeviceInterfaces.h>
#include <sim/DeviceTree.h>
#include <sim/Faults.h>
#include <sim/System.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim::detail {

// One thread that runs posted tasks at their due time, in due order (tasks due at
// the same time in posting order). Stopped and joined by its destructor; tasks not
// yet run are dropped.
class Scheduler {
public:
    using Clock = std::chrono::steady_clock;

    explicit Scheduler(const char* name);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void Post(std::function<void()> task, Clock::duration delay = Clock::duration::zero());
    // Waits until every task due by now has run (not for one posted on the
    // scheduler's own thread, which would wait on itself).
    void Drain();
    DWORD ThreadId() const { return threadId.load(); }

private:
    void Run();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::multimap<Clock::time_point, std::function<void()>> tasks;
    bool stop = false;
    bool running = false;
    std::atomic<DWORD> threadId{0};
    std::thread worker;
};

// The apartment of the calling thread; the objects count calls made without one.
bool ThreadHasCom();
void NoteCall();

// Live object count and the release observer.
void ObjectCreated();
void ObjectDestroyed(const char* name);

// Base of every simulated COM object: reference counting from 1 and
// QueryInterface over the listed interfaces (and IUnknown).
template <typename Derived, typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() { ObjectCreated(); }
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(First)) {
            *object = static_cast<First*>(this);
        } else {
            (void)((iid == __uuidof(Rest) ? (*object = static_cast<Rest*>(this), true) : false) || ...);
        }
        if (*object == nullptr && !static_cast<Derived*>(this)->QueryExtra(iid, object)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    unsigned long STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1) + 1; }
    unsigned long STDMETHODCALLTYPE Release() override {
        const unsigned long left = refs.fetch_sub(1) - 1;
        if (left == 0) {
            const char* name = Derived::kName;
            delete static_cast<Derived*>(this);
            ObjectDestroyed(name);
        }
        return left;
    }

    // Further interfaces that an object answers under its own reference count.
    bool QueryExtra(REFIID, void**) { return false; }

private:
    std::atomic<unsigned long> refs{1};
};

// Hands an object out through an out-pointer, with its one reference.
template <typename Interface, typename Object>
HRESULT HandOut(Object* object, Interface** out) {
    *out = static_cast<Interface*>(object);
    return S_OK;
}

// Copies a wide string into memory of CoTaskMemAlloc.
LPWSTR TaskString(const std::wstring& text);

// Events and waits (Handles.cpp). Waiters registered on an event run once it is
// signalled, taking the signal of an auto-reset event; they run on the signalling
// thread with no lock held.
std::uint64_t AddEventWaiter(HANDLE event, std::function<void()> waiter);
bool RemoveEventWaiter(std::uint64_t key);

// The virtual device's I/O side (Handles.cpp).
void VadInstall(const std::vector<std::wstring>& interfaces, std::chrono::microseconds writeLatency,
                const Format& microphoneFormat, const std::string& recordPath);
void VadRemove();
void VadFeedSpeaker(const BYTE* data, std::size_t bytes);
void VadSetWriteLatency(std::chrono::microseconds latency);
// The microphone's memory copy (the latest part of what was written), and its
// record file made whole.
std::vector<BYTE> VadMicrophoneBytes();
void VadFlushMicrophone();
std::size_t VadPendingReads();
// The device-interface registry (DeviceInterfaces.cpp): the driver of a path with
// the interface's class; null for a path that names no interface.
std::shared_ptr<InterfaceDriver> DriverOfInterface(const std::wstring& path, GUID& interfaceClass);
// The virtual audio device's driver of its I/O controls (VirtualAudioDriver.cpp),
// made on install with an empty record of the controls it received.
std::shared_ptr<InterfaceDriver> NewVirtualAudioDriver();
// The driver packages (DriverPackage.cpp): the class, driver key and service that a
// reported device of an installed model gets; the virtual audio device that a
// package's driver brings up (the world's, or the default one); a reset of the
// machine unloads the driver and forgets the package.
std::vector<DevNodeProperty> InstalledDriverProperties(const std::wstring& instanceId,
                                                       const std::vector<std::wstring>& hardwareIds);
VirtualDeviceConfig PackagedVirtualDevice();
void UnloadDriverPackages();
// The world's package, whose driver brings up the world's virtual audio device.
bool InstallWorldDriverPackage(const std::string& infPath, const std::optional<VirtualDeviceConfig>& device,
                               std::string* error);
// The I/O thread (completes pending writes).
Scheduler& IoScheduler();
// Makes the handle table and the I/O thread, so that the machine, made after
// them, is destroyed before them at exit and its clock never signals a freed table.
void TouchHandles();

// The device tree and the process table start empty again (DeviceTree.cpp,
// Processes.cpp), with the rest of the machine.
void ResetDeviceTree();
// Every node of the device tree, the endpoints' own last; one node by instance id.
std::vector<DevNodeConfig> DevNodes();
std::optional<DevNodeConfig> DevNodeOf(const std::wstring& instanceId);
void ResetProcesses();
// The process table as it stands, and the start of a process with a new id, which
// WMI's creation events report (Processes.cpp, Wbem.cpp).
std::vector<RunningProcess> RunningProcesses();
void WmiProcessStarted(const RunningProcess& process);
// The WMI classes that CoCreateInstance serves, and the tables of the world's
// "wmi" section (Wbem.cpp).
bool IsWbemClass(REFCLSID clsid);
HRESULT CreateWbemObject(REFCLSID clsid, REFIID iid, void** object);

// Parses "{8-4-4-4-12}" GUID text, braces optional, either case (Guids.cpp);
// throws std::runtime_error for anything else.
GUID GuidFromText(const std::string& text);

// Machine pieces used by the other parts. EnsureWorld loads the world of
// NIVRA_SIM_WORLD on the process's first use of the machine.
void EnsureWorld();
HRESULT CreateDeviceEnumerator(REFIID iid, void** object);

// The threads on which notifications arrive: one by default, in posting order; with
// more (SetNotificationThreads), each notification goes to the next thread in turn,
// so that notifications run at once and overtake each other, as Windows' callback
// threads do.
class NotificationThreads {
public:
    NotificationThreads();
    void Post(std::function<void()> task);
    // Waits until every notification posted by now has been delivered.
    void Drain();
    // The first thread's id.
    DWORD ThreadId();
    void SetCount(unsigned count);

private:
    // Every thread made so far, the inactive ones too.
    std::vector<Scheduler*> All();

    std::mutex mutex;
    // Never destroyed, like the machine, so that a late notification finds its thread.
    std::vector<Scheduler*> threads;
    unsigned active = 1;
    unsigned next = 0;
};
NotificationThreads& NotificationScheduler();

}  // namespace sim::detail
