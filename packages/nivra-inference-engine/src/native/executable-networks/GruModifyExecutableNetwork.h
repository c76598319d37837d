#pragma once
// The network instance over a GruModifyExecutableNetworkRuntime: the standard buffers and
// records of GruExecutableNetworkBase and the standard step.
//
// Threading: one caller thread at a time; see GruExecutableNetworkBase.
#include <memory>

#include "native/executable-networks/GruExecutableNetworkBase.h"
#include "native/networks/GruModifyExecutableNetworkRuntime.h"

namespace NIVRA::INFER::GRU {

class GruModifyExecutableNetwork : public GruExecutableNetworkBase {
public:
    // An empty runtime (for instance one of another class, cast to this one) fails
    // the assertion "GruModifyExecutableNetwork::GruModifyExecutableNetwork: runtimeNetworkPtr is nullptr".
    explicit GruModifyExecutableNetwork(std::shared_ptr<GruModifyExecutableNetworkRuntime> runtime);
    ~GruModifyExecutableNetwork() override;

    void infer() override;

private:
    std::shared_ptr<GruModifyExecutableNetworkRuntime> runtime;
};

}  // namespace NIVRA::INFER::GRU
