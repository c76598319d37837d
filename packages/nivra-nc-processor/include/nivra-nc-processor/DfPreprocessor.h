#pragma once
// Turns one analysis window of the deep-filtering engine into what its network reads
// and its post-processor filters: the window is weighted by a Vorbis window and
// transformed; the spectrum is scaled by 1 / sqrt(level estimate) so that the
// network sees speech near its training level; the scaled spectrum gives the
// spectral features (10 ln(|S|^2 + 1e-9) per bin) and the complex features (the
// first ndDf bins as real, imaginary pairs). The unscaled spectrum is kept for the
// post-processor.
//
// Frame contract: windows of exactly frameLength (L) samples in the 16-bit range;
// L/2 + 1 bins. The level estimate is the only state carried between windows.
//
// Threading: one engine thread; no locks. Buffers are sized at construction.
#include <complex>
#include <memory>
#include <vector>

#include "nivra-dsp/FFT.h"
#include "nivra-nc-processor/DfConfig.h"
#include "nivra-nc-processor/RescaledCoeffBuffer.h"

namespace NIVRA::BLAS {
class NivraBlas;
}

namespace NIVRA::Audio::NoiseCancellation {

struct DfFeatures {
    // 2 * ndDf values: the rescaled spectrum's bins 0 .. ndDf - 1 as (real, imaginary).
    std::vector<float> complexFeatures;
    // L/2 + 1 values, one per bin.
    std::vector<float> specFeatures;
    // L/2 + 1 bins of the weighted window, not rescaled.
    std::vector<std::complex<float>> spectrum;
};

class DfPreprocessor {
public:
    // Throws COMMON::VmsInvalidParameterException "DfPreprocessor::DfPreprocessor:
    // ndDf should be <= than frameLength / 2 + 1." and the buffer's parameter errors.
    explicit DfPreprocessor(const DfPreprocessingParams& params);
    ~DfPreprocessor();

    DfPreprocessor(const DfPreprocessor&) = delete;
    DfPreprocessor& operator=(const DfPreprocessor&) = delete;

    // Updates the level estimate with the window's mean energy relative to
    // trainVolume (when it reaches energyThreshold) and computes the features with
    // the rescale factor 1 / sqrt(mean of the estimate).
    DfFeatures process(const std::vector<float>& window);
    // The same into features whose vectors are reused; window holds L samples.
    void process(const float* window, DfFeatures& features);

    // Throws COMMON::VmsInvalidParameterException "DfPreprocessor::calcFeatures:
    // input.size() should be equal to frameLength." for a window of another size.
    DfFeatures calcFeatures(const std::vector<float>& window, float rescale);
    void calcFeatures(const float* window, float rescale, DfFeatures& features);

    const DfPreprocessingParams& params() const;
    const RescaledCoeffBuffer& coeffBuffer() const;

private:
    DfPreprocessingParams m_params;
    std::shared_ptr<BLAS::NivraBlas> m_blas;
    DSP::FFT m_fft;
    std::vector<float> m_window;
    std::unique_ptr<RescaledCoeffBuffer> m_coeffBuffer;
    std::vector<float> m_weighted;
};

}  // namespace NIVRA::Audio::NoiseCancellation
