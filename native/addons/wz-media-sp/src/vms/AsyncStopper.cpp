/*
 * Starts each job on a thread of its own and keeps that thread until it can be joined. Run also
 * collects the threads whose done flag is set, and JoinAll takes everything that is left. The lock
 * covers only the job list: joins happen after it is released, so a slow job does not hold up a
 * Run on another thread.
 */
#include "vms/AsyncStopper.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Logging/Logging.h"
#include "ThreadUtils/ThreadName.h"

namespace Nivra::MediaSP {

AsyncStopper::~AsyncStopper() { JoinAll(); }

void AsyncStopper::Run(std::function<void()> job) {
    std::vector<Job> finished;
    {
        std::lock_guard guard(m_lock);
        // Unfinished jobs move to the front, so the tail from firstFinished on can be taken out in
        // one piece.
        const auto firstFinished =
            std::stable_partition(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return !j.done->load(); });
        std::move(firstFinished, m_jobs.end(), std::back_inserter(finished));
        m_jobs.erase(firstFinished, m_jobs.end());

        // Shared with the thread, since the Job holding it can move between vectors while the job
        // runs.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_jobs.push_back(Job{std::thread([job = std::move(job), done] {
                                 Utils::SetCurrentThreadName("async-stop");
                                 try {
                                     job();
                                 } catch (const std::exception& e) {
                                     NIVRA_LOG_ERROR("AsyncStopper: Exception in a stop job: {}", e.what());
                                 }
                                 done->store(true);
                             }),
                             done});
    }
    for (Job& j : finished) {
        j.thread.join();
    }
}

void AsyncStopper::JoinAll() {
    std::vector<Job> jobs;
    {
        std::lock_guard guard(m_lock);
        jobs.swap(m_jobs);
    }
    for (Job& j : jobs) {
        if (j.thread.get_id() == std::this_thread::get_id()) {
            // Only reachable when a job releases the stopper's last owner; the job
            // is at its end and touches nothing of this object any more.
            j.thread.detach();
        } else {
            j.thread.join();
        }
    }
}

}  // namespace Nivra::MediaSP
