#include "DelayEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "RealFft.h"

namespace nivra_aec {
namespace {

// Blocks overlap by half: a new estimate every 32 ms.
constexpr std::int64_t kHop = 128;
// Smoothing of the spectra per block: about 0.6 s of memory, short enough to find
// the echo within the first second of far-end speech, long enough to ride out a
// stretch of double talk.
constexpr float kForget = 0.95f;
// How far the far end may be late against its lead when the search began: the
// search reaches this far below the lag that lead implies.
constexpr std::int64_t kLateMargin = DelayEstimator::kRate / 10;
// Lags outside what a room and the devices' buffers give (an echo more than half
// the late margin ahead of the far end, or later than kLongestPath) are chance
// peaks, mostly while the spectra hold only a few blocks.
constexpr std::int64_t kLongestPath = DelayEstimator::kRate * 6 / 10;
// A change of the far end's lead beyond this means the two sides lost their
// relation (a side stalled or dropped audio): the search starts over.
constexpr std::int64_t kLeadChange = DelayEstimator::kRate / 5;
// Peak over the correlation's RMS: the largest of 3840 values of noise stays near
// 4.5; the echo of the simulated rooms gives 9 to 55.
constexpr float kPeakRatio = 8.0f;
// Candidates within this many samples count as the same lag.
constexpr std::int64_t kSameLag = 8;
// Estimates in a row at one lag before it is taken: the first after a few blocks,
// a change only when it holds for longer, since every change sets the canceller's
// filter back.
constexpr int kBlocksBeforeLock = 8;
constexpr int kHitsToLock = 3;
constexpr int kHitsToChange = 8;
// The echo's onset: the earliest value of at least this share of the peak, up to
// kOnsetSearch samples (20 ms) before it.
constexpr float kOnsetShare = 0.5f;
constexpr std::size_t kOnsetSearch = DelayEstimator::kRate / 50;

}  // namespace

struct DelayEstimator::Fft {
    RealFft plan{kFft};
    std::vector<float> time = std::vector<float>(kFft);
    std::vector<kiss_fft_cpx> nearSpectrum = std::vector<kiss_fft_cpx>(kBins);
    std::vector<kiss_fft_cpx> farSpectrum = std::vector<kiss_fft_cpx>(kBins);
};

DelayEstimator::DelayEstimator()
    : m_fft(std::make_unique<Fft>()),
      m_farRing(kHistory, 0.0f),
      m_nearRing(kHistory, 0.0f),
      m_cross(kBins),
      m_farPower(kBins),
      m_nearPower(kBins),
      m_correlation(kFft) {}

DelayEstimator::~DelayEstimator() = default;

void DelayEstimator::reset() {
    m_farCount = 0;
    m_nearCount = 0;
    m_minLag.reset();
    m_nextBlock = 0;
    resetCorrelation();
    m_lag.reset();
}

void DelayEstimator::resetCorrelation() {
    std::fill(m_cross.begin(), m_cross.end(), std::complex<float>());
    std::fill(m_farPower.begin(), m_farPower.end(), 0.0f);
    std::fill(m_nearPower.begin(), m_nearPower.end(), 0.0f);
    m_candidate.reset();
    m_candidateHits = 0;
    m_analysedBlocks = 0;
}

void DelayEstimator::addFar(const float* chunk) {
    for (std::size_t i = 0; i < kChunk; ++i) {
        m_farRing[static_cast<std::size_t>(m_farCount + static_cast<std::int64_t>(i)) % kHistory] = chunk[i];
    }
    m_farCount += static_cast<std::int64_t>(kChunk);
    runBlocks();
}

void DelayEstimator::addNear(const float* chunk) {
    for (std::size_t i = 0; i < kChunk; ++i) {
        m_nearRing[static_cast<std::size_t>(m_nearCount + static_cast<std::int64_t>(i)) % kHistory] = chunk[i];
    }
    m_nearCount += static_cast<std::int64_t>(kChunk);
    const std::int64_t lead = m_farCount - m_nearCount;
    if (m_farCount > 0 && m_nearCount >= static_cast<std::int64_t>(kBlock)) {
        if (!m_minLag || std::llabs(-lead - (*m_minLag + kLateMargin)) > kLeadChange) {
            m_minLag = -lead - kLateMargin;
            m_nextBlock = std::max<std::int64_t>(0, m_nearCount - static_cast<std::int64_t>(kBlock));
            resetCorrelation();
        }
    }
    runBlocks();
}

void DelayEstimator::runBlocks() {
    if (!m_minLag) {
        return;
    }
    const auto block = static_cast<std::int64_t>(kBlock);
    const auto history = static_cast<std::int64_t>(kHistory);
    // A far end that has stopped leaves the near end waiting only as long as its history lasts.
    m_nextBlock = std::max(m_nextBlock, m_nearCount - history + block);
    while (m_nextBlock + block <= m_nearCount && m_nextBlock + block - *m_minLag <= m_farCount) {
        // Far samples already overwritten cannot be correlated: skip to the far end's history.
        const std::int64_t oldestFar = m_nextBlock - (*m_minLag + static_cast<std::int64_t>(kSpan));
        if (oldestFar >= m_farCount - history) {
            analyseBlock(m_nextBlock);
        }
        m_nextBlock += kHop;
    }
}

void DelayEstimator::analyseBlock(std::int64_t start) {
    const auto history = static_cast<std::int64_t>(kHistory);
    const std::int64_t maxLag = *m_minLag + static_cast<std::int64_t>(kSpan);
    std::vector<float>& time = m_fft->time;

    double nearEnergy = 0.0;
    std::fill(time.begin(), time.end(), 0.0f);
    for (std::size_t i = 0; i < kBlock; ++i) {
        time[i] = m_nearRing[static_cast<std::size_t>((start + static_cast<std::int64_t>(i)) % history)];
        nearEnergy += static_cast<double>(time[i]) * time[i];
    }
    m_fft->plan.forward(time.data(), m_fft->nearSpectrum.data());

    double farEnergy = 0.0;
    for (std::size_t j = 0; j < kFft; ++j) {
        const std::int64_t index = start - maxLag + static_cast<std::int64_t>(j);
        time[j] = index < 0 ? 0.0f : m_farRing[static_cast<std::size_t>(index % history)];
        farEnergy += static_cast<double>(time[j]) * time[j];
    }
    // Silence on either side says nothing about the lag.
    constexpr double kSilence = 1e-9;
    if (nearEnergy < kSilence * kBlock || farEnergy < kSilence * kFft) {
        return;
    }
    m_fft->plan.forward(time.data(), m_fft->farSpectrum.data());
    ++m_analysedBlocks;

    std::vector<kiss_fft_cpx>& whitened = m_fft->farSpectrum;
    for (std::size_t k = 0; k < kBins; ++k) {
        const std::complex<float> nearBin(m_fft->nearSpectrum[k].r, m_fft->nearSpectrum[k].i);
        const std::complex<float> farBin(m_fft->farSpectrum[k].r, m_fft->farSpectrum[k].i);
        m_cross[k] = kForget * m_cross[k] + std::conj(nearBin) * farBin;
        m_farPower[k] = kForget * m_farPower[k] + std::norm(farBin);
        m_nearPower[k] = kForget * m_nearPower[k] + std::norm(nearBin);
        const float scale = 1.0f / (std::sqrt(m_farPower[k] * m_nearPower[k]) + 1e-12f);
        whitened[k] = kiss_fft_cpx{m_cross[k].real() * scale, m_cross[k].imag() * scale};
    }
    m_fft->plan.inverse(whitened.data(), m_correlation.data());

    // m_correlation[k] pairs near sample n with far sample n - (maxLag - k). Lags
    // that reach before the far end's first sample have nothing to say.
    const std::size_t first = static_cast<std::size_t>(std::clamp<std::int64_t>(maxLag - start, 0, kSpan));
    std::size_t peak = first;
    double sum = 0.0;
    for (std::size_t k = first; k <= kSpan; ++k) {
        const float value = std::fabs(m_correlation[k]);
        sum += static_cast<double>(value) * value;
        if (value > std::fabs(m_correlation[peak])) {
            peak = k;
        }
    }
    const double rms = std::sqrt(sum / static_cast<double>(kSpan + 1 - first));
    if (rms <= 0.0 || std::fabs(m_correlation[peak]) < kPeakRatio * rms) {
        return;
    }
    // A room's first reflections can outweigh its direct path: the echo starts at the
    // earliest strong value shortly before the peak.
    std::size_t onset = peak;
    const float strong = std::max(kOnsetShare * std::fabs(m_correlation[peak]), kPeakRatio * static_cast<float>(rms));
    for (std::size_t k = peak + 1; k <= std::min(kSpan, peak + kOnsetSearch); ++k) {
        if (std::fabs(m_correlation[k]) >= strong) {
            onset = k;
        }
    }
    const std::int64_t candidate = maxLag - static_cast<std::int64_t>(onset);
    if (candidate < *m_minLag + kLateMargin / 2 || candidate > *m_minLag + kLateMargin + kLongestPath) {
        return;
    }
    if (m_candidate && std::llabs(candidate - *m_candidate) <= kSameLag) {
        ++m_candidateHits;
    } else {
        m_candidateHits = 1;
    }
    m_candidate = candidate;
    if (m_analysedBlocks >= kBlocksBeforeLock && m_candidateHits >= (m_lag ? kHitsToChange : kHitsToLock)) {
        m_lag = candidate;
    }
}

}  // namespace nivra_aec
