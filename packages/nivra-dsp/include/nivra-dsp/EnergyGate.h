#pragma once
// A gain between 0 and 1 from the short-term energy measured against the long-term
// energy of active frames.
//
// shortSum is the mean of the frame mean-squares over the last shortLength frames;
// longSum sums the mean-squares of the last longLength active frames (a frame is active
// when its mean-square over shortLength reaches the threshold). With lo = longSum /
// (80 activeCount) and hi = longSum / (15 activeCount) the gain is 0 up to lo, 1 from
// hi and ((shortSum - lo) / (hi - lo))^2 between; before any active frame it is 1.
//
// Threading: one stream, one thread at a time; no locks and no allocation per frame.
#include <cstddef>
#include <vector>

#include "nivra-dsp/HistoryRing.h"

namespace NIVRA::DSP {

class EnergyGate {
public:
    EnergyGate(std::size_t shortLength, std::size_t longLength, float threshold);
    ~EnergyGate();

    // Measures the frame and returns the new gain.
    float update(const std::vector<float>& frame);
    // Applies the current gain in place; always true.
    bool applyGain(std::vector<float>& frame);

private:
    std::size_t m_shortLength;
    std::size_t m_longLength;
    double m_threshold;
    HistoryRing<double> m_shortHistory;
    HistoryRing<double> m_longHistory;
    double m_shortSum = 0.0;
    double m_longSum = 0.0;
    std::size_t m_activeCount = 0;
    float m_gain = 1.0f;
};

}  // namespace NIVRA::DSP
