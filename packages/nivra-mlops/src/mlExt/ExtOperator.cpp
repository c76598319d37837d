#include "nivra-mlops/mlExt/ExtOperator.h"

namespace NIVRA::nn {

ExtOperator::ExtOperator() : blas(BLAS::NivraBlas::create()) {}

ExtOperator::~ExtOperator() = default;

}  // namespace NIVRA::nn
