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
    End();
}

void TimerManager::InternalTimer::Start() {
    m_thread = std::make_unique<HPThread>(
        [weakTimer = weak_from_this(), wakeup = m_wakeup, intervalMS = m_intervalMS](IHPScope&) {
            Run(weakTimer, wakeup, intervalMS);
        },
        "timer:" + m_timerId);
}

void TimerManager::InternalTimer::End() {
    {
        std::lock_guard lock(m_wakeup->mutex);
        m_wakeup->stopped = true;
    }
    m_wakeup->condition.notify_all();
    m_thread.reset();
}

void TimerManager::InternalTimer::Run(const std::weak_ptr<InternalTimer>& weakTimer,
                                      const std::shared_ptr<Wakeup>& wakeup, std::uint32_t intervalMS) {
    using Clock = std::chrono::steady_clock;
    // Fixed rate: ticks fall at start + k * interval. A late callback makes the
    // ticks whose time has passed run back to back; none is skipped.
    auto nextTick = Clock::now();
    for (;;) {
        nextTick += std::chrono::milliseconds(intervalMS);
        {
            std::unique_lock lock(wakeup->mutex);
            if (wakeup->condition.wait_until(lock, nextTick, [&] { return wakeup->stopped; })) {
                return;
            }
        }
        const auto timer = weakTimer.lock();
        if (!timer) {
            return;
        }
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
}

TimerManager::~TimerManager() {
    std::unordered_map<std::string, std::shared_ptr<InternalTimer>> timers;
    {
        std::lock_guard lock(m_mutex);
        timers.swap(m_timers);
    }
    // Ended outside the lock: a callback under way may use the manager.
    for (const auto& [timerId, timer] : timers) {
        timer->End();
    }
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
        removed = std::move(it->second);
        m_timers.erase(it);
        NIVRA_LOG_INFO("TimerManager::DestroyTimer timerId:{}", timerId);
    }
    // Ended outside the lock: a callback under way may use the manager.
    removed->End();
    return TimerResult::Ok;
}

}  // namespace Nivra::Utils
