#pragma once
// Reading the speech configuration ("fpConfig" of the speech container) into AsrParams.
//
// The document has no defaults: every group and member key is required, and keys
// that are not listed are ignored. Groups and members are read in their documented
// order, so the first bad key in that order decides the message. Values convert by
// member type, as the configuration has always been read:
//   f32   a number, or true / false as 1 / 0
//   i32   a number or true / false; a fraction truncated toward zero, wider integers
//         keep their low 32 bits
//   u16   as i32, reduced to the low 16 bits
//   u64   a number only; a negative integer wraps modulo 2^64, a fraction is truncated
//   i64   a number only; a fraction is truncated
//   f64   a number only
//   bool, string, f32 list, string list: as named
// A number that no conversion can represent (a float beyond the float range, a
// fraction beyond 64 bits) is refused rather than converted with undefined results.
// Values are not range-checked here: validateAsrParams does that before the processor
// sizes anything from them.
//
// Threading: stateless.
#include <nlohmann/json.hpp>

#include "nivra-asr-processor/AsrParams.h"

namespace NIVRA::ASR {

// Fills every member that the document holds (not the working ones). Throws
// COMMON::VmsFileReadFailureException "ASR::readFrameProcessorConfig: Error reading
// frame processor config: " followed by the cause: the JSON library's type errors
// (302 for a member of the wrong type, 305 for a group that is not an object), its
// missing-key error (403), or the refusal of an unrepresentable number. Members read
// before the failure keep their values.
void readFrameProcessorConfig(const nlohmann::json& fpConfig, AsrParams& params);

// The group readers, each over the group's own object. They throw the causes above
// unwrapped.
void readAudioModelCfg(const nlohmann::json& group, AudioModelCfg& cfg);
void readMfccCfg(const nlohmann::json& group, MfccCfg& cfg);
void readPcCfg(const nlohmann::json& group, PcCfg& cfg);
void readVadModelFpCfg(const nlohmann::json& group, VadModelFpCfg& cfg);
void readSpectralClustererCfg(const nlohmann::json& group, SpectralClustererCfg& cfg);
void readCvCfg(const nlohmann::json& group, CvCfg& cfg);
// The nine diarization groups, read from the top-level object.
void readDiarizationCfg(const nlohmann::json& fpConfig, DiarizationCfg& cfg);

}  // namespace NIVRA::ASR
