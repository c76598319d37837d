#include "nivra-dsp/DftMkl.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "mkl_dfti.h"
#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_dsp_dftmkl";
}  // namespace

namespace NIVRA::DSP {

namespace {

// DftParameter and DftValue in index order.
constexpr DFTI_CONFIG_PARAM kParameters[] = {
    DFTI_FORWARD_SCALE, DFTI_BACKWARD_SCALE, DFTI_NUMBER_OF_TRANSFORMS, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_PLACEMENT,
    DFTI_INPUT_STRIDES, DFTI_OUTPUT_STRIDES, DFTI_INPUT_DISTANCE,       DFTI_OUTPUT_DISTANCE,
};
constexpr DFTI_CONFIG_VALUE kValues[] = {DFTI_COMPLEX_COMPLEX, DFTI_COMPLEX_REAL, DFTI_INPLACE, DFTI_NOT_INPLACE};

bool translate(DftParameter parameter, DFTI_CONFIG_PARAM& out) {
    const auto index = static_cast<std::size_t>(parameter);
    if (index >= std::size(kParameters)) {
        return false;
    }
    out = kParameters[index];
    return true;
}

bool isStrides(DftParameter parameter) {
    return parameter == DftParameter::InputStrides || parameter == DftParameter::OutputStrides;
}

}  // namespace

DftMkl::DftMkl() : m_handle(std::make_unique<DFTI_DESCRIPTOR*>(nullptr)) {}

DftMkl::~DftMkl() {
    if (*m_handle != nullptr) {
        DftiFreeDescriptor(m_handle.get());
    }
}

void DftMkl::initialize(const DftSignalParams& params) {
    if (params.lengths.empty()) {
        throw COMMON::VmsException("Signal dimension is empty", kSource, __LINE__, "initialize");
    }
    if (*m_handle != nullptr) {
        DftiFreeDescriptor(m_handle.get());
    }
    const DFTI_CONFIG_VALUE precision = params.precision == 0 ? DFTI_SINGLE : DFTI_DOUBLE;
    const DFTI_CONFIG_VALUE domain = params.domain == 0 ? DFTI_REAL : DFTI_COMPLEX;
    MKL_LONG status;
    if (params.precision != 0 && params.precision != 1) {
        status = DFTI_INVALID_CONFIGURATION;
    } else if (params.domain != 0 && params.domain != 1) {
        status = DFTI_INVALID_CONFIGURATION;
    } else if (params.lengths.size() == 1) {
        status = DftiCreateDescriptor(m_handle.get(), precision, domain, 1, static_cast<MKL_LONG>(params.lengths[0]));
    } else {
        std::vector<MKL_LONG> lengths(params.lengths.begin(), params.lengths.end());
        status = DftiCreateDescriptor(m_handle.get(), precision, domain, static_cast<MKL_LONG>(lengths.size()),
                                      lengths.data());
    }
    if (status != DFTI_NO_ERROR) {
        throw COMMON::VmsException("Failed to create dfti descriptor", kSource, __LINE__, "initialize");
    }
    if (DftiCommitDescriptor(*m_handle) != DFTI_NO_ERROR) {
        throw COMMON::VmsException("Failed to commit dfti descriptor", kSource, __LINE__, "initialize");
    }
}

void DftMkl::configure(const DftConfig& config) {
    DFTI_DESCRIPTOR* handle = *m_handle;
    DFTI_CONFIG_PARAM parameter;
    for (const auto& [key, value] : config.enumValues) {
        const auto index = static_cast<std::size_t>(value);
        if (translate(key, parameter) && index < std::size(kValues)) {
            DftiSetValue(handle, parameter, kValues[index]);
        }
    }
    for (const auto& [key, value] : config.intValues) {
        if (translate(key, parameter)) {
            DftiSetValue(handle, parameter, static_cast<MKL_LONG>(value));
        }
    }
    for (const auto& [key, value] : config.realValues) {
        if (translate(key, parameter)) {
            DftiSetValue(handle, parameter, value);
        }
    }
    for (const auto& [key, value] : config.wideValues) {
        if (!translate(key, parameter)) {
            continue;
        }
        if (isStrides(key)) {
            DftiSetValue(handle, parameter, reinterpret_cast<const MKL_LONG*>(static_cast<std::intptr_t>(value)));
        } else {
            DftiSetValue(handle, parameter, static_cast<MKL_LONG>(value));
        }
    }
    if (DftiCommitDescriptor(handle) != DFTI_NO_ERROR) {
        throw COMMON::VmsException("Failed to commit dfti descriptor", kSource, __LINE__, "configure");
    }
}

void DftMkl::forward(const void* input, void* output) {
    if (input == nullptr) {
        throw COMMON::VmsException("Input is null", kSource, __LINE__, "computeForward");
    }
    if (output == nullptr) {
        throw COMMON::VmsException("Output is null", kSource, __LINE__, "computeForward");
    }
    // The descriptor only reads its input.
    if (DftiComputeForward(*m_handle, const_cast<void*>(input), output) != DFTI_NO_ERROR) {
        throw COMMON::VmsException("Failed to compute forward", kSource, __LINE__, "computeForward");
    }
}

void DftMkl::backward(const void* input, void* output) {
    if (input == nullptr) {
        throw COMMON::VmsException("Input is null", kSource, __LINE__, "computeBackward");
    }
    if (output == nullptr) {
        throw COMMON::VmsException("Output is null", kSource, __LINE__, "computeBackward");
    }
    if (DftiComputeBackward(*m_handle, const_cast<void*>(input), output) != DFTI_NO_ERROR) {
        throw COMMON::VmsException("Failed to compute backward", kSource, __LINE__, "computeBackward");
    }
}

// An empty vector has no data and counts as null.
template <typename T>
static const void* dataOf(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

template <typename T>
static void* dataOf(std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

void DftMkl::computeForward(const std::vector<float>& input, std::vector<std::complex<float>>& output) {
    forward(dataOf(input), dataOf(output));
}

void DftMkl::computeForward(const std::vector<float>& input, std::vector<float>& output) {
    forward(dataOf(input), dataOf(output));
}

void DftMkl::computeBackward(const std::vector<std::complex<float>>& input, std::vector<float>& output) {
    backward(dataOf(input), dataOf(output));
}

void DftMkl::computeBackward(const std::vector<float>& input, std::vector<float>& output) {
    backward(dataOf(input), dataOf(output));
}

void DftMkl::finalize() {
    if (DftiFreeDescriptor(m_handle.get()) != DFTI_NO_ERROR) {
        throw COMMON::VmsException("Failed to free dfti descriptor", kSource, __LINE__, "finalize");
    }
    mkl_free_buffers();
}

}  // namespace NIVRA::DSP
