#pragma once
// Training examples for the mask network, computed by the main cleaner's own feature
// stage: for every (clean, mixture) pair of a data-set manifest, the network input of
// each mixture window and the ideal band gains of that window.
//
// The windows are the cleaner's: the stream starts with a hop of zeros, and a window
// of two hops starts at every hop. Windows that the cleaner freezes never reach the
// network and are left out, so each utterance is the sequence the network sees.
//
// Ideal gain of band b: sqrt(clean band power / mixture band power) over the same
// windowed spectrum and the same bands, clipped to [0, 1]; it is the amplitude gain
// that the applied mask should have on that band (a band without mixture power gets 1).
// The cleaner applies the square of the network's output (without smoothRmModify), so
// the network's target is the square root of this gain; the trainer makes that step.
//
// File layout, little endian:
//   char[8]  magic "NCFEAT01"
//   uint32   featureCount F (frameCount x bandCount)
//   uint32   bandCount M
//   uint32   utteranceCount U
//   uint32   reserved, 0
//   uint64   windows[U]                 windows of each utterance, in manifest order
//   float32  features[W][F]             W = sum of windows
//   float32  gains[W][M]
//
// Threading: stateless; calls may run on any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nivra-nc-processor/NcFpConfig.h"

namespace NIVRA::TrainNc {

struct FeatureSet {
    std::uint32_t featureCount = 0;
    std::uint32_t bandCount = 0;
    std::vector<std::uint64_t> windows;
    std::vector<float> features;
    std::vector<float> gains;
};

class NcFeatureDump {
public:
    // The examples of one pair of equally long signals in the 16-bit scale. Throws
    // std::invalid_argument when their lengths differ.
    static void addUtterance(const Audio::NoiseCancellation::NcFpConfig& config, const std::vector<float>& clean,
                             const std::vector<float>& mixture, FeatureSet& set);

    // Every item of the manifest ("items", each with "clean" and "mix" paths relative to
    // the manifest), at most limit of them when limit > 0. Throws std::runtime_error for
    // an unreadable manifest or WAV file, or a WAV file neither at the working rate nor at a
    // third of it (such files are converted up by three).
    static FeatureSet fromManifest(const Audio::NoiseCancellation::NcFpConfig& config,
                                   const std::filesystem::path& manifest, std::size_t limit = 0);

    // The frame-processor configuration of a model container.
    static Audio::NoiseCancellation::NcFpConfig configOf(const std::filesystem::path& container);

    static void write(const FeatureSet& set, const std::filesystem::path& path);
    static FeatureSet read(const std::filesystem::path& path);
};

}  // namespace NIVRA::TrainNc
