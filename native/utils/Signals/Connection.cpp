#include "Signals/Connection.h"

#include "Signals/IDisconnectable.h"

#include <utility>

namespace Nivra::Utils {

Connection::Connection(std::weak_ptr<void> handler, IDisconnectable* signal)
    : handler(std::move(handler)), signal(signal) {}

Connection::Connection(Connection&& other) noexcept : handler(std::move(other.handler)), signal(other.signal) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        handler = std::move(other.handler);
        signal = other.signal;
    }
    return *this;
}

Connection::~Connection() {
    // The strong reference keeps the handler, and with it the signal's shared state,
    // alive for the call even if the signal is being destroyed on another thread.
    if (auto strong = handler.lock()) {
        signal->Disconnect(*this);
    }
}

}  // namespace Nivra::Utils
