#pragma once
// A chain step over an IResampler of float mono samples, owning its output. A sample
// that is NaN or infinite is replaced by 0 before the resampler sees it: its filter
// would spread one such sample into every later one, past the graph's own guard.
//
// Threads: one caller at a time; no lock.
#include "FrameProcessingChain/IFrameProcessor.h"
#include "NonCopyable.h"
#include "Resampler/IResampler.h"

#include <memory>
#include <vector>

namespace Nivra::MediaSP {

class ProcessorResampler : public IFrameProcessor, Utils::NonCopyable, Utils::NonMovable {
public:
    explicit ProcessorResampler(std::unique_ptr<IResampler> resampler);

    std::pair<MediaFrameBuffer, MediaSPErr> ProcessData(const MediaFrameBuffer& input) override;

private:
    std::unique_ptr<IResampler> resampler;
    std::vector<float> outputBuffer;
    std::vector<float> cleanedInput;
};

}  // namespace Nivra::MediaSP
