#pragma once
// Short-time spectrum of a block of samples: windowed frames, one batched real DFT over
// all frames, interleaved complex bins.
//
// The result holds, frame after frame, the bins of that frame, each as real part then
// imaginary part: element (frame f, bin k, part c) is at (f * bins + k) * 2 + c, with
// bins = fftSize / 2 + 1 when one-sided, else fftSize (two-sided output fills only
// bins 0 .. fftSize / 2 of each frame). dims() is then {1, bins, frames, 2}; the data is
// not reordered to match it.
//
// Threading: one stream on one thread; process rewrites the descriptor's configuration
// and dims, so calls on one instance must not overlap.
#include <cstdint>
#include <memory>
#include <vector>

namespace NIVRA::DSP {

class DftMkl;

struct StftConfig {
    // Samples per frame and DFT length.
    std::uint64_t fftSize = 0;
    // Samples between frame starts.
    float hopLength = 0.0f;
    // Samples of the analysis window; a shorter window is centred in the frame.
    float windowLength = 0.0f;
    // Scales the forward transform by 1 / sqrt(fftSize).
    bool normalized = false;
    bool onesided = true;
    // The analysis window; empty means a rectangular window of ones.
    std::vector<float> window;
};

class Stft {
public:
    // Throws VmsException when the descriptor cannot be made or the window holds fewer
    // values than a frame needs.
    explicit Stft(const StftConfig& config);
    ~Stft();

    Stft(const Stft&) = delete;
    Stft& operator=(const Stft&) = delete;

    // Throws VmsException for a signal shorter than fftSize, a hop below one sample, and
    // the descriptor's failures.
    void process(const std::vector<float>& signal, std::vector<float>& out);

    // The shape of the last result.
    const std::vector<std::uint64_t>& dims() const { return m_dims; }

    // Shape helpers that carry the frame shape through the transform.
    // Row-major strides of a shape of up to three dimensions.
    static std::vector<std::uint64_t> getStrides(const std::vector<std::uint64_t>& shape);
    static std::vector<std::uint64_t> permute(const std::vector<std::uint64_t>& shape,
                                              const std::vector<std::uint64_t>& order);
    // Reshapes a 3-D shape to one or two dimensions; -1 marks the inferred entry.
    static std::vector<std::uint64_t> reshape(const std::vector<std::uint64_t>& shape,
                                              const std::vector<std::int64_t>& target);
    // Swaps the second and third entries and appends 2 (the complex parts).
    static std::vector<std::uint64_t> transpose(const std::vector<std::uint64_t>& shape);

private:
    std::unique_ptr<DftMkl> m_dft;
    std::uint64_t m_fftSize;
    float m_hopLength;
    float m_windowLength;
    bool m_normalized;
    bool m_onesided;
    std::vector<float> m_window;
    std::vector<std::uint64_t> m_dims;
    // The window as applied to a frame (fftSize values) and the windowed frames; kept so
    // that blocks of the same size allocate nothing.
    std::vector<float> m_frameWindow;
    std::vector<float> m_frames;
};

}  // namespace NIVRA::DSP
