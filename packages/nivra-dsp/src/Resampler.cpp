#include "nivra-dsp/Resampler.h"

#include "ResamplerLibresample.h"
#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_dsp_resampler";
}  // namespace

namespace NIVRA::DSP {

namespace {

ResamplerQuality getQuality(ResamplerQuality quality) {
    const int value = static_cast<int>(quality);
    if (value < 0 || value > 4) {
        throw COMMON::VmsException("Invalid resampler quality selected", kSource, __LINE__, "getQuality");
    }
    return quality;
}

int getChannels(ResamplerChannels channels) {
    switch (channels) {
        case ResamplerChannels::Mono:
            return 1;
        case ResamplerChannels::Stereo:
            return 2;
    }
    throw COMMON::VmsException("Invalid resampler channel selected", kSource, __LINE__, "getChannels");
}

}  // namespace

Resampler::Resampler(std::uint64_t inputRate, std::uint64_t outputRate, ResamplerChannels channels,
                     ResamplerQuality quality) {
    const ResamplerQuality checkedQuality = getQuality(quality);
    const int channelCount = getChannels(channels);
    m_impl = std::make_unique<ResamplerLibresample>(inputRate, outputRate, channelCount, checkedQuality);
}

Resampler::~Resampler() = default;

std::int64_t Resampler::resample(const std::vector<float>& input, std::vector<float>& output) {
    return m_impl->process(input, output);
}

}  // namespace NIVRA::DSP
