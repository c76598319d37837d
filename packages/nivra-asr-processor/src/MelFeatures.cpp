/*
 * Turns audio samples into mel features and copies them into a network's input tensor.
 * completeMelSettings fills in the sizes and the window, and makeMelStft builds the transform from
 * such settings. extractAudioSignalFeatures calls computeMelFeatures, which runs melSpectrogram,
 * normalizes each band if asked to, and overwrites the frames past the valid ones with the pad
 * value. One FloatTensor is reused on the way: it enters holding samples and leaves holding {1,
 * bands, frames}, stored band by band.
 */
#include "nivra-asr-processor/MelFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/Stft.h"
#include "nivra-dsp/WindowFunctions.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/nivra_asraudioprocutils";

// The Slaney scale: linear up to 1000 Hz at 200 / 3 Hz per mel, logarithmic above.
constexpr float kSlaneyHzPerMel = 200.0f / 3.0f;
constexpr float kSlaneyBreakHz = 1000.0f;
// 1000 / (200 / 3) in float: 15.000001.
constexpr float kSlaneyBreakMel = kSlaneyBreakHz / kSlaneyHzPerMel;

float slaneyLogStep() {
    // 27 logarithmic steps cover a factor of 6.4, so 6400 Hz lies 27 mels above 1000 Hz.
    static const float step = std::log(6.4f) / 27.0f;
    return step;
}

[[noreturn]] void refuse(const std::string& message) {
    throw COMMON::VmsInvalidParameterException(message);
}

// count values from start to end, both included; a single value is start.
std::vector<float> evenlySpaced(float start, float end, std::size_t count) {
    std::vector<float> values(count);
    const float gaps = static_cast<float>(count) - 1.0f;
    const float step = std::fabs(gaps) < 0x1p-23f ? 0.0f : (end - start) / gaps;
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = start + step * static_cast<float>(i);
    }
    return values;
}

bool sizesAllowed(std::int32_t nFft, std::int32_t nMels) {
    return nMels >= 1 && nMels <= kMaxMelBands && nFft / 2 + 1 >= 2 && nFft <= kMaxFftSize;
}

// ceil(N / hopLength) in float, clamped to the frames the STFT gave: without centre
// padding the STFT gives fewer, and a hop that is not a positive number gives no
// count at all.
std::uint64_t validFrameCount(std::size_t samples, float hopLength, std::uint64_t frames) {
    const float count = std::ceil(static_cast<float>(samples) / hopLength);
    // Written as a negation so that NaN, from 0 samples over a hop of 0, also returns frames.
    // 16000 samples with a hop of 160 give 100, even if centring made the STFT return 101.
    if (!(count < static_cast<float>(frames))) {
        return frames;
    }
    return count > 0.0f ? static_cast<std::uint64_t>(count) : 0;
}

}  // namespace

std::unique_ptr<DSP::Stft> makeMelStft(const MfccCfg& mfcc) {
    DSP::StftConfig config;
    // A negative size becomes 0 here; cast directly it would turn into a huge unsigned value.
    config.fftSize = mfcc.nFft > 0 ? static_cast<std::uint64_t>(mfcc.nFft) : 0;
    config.hopLength = mfcc.hopLength;
    config.windowLength = mfcc.winLength;
    config.normalized = false;
    config.onesided = true;
    config.window = mfcc.window;
    return std::make_unique<DSP::Stft>(config);
}

// Scales the samples to a root mean square of 0.061: a constant 0.5 has a mean square of 0.25, so
// the scale is 0.122 and the result 0.061. The running sum is rounded to float after each sample,
// so the way it is accumulated affects the last digits.
void normalizeLoudness(std::vector<float>& samples) {
    if (samples.empty()) {
        return;
    }
    const double n = static_cast<double>(samples.size());
    // Starting above zero keeps the scale finite for silence.
    float acc = 1e-15f;
    for (const float x : samples) {
        acc = static_cast<float>(static_cast<double>(acc) + static_cast<double>(x) * static_cast<double>(x) / n);
    }
    const double scale = 0.061 / static_cast<double>(std::sqrt(acc));
    for (float& x : samples) {
        x = static_cast<float>(static_cast<double>(x) * scale);
    }
}

