#pragma once
// The echo canceller that the media layer drives: one object per pair of far-end
// (reverse) and near-end streams, fed in 10 ms chunks of interleaved samples.
//
// Threading: an object is not thread-safe; its owner serialises every call.
// Formats: the object is created without a format. Each call carries the
// configuration of its own side; a side whose configuration changes starts over.
// Float samples are in [-1, 1], 16-bit samples in their full range.
// Results: 0 on success, a negative code otherwise (the samples are then left as
// they were).
#include <cstddef>
#include <cstdint>

// The library's interface is exported; everything else in it stays hidden.
#define NIVRA_AEC_API __attribute__((visibility("default")))

namespace nivra_aec {

// One side's format for one 10 ms chunk.
struct StreamConfig {
    std::int32_t sample_rate_hz = 0;
    std::size_t num_channels = 0;
    // Samples of one channel in 10 ms: sample_rate_hz / 100.
    std::int64_t samples_per_channel = 0;
};

// Codes other than 0 that the calls answer.
enum Error : std::int32_t {
    kNoError = 0,
    kNullPointerError = -5,
    kBadSampleRateError = -7,
    kBadDataLengthError = -8,
    kBadNumberChannelsError = -9,
};

class NIVRA_AEC_API AEC {
public:
    // A new canceller owned by the caller; null when the engine cannot be made.
    static AEC* create();

    virtual ~AEC() = default;

    // Removes the echo of the far end from one near-end chunk. src and dest may be
    // the same memory; input and output configurations must describe the same format.
    virtual std::int32_t process_stream(const float* src, const StreamConfig& input_config,
                                        const StreamConfig& output_config, float* dest) = 0;
    virtual std::int32_t process_stream(const std::int16_t* src, const StreamConfig& input_config,
                                        const StreamConfig& output_config, std::int16_t* dest) = 0;

    // Takes one far-end chunk as the echo reference; the samples are not changed.
    virtual std::int32_t analyze_reverse_stream(const float* data, const StreamConfig& config) = 0;
    virtual std::int32_t analyze_reverse_stream(const std::int16_t* data, const StreamConfig& config) = 0;

protected:
    AEC() = default;
    AEC(const AEC&) = delete;
    AEC& operator=(const AEC&) = delete;
};

}  // namespace nivra_aec
