#pragma once
// The result of WzSignal::Connect: destroying it disconnects the handler.
//
// Threads: one Connection is used by one thread at a time; different connections of
// one signal may be destroyed on any threads, also while the signal is destroyed.
#include <memory>

namespace Nivra::Utils {

class IDisconnectable;
template <typename Sig>
class WzSignal;

class Connection {
public:
    // An empty connection: destroying it does nothing.
    Connection() = default;
    Connection(std::weak_ptr<void> handler, IDisconnectable* signal);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // The source keeps its signal pointer but no handler, so destroying it does nothing.
    Connection(Connection&& other) noexcept;
    // The handler this connection referred to stays connected until its signal drops
    // it; only destroying a connection disconnects.
    Connection& operator=(Connection&& other) noexcept;

    ~Connection();

private:
    template <typename Sig>
    friend class WzSignal;

    // Expires when the signal drops the handler, so a connection never calls into a
    // signal that no longer holds it.
    std::weak_ptr<void> handler;
    IDisconnectable* signal = nullptr;
};

}  // namespace Nivra::Utils
