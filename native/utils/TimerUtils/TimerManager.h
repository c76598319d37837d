#pragma once
// Named fixed-rate timers, each ticking on its own high-priority thread.
//
// Threads: CreateTimer and DestroyTimer may be called on any thread, also from
// inside a callback (a callback may create or destroy timers, its own included).
// Callbacks run on their timer's thread without the manager's lock: callbacks of
// one timer never overlap, those of different timers run in parallel. A callback
// may be called once more after DestroyTimer returned or after the manager was
// destroyed, so it must not rely on its owner being alive (capture weak references).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "NonCopyable.h"

namespace Nivra::Utils {

class HPThread;

enum class TimerResult : std::uint8_t { Ok = 0, InvalidArgument = 1, NotFound = 3, AlreadyExists = 4 };

class ITimerManager {
public:
    using Callback = std::function<void(const std::string& timerId)>;

    virtual ~ITimerManager() = default;
    virtual TimerResult CreateTimer(const std::string& timerId, std::uint32_t intervalMS, Callback callback) = 0;
    // Does not wait for the timer's thread.
    virtual TimerResult DestroyTimer(const std::string& timerId) = 0;
};

class TimerManager : public ITimerManager, NonCopyable, NonMovable {
public:
    TimerManager() = default;
    // Releases every timer; each ends at its next tick, after one more callback.
    ~TimerManager() override;

    // The first callback comes one interval after the timer's thread starts. A
    // thread that cannot be started throws std::system_error; the timer then stays
    // registered without ticking until it is destroyed.
    TimerResult CreateTimer(const std::string& timerId, std::uint32_t intervalMS, Callback callback) override;
    TimerResult DestroyTimer(const std::string& timerId) override;

private:
    // The manager's map holds the only lasting reference; the timer's thread holds a
    // weak one, made strong for each tick (its sleep and its callback), so the timer
    // usually ends on its own thread after its last callback.
    class InternalTimer : public std::enable_shared_from_this<InternalTimer> {
    public:
        InternalTimer(std::string timerId, std::uint32_t intervalMS, Callback callback);
        ~InternalTimer();

        void Start();
        void Stop() { m_stopped.store(true); }

    private:
        static void Run(const std::weak_ptr<InternalTimer>& weakTimer);

        const std::string m_timerId;
        const std::uint32_t m_intervalMS;
        std::unique_ptr<HPThread> m_thread;
        Callback m_callback;
        // Written under the manager's lock, read by the timer's thread without it.
        std::atomic<bool> m_stopped{false};
    };

    std::unordered_map<std::string, std::shared_ptr<InternalTimer>> m_timers;
    std::mutex m_mutex;
};

}  // namespace Nivra::Utils
