#pragma once
// The sample-rate converter over libresample, with a delay line that makes every vector
// call return exactly the nominal number of samples.
//
// libresample's output per call varies by a sample or two and starts late by its filter
// delay. The first call therefore right-aligns what it produced behind zeros and holds
// one sample back; later calls emit held samples first and hold back the surplus.
//
// Threading: one stream on one thread at a time.
#include <cstdint>
#include <vector>

#include "nivra-dsp/ResamplerInterface.h"

namespace NIVRA::DSP {

class ResamplerLibresample : public ResamplerInterface {
public:
    // The channel count is accepted and not kept: every buffer is one sequence of samples.
    ResamplerLibresample(std::uint64_t inputRate, std::uint64_t outputRate, int channels, ResamplerQuality quality);
    ~ResamplerLibresample() override;

    ResamplerLibresample(const ResamplerLibresample&) = delete;
    ResamplerLibresample& operator=(const ResamplerLibresample&) = delete;

    bool isResamplingNeeded() override;
    bool reset() override;
    int process(const float* input, int inputCount, float* output, int outputCapacity) override;
    std::int64_t process(const std::vector<float>& input, std::vector<float>& output) override;
    // Throws VmsException for a quality outside 0..4.
    int getQualityAsInt(ResamplerQuality quality) override;

private:
    void open();
    // Feeds the whole input to libresample until it is consumed, the output room is
    // full or libresample stops making progress; returns the samples produced.
    int runCallLoop(const float* input, int inputCount, float* output, int outputRoom);
    // Moves the m_pendingCount samples behind the first `emitted` to the front of the
    // delay buffer.
    void keepPending(int emitted);

    void* m_handle = nullptr;
    double m_factor;
    double m_inputRate;
    double m_outputRate;
    int m_quality;
    // Sample slots the delay buffer keeps beyond one output block.
    int m_reserve = 1024;
    int m_pendingCount = 0;
    bool m_firstCall = true;
    std::vector<float> m_delayBuffer;
};

}  // namespace NIVRA::DSP
