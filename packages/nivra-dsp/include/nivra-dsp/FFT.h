#pragma once
// Fixed-size single-precision real FFT, used frame by frame.
//
// Forward yields the non-redundant half of the spectrum, bins 0 to n/2, unscaled;
// backward takes those n/2 + 1 bins and returns the signal scaled by 1/n, so that a
// round trip returns the frame. An odd size accepts forward transforms only.
//
// Threading: one thread at a time; no locks. The descriptor is committed once in the
// constructor, so per frame only the transform runs and nothing is allocated once the
// output vectors have their size.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace NIVRA::DSP {

class DftMkl;

class FFT {
public:
    // Throws VmsException when the descriptor cannot be created or committed.
    explicit FFT(std::size_t size);
    ~FFT();

    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    // The input must have exactly n samples; the output is resized to n/2 + 1 bins.
    void computeForward(const std::vector<float>& input, std::vector<std::complex<float>>& output);
    // The input must have n/2 + 1 bins with n even; the output is resized to n samples.
    void computeBackward(const std::vector<std::complex<float>>& input, std::vector<float>& output);

private:
    std::unique_ptr<DftMkl> m_dft;
    std::size_t m_size;
};

}  // namespace NIVRA::DSP
