#pragma once
// A mono sample-rate converter of 32-bit float samples, one buffer at a time.
//
// Threading: an instance serves one stream on one thread at a time; its state is not
// protected.
#include <cstdint>
#include <vector>

namespace NIVRA::DSP {

// Quality selection: 0 and 1 select the low-quality filter, 2 to 4 the high-quality one.
enum class ResamplerQuality : int { Lowest = 0, Low = 1, Medium = 2, High = 3, Highest = 4 };

// Channel selection; every buffer is treated as one sequence of samples either way.
enum class ResamplerChannels : int { Mono = 0, Stereo = 1 };

class ResamplerInterface {
public:
    virtual ~ResamplerInterface() = default;

    virtual bool isResamplingNeeded() = 0;
    // Starts the conversion afresh; samples still held back are written out first.
    virtual bool reset() = 0;
    // Converts into a raw buffer: returns the number of samples written, exactly what the
    // converter produced, with no pass-through and no delay line.
    virtual int process(const float* input, int inputCount, float* output, int outputCapacity) = 0;
    // Converts a buffer into exactly the nominal number of output samples (the input size
    // times the rate factor, truncated) and returns the number the converter produced.
    virtual std::int64_t process(const std::vector<float>& input, std::vector<float>& output) = 0;
    virtual int getQualityAsInt(ResamplerQuality quality) = 0;
};

}  // namespace NIVRA::DSP
