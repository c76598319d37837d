#pragma once
// Holds a worker busy: its task reports that it has started and then blocks until the
// test opens the gate, so that the test knows what is queued behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace Nivra::Testing {

class Gate {
public:
    // A task for any worker: it takes whatever arguments the worker passes.
    auto Task() {
        return [this, open = m_open](const auto&...) {
            m_entered.set_value();
            open.wait();
        };
    }
    void WaitEntered() {
        ASSERT_EQ(m_enteredFuture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    void Open() { m_opener.set_value(); }

private:
    std::promise<void> m_entered;
    std::future<void> m_enteredFuture = m_entered.get_future();
    std::promise<void> m_opener;
    std::shared_future<void> m_open = m_opener.get_future().share();
};

}  // namespace Nivra::Testing
