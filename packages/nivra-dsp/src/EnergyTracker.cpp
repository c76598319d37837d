#include "nivra-dsp/EnergyTracker.h"

#include <numeric>

namespace NIVRA::DSP {

EnergyTracker::EnergyTracker(std::size_t /*listLength*/, std::size_t capacity, float threshold, float initialEnergy,
                             float leaveThreshold, float enterThreshold)
    : m_capacity(capacity),
      m_threshold(threshold),
      m_ring(1, initialEnergy),
      m_runningSum(initialEnergy),
      m_leaveThreshold(leaveThreshold),
      m_enterThreshold(enterThreshold) {
    m_ring.reserve(capacity);
}

EnergyTracker::~EnergyTracker() = default;

double EnergyTracker::updateEnergy(const float* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        sum += x * x;
    }
    m_lastEnergy = sum / static_cast<double>(count);
    return m_lastEnergy;
}

bool EnergyTracker::isLowEnergy(const float* samples, std::size_t count) {
    const double energy = updateEnergy(samples, count);
    if (m_lowEnergy) {
        if (energy >= m_leaveThreshold) {
            m_lowEnergy = false;
        }
    } else if (energy <= m_enterThreshold) {
        m_lowEnergy = true;
    }
    return m_lowEnergy;
}

float EnergyTracker::meanEnergy(const float* samples, std::size_t count) {
    const double energy =
        m_leaveThreshold > 0.0f && m_enterThreshold > 0.0f ? m_lastEnergy : updateEnergy(samples, count);
    if (energy >= m_threshold) {
        if (m_ring.size() < m_capacity) {
            m_ring.push_back(energy);
            m_runningSum += energy;
        } else {
            m_ring[m_ringIndex] = energy;
            // Wraps at the ring's size, which is the capacity once the ring is full (and
            // the single initial entry for a capacity of 0).
            m_ringIndex = m_ringIndex + 1 >= m_ring.size() ? 0 : m_ringIndex + 1;
            m_runningSum = std::accumulate(m_ring.begin(), m_ring.end(), 0.0);
        }
    }
    return static_cast<float>(m_runningSum / static_cast<double>(m_ring.size()));
}

}  // namespace NIVRA::DSP
