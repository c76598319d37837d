#pragma once
// Holds the BLAS facade of one extension layer.
//
// Threading: immutable after construction; the facade is stateless.
#include <memory>

#include "nivra-blas/NivraBlas.h"

namespace NIVRA::nn {

class ExtOperator {
public:
    ExtOperator();
    virtual ~ExtOperator();

    // Made by the facade's factory when the operator is constructed.
    std::shared_ptr<BLAS::NivraBlas> blas;
};

}  // namespace NIVRA::nn
