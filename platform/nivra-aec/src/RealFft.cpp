/*
 * Both kiss_fftr plans are allocated once at construction and freed together; each transform only
 * runs one.
 */
#include "RealFft.h"

namespace nivra_aec {

// size must be even: kiss_fftr packs the real samples in pairs into a complex transform of size /
// 2.
RealFft::RealFft(std::size_t size)
    : m_forward(kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr)),
      m_inverse(kiss_fftr_alloc(static_cast<int>(size), 1, nullptr, nullptr)) {}

RealFft::~RealFft() {
    kiss_fftr_free(m_forward);
    kiss_fftr_free(m_inverse);
}

void RealFft::forward(const float* time, kiss_fft_cpx* spectrum) const { kiss_fftr(m_forward, time, spectrum); }

void RealFft::inverse(const kiss_fft_cpx* spectrum, float* time) const { kiss_fftri(m_inverse, spectrum, time); }

}  // namespace nivra_aec
