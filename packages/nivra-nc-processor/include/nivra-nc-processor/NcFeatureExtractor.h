#pragma once
// The feature stage of the main cleaner: one window of two hops in, the network
// input out (the normalised log-band features of the newest frameCount windows,
// oldest first), with the window's spectrum kept for the masking that follows. It is
// its own class so that tools computing training features run the very code the
// cleaner runs.
//
// Window contract: compute takes windowLength samples in the 16-bit scale, one call
// per hop, in stream order; the feature history and the energy tracker carry over
// from call to call.
//
// Threading: one thread; no locks. Buffers are sized at construction; the shared
// signal helpers allocate per window.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "nivra-dsp/EnergyTracker.h"
#include "nivra-dsp/FFT.h"
#include "nivra-nc-processor/NcFpConfig.h"
#include "nivra-nc-processor/SampleFifo.h"

namespace NIVRA::BLAS {
class NivraBlas;
}

namespace NIVRA::Audio::NoiseCancellation::Manipulators {

class NcFeatureExtractor {
public:
    // The configuration must be one that MainCleaner::validate accepts for a window of
    // windowLength samples; the extractor does not check it again.
    NcFeatureExtractor(const NcFpConfig& config, std::size_t windowLength);
    ~NcFeatureExtractor();

    NcFeatureExtractor(const NcFeatureExtractor&) = delete;
    NcFeatureExtractor& operator=(const NcFeatureExtractor&) = delete;

    // Replaces features by the network input of the window at `window`. A window below
    // the freeze thresholds gives zeros (as many as a hop compresses to), leaves the
    // feature history alone and sets frozen().
    void compute(const float* window, std::vector<float>& features);

    bool frozen() const { return m_frozen; }
    // The transform of the last window after the analysis window, windowLength/2 + 1 bins.
    const std::vector<std::complex<float>>& spectrum() const { return m_spectrum; }
    // The last window's samples times the analysis window.
    const std::vector<float>& windowed() const { return m_windowed; }
    const std::vector<float>& analysisWindow() const { return m_analysisWindow; }
    // Bands of one window's features after compression.
    std::size_t bandCount() const { return m_bandCount; }

private:
    NcFpConfig m_config;
    std::size_t m_windowLength;
    std::size_t m_step;
    std::size_t m_bandCount;
    std::vector<float> m_analysisWindow;
    std::vector<float> m_windowed;
    DSP::FFT m_fft;
    DSP::EnergyTracker m_energyTracker;
    std::vector<std::complex<float>> m_spectrum;
    SampleFifo m_featureFifo;
    bool m_firstWindowDone = false;
    bool m_frozen = false;
    std::vector<float> m_history;
    std::shared_ptr<BLAS::NivraBlas> m_blas;
};

}  // namespace NIVRA::Audio::NoiseCancellation::Manipulators
