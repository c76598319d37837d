#include "nivra-nc-processor/NvStatsCalculator.h"

#include <limits>

#include "nivra-nc-processor/EngineSignalUtils.h"

namespace NIVRA::Audio::NoiseCancellation::NvStats {

namespace {

// The level scale of the statistics: 100 at a mean-square energy of 0.5.
constexpr std::int32_t kLevelSteepness = 15;
constexpr float kLevelReference = 0.5f;

// Counters hold at the largest int32 value rather than wrap to negative times,
// which would be reached after about 24.8 days of audio in one class.
void addSaturating(std::int32_t& counter, std::uint64_t ms) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::uint64_t room = static_cast<std::uint64_t>(kMax - counter);
    counter = ms >= room ? kMax : counter + static_cast<std::int32_t>(ms);
}

// A window's average level truncated toward zero; levels are never negative, and
// anything that is not a positive number counts as silence.
std::uint64_t truncatedAverage(double sum, std::uint64_t frames) {
    const double average = sum / static_cast<double>(frames);
    return average > 0.0 ? static_cast<std::uint64_t>(average) : 0;
}

}  // namespace

NvStatsCalculator::NvStatsCalculator(std::uint64_t frameDurationMs) : m_frameDurationMs(frameDurationMs) {}

Stats& NvStatsCalculator::current() {
    return m_current;
}

const Stats& NvStatsCalculator::current() const {
    return m_current;
}

Stats& NvStatsCalculator::accumulated() {
    return m_accumulated;
}

const Stats& NvStatsCalculator::accumulated() const {
    return m_accumulated;
}

void NvStatsCalculator::clearCurrent() {
    m_current.voiceLevel = 0.0;
    m_current.noiseLevel = 0.0;
    m_current.secondarySpeechProbability = 0.0;
}

void NvStatsCalculator::clearAccumulated() {
    m_accumulated.voiceLevel = 0.0;
    m_accumulated.noiseLevel = 0.0;
    m_accumulated.secondarySpeechProbability = 0.0;
}

double NvStatsCalculator::accumulate() {
    m_accumulated.voiceLevel += m_current.voiceLevel;
    m_accumulated.noiseLevel += m_current.noiseLevel;
    m_accumulated.secondarySpeechProbability += m_current.secondarySpeechProbability;
    return m_accumulated.secondarySpeechProbability;
}

void NvStatsCalculator::update(bool publish) {
    // The accumulated energies are sums over the frame's windows, not their mean.
    const double voiceLevel = energyToLevel(m_accumulated.voiceLevel, kLevelSteepness, kLevelReference);
    const double noiseLevel = energyToLevel(m_accumulated.noiseLevel, kLevelSteepness, kLevelReference);
    m_current.voiceLevel = voiceLevel;
    m_current.noiseLevel = noiseLevel;

    m_noiseLevelSum += noiseLevel;
    ++m_noiseFrameCount;

    const double probability = m_current.secondarySpeechProbability;
    if (probability < 0.0) {
        addSaturating(m_counters.undefinedSecondarySpeechMs, m_frameDurationMs);
    } else if (probability > 0.5) {
        addSaturating(m_counters.cleanedSecondarySpeechMs, m_frameDurationMs);
    } else {
        addSaturating(m_counters.noSecondarySpeechMs, m_frameDurationMs);
    }

    const std::uint64_t windowMs = framesPerWindow * m_frameDurationMs;
    if (m_noiseFrameCount % framesPerWindow == 0) {
        const std::uint64_t average = truncatedAverage(m_noiseLevelSum, framesPerWindow);
        m_noiseLevelSum = 0.0;
        std::int32_t noiseClass = 3;
        if (average <= noNoiseMaxLevel) {
            noiseClass = 0;
        } else if (average <= lowNoiseMaxLevel) {
            noiseClass = 1;
        } else if (average <= mediumNoiseMaxLevel) {
            noiseClass = 2;
        }
        addSaturating(m_counters.noiseClassMs[noiseClass], windowMs);
    }

    m_voiceLevelSum += voiceLevel;
    ++m_voiceFrameCount;
    if (m_voiceFrameCount % framesPerWindow == 0) {
        const std::uint64_t average = truncatedAverage(m_voiceLevelSum, framesPerWindow);
        m_voiceLevelSum = 0.0;
        if (average >= talkLevelThreshold) {
            m_quietWindowCount = 0;
            addSaturating(m_counters.talkTimeMs, windowMs);
        } else if (m_quietWindowCount < talkHangoverWindows) {
            // Short pauses after talk still count; quiet before any talk does not.
            ++m_quietWindowCount;
            if (m_counters.talkTimeMs != 0) {
                addSaturating(m_counters.talkTimeMs, windowMs);
            }
        }
    }

    if (publish) {
        // Assigning the map entries one by one keeps the publication free of
        // allocation; both maps hold the same four classes.
        Counters& published = m_current.counters;
        published.talkTimeMs = m_counters.talkTimeMs;
        for (const auto& [noiseClass, ms] : m_counters.noiseClassMs) {
            published.noiseClassMs[noiseClass] = ms;
        }
        published.cleanedSecondarySpeechMs = m_counters.cleanedSecondarySpeechMs;
        published.noSecondarySpeechMs = m_counters.noSecondarySpeechMs;
        published.undefinedSecondarySpeechMs = m_counters.undefinedSecondarySpeechMs;
    }
}

}  // namespace NIVRA::Audio::NoiseCancellation::NvStats