// The first sample has no predecessor and stays as it is. With 0.5, {1, 2, 3} becomes {1, 1.5, 2}.
void applyPreEmphasis(std::vector<float>& samples, float preemph) {
    if (preemph == 0.0f) {
        return;
    }
    // Backwards, so that every difference reads the samples as they were.
    for (std::size_t i = samples.size(); i-- > 1;) {
        samples[i] = samples[i] - preemph * samples[i - 1];
    }
}

void reflectPad(std::vector<float>& samples, std::size_t pad) {
    const std::size_t n = samples.size();
    // The mirror reaches samples[pad] on the left and samples[n - 1 - pad] on the right, so at
    // least pad + 1 samples are needed.
    if (n <= pad) {
        refuse("The signal is too short to be reflect-padded.");
    }
    std::vector<float> padded(n + 2 * pad);
    for (std::size_t i = 0; i < pad; ++i) {
        // The edge sample itself is not repeated: {1, 2, 3, 4} with pad 2 becomes {3, 2, 1, 2, 3,
        // 4, 3, 2}.
        padded[i] = samples[pad - i];
        padded[pad + n + i] = samples[n - 2 - i];
    }
    std::copy(samples.begin(), samples.end(), padded.begin() + static_cast<std::ptrdiff_t>(pad));
    samples = std::move(padded);
}

float hzToMel(float frequency, bool htk) {
    if (htk) {
        return 2595.0f * std::log10(1.0f + frequency / 700.0f);
    }
    // 500 Hz gives 7.5. At 1000 Hz the logarithm is 0, so both pieces meet at about 15.
    if (frequency < kSlaneyBreakHz) {
        return frequency / kSlaneyHzPerMel;
    }
    return kSlaneyBreakMel + std::log(frequency / kSlaneyBreakHz) / slaneyLogStep();
}

// Inverse of hzToMel with the same break point; melFilter uses the pair to place its edges, so
// both must change together.
float melToHz(float mel, bool htk) {
    if (htk) {
        return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f);
    }
    if (mel >= kSlaneyBreakMel) {
        return kSlaneyBreakHz * std::exp(slaneyLogStep() * (mel - kSlaneyBreakMel));
    }
    return kSlaneyHzPerMel * mel;
}

// Builds triangular filters as a row-major matrix of bands by bins. Returns false for sizes out of
// range and then leaves filterbank untouched.
bool melFilter(std::int32_t sampleRate, std::int32_t nFft, std::int32_t nMels, float lowFreq, float highFreq, bool htk,
               bool slaneyNormalization, std::vector<float>& filterbank) {
    if (!sizesAllowed(nFft, nMels)) {
        return false;
    }
    const auto bins = static_cast<std::size_t>(nFft / 2 + 1);
    const auto bands = static_cast<std::size_t>(nMels);
    const float nyquist = static_cast<float>(sampleRate) / 2.0f;
    if (highFreq < 0.0f) {
        highFreq = nyquist;
    }
    const std::vector<float> binHz = evenlySpaced(0.0f, nyquist, bins);
    // Two more edges than bands, since band m rises from edge m, peaks at m + 1 and falls to m +
    // 2. They are evenly spaced in mel and converted to Hz afterwards.
    std::vector<float> edges = evenlySpaced(hzToMel(lowFreq, htk), hzToMel(highFreq, htk), bands + 2);
    for (float& edge : edges) {
        edge = melToHz(edge, htk);
    }
    std::vector<float> weights(bands * bins);
    for (std::size_t m = 0; m < bands; ++m) {
        // Divides by half the width, so each triangle has an area of 1 in Hz. For edges 100, 200
        // and 300 the gain is 0.01, and a bin at 150 Hz gets min(0.5, 1.5) * 0.01 = 0.005.
        const float gain = slaneyNormalization ? 2.0f / (edges[m + 2] - edges[m]) : 1.0f;
        for (std::size_t k = 0; k < bins; ++k) {
            const float lower = (binHz[k] - edges[m]) / (edges[m + 1] - edges[m]);
            const float upper = (edges[m + 2] - binHz[k]) / (edges[m + 2] - edges[m + 1]);
            weights[m * bins + k] = std::max(0.0f, std::min(lower, upper)) * gain;
        }
    }
    filterbank = std::move(weights);
    return true;
}

