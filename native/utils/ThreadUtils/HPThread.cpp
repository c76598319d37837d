#include "ThreadUtils/HPThread.h"

#include <iostream>
#include <utility>

#include "ThreadUtils/ThreadName.h"
#include "ThreadUtils/win/MultimediaClassSchedulerServiceTask.h"

namespace Nivra::Utils {

HPThread::HPThread(Body body, std::string name)
    : m_thread([body = std::move(body), name = std::move(name)]() mutable {
          SetCurrentThreadName(name);
          MultimediaClassSchedulerServiceTask task;
          // A refusal has been logged; the work goes on without the registration.
          task.Initialize();
          HPEmptyScope scope;
          body(scope);
          task.Release();
          body = nullptr;
      }) {}

HPThread::~HPThread() {
    if (!m_thread.joinable()) {
        return;
    }
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself; the body keeps running on its own copy.
        std::cerr << "~HPThread - detaching thread" << std::endl;
        m_thread.detach();
        return;
    }
    m_thread.join();
}

}  // namespace Nivra::Utils
