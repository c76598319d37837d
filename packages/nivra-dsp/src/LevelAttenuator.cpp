#include "nivra-dsp/LevelAttenuator.h"

#include <cmath>

namespace NIVRA::DSP {

namespace {

double sumOfSquares(const float* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        sum += x * x;
    }
    return sum;
}

}  // namespace

LevelAttenuator::LevelAttenuator(float lowThresholdDb, float highThresholdDb, std::size_t maxHistory,
                                 std::size_t minHistory, float smoothingTime, bool adaptiveHistory,
                                 std::size_t stepLength, const std::vector<float>& normalizerWindow)
    : m_lowThresholdDb(lowThresholdDb),
      m_highThresholdDb(highThresholdDb),
      m_maxHistory(maxHistory),
      m_minHistory(minHistory),
      m_adaptiveHistory(adaptiveHistory),
      m_history(maxHistory, 1.0),
      m_historyLength(maxHistory),
      m_smoothing(1.0f - 1.0f / (smoothingTime * 2000.0f / static_cast<float>(stepLength))),
      m_normalizer(static_cast<float>(sumOfSquares(normalizerWindow.data(), normalizerWindow.size()))) {}

LevelAttenuator::~LevelAttenuator() = default;

bool LevelAttenuator::process(std::vector<float>& frame) {
    const float energy = static_cast<float>(sumOfSquares(frame.data(), frame.size())) / m_normalizer;
    m_history.push(static_cast<double>(energy));

    float sum = 0.0f;
    for (std::size_t i = m_history.size() - m_historyLength; i < m_history.size(); ++i) {
        sum += static_cast<float>(m_history[i]);
    }
    const float mean = sum / static_cast<float>(m_historyLength);

    const float level = 10.0f * std::log10(m_referenceEnergy / (mean + 1.0f));
    float attenuation = 0.0f;
    if (level < m_lowThresholdDb) {
        m_referenceEnergy = (1.0f - m_smoothing) * mean + m_smoothing * m_referenceEnergy;
    } else {
        attenuation = (level - m_lowThresholdDb) * m_attenuationDb / (m_highThresholdDb - m_lowThresholdDb);
    }

    if (m_adaptiveHistory) {
        if (level > m_highThresholdDb && m_historyLength > m_minHistory) {
            --m_historyLength;
        } else if (level <= m_highThresholdDb && m_historyLength < m_maxHistory) {
            ++m_historyLength;
        }
    }

    const float gain = std::pow(10.0f, attenuation / 10.0f);
    for (float& x : frame) {
        x *= gain;
    }
    return true;
}

}  // namespace NIVRA::DSP
