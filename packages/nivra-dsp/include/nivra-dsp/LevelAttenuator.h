#pragma once
// Lowers the level of frames that are quiet relative to a tracked reference level.
//
// Each frame's energy (its sum of squares over the normalizer) joins a history; the
// mean of the latest historyLength energies gives the level g = 10 log10(reference /
// (mean + 1)) dB. Below the low threshold the frame passes unchanged and the reference
// follows the mean; above it the frame is attenuated linearly in dB, reaching -60 dB at
// the high threshold and going on beyond it.
//
// Threading: one stream, one thread at a time; no locks. Per frame one pass over the
// samples and one over the averaged history; nothing is allocated.
#include <cstddef>
#include <vector>

#include "nivra-dsp/HistoryRing.h"

namespace NIVRA::DSP {

class LevelAttenuator {
public:
    // smoothingTime and stepLength give the reference's smoothing coefficient
    // 1 - 1 / (smoothingTime * 2000 / stepLength); the normalizer is the sum of squares
    // of normalizerWindow.
    LevelAttenuator(float lowThresholdDb, float highThresholdDb, std::size_t maxHistory, std::size_t minHistory,
                    float smoothingTime, bool adaptiveHistory, std::size_t stepLength,
                    const std::vector<float>& normalizerWindow);
    ~LevelAttenuator();

    // Scales the frame in place; always true.
    bool process(std::vector<float>& frame);

private:
    float m_lowThresholdDb;
    float m_highThresholdDb;
    std::size_t m_maxHistory;
    std::size_t m_minHistory;
    bool m_adaptiveHistory;
    // Always maxHistory entries, the newest at the back.
    HistoryRing<double> m_history;
    std::size_t m_historyLength;
    float m_referenceEnergy = 1.0f;
    float m_smoothing;
    float m_attenuationDb = -60.0f;
    float m_normalizer;
};

}  // namespace NIVRA::DSP
