// The DFTI descriptor interface over KissFFT.
//
// A descriptor owns its KissFFT plans and scratch buffers from creation on, so commit
// only validates the layout and computing never allocates. Each transform of a batch is
// gathered through the input offset, stride and distance into contiguous scratch,
// transformed there, scaled and scattered through the output layout; this also makes
// in-place placement safe for a single transform.
//
// Double precision and transforms of several dimensions run on KissFFT's C++ template:
// one complex plan per axis and direction, applied axis by axis. A real transform of
// several dimensions halves its last axis on the spectrum side (n/2 + 1 bins).
#include <algorithm>
#include <climits>
#include <complex>
#include <cstdarg>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "kiss_fft.h"
#include "kiss_fftr.h"
#include "kissfft.hh"
#include "mkl_dfti.h"

namespace {

// A transform of any dimension count in precision T, axis by axis. Every buffer and
// plan is made at construction; a first run there sizes the plans' own scratch.
template <typename T>
struct AxisTransform {
    using Complex = std::complex<T>;

    AxisTransform(bool real, std::vector<MKL_LONG> axisLengths) : realDomain(real), lengths(std::move(axisLengths)) {
        spectrumLengths = lengths;
        if (realDomain) {
            spectrumLengths.back() = lengths.back() / 2 + 1;
        }
        for (MKL_LONG n : lengths) {
            forwardPlans.emplace_back(static_cast<std::size_t>(n), false);
            backwardPlans.emplace_back(static_cast<std::size_t>(n), true);
            longest = std::max(longest, static_cast<std::size_t>(n));
        }
        timeCount = product(lengths);
        spectrumCount = product(spectrumLengths);
        time.assign(timeCount, T{});
        spectrum.assign(spectrumCount, Complex{});
        lineIn.assign(longest, Complex{});
        lineOut.assign(longest, Complex{});
        for (std::size_t axis = 0; axis < lengths.size(); ++axis) {
            forwardPlans[axis].transform(lineIn.data(), lineOut.data());
            backwardPlans[axis].transform(lineIn.data(), lineOut.data());
        }
    }

    static std::size_t product(const std::vector<MKL_LONG>& values) {
        std::size_t result = 1;
        for (MKL_LONG v : values) {
            result *= static_cast<std::size_t>(v);
        }
        return result;
    }

    // Row-major strides of a buffer of the given axis lengths.
    static std::vector<std::size_t> rowMajor(const std::vector<MKL_LONG>& axisLengths) {
        std::vector<std::size_t> strides(axisLengths.size(), 1);
        for (std::size_t k = axisLengths.size() - 1; k > 0; --k) {
            strides[k - 1] = strides[k] * static_cast<std::size_t>(axisLengths[k]);
        }
        return strides;
    }

    // Position in the caller's layout of the element with contiguous index `flat`
    // in a row-major buffer of the given axis lengths.
    static std::ptrdiff_t position(const std::vector<MKL_LONG>& strides, MKL_LONG distance, MKL_LONG batch,
                                   const std::vector<MKL_LONG>& axisLengths, std::size_t flat) {
        MKL_LONG at = strides[0] + batch * distance;
        for (std::size_t k = axisLengths.size(); k-- > 0;) {
            const auto n = static_cast<std::size_t>(axisLengths[k]);
            at += static_cast<MKL_LONG>(flat % n) * strides[k + 1];
            flat /= n;
        }
        return static_cast<std::ptrdiff_t>(at);
    }

    // One complex transform along `axis` of every line of a row-major buffer.
    void alongAxis(Complex* data, const std::vector<MKL_LONG>& axisLengths, std::size_t axis, bool forward) {
        const std::vector<std::size_t> strides = rowMajor(axisLengths);
        const auto n = static_cast<std::size_t>(axisLengths[axis]);
        const std::size_t count = product(axisLengths);
        const kissfft<T>& plan = forward ? forwardPlans[axis] : backwardPlans[axis];
        for (std::size_t start = 0; start < count; ++start) {
            // A line starts where the index along the axis is 0.
            if ((start / strides[axis]) % n != 0) {
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                lineIn[i] = data[start + i * strides[axis]];
            }
            plan.transform(lineIn.data(), lineOut.data());
            for (std::size_t i = 0; i < n; ++i) {
                data[start + i * strides[axis]] = lineOut[i];
            }
        }
    }

