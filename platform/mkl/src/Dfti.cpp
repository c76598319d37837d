// The DFTI descriptor interface over KissFFT.
//
// A descriptor owns its KissFFT plans and scratch buffers from creation on, so commit
// only validates the layout and computing never allocates. Each transform of a batch is
// gathered through the input offset, stride and distance into contiguous scratch,
// transformed there, scaled and scattered through the output layout; this also makes
// in-place placement safe for a single transform.
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <new>
#include <vector>

#include "kiss_fft.h"
#include "kiss_fftr.h"
#include "mkl_dfti.h"

struct DFTI_DESCRIPTOR {
    bool realDomain = true;
    int length = 0;
    double forwardScale = 1.0;
    double backwardScale = 1.0;
    MKL_LONG transforms = 1;
    MKL_LONG inputDistance = 0;
    MKL_LONG outputDistance = 0;
    // {offset, stride}, in elements of the data each side holds (real or complex).
    MKL_LONG inputStrides[2] = {0, 1};
    MKL_LONG outputStrides[2] = {0, 1};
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
std::ptrdiff_t position(const MKL_LONG strides[2], MKL_LONG distance, MKL_LONG b, int i) {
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

MKL_LONG compute(DFTI_DESCRIPTOR_HANDLE d, bool forward, void* in, void* out) {
    if (d == nullptr || !d->committed) {
        return DFTI_BAD_DESCRIPTOR;
    }
    if (in == nullptr || out == nullptr) {
        return DFTI_INVALID_CONFIGURATION;
    }
    if (!d->realDomain) {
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
    if (dimension < 1) {
        return DFTI_INVALID_CONFIGURATION;
    }
    if (precision != DFTI_SINGLE || dimension != 1) {
        return DFTI_UNIMPLEMENTED;
    }
    va_list args;
    va_start(args, dimension);
    const MKL_LONG length = va_arg(args, MKL_LONG);
    va_end(args);
    if (length < 1) {
        return DFTI_INVALID_CONFIGURATION;
    }
    if (length > INT_MAX) {
        return DFTI_1D_LENGTH_EXCEEDS_INT32;
    }

    auto* descriptor = new (std::nothrow) DFTI_DESCRIPTOR;
    if (descriptor == nullptr) {
        return DFTI_MEMORY_ERROR;
    }
    descriptor->realDomain = domain == DFTI_REAL;
    descriptor->length = static_cast<int>(length);
    try {
        if (!allocatePlans(*descriptor)) {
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
            MKL_LONG* target = parameter == DFTI_INPUT_STRIDES ? handle->inputStrides : handle->outputStrides;
            target[0] = strides[0];
            target[1] = strides[1];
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
    if (handle->length > 1 && (handle->inputStrides[1] == 0 || handle->outputStrides[1] == 0)) {
        return DFTI_INCONSISTENT_CONFIGURATION;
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
