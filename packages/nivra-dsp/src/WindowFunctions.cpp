/*
 * Fills caller-owned buffers with Hann or Vorbis window values; the vector forms hand their data
 * and size to the pointer forms, so the vector must be sized beforehand.
 */
#include "nivra-dsp/WindowFunctions.h"

#include <cmath>
#include <numbers>

namespace NIVRA::DSP {

void hannWindow(std::vector<float>& window) {
    hannWindow(window.data(), window.size());
}

void hannWindow(float* window, std::size_t length) {
    if (length == 1) {
        // The formula divides by N - 1; the one-point window is the window's peak.
        window[0] = 1.0f;
        return;
    }
    // Dividing by N - 1 makes both ends zero: five points give 0, 0.5, 1, 0.5, 0.
    const double denominator = static_cast<double>(length) - 1.0;
    for (std::size_t i = 0; i < length; ++i) {
        window[i] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / denominator));
    }
}

void vorbisWindow(std::vector<float>& window) {
    vorbisWindow(window.data(), window.size());
}

void vorbisWindow(float* window, std::size_t length) {
    const double n = static_cast<double>(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Dividing by N leaves out the closing zero: four points give about 0, 0.707, 1, 0.707.
        const double s = std::sin(std::numbers::pi * static_cast<double>(i) / n);
        window[i] = static_cast<float>(std::sin(std::numbers::pi / 2.0 * s * s));
    }
}

}  // namespace NIVRA::DSP
