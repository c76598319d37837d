#pragma once
// Finds how long the far end takes to come back to the microphone, so that the
// canceller's filter can be pointed at the echo instead of searching for it.
//
// Both sides arrive as 10 ms chunks reduced to kRate; a sample is identified by
// its count since the start, so the lag does not move when one side's chunks come
// late or in bursts. The lag is the smoothed cross-correlation's peak after
// whitening (SCOT), over blocks of kBlock near-end samples against up to kSpan
// samples of far end before them.
//
// Threading: none; its owner serialises the calls.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nivra_aec {

class DelayEstimator {
public:
    static constexpr int kRate = 4000;
    static constexpr std::size_t kChunk = kRate / 100;

    DelayEstimator();
    ~DelayEstimator();
    DelayEstimator(const DelayEstimator&) = delete;
    DelayEstimator& operator=(const DelayEstimator&) = delete;

    // One 10 ms chunk of each side at kRate, mono.
    void addFar(const float* chunk);
    void addNear(const float* chunk);

    // The echo of far sample i reaches near sample i + lag (in kRate samples), once
    // the correlation shows it clearly; empty before then.
    std::optional<std::int64_t> lag() const { return m_lag; }

    void reset();

private:
    static constexpr std::size_t kBlock = 256;
    static constexpr std::size_t kFft = 4096;
    static constexpr std::size_t kSpan = kFft - kBlock;
    static constexpr std::size_t kBins = kFft / 2 + 1;
    static constexpr std::size_t kHistory = 4 * kFft;

    void runBlocks();
    void analyseBlock(std::int64_t start);
    // Forgets what the correlation has gathered, keeping the lag in force.
    void resetCorrelation();

    struct Fft;
    std::unique_ptr<Fft> m_fft;
    std::vector<float> m_farRing;
    std::vector<float> m_nearRing;
    std::int64_t m_farCount = 0;
    std::int64_t m_nearCount = 0;
    // The smallest lag searched; set from the far end's lead when the first block
    // is due, and set again when the far end falls behind it.
    std::optional<std::int64_t> m_minLag;
    std::int64_t m_nextBlock = 0;
    std::vector<std::complex<float>> m_cross;
    std::vector<float> m_farPower;
    std::vector<float> m_nearPower;
    std::vector<float> m_correlation;
    std::optional<std::int64_t> m_candidate;
    int m_candidateHits = 0;
    int m_analysedBlocks = 0;
    std::optional<std::int64_t> m_lag;
};

}  // namespace nivra_aec
