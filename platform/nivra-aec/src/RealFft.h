#pragma once
// The forward and inverse plans of a real transform of one size, owned together.
// The inverse is not scaled: a round trip multiplies by the size.
//
// Threading: a plan holds no state between calls; its owner serialises them.
#include <cstddef>

#include <kiss_fftr.h>

namespace nivra_aec {

class RealFft {
public:
    explicit RealFft(std::size_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // size samples in, size / 2 + 1 bins out.
    void forward(const float* time, kiss_fft_cpx* spectrum) const;
    // size / 2 + 1 bins in, size samples out.
    void inverse(const kiss_fft_cpx* spectrum, float* time) const;

private:
    kiss_fftr_cfg m_forward;
    kiss_fftr_cfg m_inverse;
};

}  // namespace nivra_aec
