#pragma once
// The architecture identifiers of native weight blobs, as their "Version" entry
// spells them. The version alone decides which network a blob holds; comparisons
// are whole-string, byte for byte and case-sensitive.
#include <string_view>

namespace NIVRA::INFER {

// Recurrent noise-cancellation and voice-activity networks.
inline constexpr std::string_view kVersionGruModify = "0.0.5";
inline constexpr std::string_view kVersionGruLayerNorm = "0.0.6";
inline constexpr std::string_view kVersionGruLayerNormVad = "VAD_0.0.2";
inline constexpr std::string_view kVersionGruModifyVad = "VAD_0.0.1";
inline constexpr std::string_view kVersionGruMini = "PNC_0.0.1";
// Half-precision weights of the small network: recognised, and refused.
inline constexpr std::string_view kVersionGruMiniFp16 = "PNC_0.0.1_fp16";
inline constexpr std::string_view kVersionGruSepDense = "0.0.7";

// Voice-conversion networks.
inline constexpr std::string_view kVersionMel2Ppg = "MEL2PPG_1.0.0";
inline constexpr std::string_view kVersionPpg2Mel = "PPG2MEL_1.0.0";
// The same architecture as the mel network, trained to give posteriorgrams.
inline constexpr std::string_view kVersionPpg2Ppg = "PPG2PPG_1.0.0";
inline constexpr std::string_view kVersionMelganVocoder = "Vocoder_1.0.0";
inline constexpr std::string_view kVersionHifiganVocoder = "PPG2WAV_1.0.0";

}  // namespace NIVRA::INFER
