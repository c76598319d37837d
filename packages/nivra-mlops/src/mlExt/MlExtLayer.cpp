#include "nivra-mlops/mlExt/MlExtLayer.h"

namespace NIVRA::nn {

MlExtLayer::MlExtLayer() : op(std::make_shared<ExtOperator>()) {}

MlExtLayer::~MlExtLayer() = default;

}  // namespace NIVRA::nn
