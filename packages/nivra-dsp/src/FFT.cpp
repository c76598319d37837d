#include "nivra-dsp/FFT.h"

#include "nivra-common/VmsException.h"
#include "nivra-dsp/DftMkl.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_dsp_fft";
}  // namespace

namespace NIVRA::DSP {

FFT::FFT(std::size_t size) : m_dft(std::make_unique<DftMkl>()), m_size(size) {
    DftSignalParams params;
    params.precision = 0;
    params.domain = 0;
    params.lengths = {size};
    m_dft->initialize(params);

    double n = 1.0;
    for (std::uint64_t length : params.lengths) {
        n *= static_cast<double>(length);
    }
    DftConfig config;
    config.enumValues[DftParameter::Placement] = DftValue::NotInPlace;
    config.realValues[DftParameter::BackwardScale] = 1.0 / n;
    m_dft->configure(config);
}

FFT::~FFT() {
    // Freeing a committed descriptor does not fail; a destructor must not throw anyway.
    try {
        m_dft->finalize();
    } catch (...) {
    }
}

void FFT::computeForward(const std::vector<float>& input, std::vector<std::complex<float>>& output) {
    if (input.size() != m_size) {
        throw COMMON::VmsException("Wrong input size", kSource, __LINE__, "computeForward");
    }
    output.resize(m_size / 2 + 1);
    m_dft->computeForward(input, output);
}

void FFT::computeBackward(const std::vector<std::complex<float>>& input, std::vector<float>& output) {
    if (input.empty() || 2 * (input.size() - 1) != m_size) {
        throw COMMON::VmsException("Wrong input size", kSource, __LINE__, "computeBackward");
    }
    output.resize(m_size);
    m_dft->computeBackward(input, output);
}

}  // namespace NIVRA::DSP
