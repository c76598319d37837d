#pragma once
// Owner of a sample-rate converter, made for one stream.
//
// Threading: as for ResamplerInterface, one stream on one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-dsp/ResamplerInterface.h"

namespace NIVRA::DSP {

class Resampler {
public:
    // Throws VmsException for a quality outside 0..4 or a channel selection other than
    // 0 or 1, before anything is created.
    Resampler(std::uint64_t inputRate, std::uint64_t outputRate, ResamplerChannels channels, ResamplerQuality quality);
    ~Resampler();

    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Resizes output to the nominal size and returns the number of samples the converter
    // produced; a result below 1 means the frame could not be converted.
    std::int64_t resample(const std::vector<float>& input, std::vector<float>& output);

private:
    std::unique_ptr<ResamplerInterface> m_impl;
};

}  // namespace NIVRA::DSP
