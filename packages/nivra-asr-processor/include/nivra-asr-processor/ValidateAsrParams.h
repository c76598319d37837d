#pragma once
// The range check of the speech configuration. The reader converts values as the
// configuration has always been read (a beam size of -1 reads as 2^64 - 1), so every
// value that later sizes a buffer, divides or bounds a loop is checked here, once,
// before the processor derives or allocates anything from it.
//
// Threading: stateless.
#include <cstdint>

#include "ctc-decoder/CtcDecoderState.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/MelFeatures.h"

namespace NIVRA::ASR {

// Network rates up to 192 kHz: the highest rate an audio endpoint delivers.
inline constexpr std::int32_t kMaxModelSampleRate = 192000;
// The network window (past + chunk + future) at most one minute: the processor keeps
// it in memory per stream and recomputes its features every chunk.
inline constexpr double kMaxWindowSeconds = 60.0;
// FFT and analysis window lengths, and mel bands: the front end's bounds
// (kMaxFftSize, kMaxMelBands).
// Feature frames per network output frame.
inline constexpr std::uint64_t kMaxModelStride = 64;
// Chunks of network output kept in a stream's probability history.
inline constexpr std::uint64_t kMaxContextChunks = 1000;
// The decoder's own bound: it keeps two tables of beam-size slots per stream and
// scores every beam each frame.
inline constexpr std::uint64_t kMaxBeamSize = CTC::kMaxBeamSize;
inline constexpr std::uint64_t kMaxProcesses = 256;
// Network input frames are padded up to a multiple of padTo.
inline constexpr std::int32_t kMaxPadTo = 65536;
// Seconds per network output frame: networks give at least one frame a second.
inline constexpr double kMaxTokenSeconds = 1.0;
// Chunks between full decodes: every chunk in between lengthens the beams' prefix trie
// and each partial decode walks it. Measured on the trained speech model over 20 minutes
// of speech: 64 x real time with a reset every 10 chunks, 47 x every 1000 and 45 x with
// none in 1200, and 30 MB more memory; 1000 keeps a stream well within the processor's
// budget (20 x real time, 200 MB).
inline constexpr std::uint64_t kMaxResetEvery = 1000;

// Throws COMMON::VmsInvalidConfigurationException naming the first key out of range
// and its value (a negative one as it was written, although it reads as unsigned).
// Groups of features that config leaves off are not checked. A negative "padTo" and
// "windowSize" given with "nWindowSize" (or "windowStride" with "nWindowStride") are
// left to their own checks in the feature set-up.
void validateAsrParams(const AsrParams& params, const AsrConfig& config);

}  // namespace NIVRA::ASR
