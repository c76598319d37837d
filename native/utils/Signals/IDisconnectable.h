#pragma once
// What a Connection calls to remove its handler from the signal that holds it.
//
// Threads: implementations serialise Disconnect with their own other operations.

namespace Nivra::Utils {

class Connection;

class IDisconnectable {
public:
    virtual void Disconnect(Connection& connection) = 0;

protected:
    ~IDisconnectable() = default;
};

}  // namespace Nivra::Utils
