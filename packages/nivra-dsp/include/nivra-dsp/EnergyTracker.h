#pragma once
// Decides with hysteresis whether the input is in a low-energy state, and keeps a
// running mean of the energies of active frames. Energies are mean squares of the
// frame's samples, accumulated in double precision.
//
// Threading: one stream, one thread at a time; no locks. The ring of active energies is
// reserved at construction, so frames allocate nothing.
#include <cstddef>
#include <vector>

namespace NIVRA::DSP {

class EnergyTracker {
public:
    // listLength is accepted and not used. The ring starts with one entry, initialEnergy.
    EnergyTracker(std::size_t listLength, std::size_t capacity, float threshold, float initialEnergy,
                  float leaveThreshold, float enterThreshold);
    ~EnergyTracker();

    // Stores and returns the frame's mean square.
    double updateEnergy(const float* samples, std::size_t count);
    // Leaves the low state at an energy of at least leaveThreshold, enters it at one of at
    // most enterThreshold.
    bool isLowEnergy(const float* samples, std::size_t count);
    // Records the frame's energy when it reaches the threshold and returns the mean of the
    // ring. With both hysteresis thresholds above 0 the energy is the one isLowEnergy has
    // just measured for the same frame.
    float meanEnergy(const float* samples, std::size_t count);

private:
    std::size_t m_capacity;
    double m_threshold;
    std::vector<double> m_ring;
    double m_runningSum;
    std::size_t m_ringIndex = 0;
    bool m_lowEnergy = false;
    double m_lastEnergy = 0.0;
    float m_leaveThreshold;
    float m_enterThreshold;
};

}  // namespace NIVRA::DSP