void applyMelFilterbank(const FloatTensor& filterbank, FloatTensor& spectrogram) {
    if (filterbank.dimensions.size() != 2) {
        refuse("The first input should have 2 dimensions.");
    }
    if (spectrogram.dimensions.size() != 3) {
        refuse("The second input should have 3 dimensions.");
    }
    if (spectrogram.dimensions[0] != 1) {
        refuse("The first dimension of the second input should be 1.");
    }
    if (filterbank.dimensions[1] != spectrogram.dimensions[1]) {
        refuse(
            "The second dimension of the first input should be equal to the second dimension of the second "
            "input.");
    }
    const std::uint64_t bands = filterbank.dimensions[0];
    const std::uint64_t bins = filterbank.dimensions[1];
    const std::uint64_t frames = spectrogram.dimensions[2];
    // matMul gets raw pointers and these dimensions, so the buffers must really hold that many
    // values.
    if (filterbank.data.size() != bands * bins || spectrogram.data.size() != bins * frames) {
        refuse("The inputs do not hold the values their dimensions give.");
    }
    std::vector<float> product(bands * frames, 0.0f);
    BLAS::NivraBlas::create()->matMul(filterbank.data.data(), bands, bins, false, spectrogram.data.data(), bins, frames,
                                      false, nullptr, 0, 0, product.data(), bands, frames);
    spectrogram.data = std::move(product);
    spectrogram.dimensions = {1, bands, frames};
}

// The steps run in a fixed order: loudness, pre-emphasis, padding, STFT, magnitude, mel
// filterbank, logarithm. Loudness, padding, magnitude and logarithm depend on the settings.
void melSpectrogram(bool loudnessNormalization, const AudioModelCfg& audioModel, const MfccCfg& mfcc, DSP::Stft& stft,
                    FloatTensor& tensor) {
    // Checked before the samples are touched. melFilter applies the same limits, which is why its
    // return value is not looked at below.
    if (audioModel.nFft / 2 + 1 < 2 || audioModel.nFft > kMaxFftSize) {
        refuse("audioModelCfg.nFft is out of range");
    }
    if (mfcc.nMels < 1 || mfcc.nMels > kMaxMelBands) {
        refuse("mfccCfg.nMels is out of range");
    }
    std::vector<float>& samples = tensor.data;
    if (loudnessNormalization) {
        normalizeLoudness(samples);
    }
    applyPreEmphasis(samples, mfcc.preemph);
    // Half an FFT on each side puts the first frame's centre on the first original sample.
    if (mfcc.center) {
        reflectPad(samples, static_cast<std::size_t>(audioModel.nFft / 2));
    }
    tensor.dimensions = {1, samples.size()};

    std::vector<float> spectrum;
    stft.process(samples, spectrum);
    tensor.dimensions = stft.dims();
    if (mfcc.power != 0.0f) {
        const std::uint64_t bins = tensor.dimensions[1];
        const std::uint64_t frames = tensor.dimensions[2];
        // re * re + im * im is already squared, hence half the exponent: for 3 and 4 it is 25, and
        // a magPower of 1 gives 5.
        const float exponent = mfcc.magPower / 2.0f;
        // Frame-major complex pairs in, band-major |X|^magPower out.
        tensor.data.assign(bins * frames, 0.0f);
        for (std::uint64_t t = 0; t < frames; ++t) {
            const float* pair = spectrum.data() + 2 * t * bins;
            for (std::uint64_t b = 0; b < bins; ++b) {
                const float re = pair[2 * b];
                const float im = pair[2 * b + 1];
                tensor.data[b * frames + t] = std::pow(re * re + im * im, exponent);
            }
        }
        tensor.dimensions = {1, bins, frames};
    } else {
        tensor.data = std::move(spectrum);
    }
    if (tensor.dimensions.size() != 3) {
        COMMON::handleAssert("mfcc.dimensions.size() != 3", kSourceFile, __LINE__, "melSpectrogram");
    }
    if (tensor.dimensions[0] != 1) {
        COMMON::handleAssert("mfcc.dimensions[0] != 1", kSourceFile, __LINE__, "melSpectrogram");
    }

    // Shaped by the nFft it was built for, so that an STFT of another size is refused
    // by the product instead of being read past the filterbank's end.
    FloatTensor filterbank;
    const auto bands = static_cast<std::uint64_t>(mfcc.nMels);
    const auto bins = static_cast<std::uint64_t>(audioModel.nFft / 2 + 1);
    filterbank.data.assign(bands * bins, 0.0f);
    melFilter(audioModel.sampleRate, audioModel.nFft, mfcc.nMels, mfcc.lowFreq, mfcc.highFreq, false, true,
              filterbank.data);
    filterbank.dimensions = {bands, bins};
    applyMelFilterbank(filterbank, tensor);

    if (audioModel.log) {
        for (float& v : tensor.data) {
            // A positive guard value keeps a band with no energy away from log(0).
            v = std::log(v + mfcc.logZeroGuardValue);
        }
    }
}

