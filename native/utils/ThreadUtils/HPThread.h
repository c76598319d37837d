#pragma once
// A thread registered with the Multimedia Class Scheduler Service for the whole run
// of its body.
//
// Threads: the body runs on the new thread. The HPThread may be destroyed on any
// thread: elsewhere the destructor waits for the body to end; on the thread itself
// (the body released its own owner) it lets go of the thread, and the body runs on
// to its end with its own copy of everything it was given.
#include <functional>
#include <string>
#include <thread>

#include "NonCopyable.h"

namespace Nivra::Utils {

// Handed to a body, which calls Begin before and End after each unit of its work.
class IHPScope {
public:
    virtual ~IHPScope() = default;
    virtual bool Begin() = 0;
    virtual bool End() = 0;
};

// A scope that needs nothing around the units of work.
class HPEmptyScope : public IHPScope, NonCopyable, NonMovable {
public:
    bool Begin() override { return true; }
    bool End() override { return true; }
};

class HPThread : NonCopyable, NonMovable {
public:
    using Body = std::function<void(IHPScope&)>;

    // Starts the thread at once under the given name (ThreadName.h); a thread that
    // cannot be started throws std::system_error. A refused registration is logged
    // and the body runs at normal priority.
    explicit HPThread(Body body, std::string name = "hp-thread");
    ~HPThread();

private:
    std::thread m_thread;
};

}  // namespace Nivra::Utils
