/*
 * Turns the spectrum of one window, with the network's mask and filter coefficients, back into a
 * windowed block of samples ready for overlap-add. The mask scales every bin; the lowest numFreqs
 * bins are then also filtered across the last dfOrder masked spectra. When statistics are wanted,
 * a second pass computes the same window at full suppression, with a history of its own. The
 * histories carry over from call to call, so windows must arrive in stream order, and the scratch
 * buffers are shared, so one object serves one call at a time.
 */
#include "nivra-nc-processor/DfPostprocessor.h"

#include <algorithm>
#include <string>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/WindowFunctions.h"

namespace NIVRA::Audio::NoiseCancellation {

namespace {

// Failed checks report this fixed name and the literal line number given at the call, so neither
// follows when code here moves.
constexpr const char* kSource = "audio/frame_processors/nc/src/deep-filter-net/nivra_nc_df_postprocessor";

// Returns its argument so that it can run inside the initialiser list, before any buffer is sized.
// With a dfOrder of 0, dfOrder - 1 would wrap to a huge number and the histories could not be
// allocated.
const DfPostprocessingParams& checked(const DfPostprocessingParams& params) {
    // The transform needs an even length; the filtered bins must exist; at least the
    // current spectrum is filtered.
    if (params.frameLength == 0 || params.frameLength % 2 != 0) {
        throw COMMON::VmsInvalidConfigurationException(
            "DfPostprocessor::DfPostprocessor: frameLength must be even and positive.");
    }
    if (params.numFreqs > params.frameLength / 2 + 1) {
        throw COMMON::VmsInvalidConfigurationException(
            "DfPostprocessor::DfPostprocessor: numFreqs should be <= than frameLength / 2 + 1.");
    }
    if (params.dfOrder == 0) {
        throw COMMON::VmsInvalidConfigurationException("DfPostprocessor::DfPostprocessor: dfOrder should be >= 1.");
    }
    return params;
}

void check(bool condition, const char* message, int line) {
    if (!condition) {
        COMMON::handleAssert(message, kSource, line, "process");
    }
}

}  // namespace

// For a frameLength of 960, a numFreqs of 96 and a dfOrder of 5, each history holds 4 * 96 = 384
// values, the stack 480 and a spectrum 481. The histories start as zeros, so the first windows are
// filtered as if silence came before them.
DfPostprocessor::DfPostprocessor(const DfPostprocessingParams& params)
    : m_params(checked(params)),
      m_blas(BLAS::NivraBlas::create()),
      m_fft(params.frameLength),
      m_window(params.frameLength),
      m_history((params.dfOrder - 1) * params.numFreqs),
      m_energyHistory((params.dfOrder - 1) * params.numFreqs),
      m_specSize(params.frameLength / 2 + 1),
      m_stack(params.dfOrder * params.numFreqs) {
    // DfPreprocessor weights its input with the same window. The squares of the Vorbis window at
    // two points half a window apart add up to 1, so windows overlapped by half sum back to the
    // original level.
    DSP::vorbisWindow(m_window);
    // Reserved up front so that the first windows do not have to grow these buffers.
    m_fullMask.reserve(m_specSize);
    m_filtered.reserve(m_specSize);
    m_energyFiltered.reserve(m_specSize);
}

DfPostprocessor::~DfPostprocessor() = default;

// Creates a new output on each call; the overload below reuses the caller's buffers. In both, mask
// is changed in place when level is below kFullLevel.
DfPostprocessorOutput DfPostprocessor::process(const std::vector<std::complex<float>>& spectrum,
                                               std::vector<float>& mask,
                                               const std::vector<std::complex<float>>& coefficients, bool bypass,
                                               float level, bool skipStats) {
    DfPostprocessorOutput output;
    process(spectrum, mask, coefficients, bypass, level, skipStats, output);
    return output;
}

void DfPostprocessor::process(const std::vector<std::complex<float>>& spectrum, std::vector<float>& mask,
                              const std::vector<std::complex<float>>& coefficients, bool bypass, float level,
                              bool skipStats, DfPostprocessorOutput& output) {
    const std::size_t length = m_params.frameLength;
    // The mask and the coefficients are not read, and neither history moves.
    if (bypass) {
        // The window comes back unprocessed, in the framing of processed windows.
        m_fft.computeBackward(spectrum, output.frame);
        m_blas->vectorMultVector(output.frame, m_window, output.frame);
        if (skipStats) {
            // An empty vector tells the caller that there is nothing to measure; clearing keeps
            // its memory for later windows.
            output.postProcessedForEnergyCalc.clear();
        } else {
            // The measured signal is then the unprocessed one, so the voice level covers the whole
            // input.
            output.postProcessedForEnergyCalc = output.frame;
        }
        return;
    }

    // Copied before the mask is eased below, because the measuring pass needs the network's own
    // gains.
    m_fullMask.assign(mask.begin(), mask.end());
    if (level < kFullLevel) {
        for (float& m : mask) {
            // Moves each gain towards 1 as the level falls: at level 80 a gain of 0.25 becomes
            // 0.25 * 0.8 + 0.2 = 0.4, and at level 0 each becomes 1.
            m = m * level / 100.0f + (100.0f - level) / 100.0f;
        }
    }
    // The level acts a second time here, as the share of the filtered signal. At level 0 the gains
    // are 1 and that share is 0, so the spectrum passes unchanged.
    applyDfOperation(spectrum, mask, coefficients, level, m_history, m_filtered);
    check(2 * m_filtered.size() == length + 2, "DfPostprocessor::process: Invalid input size of complex data.", 75);

    if (skipStats) {
        output.postProcessedForEnergyCalc.clear();
    } else {
        // This pass needs its own history: m_history holds spectra scaled by the eased mask, this
        // one spectra scaled by the full mask. It advances only on windows that are measured.
        applyDfOperation(spectrum, m_fullMask, coefficients, 100.0f, m_energyHistory, m_energyFiltered);
        check(2 * m_energyFiltered.size() == length + 2,
              "DfPostprocessor::process: Invalid input size of complex data for energy calculation.", 85);
        m_fft.computeBackward(m_energyFiltered, output.postProcessedForEnergyCalc);
        check(output.postProcessedForEnergyCalc.size() == length,
              "DfPostprocessor::process: Invalid ifft result size for energy calculation.", 91);
    }
    m_fft.computeBackward(m_filtered, output.frame);
    check(output.frame.size() == length, "DfPostprocessor::process: Invalid ifft result size.", 96);

    m_blas->vectorMultVector(output.frame, m_window, output.frame);
    if (!skipStats) {
        m_blas->vectorMultVector(output.postProcessedForEnergyCalc, m_window, output.postProcessedForEnergyCalc);
    }
}

// Works on a history the caller supplies, which must hold (dfOrder - 1) * numFreqs values, and
// updates it for the next call.
std::vector<std::complex<float>> DfPostprocessor::applyDfOperation(const std::vector<std::complex<float>>& spectrum,
                                                                   const std::vector<float>& mask,
                                                                   const std::vector<std::complex<float>>& coefficients,
                                                                   float level,
                                                                   std::vector<std::complex<float>>& history) {
    std::vector<std::complex<float>> out;
    applyDfOperation(spectrum, mask, coefficients, level, history, out);
    return out;
}

void DfPostprocessor::applyDfOperation(const std::vector<std::complex<float>>& spectrum, const std::vector<float>& mask,
                                       const std::vector<std::complex<float>>& coefficients, float level,
                                       std::vector<std::complex<float>>& history,
                                       std::vector<std::complex<float>>& out) {
    const std::size_t bins = m_params.numFreqs;
    const std::size_t order = m_params.dfOrder;
    // The sizes are all checked before anything is written, so a refused call leaves out and
    // history as they were.
    if (spectrum.size() != m_specSize) {
        throw COMMON::VmsInvalidParameterException("DfPostprocessor::applyDfOperation: fftCoeffs.size() != _specSize");
    }
    if (spectrum.size() != mask.size()) {
        throw COMMON::VmsInvalidParameterException(
            "DfPostprocessor::applyDfOperation: fftCoeffs.size() != mask.size().");
    }
    if (coefficients.size() != order * bins) {
        throw COMMON::VmsInvalidParameterException(
            "DfPostprocessor::applyDfOperation: _params.dfOrder * _params.numFreqs.");
    }
    // A history of another shape (a caller's own) would be read past its end.
    if (history.size() != (order - 1) * bins) {
        throw COMMON::VmsInvalidParameterException("DfPostprocessor::applyDfOperation: invalid history size.");
    }

    // Masked spectrum.
    out.resize(m_specSize);
    for (std::size_t k = 0; k < m_specSize; ++k) {
        out[k] = {spectrum[k].real() * mask[k], spectrum[k].imag() * mask[k]};
    }
    // The stack of the last dfOrder masked spectra, oldest first; the history keeps
    // all of them but the oldest for the next window.
    m_stack.resize(order * bins);
    // With a dfOrder of 3 and 2 bins, a history of a0 a1 b0 b1 and current bins c0 c1 stack up as
    // a0 a1 b0 b1 c0 c1, and the history becomes b0 b1 c0 c1.
    std::copy(history.begin(), history.end(), m_stack.begin());
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(bins),
              m_stack.begin() + static_cast<std::ptrdiff_t>(history.size()));
    // With a dfOrder of 1 there is no past to keep.
    if (!history.empty()) {
        std::copy(m_stack.begin() + static_cast<std::ptrdiff_t>(bins), m_stack.end(), history.begin());
    }