    // Real forward along the last axis: each real row becomes its n/2 + 1 bins.
    void realRowsForward() {
        const auto n = static_cast<std::size_t>(lengths.back());
        const auto bins = static_cast<std::size_t>(spectrumLengths.back());
        for (std::size_t row = 0; row < timeCount / n; ++row) {
            for (std::size_t i = 0; i < n; ++i) {
                lineIn[i] = Complex(time[row * n + i], T{});
            }
            forwardPlans.back().transform(lineIn.data(), lineOut.data());
            for (std::size_t k = 0; k < bins; ++k) {
                spectrum[row * bins + k] = lineOut[k];
            }
        }
    }

    // Real backward along the last axis: the conjugate-even rows are completed and
    // the real part of their inverse is the signal.
    void realRowsBackward() {
        const auto n = static_cast<std::size_t>(lengths.back());
        const auto bins = static_cast<std::size_t>(spectrumLengths.back());
        for (std::size_t row = 0; row < timeCount / n; ++row) {
            for (std::size_t k = 0; k < bins; ++k) {
                lineIn[k] = spectrum[row * bins + k];
            }
            for (std::size_t k = bins; k < n; ++k) {
                lineIn[k] = std::conj(lineIn[n - k]);
            }
            backwardPlans.back().transform(lineIn.data(), lineOut.data());
            for (std::size_t i = 0; i < n; ++i) {
                time[row * n + i] = lineOut[i].real();
            }
        }
    }

    bool realDomain;
    std::vector<MKL_LONG> lengths;
    std::vector<MKL_LONG> spectrumLengths;
    std::vector<kissfft<T>> forwardPlans;
    std::vector<kissfft<T>> backwardPlans;
    std::size_t longest = 0;
    std::size_t timeCount = 0;
    std::size_t spectrumCount = 0;
    std::vector<T> time;
    std::vector<Complex> spectrum;
    std::vector<Complex> lineIn;
    std::vector<Complex> lineOut;
};

}  // namespace

struct DFTI_DESCRIPTOR {
    bool realDomain = true;
    int length = 0;
    // Every axis, outermost first; one entry for a one-dimensional transform.
    std::vector<MKL_LONG> lengths;
    double forwardScale = 1.0;
    double backwardScale = 1.0;
    MKL_LONG transforms = 1;
    MKL_LONG inputDistance = 0;
    MKL_LONG outputDistance = 0;
    // {offset, one stride per axis}, in elements of the data each side holds (real or
    // complex); row-major and contiguous unless set.
    std::vector<MKL_LONG> inputStrides{0, 1};
    std::vector<MKL_LONG> outputStrides{0, 1};
    int placement = DFTI_INPLACE;
    bool committed = false;

    // KissFFT's real transform needs an even length; odd real lengths and the complex
    // domain use the complex plans.
    kiss_fftr_cfg realForward = nullptr;
    kiss_fftr_cfg realBackward = nullptr;
    kiss_fft_cfg complexForward = nullptr;
    kiss_fft_cfg complexBackward = nullptr;

    std::vector<kiss_fft_scalar> timeReal;
    std::vector<kiss_fft_cpx> timeComplex;
    std::vector<kiss_fft_cpx> spectrum;

    // Double precision or several axes: the axis-by-axis transform of that precision.
    std::unique_ptr<AxisTransform<float>> axesSingle;
    std::unique_ptr<AxisTransform<double>> axesDouble;

    ~DFTI_DESCRIPTOR() {
        kiss_fftr_free(realForward);
        kiss_fftr_free(realBackward);
        kiss_fft_free(complexForward);
        kiss_fft_free(complexBackward);
    }

    bool usesRealPlans() const { return realDomain && length % 2 == 0; }
    // Number of complex values one transform reads or writes on the spectrum side.
    int spectrumLength() const { return realDomain ? length / 2 + 1 : length; }
};

