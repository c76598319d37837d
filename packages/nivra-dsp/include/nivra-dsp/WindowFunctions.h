#pragma once
// Analysis and synthesis windows, computed in double precision and stored as float.
// Each fills a vector in place (its current size is the length) or a number of floats
// at a pointer.
#include <cstddef>
#include <vector>

namespace NIVRA::DSP {

// The symmetric Hann window, w[i] = 0.5 - 0.5 cos(2 pi i / (N - 1)). A single value is 1.
void hannWindow(std::vector<float>& window);
void hannWindow(float* window, std::size_t length);

// The power-complementary window w[i] = sin(pi/2 sin^2(pi i / N)).
void vorbisWindow(std::vector<float>& window);
void vorbisWindow(float* window, std::size_t length);

}  // namespace NIVRA::DSP
