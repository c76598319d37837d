#include "nivra-dsp/FrameManipulators.h"

#include <utility>

#include "nivra-dsp/Resampler.h"

namespace NIVRA {

std::shared_ptr<FrameManipulatorData> makeClampManipulatorData(float low, float high) {
    auto data = std::make_shared<FrameManipulatorData>();
    data->consumingStep = [low, high](std::vector<float> frame) -> std::optional<std::vector<float>> {
        for (float& x : frame) {
            if (x > high) {
                x = high;
            } else if (x < low) {
                x = low;
            }
        }
        return frame;
    };
    return data;
}

std::shared_ptr<FrameManipulatorData> getPassThroughManipulatorData() {
    static const std::shared_ptr<FrameManipulatorData> passThrough = [] {
        auto data = std::make_shared<FrameManipulatorData>();
        data->consumingStep = [](std::vector<float> frame) -> std::optional<std::vector<float>> { return frame; };
        data->keepingStep = [](const std::vector<float>& frame) -> std::optional<std::vector<float>> { return frame; };
        return data;
    }();
    return passThrough;
}

std::shared_ptr<FrameManipulatorData> makeResampleManipulatorData(std::uint64_t inputRate, std::uint64_t outputRate) {
    std::shared_ptr<DSP::Resampler> resampler;
    if (inputRate != outputRate) {
        resampler = std::make_shared<DSP::Resampler>(inputRate, outputRate, DSP::ResamplerChannels::Mono,
                                                     DSP::ResamplerQuality::Medium);
    }
    auto data = std::make_shared<FrameManipulatorData>();
    data->consumingStep = [resampler = std::move(resampler)](const std::vector<float>& frame) {
        return resampleStep(resampler, frame);
    };
    return data;
}

std::optional<std::vector<float>> resampleStep(const std::shared_ptr<DSP::Resampler>& resampler,
                                               const std::vector<float>& input) {
    if (resampler && !input.empty()) {
        std::vector<float> output(input.size(), 0.0f);
        if (resampler->resample(input, output) < 1) {
            return std::nullopt;
        }
        return output;
    }
    return input;
}

}  // namespace NIVRA
