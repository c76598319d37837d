/*
 * Turns windows of samples into normalised log band features for a network. Each window is shaped,
 * transformed, optionally rescaled, reduced to compressed bands and appended to a history from
 * which the output is made. The history and energy tracker persist between calls, so windows must
 * arrive in stream order.
 */
#include "nivra-nc-processor/NcFeatureExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/WindowFunctions.h"
#include "nivra-nc-processor/EngineSignalUtils.h"

namespace NIVRA::Audio::NoiseCancellation::Manipulators {

namespace {

// Mean energies at or below this do not rescale a window: the gain would explode.
constexpr float kMinRescaleEnergy = 1e-6f;

// The subtraction is unsigned, so filterRangeEnd must not be below filterRangeStart.
std::size_t analysedBinsOf(const NcFpConfig& config) {
    return static_cast<std::size_t>(config.rescaleRange.filterRangeEnd - config.rescaleRange.filterRangeStart);
}

// Bands after compression, N (C + 2) / 2^(C+1).
std::size_t compressedCountOf(std::size_t bins, std::int32_t rate) {
    // For 256 bins, rate 0 keeps 256, rate 1 gives 256 * 3 / 4 = 192 and rate 2 gives 256 * 4 / 8
    // = 128.
    const auto r = static_cast<std::size_t>(rate);
    return bins * (r + 2) / (std::size_t{1} << (r + 1));
}

}  // namespace

// The step is a divisor here and must not be zero. A real transform of 512 samples has 257
// distinct bins, hence windowLength / 2 + 1.
NcFeatureExtractor::NcFeatureExtractor(const NcFpConfig& config, std::size_t windowLength)
    : m_config(config),
      m_windowLength(windowLength),
      m_step(static_cast<std::size_t>(config.step)),
      m_bandCount(compressedCountOf(analysedBinsOf(config), config.compressRate)),
      m_analysisWindow(windowLength),
      m_fft(windowLength),
      m_energyTracker(10, static_cast<std::size_t>(config.workingSampleRate) * 3 / m_step, config.rescaleRange.en,
                      config.rescaleRange.ampl * config.rescaleRange.ampl, config.pnc.freezeHighEnThr,
                      config.pnc.freezeLowEnThr),
      m_spectrum(windowLength / 2 + 1),
      m_featureFifo(5 * (static_cast<std::size_t>(config.frameCount) + 1) * analysedBinsOf(config)),
      m_blas(BLAS::NivraBlas::create()) {
    if (!m_blas) {
        throw COMMON::VmsRuntimeErrorException("NcFeatureExtractor: The vector operations are not available.");
    }
    DSP::vorbisWindow(m_analysisWindow);
    m_windowed.reserve(windowLength);
    // Gives the first compute() call frameCount windows to drop.
    m_featureFifo.pushZeros(m_bandCount * static_cast<std::size_t>(m_config.frameCount));
}

NcFeatureExtractor::~NcFeatureExtractor() = default;

void NcFeatureExtractor::compute(const float* window, std::vector<float>& features) {
    // Cleared on every call, as the check below may be skipped.
    m_frozen = false;
    m_windowed.assign(window, window + m_windowLength);
    m_blas->vectorMultVector(m_windowed, m_analysisWindow, m_windowed);
    m_fft.computeForward(m_windowed, m_spectrum);

    // Both thresholds must be positive, otherwise windows are never frozen.
    if (m_config.pnc.freezeHighEnThr > 0.0f && m_config.pnc.freezeLowEnThr > 0.0f) {
        m_frozen = m_energyTracker.isLowEnergy(window, m_windowLength);
        if (m_frozen) {
            // A frozen window is silenced by a zero mask and leaves the feature history
            // alone.
            features.assign(m_step, 0.0f);
            compressBands(features, m_config.compressRate);
            std::fill(features.begin(), features.end(), 0.0f);
            return;
        }
    }

    float gain = 1.0f;
    if (m_config.rescaleRange.rescale) {
        const float energy = m_energyTracker.meanEnergy(window, m_windowLength);
        if (energy > kMinRescaleEnergy) {
            // Brings the root mean square to ampl: with ampl 0.1 and energy 0.04 the gain is 0.5.
            gain = m_config.rescaleRange.ampl / std::sqrt(energy);
        }
    }
    features = bandPower(m_spectrum, gain, static_cast<std::size_t>(m_config.rescaleRange.filterRangeStart),
                         static_cast<std::size_t>(m_config.rescaleRange.filterRangeEnd));
    compressBands(features, m_config.compressRate);
    logSpectrum(features, m_config.lpsEps);

    const std::size_t bands = features.size();
    // Dropping one window before pushing one keeps the length at frameCount windows.
    m_featureFifo.advance(bands);
    if (!m_firstWindowDone) {
        // The history starts as frameCount - 1 silent windows before the first one.
        const auto history = static_cast<std::size_t>(m_config.frameCount - 1) * bands;
        // With frameCount 8, the first call drops the other 7 zero windows and pushes 7 of
        // log(lpsEps), the level of silence after the logarithm. With frameCount 1 there is
        // nothing to replace.
        if (history > 0) {
            m_featureFifo.advance(history);
            m_history.assign(history, std::log(m_config.lpsEps));
            m_featureFifo.push(m_history);
        }
        m_firstWindowDone = true;
    }
    m_featureFifo.push(features);
    // The output is drawn from the whole history, not just this window.
    features = normalizeFeatures(m_featureFifo, m_config.normalizationParams.weight_MU,
                                 m_config.normalizationParams.weight_SD);
}

}  // namespace NIVRA::Audio::NoiseCancellation::Manipulators
