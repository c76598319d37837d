#pragma once
#include <functional>
#include <memory>

namespace NIVRA::INFER {
struct ExecutableNetworkConfiguration;
class IExecutableNetwork;
}  // namespace NIVRA::INFER

namespace NIVRA::Audio::RingtoneDetection {

// Turns the network configuration read from a model into a loaded network: the
// inference engine's loadNetwork by default; a user that already holds its network
// passes one that returns it.
using NetworkLoader = std::function<std::shared_ptr<INFER::IExecutableNetwork>(
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>&)>;

}  // namespace NIVRA::Audio::RingtoneDetection
