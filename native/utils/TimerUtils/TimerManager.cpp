#include "TimerUtils/TimerManager.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "Logging/Logging.h"
#include "ThreadUtils/HPThread.h"

namespace Nivra::Utils {

TimerManager::InternalTimer::InternalTimer(std::string timerId, std::uint32_t intervalMS, Callback callback)
    : m_timerId(std::move(timerId)), m_intervalMS(intervalMS), m_callback(std::move(callback)) {}

TimerManager::InternalTimer::~InternalTimer() {
    m_stopped.store(true);
    m_callback = nullptr;
    // On the timer's own thread this lets the thread go; elsewhere it joins it,
    // which is quick: the thread holds no reference between ticks, so it finds the
    // timer gone and ends.
    m_thread.reset();
}

void TimerManager::InternalTimer::Start() {
    m_thread = std::make_unique<HPThread>([weakTimer = weak_from_this()](IHPScope&) { Run(weakTimer); },
                                          "timer:" + m_timerId);
}

void TimerManager::InternalTimer::Run(const std::weak_ptr<InternalTimer>& weakTimer) {
    using Clock = std::chrono::steady_clock;
    // Fixed rate: ticks fall at start + k * interval. A late callback makes the
    // ticks whose time has passed run back to back; none is skipped.
    auto nextTick = Clock::now();
    bool destroyed = false;
    for (;;) {
        const auto timer = weakTimer.lock();
        if (!timer) {
            destroyed = true;
            break;
        }
        if (timer->m_stopped.load()) {
            break;
        }
        nextTick += std::chrono::milliseconds(timer->m_intervalMS);
        std::this_thread::sleep_until(nextTick);
        // A failing callback must neither end the process nor stop its timer.
        try {
            timer->m_callback(timer->m_timerId);
        } catch (const std::exception& e) {
            NIVRA_LOG_ERROR("TimerManager::InternalTimer callback of timerId:{} threw: {}", timer->m_timerId, e.what());
        } catch (...) {
            NIVRA_LOG_ERROR("TimerManager::InternalTimer callback of timerId:{} threw an unknown exception",
                            timer->m_timerId);
        }
    }
    if (destroyed) {
        NIVRA_LOG_WARN("TimerManager::InternalTimer destroyed. but callback is still working ");
    }
}

TimerManager::~TimerManager() {
    std::unordered_map<std::string, std::shared_ptr<InternalTimer>> timers;
    {
        std::lock_guard lock(m_mutex);
        timers.swap(m_timers);
    }
    // Released outside the lock: a timer whose thread is between ticks is joined here.
}

TimerResult TimerManager::CreateTimer(const std::string& timerId, std::uint32_t intervalMS, Callback callback) {
    if (timerId.empty()) {
        NIVRA_LOG_ERROR("TimerManager::CreateTimer empty timerId");
        return TimerResult::InvalidArgument;
    }
    if (intervalMS == 0) {
        NIVRA_LOG_ERROR("TimerManager::CreateTimer intervalMS must be >=1");
        return TimerResult::InvalidArgument;
    }
    std::lock_guard lock(m_mutex);
    if (m_timers.contains(timerId)) {
        NIVRA_LOG_ERROR("TimerManager::CreateTimer timerId:{} exists", timerId);
        return TimerResult::AlreadyExists;
    }
    auto timer = std::make_shared<InternalTimer>(timerId, intervalMS, std::move(callback));
    m_timers.emplace(timerId, timer);
    timer->Start();
    NIVRA_LOG_INFO("TimerManager::CreateTimer timerId:{}, intervalMS:{}", timerId, intervalMS);
    return TimerResult::Ok;
}

TimerResult TimerManager::DestroyTimer(const std::string& timerId) {
    if (timerId.empty()) {
        NIVRA_LOG_ERROR("TimerManager::DestroyTimer empty timerId");
        return TimerResult::InvalidArgument;
    }
    std::shared_ptr<InternalTimer> removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(timerId);
        if (it == m_timers.end()) {
            NIVRA_LOG_ERROR("TimerManager::DestroyTimer timerId:{} not found", timerId);
            return TimerResult::NotFound;
        }
        it->second->Stop();
        removed = std::move(it->second);
        m_timers.erase(it);
        NIVRA_LOG_INFO("TimerManager::DestroyTimer timerId:{}", timerId);
    }
    // Released outside the lock, like the manager's destructor does.
    return TimerResult::Ok;
}

}  // namespace Nivra::Utils
