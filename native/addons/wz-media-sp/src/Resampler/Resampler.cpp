#include "Resampler/Resampler.h"

#include "Asserts/Asserts.h"
#include "Logging/Logging.h"

#include <libresample.h>

#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace Nivra::MediaSP {
namespace {

// The largest factor the conversion is built for; 8 kHz to 192 kHz.
constexpr float kMaximumFactor = 24.0f;
// Zero samples pushed through a new handle, so that its filter delay is filled
// before the first real block.
constexpr int kPrimingSamples = 100;

}  // namespace

Resampler::Resampler(float fromRate, float toRate) {
    if (fromRate <= 0.0f || toRate <= 0.0f) {
        NIVRA_LOG_ERROR("Resampler::Resampler(). from and to rates should be positive. From: {}, To: {}", fromRate,
                        toRate);
        return;
    }
    factor = toRate / fromRate;
    if (factor > kMaximumFactor) {
        NIVRA_ASSERT(false, fmt::format("SAMPLE_RATE_NOT_SUPPORTED. From: {}, To: {}", fromRate, toRate));
        NIVRA_LOG_ERROR("Resampler::Resampler(). Resample factor is too big. From: {}, To: {}, Factor: {}", fromRate,
                        toRate, factor);
        return;
    }
    handle = resample_open(1, factor, factor);
    if (handle == nullptr) {
        NIVRA_LOG_ERROR("Resampler::Resampler(). resample_open failed. From: {}, To: {}, Factor: {}", fromRate, toRate,
                        factor);
        return;
    }
    NIVRA_LOG_INFO("Resampler::Resampler(). From: {}, To: {}, Factor: {}", fromRate, toRate, factor);
    const std::vector<float> zeros(kPrimingSamples, 0.0f);
    std::vector<float> scratch(static_cast<std::size_t>(std::ceil(factor * kPrimingSamples)) + 10);
    ResampleInputData(zeros.data(), kPrimingSamples, scratch.data(), static_cast<std::int32_t>(scratch.size()));
}

Resampler::~Resampler() {
    if (handle != nullptr) {
        resample_close(handle);
    }
}

std::uint64_t Resampler::CalculateOutputSize(std::uint64_t sampleCount) const {
    return static_cast<std::uint64_t>(static_cast<float>(sampleCount) * factor) + 10;
}

std::int32_t Resampler::ResampleInputData(const float* input, std::int32_t inputCount, float* output,
                                          std::int32_t outputCapacity) {
    if (handle == nullptr) {
        NIVRA_LOG_ERROR("Resampler::ResampleInputData(). Resample handle is null. InputSize: {}, OutputSize: {}",
                        inputCount, outputCapacity);
        return -1;
    }
    const std::uint64_t calculated = CalculateOutputSize(static_cast<std::uint64_t>(inputCount));
    if (outputCapacity < 0 || calculated > static_cast<std::uint64_t>(outputCapacity)) {
        NIVRA_LOG_ERROR(
            "Resampler::ResampleInputData(). Output buffer is too small. InputSize: {}, OutputSize: {}, "
            "CalculatedSize: {}",
            inputCount, outputCapacity, calculated);
        return -1;
    }
    return ResampleImpl(input, inputCount, output, static_cast<std::int32_t>(calculated));
}

std::int32_t Resampler::ResampleImpl(const float* input, std::int32_t inputCount, float* output,
                                     std::int32_t capacity) {
    std::int32_t consumed = 0;
    std::int32_t produced = 0;
    int result = 0;
    do {
        int used = 0;
        // libresample does not write through its input pointer.
        result = resample_process(handle, static_cast<double>(factor), const_cast<float*>(input) + consumed,
                                  inputCount - consumed, 0, &used, output + produced, capacity - produced);
        consumed += used;
        if (result >= 0) {
            produced += result;
        }
        NIVRA_LOG_TRACE(
            "Resampler::ResampleImpl(). Factor: {}, inBufferSize: {}, outBufferSize: {}, srcPos: {}, outAll: {}, "
            "srcUsed: {}, outputCount: {}",
            factor, inputCount, capacity, consumed, produced, used, result);
        // A call that neither takes nor gives a sample would repeat for ever.
        if (result == 0 && used == 0) {
            break;
        }
    } while (result > 0 || (result == 0 && consumed != inputCount));
    return produced;
}

}  // namespace Nivra::MediaSP
