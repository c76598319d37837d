#pragma once
// Training examples for the deep-filtering network, computed by the engine's own
// pre-processor: for every (clean, mixture) pair of a data-set manifest, the network's
// two inputs for each mixture window, the mixture's spectrum that the post-processor
// filters, and the clean speech's spectrum of the same window (the target).
//
// The windows are the engine's: the stream starts with a hop of zeros, and a window of
// L = 2 hops starts at every hop. The mixture runs through one pre-processor, so its
// level estimate moves as in a new engine; the clean speech through another, of which
// only the (unscaled) spectrum is used.
//
// File layout, little endian:
//   char[8]    magic "DFFEAT01"
//   uint32     bins B (L/2 + 1)
//   uint32     complex feature bins N (ndDf)
//   uint32     utteranceCount U
//   uint32     reserved, 0
//   uint64     windows[U]                 windows of each utterance, in manifest order
//   float32    specFeatures[W][B]         W = sum of windows
//   float32    complexFeatures[W][2N]     (real, imaginary) pairs
//   complex64  mixture spectrum[W][B]     (real, imaginary)
//   complex64  clean spectrum[W][B]
//
// Threading: stateless; calls may run on any thread.
#include <complex>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "nivra-nc-processor/DfConfig.h"

namespace NIVRA::TrainDf {

struct DfFeatureSet {
    std::uint32_t bins = 0;
    std::uint32_t complexBins = 0;
    std::vector<std::uint64_t> windows;
    std::vector<float> specFeatures;
    std::vector<float> complexFeatures;
    std::vector<std::complex<float>> mixture;
    std::vector<std::complex<float>> clean;
};

class DfFeatureDump {
public:
    // The engine's configuration of a model container, checked as the engine checks it,
    // with both frame lengths set to the working frame length.
    static Audio::NoiseCancellation::DfConfig configOf(const std::filesystem::path& container);

    // The examples of one pair of equally long signals in the 16-bit scale at the working
    // rate. Throws std::invalid_argument when their lengths differ or the set was made
    // with other sizes.
    static void addUtterance(const Audio::NoiseCancellation::DfConfig& config, const std::vector<float>& clean,
                             const std::vector<float>& mixture, DfFeatureSet& set);

    // Every stride-th item of the manifest ("items", each with "clean" and "mix" paths
    // relative to the manifest), at most limit of them when limit > 0. Throws
    // std::runtime_error for an unreadable manifest or WAV file, or one not at the
    // working rate.
    static DfFeatureSet fromManifest(const Audio::NoiseCancellation::DfConfig& config,
                                     const std::filesystem::path& manifest, std::size_t stride = 1,
                                     std::size_t limit = 0);

    static void write(const DfFeatureSet& set, const std::filesystem::path& path);
};

}  // namespace NIVRA::TrainDf
