#include "nivra-dsp/EnergyGate.h"

#include <algorithm>

namespace NIVRA::DSP {

EnergyGate::EnergyGate(std::size_t shortLength, std::size_t longLength, float threshold)
    : m_shortLength(shortLength),
      m_longLength(longLength),
      m_threshold(threshold),
      m_shortHistory(shortLength, 0.0),
      m_longHistory(longLength, 0.0) {}

EnergyGate::~EnergyGate() = default;

float EnergyGate::update(const std::vector<float>& frame) {
    double sum = 0.0;
    for (float sample : frame) {
        const double x = sample;
        sum += x * x;
    }
    const double meanSquare = sum / static_cast<double>(frame.size());

    const double share = meanSquare / static_cast<double>(m_shortLength);
    m_shortSum += share - m_shortHistory.push(share);

    if (share >= m_threshold) {
        m_activeCount = std::min(m_activeCount + 1, m_longLength);
        m_longSum += meanSquare - m_longHistory.push(meanSquare);
    }

    if (m_activeCount == 0) {
        m_gain = 1.0f;
    } else {
        const double active = static_cast<double>(m_activeCount);
        const double lo = m_longSum / (80.0 * active);
        const double hi = m_longSum / (15.0 * active);
        if (m_shortSum <= lo) {
            m_gain = 0.0f;
        } else if (m_shortSum >= hi) {
            m_gain = 1.0f;
        } else {
            const double t = (m_shortSum - lo) / (hi - lo);
            m_gain = static_cast<float>(t * t);
        }
    }
    return m_gain;
}

bool EnergyGate::applyGain(std::vector<float>& frame) {
    if (m_gain == 1.0f) {
        return true;
    }
    if (m_gain == 0.0f) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        return true;
    }
    for (float& x : frame) {
        x *= m_gain;
    }
    return true;
}

}  // namespace NIVRA::DSP