void normalizePerFeature(const std::string& normalization, std::uint64_t validFrames, FloatTensor& tensor) {
    if (normalization != "per_feature") {
        return;
    }
    if (tensor.dimensions.size() != 3 ||
        tensor.dimensions[0] * tensor.dimensions[1] * tensor.dimensions[2] != tensor.data.size()) {
        COMMON::handleAssert("normalizePerFeature: the features are not {1, bands, frames}", kSourceFile, __LINE__,
                             "normalizePerFeature");
    }
    const std::uint64_t bands = tensor.dimensions[1];
    const std::uint64_t frames = tensor.dimensions[2];
    const std::uint64_t valid = std::min(validFrames, frames);
    if (valid == 0) {
        return;
    }
    // Mean and deviation come from the valid frames only, but are applied to all. For valid values
    // 1 and 3 the mean is 2, the variance 2 / 1 = 2, and the results are about -0.707 and 0.707.
    for (std::uint64_t m = 0; m < bands; ++m) {
        float* band = tensor.data.data() + m * frames;
        double sum = 0.0;
        for (std::uint64_t t = 0; t < valid; ++t) {
            sum += static_cast<double>(band[t]);
        }
        const double mean = sum / static_cast<double>(valid);
        float squares = 0.0f;
        for (std::uint64_t t = 0; t < valid; ++t) {
            const double d = static_cast<double>(band[t]) - mean;
            squares = static_cast<float>(static_cast<double>(squares) + d * d);
        }
        // One frame has no spread: its value becomes 0 rather than 0 / 0.
        const float variance = valid > 1 ? squares / static_cast<float>(valid - 1) : 0.0f;
        // The small addend avoids a division by zero for a band that never changes.
        const double deviation = static_cast<double>(std::sqrt(variance)) + 1e-5;
        for (std::uint64_t t = 0; t < frames; ++t) {
            band[t] = static_cast<float>((static_cast<double>(band[t]) - mean) / deviation);
        }
    }
}

std::uint64_t computeMelFeatures(bool loudnessNormalization, const AudioModelCfg& audioModel, const MfccCfg& mfcc,
                                 DSP::Stft& stft, FloatTensor& tensor) {
    // Taken first, because melSpectrogram may pad the samples and then replaces them with
    // features.
    const std::size_t samples = tensor.data.size();
    melSpectrogram(loudnessNormalization, audioModel, mfcc, stft, tensor);
    const std::uint64_t bands = tensor.dimensions[1];
    const std::uint64_t frames = tensor.dimensions[2];
    const std::uint64_t validFrames = validFrameCount(samples, mfcc.hopLength, frames);
    normalizePerFeature(mfcc.normalization, validFrames, tensor);
    // Filled after normalization, which would otherwise shift and scale the pad value.
    for (std::uint64_t m = 0; m < bands; ++m) {
        float* band = tensor.data.data() + m * frames;
        std::fill(band + validFrames, band + frames, mfcc.padValue);
    }
    return validFrames;
}

