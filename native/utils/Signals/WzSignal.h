#pragma once
// A list of handlers called, in connection order, with the arguments of each Emit.
//
// Threads: Connect, Emit, Disconnect and destruction may run on any threads; they
// serialise on the signal's mutex. Emit copies the handlers under the mutex and calls
// the copies on the emitting thread with no lock held, so a handler may connect,
// disconnect or emit without deadlock, and a handler may still be called once after
// Disconnect returned on another thread if that emission had already taken its copy.
// A Connection may be destroyed while its signal is destroyed on another thread: the
// mutex and the list live in state that each handler keeps alive, so the connection's
// Disconnect never reaches freed memory.
#include "Logging/Logging.h"
#include "NonCopyable.h"
#include "Signals/Connection.h"
#include "Signals/IDisconnectable.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Nivra::Utils {

template <typename Sig>
class WzSignal;

template <typename... Args>
class WzSignal<void(Args...)> : public IDisconnectable, public NonCopyable, public NonMovable {
public:
    using Handler = std::function<void(Args...)>;

    WzSignal() : state(std::make_shared<State>()) {}

    // Drops every handler; connections then find their handler gone.
    ~WzSignal() { state->Close(); }

    // An empty callable is stored too; Emit then throws std::bad_function_call.
    template <typename Callable>
    Connection Connect(Callable&& callable) {
        auto node = std::make_shared<Node>(Node{state, Handler(std::forward<Callable>(callable))});
        // The list owns the handler through the node, which keeps the shared state
        // alive for as long as anyone holds the handler.
        std::shared_ptr<Handler> handler(node, &node->function);
        std::lock_guard lock(state->mutex);
        state->handlers.push_back(handler);
        return Connection(handler, state.get());
    }

    // A handler connected during the emission is not called by it. An exception of a
    // handler ends the emission and reaches the caller.
    void Emit(Args... args) {
        std::vector<Handler> copies;
        {
            std::lock_guard lock(state->mutex);
            copies.reserve(state->handlers.size());
            for (const auto& handler : state->handlers) {
                copies.push_back(*handler);
            }
        }
        for (auto& handler : copies) {
            handler(args...);
        }
    }

    void Disconnect(Connection& connection) override { state->Disconnect(connection); }

private:
    struct State : IDisconnectable {
        std::mutex mutex;
        std::deque<std::shared_ptr<Handler>> handlers;
        bool closed = false;

        void Disconnect(Connection& connection) override {
            // Released after the lock, so a handler's captures are never destroyed
            // while the mutex is held.
            std::shared_ptr<void> strong;
            std::shared_ptr<Handler> removed;
            std::lock_guard lock(mutex);
            strong = connection.handler.lock();
            if (!strong || closed) {
                return;
            }
            // Identity, not equality: the entry that owns this very function object.
            auto found = std::find_if(handlers.begin(), handlers.end(),
                                      [&](const auto& handler) { return handler.get() == strong.get(); });
            if (found == handlers.end()) {
                NIVRA_LOG_ERROR("WzSignal::Disconnect(): Unable to find handler.");
                return;
            }
            removed = std::move(*found);
            handlers.erase(found);
        }

        void Close() {
            std::deque<std::shared_ptr<Handler>> dropped;
            std::lock_guard lock(mutex);
            closed = true;
            dropped.swap(handlers);
        }
    };

    struct Node {
        std::shared_ptr<State> owner;
        Handler function;
    };

    std::shared_ptr<State> state;
};

}  // namespace Nivra::Utils
