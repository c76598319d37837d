#pragma once
// Turns the energies that an engine measures while it cleans a frame into the
// frame's statistics: the levels of the cleaned voice and of the removed noise, and
// cumulative milliseconds of talk, of four noise classes and of three secondary-
// speech classes.
//
// Per frame the engine clears the current record (and the accumulated one when it
// will process a window), writes each window's voice and noise energies and its
// secondary-speech probability into the current record and accumulates them, then
// sets the frame's probability and calls update. Noise classes and talk time are
// decided over windows of 20 frames counted from the first update; the published
// counters change only on an update with publish set.
//
// Threading: owned by one engine and driven on its processing thread; no locks and
// no allocation per frame.
#include <cstdint>

#include "nivra-nc-processor/NvStats.h"

namespace NIVRA::Audio::NoiseCancellation::NvStats {

class NvStatsCalculator {
public:
    static constexpr std::uint64_t framesPerWindow = 20;
    // Lowest average voice level of a window counted as talk.
    static constexpr std::uint64_t talkLevelThreshold = 36;
    // Quiet windows after talk that still count as talk, so that pauses between
    // words do not cut the talk time.
    static constexpr std::uint64_t talkHangoverWindows = 4;
    // Highest average noise levels of noise classes 0, 1 and 2.
    static constexpr std::uint64_t noNoiseMaxLevel = 2;
    static constexpr std::uint64_t lowNoiseMaxLevel = 25;
    static constexpr std::uint64_t mediumNoiseMaxLevel = 50;

    explicit NvStatsCalculator(std::uint64_t frameDurationMs);

    // The record written by the engine during a frame, and published by update.
    Stats& current();
    const Stats& current() const;
    // Sums over the windows of one frame; only its three doubles are used.
    Stats& accumulated();
    const Stats& accumulated() const;

    void clearCurrent();
    void clearAccumulated();
    // Adds the current levels and probability to the accumulated sums; returns the
    // new probability sum.
    double accumulate();
    // Turns the accumulated energies into the current levels and counts the frame;
    // with publish the running counters are copied into the current record.
    void update(bool publish);

private:
    double m_noiseLevelSum = 0.0;
    std::uint64_t m_noiseFrameCount = 0;
    double m_voiceLevelSum = 0.0;
    std::uint64_t m_voiceFrameCount = 0;
    std::uint64_t m_quietWindowCount = 0;
    Counters m_counters;
    Stats m_current;
    Stats m_accumulated;
    std::uint64_t m_frameDurationMs;
};

}  // namespace NIVRA::Audio::NoiseCancellation::NvStats
