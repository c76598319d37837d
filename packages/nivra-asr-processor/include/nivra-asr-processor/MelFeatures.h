#pragma once
// The speech front end: a window of mono float samples becomes log-mel features,
// shape {1, nMels, frames}, stored band by band (band m, frame t at m * frames + t).
// The steps: optional loudness normalisation, pre-emphasis, reflect padding, the
// short-time spectrum, its magnitude power, the area-normalised mel filterbank, the
// logarithm, per-band normalisation and padding of the frames past the valid length.
//
// The acoustic network sees these features at run time; the training recipes compute
// them with the reference port in tools/asr-features-port, which a parity test keeps
// in step with this code.
//
// Threading: free functions without state of their own; the STFT passed in belongs to
// one caller thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/FloatTensor.h"

namespace NIVRA::DSP {
class Stft;
}

namespace NIVRA::INFER {
class IExecutableNetwork;
struct Tensor;
}  // namespace NIVRA::INFER

namespace NIVRA::ASR {

// Bounds of the sizes a container may ask for: the filterbank holds nMels x
// (nFft / 2 + 1) values and is rebuilt on every call, so larger sizes are refused
// before anything is allocated (at most 512 x 16385 values, 32 MiB).
constexpr std::int32_t kMaxMelBands = 512;
constexpr std::int32_t kMaxFftSize = 32768;

// The STFT the feature functions take, built from the mel settings: FFT length nFft,
// hop hopLength, window length winLength, the settings' window, one-sided.
// The mel group takes audio's rate, window and FFT size and gets its analysis
// window; a window given in seconds becomes samples, an FFT size of 0 the power of two
// above the window. Both the window in seconds and in samples, or both strides, are
// refused with COMMON::VmsInvalidConfigurationException.
void completeMelSettings(AudioModelCfg& audio, MfccCfg& mfcc);
std::unique_ptr<DSP::Stft> makeMelStft(const MfccCfg& mfcc);

// Runs melSpectrogram, normalizes per band over the valid frames and sets the frames
// past them to padValue; gives the number of valid frames, ceil(N / hopLength) for N
// samples, at most the number of frames the STFT gives.
std::uint64_t computeMelFeatures(bool loudnessNormalization, const AudioModelCfg& audioModel, const MfccCfg& mfcc,
                                 DSP::Stft& stft, FloatTensor& tensor);

// computeMelFeatures, then the features are copied into the network input, which is
// reshaped to {1, nMels, frames padded up to a multiple of padTo}; the padding holds
// padValue. Throws COMMON::VmsInvalidParameterException for an input that does not
// hold 32-bit floats (before anything is copied), features of the wrong shape, a
// negative padTo, and an input the network left without a buffer.
std::uint64_t extractAudioSignalFeatures(bool loudnessNormalization, const AudioModelCfg& audioModel,
                                         const MfccCfg& mfcc, DSP::Stft& stft, INFER::IExecutableNetwork& network,
                                         const INFER::Tensor& networkInput, FloatTensor& tensor);

// Samples {N} or {1, N} in, mel spectrogram {1, nMels, frames} out (logarithm included
// when the audio-model log flag is set). Throws COMMON::VmsInvalidParameterException
// for nFft outside 2..kMaxFftSize, nMels outside 1..kMaxMelBands, and, with centre
// padding, a signal of at most nFft / 2 samples, which cannot be reflected; a complex
// result (power 0) fails the shape assertion.
void melSpectrogram(bool loudnessNormalization, const AudioModelCfg& audioModel, const MfccCfg& mfcc, DSP::Stft& stft,
                    FloatTensor& tensor);

// Steps of melSpectrogram, in place. Loudness: scales the signal to a root-mean-square
// level of 0.061; an all-zero signal stays zero.
void normalizeLoudness(std::vector<float>& samples);
// y[0] = x[0], y[i] = x[i] - preemph * x[i - 1]; preemph 0 leaves the samples alone.
void applyPreEmphasis(std::vector<float>& samples, float preemph);
// Adds pad samples on each side by reflection, the edge sample not repeated: the left
// pad is x[pad] .. x[1], the right pad x[N - 2] .. x[N - 1 - pad]. Throws
// COMMON::VmsInvalidParameterException when N <= pad.
void reflectPad(std::vector<float>& samples, std::size_t pad);

// The Slaney-style filterbank, nMels rows of nFft / 2 + 1 bin weights, row-major, into
// filterbank (resized). False, with filterbank untouched, when nMels < 1, nFft / 2 + 1
// < 2, or the sizes exceed kMaxMelBands and kMaxFftSize. A negative highFreq means
// sampleRate / 2.
bool melFilter(std::int32_t sampleRate, std::int32_t nFft, std::int32_t nMels, float lowFreq, float highFreq, bool htk,
               bool slaneyNormalization, std::vector<float>& filterbank);

// The HTK scale, or the Slaney scale (linear below 1000 Hz, logarithmic above).
float hzToMel(float frequency, bool htk);
float melToHz(float mel, bool htk);

// spectrogram {1, bins, frames} becomes filterbank {nMels, bins} x spectrogram, shape
// {1, nMels, frames}. Throws COMMON::VmsInvalidParameterException for shapes that do
// not fit.
void applyMelFilterbank(const FloatTensor& filterbank, FloatTensor& spectrogram);

// With "per_feature", every band of tensor {1, bands, frames} becomes (v - mean) /
// (deviation + 1e-5), mean and deviation taken over its first validFrames values (at
// most all frames); the deviation of a single valid frame is 0. Any other text leaves
// the tensor alone.
void normalizePerFeature(const std::string& normalization, std::uint64_t validFrames, FloatTensor& tensor);

}  // namespace NIVRA::ASR
