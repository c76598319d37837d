#pragma once
// The network instance over a GruLayerNormExecutableNetworkRuntime: the standard buffers and
// records of GruExecutableNetworkBase and the standard step.
//
// Threading: one caller thread at a time; see GruExecutableNetworkBase.
#include <memory>

#include "native/executable-networks/GruExecutableNetworkBase.h"
#include "native/networks/GruLayerNormExecutableNetworkRuntime.h"

namespace NIVRA::INFER::GRU {

class GruLayerNormExecutableNetwork : public GruExecutableNetworkBase {
public:
    // An empty runtime (for instance one of another class, cast to this one) fails
    // the assertion "GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork: runtimeNetworkPtr is nullptr".
    explicit GruLayerNormExecutableNetwork(std::shared_ptr<GruLayerNormExecutableNetworkRuntime> runtime);
    ~GruLayerNormExecutableNetwork() override;

    void infer() override;

private:
    std::shared_ptr<GruLayerNormExecutableNetworkRuntime> runtime;
};

}  // namespace NIVRA::INFER::GRU