namespace {

bool allocatePlans(DFTI_DESCRIPTOR& d) {
    if (d.usesRealPlans()) {
        d.realForward = kiss_fftr_alloc(d.length, 0, nullptr, nullptr);
        d.realBackward = kiss_fftr_alloc(d.length, 1, nullptr, nullptr);
        if (d.realForward == nullptr || d.realBackward == nullptr) {
            return false;
        }
    } else {
        d.complexForward = kiss_fft_alloc(d.length, 0, nullptr, nullptr);
        d.complexBackward = kiss_fft_alloc(d.length, 1, nullptr, nullptr);
        if (d.complexForward == nullptr || d.complexBackward == nullptr) {
            return false;
        }
    }
    d.timeReal.assign(static_cast<std::size_t>(d.length), 0.0f);
    d.timeComplex.assign(static_cast<std::size_t>(d.length), kiss_fft_cpx{0.0f, 0.0f});
    d.spectrum.assign(static_cast<std::size_t>(d.length), kiss_fft_cpx{0.0f, 0.0f});
    return true;
}

// Position of element i of transform b in a strided, batched layout.
std::ptrdiff_t position(const std::vector<MKL_LONG>& strides, MKL_LONG distance, MKL_LONG b, int i) {
    return static_cast<std::ptrdiff_t>(strides[0] + b * distance + static_cast<MKL_LONG>(i) * strides[1]);
}

void scaleInPlace(kiss_fft_cpx* values, int count, float scale) {
    if (scale == 1.0f) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        values[i].r *= scale;
        values[i].i *= scale;
    }
}

void forwardReal(DFTI_DESCRIPTOR& d, const float* in, kiss_fft_cpx* out) {
    const int n = d.length;
    const int bins = d.spectrumLength();
    const float scale = static_cast<float>(d.forwardScale);
    for (MKL_LONG b = 0; b < d.transforms; ++b) {
        if (d.usesRealPlans()) {
            for (int i = 0; i < n; ++i) {
                d.timeReal[i] = in[position(d.inputStrides, d.inputDistance, b, i)];
            }
            kiss_fftr(d.realForward, d.timeReal.data(), d.spectrum.data());
        } else {
            for (int i = 0; i < n; ++i) {
                d.timeComplex[i] = kiss_fft_cpx{in[position(d.inputStrides, d.inputDistance, b, i)], 0.0f};
            }
            kiss_fft(d.complexForward, d.timeComplex.data(), d.spectrum.data());
        }
        scaleInPlace(d.spectrum.data(), bins, scale);
        for (int k = 0; k < bins; ++k) {
            out[position(d.outputStrides, d.outputDistance, b, k)] = d.spectrum[k];
        }
    }
}

void backwardReal(DFTI_DESCRIPTOR& d, const kiss_fft_cpx* in, float* out) {
    const int n = d.length;
    const int bins = d.spectrumLength();
    const float scale = static_cast<float>(d.backwardScale);
    for (MKL_LONG b = 0; b < d.transforms; ++b) {
        for (int k = 0; k < bins; ++k) {
            d.spectrum[k] = in[position(d.inputStrides, d.inputDistance, b, k)];
        }
        if (d.usesRealPlans()) {
            kiss_fftri(d.realBackward, d.spectrum.data(), d.timeReal.data());
        } else {
            // Rebuild the redundant half of the conjugate-even spectrum; the real part of
            // the complex result is the signal.
            for (int k = 1; k < bins; ++k) {
                d.spectrum[n - k] = kiss_fft_cpx{d.spectrum[k].r, -d.spectrum[k].i};
            }
            kiss_fft(d.complexBackward, d.spectrum.data(), d.timeComplex.data());
            for (int i = 0; i < n; ++i) {
                d.timeReal[i] = d.timeComplex[i].r;
            }
        }
        for (int i = 0; i < n; ++i) {
            out[position(d.outputStrides, d.outputDistance, b, i)] =
                scale == 1.0f ? d.timeReal[i] : d.timeReal[i] * scale;
        }
    }
}

