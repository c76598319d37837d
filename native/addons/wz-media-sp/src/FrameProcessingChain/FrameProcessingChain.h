#pragma once
// Converts buffers from the sample spec they arrive in to the one they are wanted
// in, always through 32-bit float mono: format and channels by transformer steps,
// the rate by one resampler step. The buffer ProcessData answers points into the
// last step's storage (or is the input, for equal specs) and stays valid until the
// next ProcessData or the chain's end: an owner that keeps frames copies them.
//
// Threads: built once and then used by one owner thread at a time; no lock.
#include "Definitions/Definitions.h"
#include "FrameProcessingChain/IFrameProcessor.h"

#include <memory>
#include <vector>

namespace Nivra::MediaSP {

class FrameProcessingChain {
public:
    // Empty when the chain cannot be built. A spec of the Unknown format is refused.
    static std::unique_ptr<FrameProcessingChain> Create(const AudioSampleSpec& source,
                                                        const AudioSampleSpec& destination);

    MediaSPErr Initialize(const AudioSampleSpec& source, const AudioSampleSpec& destination);
    std::pair<MediaFrameBuffer, MediaSPErr> ProcessData(const MediaFrameBuffer& input);

    std::size_t StepCount() const { return processors.size(); }

private:
    static std::vector<std::unique_ptr<IFrameProcessor>> MakeProcessors(const AudioSampleSpec& source,
                                                                         const AudioSampleSpec& destination);
    static std::unique_ptr<IFrameProcessor> MakeFrameTransformer(const AudioSampleSpec& input,
                                                                 const AudioSampleSpec& output);
    static std::unique_ptr<IFrameProcessor> MakeResampler(std::uint32_t fromRate, std::uint32_t toRate);

    bool initialised = false;
    std::vector<std::unique_ptr<IFrameProcessor>> processors;
};

}  // namespace Nivra::MediaSP
