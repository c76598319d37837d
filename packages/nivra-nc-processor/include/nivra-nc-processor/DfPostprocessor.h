#pragma once
// Turns the deep-filtering network's answer for one window into a cleaned window:
// the mask is applied to the window's spectrum, the lowest numFreqs bins are
// filtered over the current and the dfOrder - 1 previous masked spectra with the
// network's complex coefficients, mask-only and deep-filtered output are blended by
// the frame's suppression level, and the result goes back to the time domain under
// a Vorbis synthesis window, ready for overlap-add. With statistics wanted, a second
// pass at full strength (with its own history) gives the output from which the
// engine measures voice and noise independently of the level.
//
// Coefficient layout: dfOrder * numFreqs complex values; index t * numFreqs + j
// weighs bin j of spectrum t, spectrum 0 being the oldest and dfOrder - 1 the
// current one.
//
// Threading: one engine thread; no locks. Buffers are sized at construction.
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-dsp/FFT.h"
#include "nivra-nc-processor/DfConfig.h"

namespace NIVRA::BLAS {
class NivraBlas;
}

namespace NIVRA::Audio::NoiseCancellation {

struct DfPostprocessorOutput {
    // L samples of the full-strength pass; empty when the frame skips statistics.
    std::vector<float> postProcessedForEnergyCalc;
    // L samples, the cleaned window.
    std::vector<float> frame;
};

class DfPostprocessor {
public:
    // The suppression level from which the mask is used unchanged: the float just
    // below 100.
    static constexpr float kFullLevel = 99.99999f;

    // Throws COMMON::VmsInvalidConfigurationException for a numFreqs beyond the
    // L/2 + 1 bins of the spectrum, a dfOrder of 0 or an odd or zero frameLength.
    explicit DfPostprocessor(const DfPostprocessingParams& params);
    ~DfPostprocessor();

    DfPostprocessor(const DfPostprocessor&) = delete;
    DfPostprocessor& operator=(const DfPostprocessor&) = delete;

    // The mask is modified in place by the level. With bypass the window comes back
    // unprocessed in the same framing and no history moves.
    DfPostprocessorOutput process(const std::vector<std::complex<float>>& spectrum, std::vector<float>& mask,
                                  const std::vector<std::complex<float>>& coefficients, bool bypass, float level,
                                  bool skipStats);
    // The same into an output whose vectors are reused.
    void process(const std::vector<std::complex<float>>& spectrum, std::vector<float>& mask,
                 const std::vector<std::complex<float>>& coefficients, bool bypass, float level, bool skipStats,
                 DfPostprocessorOutput& output);

    // Masks the spectrum, advances the history and blends the deep-filtered bins with
    // the masked spectrum by level (0 to 100). Throws
    // COMMON::VmsInvalidParameterException "DfPostprocessor::applyDfOperation:
    // fftCoeffs.size() != _specSize", "... fftCoeffs.size() != mask.size()." or
    // "... _params.dfOrder * _params.numFreqs." for inputs of the wrong size.
    std::vector<std::complex<float>> applyDfOperation(const std::vector<std::complex<float>>& spectrum,
                                                      const std::vector<float>& mask,
                                                      const std::vector<std::complex<float>>& coefficients, float level,
                                                      std::vector<std::complex<float>>& history);

    const DfPostprocessingParams& params() const;

private:
    void applyDfOperation(const std::vector<std::complex<float>>& spectrum, const std::vector<float>& mask,
                          const std::vector<std::complex<float>>& coefficients, float level,
                          std::vector<std::complex<float>>& history, std::vector<std::complex<float>>& out);

    DfPostprocessingParams m_params;
    std::shared_ptr<BLAS::NivraBlas> m_blas;
    DSP::FFT m_fft;
    std::vector<float> m_window;
    // The first numFreqs bins of the last dfOrder - 1 masked spectra, oldest first.
    std::vector<std::complex<float>> m_history;
    std::vector<std::complex<float>> m_energyHistory;
    std::uint64_t m_specSize;
    std::vector<float> m_fullMask;
    std::vector<std::complex<float>> m_filtered;
    std::vector<std::complex<float>> m_energyFiltered;
    std::vector<std::complex<float>> m_stack;
};

}  // namespace NIVRA::Audio::NoiseCancellation