void transformComplex(DFTI_DESCRIPTOR& d, bool forward, const kiss_fft_cpx* in, kiss_fft_cpx* out) {
    const int n = d.length;
    const float scale = static_cast<float>(forward ? d.forwardScale : d.backwardScale);
    for (MKL_LONG b = 0; b < d.transforms; ++b) {
        for (int i = 0; i < n; ++i) {
            d.timeComplex[i] = in[position(d.inputStrides, d.inputDistance, b, i)];
        }
        kiss_fft(forward ? d.complexForward : d.complexBackward, d.timeComplex.data(), d.spectrum.data());
        scaleInPlace(d.spectrum.data(), n, scale);
        for (int i = 0; i < n; ++i) {
            out[position(d.outputStrides, d.outputDistance, b, i)] = d.spectrum[i];
        }
    }
}

// Each transform of the batch is gathered whole into the plan's buffers before anything
// is written, transformed axis by axis, scaled and scattered.
template <typename T>
void computeAxes(DFTI_DESCRIPTOR& d, AxisTransform<T>& t, bool forward, void* in, void* out) {
    using Complex = std::complex<T>;
    const T scale = static_cast<T>(forward ? d.forwardScale : d.backwardScale);
    const std::size_t axes = t.lengths.size();
    for (MKL_LONG b = 0; b < d.transforms; ++b) {
        if (!t.realDomain) {
            const auto* src = static_cast<const Complex*>(in);
            for (std::size_t i = 0; i < t.timeCount; ++i) {
                t.spectrum[i] = src[t.position(d.inputStrides, d.inputDistance, b, t.lengths, i)];
            }
            for (std::size_t axis = 0; axis < axes; ++axis) {
                t.alongAxis(t.spectrum.data(), t.lengths, axis, forward);
            }
            auto* dst = static_cast<Complex*>(out);
            for (std::size_t i = 0; i < t.timeCount; ++i) {
                dst[t.position(d.outputStrides, d.outputDistance, b, t.lengths, i)] = t.spectrum[i] * scale;
            }
        } else if (forward) {
            const auto* src = static_cast<const T*>(in);
            for (std::size_t i = 0; i < t.timeCount; ++i) {
                t.time[i] = src[t.position(d.inputStrides, d.inputDistance, b, t.lengths, i)];
            }
            t.realRowsForward();
            for (std::size_t axis = 0; axis + 1 < axes; ++axis) {
                t.alongAxis(t.spectrum.data(), t.spectrumLengths, axis, true);
            }
            auto* dst = static_cast<Complex*>(out);
            for (std::size_t i = 0; i < t.spectrumCount; ++i) {
                dst[t.position(d.outputStrides, d.outputDistance, b, t.spectrumLengths, i)] = t.spectrum[i] * scale;
            }
        } else {
            const auto* src = static_cast<const Complex*>(in);
            for (std::size_t i = 0; i < t.spectrumCount; ++i) {
                t.spectrum[i] = src[t.position(d.inputStrides, d.inputDistance, b, t.spectrumLengths, i)];
            }
            for (std::size_t axis = 0; axis + 1 < axes; ++axis) {
                t.alongAxis(t.spectrum.data(), t.spectrumLengths, axis, false);
            }
            t.realRowsBackward();
            auto* dst = static_cast<T*>(out);
            for (std::size_t i = 0; i < t.timeCount; ++i) {
                dst[t.position(d.outputStrides, d.outputDistance, b, t.lengths, i)] = t.time[i] * scale;
            }
        }
    }
}

MKL_LONG compute(DFTI_DESCRIPTOR_HANDLE d, bool forward, void* in, void* out) {
    if (d == nullptr || !d->committed) {
        return DFTI_BAD_DESCRIPTOR;
    }
    if (in == nullptr || out == nullptr) {
        return DFTI_INVALID_CONFIGURATION;
    }
    if (d->axesSingle) {
        computeAxes(*d, *d->axesSingle, forward, in, out);
    } else if (d->axesDouble) {
        computeAxes(*d, *d->axesDouble, forward, in, out);
    } else if (!d->realDomain) {
        transformComplex(*d, forward, static_cast<const kiss_fft_cpx*>(in), static_cast<kiss_fft_cpx*>(out));
    } else if (forward) {
        forwardReal(*d, static_cast<const float*>(in), static_cast<kiss_fft_cpx*>(out));
    } else {
        backwardReal(*d, static_cast<const kiss_fft_cpx*>(in), static_cast<float*>(out));
    }
    return DFTI_NO_ERROR;
}

}  // namespace