    // The two weights add up to 1: a level of 80 gives 0.2 of the masked and 0.8 of the filtered
    // value.
    const float maskedWeight = (100.0f - level) / 100.0f;
    const float filteredWeight = level / 100.0f;
    for (std::size_t j = 0; j < bins; ++j) {
        float re = 0.0f;
        float im = 0.0f;
        for (std::size_t t = 0; t < order; ++t) {
            // Coefficients are laid out like the stack, one row of bins per spectrum with the
            // oldest first. The products are plain complex ones, without conjugation.
            const std::complex<float> x = m_stack[t * bins + j];
            const std::complex<float> c = coefficients[t * bins + j];
            re += x.real() * c.real() - x.imag() * c.imag();
            im += x.real() * c.imag() + x.imag() * c.real();
        }
        // out[j] still holds the masked value here. The filter reads the copies in m_stack, so
        // writing out[j] does not disturb other bins.
        const std::complex<float> y = out[j];
        out[j] = {y.real() * maskedWeight + re * filteredWeight, y.imag() * maskedWeight + im * filteredWeight};
    }
    // Beyond the filtered bins the deep-filtered spectrum is the masked one.
    for (std::size_t k = bins; k < m_specSize; ++k) {
        // As the weights add up to 1, this gives the masked value again, apart from rounding.
        const std::complex<float> y = out[k];
        out[k] = {y.real() * maskedWeight + y.real() * filteredWeight,
                  y.imag() * maskedWeight + y.imag() * filteredWeight};
    }
}

const DfPostprocessingParams& DfPostprocessor::params() const {
    return m_params;
}

}  // namespace NIVRA::Audio::NoiseCancellation
