#pragma once
// Named fixed-rate timers, each ticking on its own high-priority thread.
//
// Threads: CreateTimer and DestroyTimer may be called on any thread, also from
// inside a callback (a callback may create or destroy timers, its own included).
// Callbacks run on their timer's thread without the manager's lock: callbacks of
// one timer never overlap, those of different timers run in parallel.
//
// Lifetime: DestroyTimer and the manager's destructor end a timer at once: a
// callback under way is finished, no other follows, and the timer's thread is
// joined before they return, so an owner may go right after. Called from the
// timer's own callback they cannot wait for it: the timer then ends when that
// callback returns.
#include <condition_variable>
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
    // Waits for the timer's thread unless called on it.
    virtual TimerResult DestroyTimer(const std::string& timerId) = 0;
};

class TimerManager : public ITimerManager, NonCopyable, NonMovable {
public:
    TimerManager() = default;
    // Ends every timer and waits for their threads.
    ~TimerManager() override;

    // The first callback comes one interval after the timer's thread starts. A
    // thread that cannot be started throws std::system_error; the timer then stays
    // registered without ticking until it is destroyed.
    TimerResult CreateTimer(const std::string& timerId, std::uint32_t intervalMS, Callback callback) override;
    TimerResult DestroyTimer(const std::string& timerId) override;

private:
    // The manager's map holds the only lasting reference; the timer's thread holds a
    // weak one, made strong only while its callback runs. It sleeps on the wakeup, so
    // that ending the timer does not wait for the next tick.
    class InternalTimer : public std::enable_shared_from_this<InternalTimer> {
    public:
        InternalTimer(std::string timerId, std::uint32_t intervalMS, Callback callback);
        ~InternalTimer();

        void Start();
        // Wakes the thread, which ends without another callback, and joins it (on the
        // timer's own thread: lets it go, and the thread ends after this callback).
        void End();

    private:
        struct Wakeup {
            std::mutex mutex;
            std::condition_variable condition;
            bool stopped = false;
        };

        static void Run(const std::weak_ptr<InternalTimer>& weakTimer, const std::shared_ptr<Wakeup>& wakeup,
                        std::uint32_t intervalMS);

        const std::string m_timerId;
        const std::uint32_t m_intervalMS;
        std::unique_ptr<HPThread> m_thread;
        Callback m_callback;
        const std::shared_ptr<Wakeup> m_wakeup = std::make_shared<Wakeup>();
    };

    std::unordered_map<std::string, std::shared_ptr<InternalTimer>> m_timers;
    std::mutex m_mutex;
};

}  // namespace Nivra::Utils