std::uint64_t extractAudioSignalFeatures(bool loudnessNormalization, const AudioModelCfg& audioModel,
                                         const MfccCfg& mfcc, DSP::Stft& stft, INFER::IExecutableNetwork& network,
                                         const INFER::Tensor& networkInput, FloatTensor& tensor) {
    const std::uint64_t validFrames = computeMelFeatures(loudnessNormalization, audioModel, mfcc, stft, tensor);
    if (networkInput.elementType != INFER::InferElementType::FP32) {
        refuse("Audio signal tensor precision is not float32");
    }
    const std::vector<std::uint64_t>& dims = tensor.dimensions;
    if (dims.size() != 3) {
        refuse("Audio signal tensor dimensions are not 3");
    }
    if (dims[0] != 1) {
        refuse("Audio signal tensor dimensions are not 1");
    }
    if (dims[0] * dims[1] * dims[2] != tensor.data.size()) {
        refuse("Audio signal tensor dimensions are not correct");
    }
    if (mfcc.padTo < 0) {
        refuse("mfccCfg.padTo is negative");
    }
    const std::uint64_t bands = dims[1];
    const std::uint64_t frames = dims[2];
    const auto padTo = static_cast<std::uint64_t>(mfcc.padTo);
    // Rounds the frame count up to a multiple of padTo, with 0 meaning no padding: 101 frames and
    // 16 give 11 extra and a stride of 112.
    const std::uint64_t pad = padTo != 0 && frames % padTo != 0 ? padTo - frames % padTo : 0;
    const std::uint64_t stride = frames + pad;
    network.reshapeTensor(networkInput, {1, static_cast<std::int64_t>(bands), static_cast<std::int64_t>(stride)});
    // The data pointer is read only after reshapeTensor, which asks for the size written below.
    if (networkInput.data == nullptr) {
        refuse("Audio signal tensor has no buffer after reshaping");
    }
    auto* input = static_cast<float*>(networkInput.data);
    for (std::uint64_t m = 0; m < bands; ++m) {
        // Copied band by band, because each row of the network input is longer than the tensor's
        // by pad values.
        std::copy_n(tensor.data.data() + m * frames, frames, input + m * stride);
        std::fill_n(input + m * stride + frames, pad, mfcc.padValue);
    }
    return validFrames;
}

// Window and stride may come in seconds or in samples, not both. At 16000 Hz, 0.025 s and 0.01 s
// give 400 and 160 samples. With a window size in seconds, a second call on the same mfcc throws,
// as the first has filled nWindowSize.
void completeMelSettings(AudioModelCfg& audio, MfccCfg& mfcc) {
    const std::int32_t rate = audio.sampleRate;
    mfcc.sampleRate = rate;
    mfcc.windowSize = audio.windowSize;
    mfcc.windowStride = audio.windowStride;
    mfcc.nFft = audio.nFft;
    mfcc.lowFreq = 0.0F;
    mfcc.highFreq = static_cast<float>(rate / 2);
    if (mfcc.windowSize != 0.0F && mfcc.nWindowSize != 0.0F)
        throw COMMON::VmsInvalidConfigurationException("Received both windowSize and nWindowSize. Only one should be specified.");
    if (mfcc.windowStride != 0.0F && mfcc.nWindowStride != 0.0F)
        throw COMMON::VmsInvalidConfigurationException(
            "Received both windowStride and nWindowStride. Only one should be specified.");
    if (mfcc.windowSize != 0.0F)
        mfcc.nWindowSize = static_cast<float>(rate) * mfcc.windowSize;
    if (mfcc.windowStride != 0.0F)
        mfcc.nWindowStride = static_cast<float>(rate) * mfcc.windowStride;
    // Next power of two at or above the window: 400 samples give 512. It needs nWindowSize, so it
    // follows the conversion above.
    if (mfcc.nFft == 0)
        mfcc.nFft = 1 << static_cast<int>(std::ceil(std::log2(mfcc.nWindowSize)));
    // The features pad and build their filterbank from the model's FFT size.
    audio.nFft = mfcc.nFft;
    mfcc.winLength = mfcc.nWindowSize != 0.0F ? mfcc.nWindowSize : static_cast<float>(mfcc.nFft);
    mfcc.hopLength = mfcc.nWindowStride != 0.0F ? mfcc.nWindowStride : mfcc.winLength / 2.0F;
    // hannWindow gets no separate length, so the vector must be sized first; makeMelStft later
    // takes the finished window from here.
    mfcc.window.assign(static_cast<std::size_t>(mfcc.winLength), 0.0F);
    DSP::hannWindow(mfcc.window);
}


}  // namespace NIVRA::ASR