extern "C" {

MKL_LONG DftiCreateDescriptor(DFTI_DESCRIPTOR_HANDLE* handle, enum DFTI_CONFIG_VALUE precision,
                              enum DFTI_CONFIG_VALUE domain, MKL_LONG dimension, ...) {
    if (handle == nullptr) {
        return DFTI_INVALID_CONFIGURATION;
    }
    *handle = nullptr;
    if (precision != DFTI_SINGLE && precision != DFTI_DOUBLE) {
        return DFTI_INVALID_CONFIGURATION;
    }
    if (domain != DFTI_REAL && domain != DFTI_COMPLEX) {
        return DFTI_INVALID_CONFIGURATION;
    }
    // The interface knows at most seven axes.
    if (dimension < 1 || dimension > 7) {
        return DFTI_INVALID_CONFIGURATION;
    }
    std::vector<MKL_LONG> lengths;
    va_list args;
    va_start(args, dimension);
    if (dimension == 1) {
        lengths.push_back(va_arg(args, MKL_LONG));
    } else {
        const MKL_LONG* given = va_arg(args, const MKL_LONG*);
        if (given != nullptr) {
            lengths.assign(given, given + dimension);
        }
    }
    va_end(args);
    if (lengths.empty()) {
        return DFTI_INVALID_CONFIGURATION;
    }
    // The plans index with 32-bit sizes; so does every buffer of a transform.
    MKL_LONG total = 1;
    for (MKL_LONG length : lengths) {
        if (length < 1) {
            return DFTI_INVALID_CONFIGURATION;
        }
        if (length > INT_MAX) {
            return DFTI_1D_LENGTH_EXCEEDS_INT32;
        }
        total *= length;
        if (total > INT_MAX) {
            return DFTI_INVALID_CONFIGURATION;
        }
    }

    auto* descriptor = new (std::nothrow) DFTI_DESCRIPTOR;
    if (descriptor == nullptr) {
        return DFTI_MEMORY_ERROR;
    }
    descriptor->realDomain = domain == DFTI_REAL;
    descriptor->length = static_cast<int>(lengths.back());
    descriptor->lengths = lengths;
    // Row-major and contiguous: the real side of a real transform or the complex data,
    // and on the spectrum side of a real transform the halved last axis.
    std::vector<MKL_LONG> spectrumLengths = lengths;
    if (descriptor->realDomain) {
        spectrumLengths.back() = lengths.back() / 2 + 1;
    }
    const auto defaultStrides = [](const std::vector<MKL_LONG>& axisLengths) {
        std::vector<MKL_LONG> strides(axisLengths.size() + 1, 1);
        strides[0] = 0;
        for (std::size_t k = axisLengths.size() - 1; k > 0; --k) {
            strides[k] = strides[k + 1] * axisLengths[k];
        }
        return strides;
    };
    descriptor->inputStrides = defaultStrides(lengths);
    descriptor->outputStrides = defaultStrides(spectrumLengths);
    try {
        bool allocated = true;
        if (precision == DFTI_DOUBLE) {
            descriptor->axesDouble = std::make_unique<AxisTransform<double>>(descriptor->realDomain, lengths);
        } else if (lengths.size() > 1) {
            descriptor->axesSingle = std::make_unique<AxisTransform<float>>(descriptor->realDomain, lengths);
        } else {
            allocated = allocatePlans(*descriptor);
        }
        if (!allocated) {
            delete descriptor;
            return DFTI_MEMORY_ERROR;
        }
    } catch (const std::bad_alloc&) {
        delete descriptor;
        return DFTI_MEMORY_ERROR;
    }
    *handle = descriptor;
    return DFTI_NO_ERROR;
}

MKL_LONG DftiSetValue(DFTI_DESCRIPTOR_HANDLE handle, enum DFTI_CONFIG_PARAM parameter, ...) {
    if (handle == nullptr) {
        return DFTI_BAD_DESCRIPTOR;
    }
    MKL_LONG status = DFTI_NO_ERROR;
    va_list args;
    va_start(args, parameter);
    switch (parameter) {
        case DFTI_FORWARD_SCALE:
            handle->forwardScale = va_arg(args, double);
            break;
        case DFTI_BACKWARD_SCALE:
            handle->backwardScale = va_arg(args, double);
            break;
        case DFTI_NUMBER_OF_TRANSFORMS: {
            const MKL_LONG count = va_arg(args, MKL_LONG);
            if (count < 1) {
                status = DFTI_INVALID_CONFIGURATION;
            } else {
                handle->transforms = count;
            }
            break;
        }
        case DFTI_INPUT_DISTANCE:
            handle->inputDistance = va_arg(args, MKL_LONG);
            break;
        case DFTI_OUTPUT_DISTANCE:
            handle->outputDistance = va_arg(args, MKL_LONG);
            break;
        case DFTI_PLACEMENT: {
            const int value = va_arg(args, int);
            if (value != DFTI_INPLACE && value != DFTI_NOT_INPLACE) {
                status = DFTI_INVALID_CONFIGURATION;
            } else {
                handle->placement = value;
            }
            break;
        }
        case DFTI_CONJUGATE_EVEN_STORAGE: {
            // Only the complex-complex layout (distances and strides in complex values).
            const int value = va_arg(args, int);
            if (value == DFTI_COMPLEX_REAL) {
                status = DFTI_UNIMPLEMENTED;
            } else if (value != DFTI_COMPLEX_COMPLEX) {
                status = DFTI_INVALID_CONFIGURATION;
            }
            break;
        }
        case DFTI_INPUT_STRIDES:
        case DFTI_OUTPUT_STRIDES: {
            const MKL_LONG* strides = va_arg(args, const MKL_LONG*);
            if (strides == nullptr) {
                status = DFTI_INVALID_CONFIGURATION;
                break;
            }
            // The offset, then one stride per axis.
            std::vector<MKL_LONG>& target =
                parameter == DFTI_INPUT_STRIDES ? handle->inputStrides : handle->outputStrides;
            target.assign(strides, strides + handle->lengths.size() + 1);
            break;
        }
        default:
            status = DFTI_INVALID_CONFIGURATION;
            break;
    }
    va_end(args);
    if (status == DFTI_NO_ERROR) {
        handle->committed = false;
    }
    return status;
}

MKL_LONG DftiCommitDescriptor(DFTI_DESCRIPTOR_HANDLE handle) {
    if (handle == nullptr) {
        return DFTI_BAD_DESCRIPTOR;
    }
    handle->committed = false;
    if (handle->transforms > 1 && (handle->inputDistance == 0 || handle->outputDistance == 0)) {
        return DFTI_INCONSISTENT_CONFIGURATION;
    }
    for (std::size_t axis = 0; axis < handle->lengths.size(); ++axis) {
        if (handle->lengths[axis] > 1 &&
            (handle->inputStrides[axis + 1] == 0 || handle->outputStrides[axis + 1] == 0)) {
            return DFTI_INCONSISTENT_CONFIGURATION;
        }
    }
    handle->committed = true;
    return DFTI_NO_ERROR;
}

MKL_LONG DftiComputeForward(DFTI_DESCRIPTOR_HANDLE handle, void* data, ...) {
    void* out = data;
    if (handle != nullptr && handle->placement == DFTI_NOT_INPLACE) {
        va_list args;
        va_start(args, data);
        out = va_arg(args, void*);
        va_end(args);
    }
    return compute(handle, true, data, out);
}

MKL_LONG DftiComputeBackward(DFTI_DESCRIPTOR_HANDLE handle, void* data, ...) {
    void* out = data;
    if (handle != nullptr && handle->placement == DFTI_NOT_INPLACE) {
        va_list args;
        va_start(args, data);
        out = va_arg(args, void*);
        va_end(args);
    }
    return compute(handle, false, data, out);
}

MKL_LONG DftiFreeDescriptor(DFTI_DESCRIPTOR_HANDLE* handle) {
    if (handle == nullptr || *handle == nullptr) {
        return DFTI_BAD_DESCRIPTOR;
    }
    delete *handle;
    *handle = nullptr;
    return DFTI_NO_ERROR;
}

void mkl_free_buffers(void) {
    kiss_fft_cleanup();
}

}  // extern "C"
