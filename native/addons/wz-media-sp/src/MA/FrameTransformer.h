#pragma once
// IFrameTransformer over miniaudio's data converter.
//
// Threads: one caller at a time; no lock.
#include "MA/IFrameTransformer.h"
#include "NonCopyable.h"

#include <miniaudio.h>

#include <memory>

namespace Nivra::MediaSP::MA {

class FrameTransformer : public IFrameTransformer, Utils::NonCopyable, Utils::NonMovable {
public:
    FrameTransformer() = default;
    ~FrameTransformer() override;

    // Refuses, with InternalError, a spec whose frames have no size (the Unknown
    // format or no channels), so that no conversion ever divides by zero.
    MediaSPErr InitializeTransformer(const AudioSampleSpec& input, const AudioSampleSpec& output);

    std::pair<std::uint64_t, MediaSPErr> GetExpectedOutputFrameCount(std::uint64_t inputFrames) const override;
    std::pair<std::uint64_t, MediaSPErr> GetExpectedOutputFrameCount(const MediaFrameBuffer& input) const override;
    MediaSPErr TransformData(const MediaFrameBuffer& input, MediaFrameBuffer& output) override;

private:
    struct ConverterDeleter {
        void operator()(ma_data_converter* converter) const;
    };

    std::unique_ptr<ma_data_converter, ConverterDeleter> converter;
    std::uint32_t bytesPerInputFrame = 0;
    std::uint32_t bytesPerOutputFrame = 0;
};

}  // namespace Nivra::MediaSP::MA
