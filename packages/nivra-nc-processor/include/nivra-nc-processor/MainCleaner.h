#pragma once
// The classic noise-cancellation engine. It cuts the working-rate stream into windows
// of two hops, turns each window into log-band features, asks a mask network for a
// mask, shapes the mask, applies it to the window's spectrum and overlap-adds the
// result into its output. Every frame in gives a frame of the same length out, one
// fixed latency (the prefill) later. A voice-activity classifier can silence windows
// without speech; a secondary-speech classifier can score what the mask removed.
// Samples are in the 16-bit scale.
//
// Frame contract: cleanNoise takes exactly workingSamplesPerStreamFrame samples and
// returns as many. The per-frame options are set before each call and hold for
// every window of it.
//
// Threading: one processing thread; no locks, no threads. Buffers are sized at
// construction; only the shared signal helpers allocate per window.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nivra-dsp/EnergyGate.h"
#include "nivra-dsp/FFT.h"
#include "nivra-dsp/LevelAttenuator.h"
#include "nivra-dsp/Resampler.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-nc-processor/NcFeatureExtractor.h"
#include "nivra-nc-processor/NcFpConfig.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/NcStreamFormats.h"
#include "nivra-nc-processor/NvStatsCalculator.h"
#include "nivra-nc-processor/SampleFifo.h"

namespace NIVRA::BLAS {
class NivraBlas;
}

namespace NIVRA::Audio::RingtoneDetection::Manipulators {
class MainCleaner;
}

namespace NIVRA::Audio::NoiseCancellation::Manipulators {

class MainCleaner {
public:
    // Turns a network configuration into a loaded network: the inference engine's by
    // default; tests hand in networks of their own. It serves the classifiers too.
    using NetworkLoader = std::function<std::shared_ptr<INFER::IExecutableNetwork>(
        const std::shared_ptr<INFER::ExecutableNetworkConfiguration>&)>;

    // No buffer may hold more values than this, so that a damaged container cannot
    // make the cleaner allocate without bound.
    static constexpr std::uint64_t kMaxBufferValues = std::uint64_t{1} << 26;

    // The classifier configurations may be empty when their classifier is disabled.
    // Throws COMMON::VmsInvalidConfigurationException for what validate refuses or
    // for a mask network without the expected tensors, and whatever loading a network
    // or building a classifier throws.
    MainCleaner(const NcStreamFormats& formats, const NcFpConfig& config,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> ncNetworkConfig,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> vadNetworkConfig,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> csdNetworkConfig);
    MainCleaner(const NcStreamFormats& formats, const NcFpConfig& config,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> ncNetworkConfig,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> vadNetworkConfig,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> csdNetworkConfig,
                const NetworkLoader& loadNetwork);
    ~MainCleaner();

    MainCleaner(const MainCleaner&) = delete;
    MainCleaner& operator=(const MainCleaner&) = delete;

    // Throws COMMON::VmsInvalidConfigurationException unless every size and divisor
    // the cleaner derives from the formats and the configuration is usable: working
    // rates the engines support (WorkingFormatLimits.h), a window of exactly two hops,
    // a prefill from the latency table under which no output read or overlap-add ever
    // passes the written samples, FIFOs that never overflow, a band range inside the
    // spectrum that tiles the bands of compressRate, a full mask of one value per
    // spectrum bin, feature and level histories of at most ten seconds, statistics of
    // one value per band with finite means and positive normal deviations, a positive
    // log floor, and usable background-speaker, clip and threshold settings. The
    // classifiers must keep pace with the windows: a classifier hop spans the same
    // time as the cleaner's, and the secondary-speech classifier's two hops are
    // exactly one resampled window.
    static void validate(const NcStreamFormats& formats, const NcFpConfig& config);

    void setPerFrameConfiguration(const PerFrameConfigurationSupplier::value_type& options);

    // One frame at the working rate in, the cleaned frame of the same length out;
    // always holds a frame, failures throw. A frame of another length is refused with
    // COMMON::VmsInvalidParameterException before anything changes.
    std::optional<std::vector<float>> cleanNoise(std::vector<float> frame);

    const NvStats::NvStatsCalculator& statistics() const;

private:
    using Classifier = RingtoneDetection::Manipulators::MainCleaner;

    void scoreVoice(bool& voice);
    void calcFeatures(const float* window);
    void infer();
    void postProcess();
    void scoreSecondarySpeech();
    // The mean of (sample / 32768)^2, in double precision.
    static double energyOf(const float* samples, std::size_t count);

    NcFpConfig m_config;
    NcStreamFormats m_formats;
    std::size_t m_windowLength;
    std::size_t m_step;
    bool m_skip = false;
    bool m_frozen = false;
    SampleFifo m_inputFifo;
    SampleFifo m_outputFifo;
    PerFrameConfigurationSupplier::value_type m_options{false, false, false, false, 100.0f};
    std::size_t m_outputFrameLength;
    std::vector<float> m_analysisWindow;
    DSP::EnergyGate m_energyGate;
    bool m_energyGateEnabled;
    DSP::FFT m_fft;
    std::size_t m_firstBin;
    std::size_t m_endBin;
    // The feature stage, its history and the spectrum of the current window.
    NcFeatureExtractor m_features;
    std::shared_ptr<INFER::IExecutableNetwork> m_network;
    std::int32_t m_coefficientNumber;
    float m_smoothCoef;
    DSP::LevelAttenuator m_levelAttenuator;
    std::vector<float> m_previousMask;
    std::shared_ptr<BLAS::NivraBlas> m_blas;
    std::unique_ptr<Classifier> m_vadClassifier;
    std::unique_ptr<DSP::Resampler> m_vadResampler;
    std::unique_ptr<SampleFifo> m_vadFifo;
    std::unique_ptr<Classifier> m_csdClassifier;
    std::unique_ptr<DSP::Resampler> m_csdResampler;
    std::vector<float> m_csdBuffer;
    std::vector<float> m_csdWindow;
    NvStats::NvStatsCalculator m_statistics;

    // Working storage kept from window to window so that windows do not allocate.
    // m_work carries the features, then the mask, then the cleaned window.
    std::vector<float> m_work;
    std::vector<float> m_mask;
    std::vector<float> m_removedMask;
    std::vector<float> m_invertedMask;
    std::vector<std::complex<float>> m_maskedSpectrum;
    std::vector<float> m_scratch;
    std::vector<float> m_resampled;
    std::vector<float> m_classifierFeatures;
    std::size_t m_maskBandCount;
    std::size_t m_vadStep = 0;
    std::size_t m_csdStep = 0;
};

}  // namespace NIVRA::Audio::NoiseCancellation::Manipulators
