#pragma once
// The network instance over a GruSepDenseExecutableNetworkRuntime: the standard buffers and
// records of GruExecutableNetworkBase and the standard step.
//
// Threading: one caller thread at a time; see GruExecutableNetworkBase.
#include <memory>

#include "native/executable-networks/GruExecutableNetworkBase.h"
#include "native/networks/GruSepDenseExecutableNetworkRuntime.h"

namespace NIVRA::INFER::GRU {

class GruSepDenseExecutableNetwork : public GruExecutableNetworkBase {
public:
    // An empty runtime (for instance one of another class, cast to this one) fails
    // the assertion "GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork: runtimeNetworkPtr is nullptr".
    explicit GruSepDenseExecutableNetwork(std::shared_ptr<GruSepDenseExecutableNetworkRuntime> runtime);
    ~GruSepDenseExecutableNetwork() override;

    void infer() override;

private:
    std::shared_ptr<GruSepDenseExecutableNetworkRuntime> runtime;
};

}  // namespace NIVRA::INFER::GRU
