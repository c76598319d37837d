#include "native/GruNetworkType.h"

#include "native/NativeNetworkVersions.h"

namespace NIVRA::INFER::GRU {

GruNetworkType getGruNetworkType(const std::string& version) {
    if (version == kVersionGruModify) {
        return GruNetworkType::MODIFY;
    }
    if (version == kVersionGruLayerNorm || version == kVersionGruLayerNormVad) {
        return GruNetworkType::LAYER_NORM;
    }
    if (version == kVersionGruModifyVad) {
        return GruNetworkType::MODIFY_VAD;
    }
    if (version == kVersionGruMini) {
        return GruNetworkType::MINI;
    }
    if (version == kVersionGruMiniFp16) {
        return GruNetworkType::MINI_FP16;
    }
    if (version == kVersionGruSepDense) {
        return GruNetworkType::SEP_DENSE;
    }
    return GruNetworkType::NONE;
}

}  // namespace NIVRA::INFER::GRU
