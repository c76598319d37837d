/*
 * Turns a window of samples into the spectrum and the two feature sets that the network reads.
 * process() first updates a running estimate of the signal level and derives a gain from it;
 * calcFeatures() then weights the window, transforms it and scales the features by that gain. The
 * estimate lives in m_coeffBuffer from window to window, so windows must come in stream order. The
 * returned spectrum stays unscaled, because DfPostprocessor rebuilds the audio from it.
 */
#include "nivra-nc-processor/DfPreprocessor.h"

#include <cmath>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/WindowFunctions.h"

namespace NIVRA::Audio::NoiseCancellation {

namespace {

// The floor under the power of a bin, as the network was trained with it.
constexpr float kSpectrumEpsilon = 1e-9f;

// A larger ndDf would leave the end of complexFeatures unwritten, since the loop in calcFeatures
// stops at the last bin.
const DfPreprocessingParams& checked(const DfPreprocessingParams& params) {
    if (params.ndDf > params.frameLength / 2 + 1) {
        throw COMMON::VmsInvalidParameterException(
            "DfPreprocessor::DfPreprocessor: ndDf should be <= than frameLength / 2 + 1.");
    }
    return params;
}

}  // namespace

DfPreprocessor::DfPreprocessor(const DfPreprocessingParams& params)
    : m_params(params), m_blas(BLAS::NivraBlas::create()), m_fft(params.frameLength) {
    checked(m_params);
    m_coeffBuffer = std::make_unique<RescaledCoeffBuffer>(this);
    // Gives the estimate a value before any window passes the threshold. A level of 1 stands for a
    // signal whose root mean square equals trainVolume.
    m_coeffBuffer->push(1.0f);
    m_window.resize(m_params.frameLength);
    DSP::vorbisWindow(m_window);
    m_weighted.resize(m_params.frameLength);
}

DfPreprocessor::~DfPreprocessor() = default;

// Checks the size; the overload below takes a bare pointer and relies on frameLength samples being
// readable there.
DfFeatures DfPreprocessor::process(const std::vector<float>& window) {
    if (window.size() != m_params.frameLength) {
        throw COMMON::VmsInvalidParameterException(
            "DfPreprocessor::calcFeatures: input.size() should be equal to frameLength.");
    }
    DfFeatures features;
    process(window.data(), features);
    return features;
}

void DfPreprocessor::process(const float* window, DfFeatures& features) {
    const std::size_t length = m_params.frameLength;
    float energy = 0.0f;
    for (std::size_t i = 0; i < length; ++i) {
        energy += window[i] * window[i];
    }
    // The level is the mean power relative to trainVolume squared. With a trainVolume of 1000,
    // four samples of 500 have an energy of 1,000,000, which gives 1 and, divided by the length,
    // 0.25.
    const double trainVolumeSquared = static_cast<double>(m_params.trainVolume) * m_params.trainVolume;
    const float mean =
        static_cast<float>(static_cast<double>(energy) / trainVolumeSquared) / static_cast<float>(length);
    // Windows below the threshold leave the estimate alone, so that pauses do not pull it down and
    // raise the gain.
    if (mean >= m_params.energyThreshold) {
        m_coeffBuffer->push(mean);
    }
    // A level estimate of zeros (only silence let in) would scale by infinity: such
    // windows are analysed unscaled instead.
    const float level = m_coeffBuffer->getMean();
    // The level is a power, hence the square root: an estimate of 0.25 gives a gain of 2.
    const float rescale = level > 0.0f ? 1.0f / std::sqrt(level) : 1.0f;
    calcFeatures(window, rescale, features);
}

DfFeatures DfPreprocessor::calcFeatures(const std::vector<float>& window, float rescale) {
    if (window.size() != m_params.frameLength) {
        throw COMMON::VmsInvalidParameterException(
            "DfPreprocessor::calcFeatures: input.size() should be equal to frameLength.");
    }
    DfFeatures features;
    calcFeatures(window.data(), rescale, features);
    return features;
}

void DfPreprocessor::calcFeatures(const float* window, float rescale, DfFeatures& features) {
    const std::size_t length = m_params.frameLength;
    // The weighted samples go to a scratch buffer; the caller's window, which overlaps the next
    // one, stays as it is.
    m_blas->vectorMultVector(window, length, m_window.data(), length, m_weighted.data(), length);
    m_fft.computeForward(m_weighted, features.spectrum);

    const std::size_t bins = features.spectrum.size();
    features.specFeatures.resize(bins);
    features.complexFeatures.resize(2 * m_params.ndDf);
    for (std::size_t k = 0; k < bins; ++k) {
        const float re = features.spectrum[k].real() * rescale;
        const float im = features.spectrum[k].imag() * rescale;
        const double magnitude = std::hypot(re, im);
        // This is ten times the natural logarithm, not decibels. The floor keeps it finite: an
        // empty bin gives 10 * ln(1e-9), about -207.
        features.specFeatures[k] =
            static_cast<float>(10.0 * std::log(magnitude * magnitude + static_cast<double>(kSpectrumEpsilon)));
        if (k < m_params.ndDf) {
            // The first ndDf bins are stored as pairs, real part before imaginary part.
            features.complexFeatures[2 * k] = re;
            features.complexFeatures[2 * k + 1] = im;
        }
    }
}

const DfPreprocessingParams& DfPreprocessor::params() const {
    return m_params;
}

const RescaledCoeffBuffer& DfPreprocessor::coeffBuffer() const {
    return *m_coeffBuffer;
}

}  // namespace NIVRA::Audio::NoiseCancellation
