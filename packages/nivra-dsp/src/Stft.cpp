/*
 * Turns a real signal into a batch of short-time spectra: process cuts it into frames one hop
 * apart, multiplies each by a window, describes the batch to the DFT descriptor through shapes and
 * strides, and has it write interleaved real and imaginary parts into the caller's vector. The
 * constructor prepares the full-length window and initializes the descriptor once; process
 * configures that descriptor again on every call before computing. Because process overwrites
 * m_frames and m_dims, calls on one object must not overlap. The shape helpers work on lists of
 * dimensions and never touch a sample.
 */
#include "nivra-dsp/Stft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "nivra-common/VmsException.h"
#include "nivra-dsp/DftMkl.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_dsp_stft";
}  // namespace

namespace NIVRA::DSP {

namespace {

// The noreturn mark lets reshape end in a call to this without a return value behind it. The
// caller passes its own line, so the report points at the failed check and not at this helper.
[[noreturn]] void fail(const char* message, int line, const char* function) {
    throw COMMON::VmsException(message, kSource, line, function);
}

// The window over a whole frame: a shorter analysis window (or ones, when none is
// given) centred between zeros, otherwise the first n values of the window.
std::vector<float> frameWindow(std::uint64_t n, float windowLength, const std::vector<float>& window) {
    // Padding applies only when the frame is longer than the window. With n = 512 and a window
    // length of 400, count is 400 and offset is 56, which leaves 56 zeros on each side.
    if (static_cast<float>(n) > windowLength) {
        std::vector<float> result(n, 0.0f);
        // A fractional length is cut to whole samples. Zero or less gives no window values at all;
        // the test also avoids converting a negative float to an unsigned type, which is
        // undefined.
        const auto count = windowLength > 0.0f ? static_cast<std::size_t>(windowLength) : std::size_t{0};
        // An odd remainder is rounded down here: n = 8 with length 5 gives 1.5, so one zero goes
        // in front and two behind.
        const auto offset = static_cast<std::size_t>((static_cast<float>(n) - windowLength) * 0.5f);
        if (window.empty()) {
            std::fill_n(result.begin() + offset, count, 1.0f);
        } else if (window.size() < count) {
            fail("The window holds fewer values than the window length.", __LINE__, "Stft");
        } else {
            std::copy_n(window.begin(), count, result.begin() + offset);
        }
        return result;
    }
    if (window.empty()) {
        return std::vector<float>(n, 1.0f);
    }
    // From here the window must cover the whole frame. Values beyond the first n are ignored, so a
    // longer window is cut at its end and not centred.
    if (window.size() < n) {
        fail("The window holds fewer values than the transform size.", __LINE__, "Stft");
    }
    return std::vector<float>(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

// The window is built before the descriptor is initialized. A window that is too short therefore
// throws while there is nothing to finalize, which matters because a constructor that throws never
// reaches the destructor.
Stft::Stft(const StftConfig& config)
    : m_dft(std::make_unique<DftMkl>()),
      m_fftSize(config.fftSize),
      m_hopLength(config.hopLength),
      m_windowLength(config.windowLength),
      m_normalized(config.normalized),
      m_onesided(config.onesided),
      m_window(config.window) {
    m_frameWindow = frameWindow(m_fftSize, m_windowLength, m_window);
    DftSignalParams params;
    params.precision = 0;
    params.domain = 0;
    params.lengths = {m_fftSize};
    m_dft->initialize(params);
}

// finalize can throw when the descriptor cannot be freed, and an exception leaving a destructor
// would end the program, so it is swallowed here.
Stft::~Stft() {
    try {
        m_dft->finalize();
    } catch (...) {
    }
}

// Fills out with frames * bins complex values, two floats each, frame after frame. For 16 samples,
// n = 8 and hop 4 there are 8 / 4 + 1 = 3 frames of 5 one-sided bins, so out gets 30 floats.
// Samples behind the last whole frame are dropped.
void Stft::process(const std::vector<float>& signal, std::vector<float>& out) {
    const std::uint64_t n = m_fftSize;
    const std::uint64_t length = signal.size();
    // The frame count is computed from length - n, which must not wrap.
    if (length < n) {
        fail("The signal is shorter than the transform size.", __LINE__, "process");
    }
    const int hop = static_cast<int>(m_hopLength);
    // The negated comparison is also true for NaN, for which m_hopLength < 1.0f would be false. A
    // hop of zero would divide by zero in the frame count below.
    if (!(m_hopLength >= 1.0f) || hop < 1) {
        fail("The hop length must be at least one sample.", __LINE__, "process");
    }
    const std::uint64_t bins = m_onesided ? n / 2 + 1 : n;

    // Frames: F by the integer hop, F' in single precision; only F' are transformed.
    const std::uint64_t frameCount = (length - n) / static_cast<std::uint64_t>(hop) + 1;
    // The two counts differ for a fractional hop. With length - n = 6 and a hop of 2.5, the
    // integer hop 2 gives 4 frames, while 6 / 2.5 + 1 = 3.4 gives 3. Since length is at least n,
    // there is at least one frame.
    std::uint64_t transformed = static_cast<std::uint64_t>(static_cast<float>(length - n) / m_hopLength + 1.0f);
    // Float rounding of a very long signal could count one frame more than there is.
    transformed = std::min(transformed, frameCount);

    m_frames.resize(transformed * n);
    for (std::uint64_t f = 0; f < transformed; ++f) {
        // Frames start at multiples of the integer hop even when the configured hop has a
        // fraction. Limiting the count to frameCount keeps the last read, at f * hop + n - 1,
        // inside the signal.
        const float* frame = signal.data() + f * static_cast<std::uint64_t>(hop);
        float* target = m_frames.data() + f * n;
        for (std::uint64_t i = 0; i < n; ++i) {
            target[i] = frame[i] * m_frameWindow[i];
        }
    }
    m_dims = {1, transformed, n};

    // Transform along the last axis: the other axes, by decreasing stride, form the batch.
    std::vector<std::uint64_t> outShape = m_dims;
    outShape.back() = bins;
    // For three frames of 8 samples the shape {1, 3, 8} has strides {24, 8, 1}, so the two batch
    // axes are already in order. With a single frame their strides are equal, and the stable sort
    // keeps axis 0 first.
    const std::vector<std::uint64_t> strides = getStrides(m_dims);
    std::vector<std::uint64_t> order(m_dims.size() - 1);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&strides](std::uint64_t a, std::uint64_t b) { return strides[a] > strides[b]; });
    order.push_back(m_dims.size() - 1);
    // Folds the batch axes into one: {1, 3, 8} becomes {3, 8}, and the output shape {1, 3, 5}
    // becomes {3, 5}. The first entry is then the number of transforms.
    const std::vector<std::uint64_t> inShape2d = reshape(permute(m_dims, order), {-1, static_cast<std::int64_t>(n)});
    const std::vector<std::uint64_t> outShape2d =
        reshape(permute(outShape, order), {-1, static_cast<std::int64_t>(bins)});
    const std::vector<std::uint64_t> inStrides = getStrides(inShape2d);
    const std::vector<std::uint64_t> outStrides = getStrides(outShape2d);
    const std::uint64_t batch = inShape2d[0];

    // The first entry is the offset of the first element, the second the step between neighbours,
    // here 1. The configuration carries only the addresses of these arrays, so they must outlive
    // configure; they stay alive until process returns.
    const std::array<std::int64_t, 2> inputStrides = {0, static_cast<std::int64_t>(inStrides[1])};
    const std::array<std::int64_t, 2> outputStrides = {0, static_cast<std::int64_t>(outStrides[1])};
    DftConfig config;
    config.intValues[DftParameter::NumberOfTransforms] = static_cast<std::int32_t>(batch);
    // Distances count elements of their own side: 8 floats between input frames, but 5 complex
    // bins, which is 10 floats, between output spectra.
    config.intValues[DftParameter::InputDistance] = static_cast<std::int32_t>(inStrides[0]);
    config.intValues[DftParameter::OutputDistance] = static_cast<std::int32_t>(outStrides[0]);
    config.wideValues[DftParameter::InputStrides] = reinterpret_cast<std::intptr_t>(inputStrides.data());
    config.wideValues[DftParameter::OutputStrides] = reinterpret_cast<std::intptr_t>(outputStrides.data());
    config.enumValues[DftParameter::Placement] = DftValue::NotInPlace;
    config.enumValues[DftParameter::ConjugateEvenStorage] = DftValue::ComplexComplex;
    // Scaling by one over the square root of n keeps the energy of the full spectrum equal to that
    // of the windowed frame; for n = 256 the factor is 1/16.
    if (m_normalized) {
        config.realValues[DftParameter::ForwardScale] = 1.0 / std::sqrt(static_cast<double>(n));
    }
    m_dft->configure(config);

    // The batch is written straight into out: with these shapes the copy through the
    // output strides keeps the order unchanged.
    out.assign(2 * batch * bins, 0.0f);
    m_dft->computeForward(m_frames, out);

    m_dims = transpose(outShape);
}

// Row-major strides: the last axis has stride 1, and each earlier one is the product of the sizes
// behind it.
std::vector<std::uint64_t> Stft::getStrides(const std::vector<std::uint64_t>& shape) {
    if (shape.empty()) {
        fail("Input strides are empty.", __LINE__, "getStrides");
    }
    if (shape.size() > 3) {
        fail("Input strides dim greater than 3 are not supported yet.", __LINE__, "getStrides");
    }
    std::vector<std::uint64_t> strides(shape.size(), 1);
    // Runs from the back because each stride needs the finished one behind it. The index is
    // unsigned, so the loop has to stop at i > 0.
    for (std::size_t i = shape.size() - 1; i > 0; --i) {
        strides[i - 1] = strides[i] * shape[i];
    }
    return strides;
}

// Reorders sizes only: {1, 3, 8} with order {0, 2, 1} gives {1, 8, 3}. The result has as many
// entries as order, and repeated axes are not refused.
std::vector<std::uint64_t> Stft::permute(const std::vector<std::uint64_t>& shape,
                                         const std::vector<std::uint64_t>& order) {
    if (shape.empty() || order.empty()) {
        fail("Input data are empty.", __LINE__, "permute");
    }
    std::vector<std::uint64_t> result;
    result.reserve(order.size());
    for (std::uint64_t axis : order) {
        // An entry equal to the number of dimensions names no axis either.
        if (axis >= shape.size()) {
            fail("The permutation value is greater than the input.", __LINE__, "permute");
        }
        result.push_back(shape[axis]);
    }
    return result;
}

std::vector<std::uint64_t> Stft::reshape(const std::vector<std::uint64_t>& shape,
                                         const std::vector<std::int64_t>& target) {
    if (shape.empty()) {
        fail("Input dimension is empty.", __LINE__, "reshape");
    }
    if (target.empty()) {
        fail("ReshapeDims is empty.", __LINE__, "reshape");
    }
    if (shape.size() != 3) {
        fail("Dimension of input is not yet supported.", __LINE__, "reshape");
    }
    const std::uint64_t count = shape[0] * shape[1] * shape[2];
    // An entry of -1 asks for an inferred size and is left out of the product. For {1, 3, 8} and
    // target {-1, 8}, known is 8, within the 24 elements available.
    std::int64_t known = 1;
    for (std::int64_t entry : target) {
        if (entry != -1) {
            known *= entry;
        }
    }
    if (known > static_cast<std::int64_t>(count)) {
        fail(" Reshape larger than the size of the input.", __LINE__, "reshape");
    }
    if (target.size() == 1) {
        if (target[0] != static_cast<std::int64_t>(count)) {
            fail("The size of the input is not equal to the reshape.", __LINE__, "reshape");
        }
        return {count};
    }
    if (target.size() != 2) {
        fail("ReshapeDims of more than two dimensions are not supported yet.", __LINE__, "reshape");
    }
    if (target[0] == -1 && target[1] == -1) {
        fail(" Only one dimension can be inferred.", __LINE__, "reshape");
    }
    // The known entry does not enter the result: the last axis is kept and the first two are
    // multiplied. process passes the size of the last axis as that entry, so both agree.
    if (target[0] == -1) {
        return {shape[0] * shape[1], shape[2]};
    }
    if (target[1] == -1) {
        return {shape[0], shape[1] * shape[2]};
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const auto d = static_cast<std::int64_t>(shape[i]);
        if (d == target[0] || d == target[1]) {
            std::uint64_t others = 1;
            for (std::size_t j = 0; j < shape.size(); ++j) {
                if (j != i) {
                    others *= shape[j];
                }
            }
            return {shape[i], others};
        }
    }
    fail("At least one reshape dimension must be equal to the input.", __LINE__, "reshape");
}

// Describes the result as bins before frames, with a last axis of 2 for real and imaginary part:
// {1, 3, 5} becomes {1, 5, 3, 2}. Only the list changes; no data is moved.
std::vector<std::uint64_t> Stft::transpose(const std::vector<std::uint64_t>& shape) {
    if (shape.empty()) {
        fail("Transposed data should initially be the same size as the old data.", __LINE__, "transpose");
    }
    if (shape.size() == 1) {
        fail("The size of the transposed data must be greater than one.", __LINE__, "transpose");
    }
    if (shape.size() == 2) {
        // There is no third entry to swap with.
        fail("The transposed data must have at least three dimensions.", __LINE__, "transpose");
    }
    std::vector<std::uint64_t> result = shape;
    std::swap(result[1], result[2]);
    result.push_back(2);
    return result;
}

}  // namespace NIVRA::DSP
