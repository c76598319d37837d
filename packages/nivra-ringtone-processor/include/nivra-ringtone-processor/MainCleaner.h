#pragma once
// The window classifier behind ringtone detection, also used as a voice-activity and
// secondary-speech classifier: it cuts a stream of working-rate samples into windows
// of N samples, one every `step` samples, turns each window into log-band features,
// stacks the features of the last `frameCount` windows and scores them with a small
// network. Samples are in the 16-bit scale.
//
// process and processAllHops feed the classifier's own input FIFO; scoreWindow scores
// a window that the caller holds. Each scored window moves the feature history and
// the level tracker on, whichever operation scored it.
//
// Threading: one caller thread at a time; no locks. The FIFOs, the window and the
// spectrum are sized at construction and never grow.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nivra-dsp/EnergyTracker.h"
#include "nivra-dsp/FFT.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-nc-processor/SampleFifo.h"
#include "nivra-ringtone-processor/FpConfig.h"
#include "nivra-ringtone-processor/FrameFormat.h"
#include "nivra-ringtone-processor/NetworkLoader.h"

namespace NIVRA::BLAS {
class NivraBlas;
}

namespace NIVRA::Audio::RingtoneDetection::Manipulators {

class MainCleaner {
public:
    using NetworkLoader = RingtoneDetection::NetworkLoader;

    // Buffers larger than this many values are refused, so that a damaged container
    // cannot make the classifier allocate without bound.
    static constexpr std::uint64_t kMaxBufferValues = std::uint64_t{1} << 26;

    // Only the working format is read: its frame size is the window length N, its
    // rate sizes the level history (3 seconds of hops). Throws
    // COMMON::VmsInvalidConfigurationException for a configuration that validate
    // refuses, then whatever loading the network throws.
    MainCleaner(const FrameFormat& inputFormat, const FrameFormat& workingFormat, const FpConfig& config,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig);
    MainCleaner(const FrameFormat& inputFormat, const FrameFormat& workingFormat, const FpConfig& config,
                std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig, const NetworkLoader& loadNetwork);
    ~MainCleaner();

    MainCleaner(const MainCleaner&) = delete;
    MainCleaner& operator=(const MainCleaner&) = delete;

    // Throws COMMON::VmsInvalidConfigurationException unless every size the classifier
    // derives from the working format and the configuration is usable: a working rate
    // the engines support and a positive step of at most one second
    // (WorkingFormatLimits.h), 1 <= N <= 2 * step (a window is read once two hops are
    // buffered), a non-empty band range inside the N / 2 + 1 spectrum bins whose width
    // tiles the bands of compressRate, frameCount >= 1 with the stacked features
    // spanning at most ten seconds and fitting the feature FIFO, non-empty feature
    // statistics with finite means and positive normal deviations, and buffers within
    // kMaxBufferValues.
    static void validate(const FrameFormat& workingFormat, const FpConfig& config);

    // Feeds a frame at the working rate and returns the score of the last window it
    // completed, or the score kept from earlier calls when it completed none (0 before
    // the first window). Always holds a value. The frame's storage is reused for the
    // features. Frames of up to 8 * step samples always fit the input FIFO; one that
    // would overrun it is refused with COMMON::VmsException.
    std::optional<float> process(std::vector<float> frame);
    // The same, returning the score of every window completed during the call, oldest
    // first; the kept score is left alone.
    std::vector<float> processAllHops(const std::vector<float>& frame);
    // Scores the N samples at window alone; the features are written into the
    // scratch vector. A window scores 0 without running the network while the skip
    // state of the last process or processAllHops call is set; users that only score
    // windows of their own never set it. The flag of the result is always true.
    std::pair<float, bool> scoreWindow(const float* window, std::vector<float>& features);

    // N, and the number of values the network receives per window.
    std::size_t windowLength() const { return m_windowLength; }
    std::size_t featureCount() const { return m_featureCount; }

private:
    struct Unloaded {};
    MainCleaner(const FrameFormat& workingFormat, const FpConfig& config, Unloaded);

    // Sets the skip state from the frame's peak and pushes the frame into the input FIFO.
    void takeFrame(const std::vector<float>& frame);
    bool windowReady() const;
    void calculateFeatures(const float* window, std::vector<float>& features);
    float infer(const std::vector<float>& features);

    // Validated first, before any buffer is sized from it.
    FpConfig m_config;
    std::shared_ptr<BLAS::NivraBlas> m_blas;
    std::size_t m_windowLength;
    std::size_t m_step;
    std::size_t m_bandCount;
    std::size_t m_featureCount;
    bool m_skip = false;
    SampleFifo m_inputFifo;
    std::vector<float> m_window;
    DSP::FFT m_fft;
    DSP::EnergyTracker m_levelTracker;
    std::vector<float> m_windowed;
    std::vector<std::complex<float>> m_spectrum;
    SampleFifo m_featureFifo;
    float m_lastScore = 0.0f;
    bool m_lastScoreValid = true;
    // Features of the windows that processAllHops scores.
    std::vector<float> m_hopFeatures;
    std::shared_ptr<INFER::IExecutableNetwork> m_network;
};

}  // namespace NIVRA::Audio::RingtoneDetection::Manipulators
