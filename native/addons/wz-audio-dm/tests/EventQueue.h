#pragma once
// The event queue of the tests, and a wait until what is queued on it so far has
// run (tasks queued by those tasks included, since they run in the next batch).
#include "ParallelUtils/AsyncInvoke.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace Nivra::AudioDM::Testing {

using TestEventQueue = Utils::AsyncInvoke<unsigned int, 65535>;

// Waits through `rounds` batches, so that tasks queued by tasks have run too.
inline bool Drain(Utils::IAsyncInvoke<unsigned int>& queue, int rounds = 3) {
    for (int round = 0; round < rounds; ++round) {
        auto done = std::make_shared<std::promise<void>>();
        auto ran = done->get_future();
        if (!queue.Invoke([done](const unsigned int&) { done->set_value(); }, 0)) {
            return false;
        }
        if (ran.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return false;
        }
    }
    return true;
}

}  // namespace Nivra::AudioDM::Testing
