#include "EchoFilter.h"

#include <algorithm>
#include <cmath>

#include "RealFft.h"

namespace nivra_aec {
namespace {

// Share of the error that one block's update removes (normalised step).
constexpr float kStep = 0.8f;
// A far end below about -80 dBFS in a bin teaches the filter nothing there.
constexpr float kFloorRms = 1e-4f;
// Every bin's step is normalised by its far-end power plus this share of the far
// end's mean power per bin of speech's band (below 8 kHz, at every rate): bins the
// far end leaves faint learn slowly, since there the error is mostly the near
// end's. Over all bins the mean would fall with the rate and let the filter drift
// on the near end's noise at 48 kHz.
constexpr double kRegularise = 0.03;
constexpr int kSpeechBandHz = 8000;
// Share of the strongest partition's step that every partition gets: enough for
// the tail to be learnt within the first seconds as well.
constexpr double kEvenShare = 0.3;
// Smoothing of the block errors: about four blocks of memory.
constexpr double kErrorForget = 0.75;
// The output takes the adapting filter once its error is this much smaller, and
// the adapting filter starts again from the output's once its error is this
// much larger (it has followed the near end, not the room).
constexpr double kTakeShare = 0.9;
constexpr double kDivergedShare = 4.0;
constexpr double kTakeShareInTalk = 0.25;
// The near end talks when the output's error exceeds this share of the echo it removes.
constexpr double kNearTalks = 0.25;
// The output's filter holds the room once it removes this share of the near end.
constexpr double kEstablished = 10.0;
// Weight of the output's error against the echo it removes in the step.
constexpr double kNearWeight = 8.0;

}  // namespace

struct EchoFilter::Fft {
    explicit Fft(std::size_t size) : plan(size), time(size), spectrum(size / 2 + 1) {}

    RealFft plan;
    std::vector<float> time;
    std::vector<kiss_fft_cpx> spectrum;
};

EchoFilter::EchoFilter(int sampleRate, std::size_t frames, std::size_t partitions)
    : m_fft(std::make_unique<Fft>(2 * frames)),
      m_frames(frames),
      m_partitions(partitions),
      m_bins(frames + 1),
      m_speechBins(std::clamp<std::size_t>(2 * frames * kSpeechBandHz / static_cast<std::size_t>(sampleRate), 1,
                                           frames + 1)),
      m_farPrevious(frames),
      m_farRe(partitions, std::vector<float>(m_bins)),
      m_farIm(partitions, std::vector<float>(m_bins)),
      m_outRe(partitions, std::vector<float>(m_bins)),
      m_outIm(partitions, std::vector<float>(m_bins)),
      m_adaptRe(partitions, std::vector<float>(m_bins)),
      m_adaptIm(partitions, std::vector<float>(m_bins)),
      m_power(m_bins) {}

EchoFilter::~EchoFilter() = default;

void EchoFilter::process(const float* far, float* near) {
    const std::size_t size = 2 * m_frames;
    const auto scale = 1.0f / static_cast<float>(size);
    std::vector<float>& time = m_fft->time;
    std::vector<kiss_fft_cpx>& spectrum = m_fft->spectrum;

    // The newest far spectrum spans the previous block and this one.
    m_newest = (m_newest + m_partitions - 1) % m_partitions;
    std::copy(m_farPrevious.begin(), m_farPrevious.end(), time.begin());
    std::copy(far, far + m_frames, time.begin() + static_cast<std::ptrdiff_t>(m_frames));
    std::copy(far, far + m_frames, m_farPrevious.begin());
    m_fft->plan.forward(time.data(), spectrum.data());
    for (std::size_t k = 0; k < m_bins; ++k) {
        m_farRe[m_newest][k] = spectrum[k].r;
        m_farIm[m_newest][k] = spectrum[k].i;
    }
    // Proportionate steps: a partition learns in proportion to what it already
    // holds (with a share for every partition), so the room's strong early part is
    // found first and its faint tail after.
    m_weights.resize(m_partitions);
    double largest = 0.0;
    for (std::size_t p = 0; p < m_partitions; ++p) {
        double energy = 0.0;
        for (std::size_t k = 0; k < m_bins; ++k) {
            energy += static_cast<double>(m_adaptRe[p][k]) * m_adaptRe[p][k] +
                      static_cast<double>(m_adaptIm[p][k]) * m_adaptIm[p][k];
        }
        m_weights[p] = static_cast<float>(std::sqrt(energy));
        largest = std::max(largest, static_cast<double>(m_weights[p]));
    }
    double weightSum = 0.0;
    for (float& weight : m_weights) {
        weight += static_cast<float>(kEvenShare * largest) + 1e-20f;
        weightSum += weight;
    }
    for (float& weight : m_weights) {
        weight = static_cast<float>(static_cast<double>(weight) * static_cast<double>(m_partitions) / weightSum);
    }
    // The far end's power per bin over the filter's length, weighted alike.
    const float floor = static_cast<float>(m_partitions * size) * kFloorRms * kFloorRms;
    std::fill(m_power.begin(), m_power.end(), floor);
    for (std::size_t p = 0; p < m_partitions; ++p) {
        const std::size_t x = (m_newest + p) % m_partitions;
        const std::vector<float>& re = m_farRe[x];
        const std::vector<float>& im = m_farIm[x];
        const float weight = m_weights[p];
        for (std::size_t k = 0; k < m_bins; ++k) {
            m_power[k] += weight * (re[k] * re[k] + im[k] * im[k]);
        }
    }

    // One filter's error on this block, a priori: its energy returned, that of the
    // echo it removed in echoEnergy.
    double echoEnergy = 0.0;
    const auto error = [&](const std::vector<std::vector<float>>& wRe, const std::vector<std::vector<float>>& wIm,
                           std::vector<float>& out) {
        std::fill(spectrum.begin(), spectrum.end(), kiss_fft_cpx{0.0f, 0.0f});
        for (std::size_t p = 0; p < m_partitions; ++p) {
            const std::size_t x = (m_newest + p) % m_partitions;
            const std::vector<float>& xRe = m_farRe[x];
            const std::vector<float>& xIm = m_farIm[x];
            const std::vector<float>& re = wRe[p];
            const std::vector<float>& im = wIm[p];
            for (std::size_t k = 0; k < m_bins; ++k) {
                spectrum[k].r += re[k] * xRe[k] - im[k] * xIm[k];
                spectrum[k].i += re[k] * xIm[k] + im[k] * xRe[k];
            }
        }
        m_fft->plan.inverse(spectrum.data(), time.data());
        double energy = 0.0;
        echoEnergy = 0.0;
        out.resize(m_frames);
        for (std::size_t i = 0; i < m_frames; ++i) {
            const float echo = time[m_frames + i] * scale;
            out[i] = near[i] - echo;
            energy += static_cast<double>(out[i]) * out[i];
            echoEnergy += static_cast<double>(echo) * echo;
        }
        return energy;
    };
    double nearEnergy = 0.0;
    for (std::size_t i = 0; i < m_frames; ++i) {
        nearEnergy += static_cast<double>(near[i]) * near[i];
    }
    const double adaptEnergy = error(m_adaptRe, m_adaptIm, m_adaptErrorBlock);
    const double outEnergy = error(m_outRe, m_outIm, m_outErrorBlock);
    m_nearPower = kErrorForget * m_nearPower + (1.0 - kErrorForget) * nearEnergy;
    m_outEcho = kErrorForget * m_outEcho + (1.0 - kErrorForget) * echoEnergy;
    m_outError = kErrorForget * m_outError + (1.0 - kErrorForget) * outEnergy;
    m_adaptError = kErrorForget * m_adaptError + (1.0 - kErrorForget) * adaptEnergy;
    if (!m_established && m_nearPower > kEstablished * m_outError) {
        m_established = true;
    }
    // Once the output's filter holds the room, an error that is large next to the
    // echo it removes is mostly the near end talking: the update slows down.
    const double step =
        m_established ? kStep * m_outEcho / (m_outEcho + kNearWeight * m_outError + 1e-30) : kStep;

    // Normalised update of the adapting filter from its error. The filter's taps
    // live in the first half of each partition's transform; the update is held to
    // them for the newest partition and one other in turn, which keeps what leaks
    // into the second half from building up at a fraction of the cost.
    std::fill(time.begin(), time.begin() + static_cast<std::ptrdiff_t>(m_frames), 0.0f);
    std::copy(m_adaptErrorBlock.begin(), m_adaptErrorBlock.end(), time.begin() + static_cast<std::ptrdiff_t>(m_frames));
    m_fft->plan.forward(time.data(), spectrum.data());
    m_gainRe.resize(m_bins);
    m_gainIm.resize(m_bins);
    double total = 0.0;
    for (float power : m_power) {
        total += power;
    }
    const auto regularise = static_cast<float>(kRegularise * total / static_cast<double>(m_speechBins));
    for (std::size_t k = 0; k < m_bins; ++k) {
        const float gain = static_cast<float>(step) / (m_power[k] + regularise);
        m_gainRe[k] = spectrum[k].r * gain;
        m_gainIm[k] = spectrum[k].i * gain;
    }
    m_nextConstrained = m_nextConstrained % (m_partitions - 1 > 0 ? m_partitions - 1 : 1) + 1;
    for (std::size_t p = 0; p < m_partitions; ++p) {
        const std::size_t x = (m_newest + p) % m_partitions;
        const std::vector<float>& xRe = m_farRe[x];
        const std::vector<float>& xIm = m_farIm[x];
        std::vector<float>& re = m_adaptRe[p];
        std::vector<float>& im = m_adaptIm[p];
        // weight * conj(X) * E / power
        const float weight = m_weights[p];
        for (std::size_t k = 0; k < m_bins; ++k) {
            re[k] += weight * (xRe[k] * m_gainRe[k] + xIm[k] * m_gainIm[k]);
            im[k] += weight * (xRe[k] * m_gainIm[k] - xIm[k] * m_gainRe[k]);
        }
        if (p == 0 || p == m_nextConstrained) {
            for (std::size_t k = 0; k < m_bins; ++k) {
                spectrum[k] = kiss_fft_cpx{re[k], im[k]};
            }
            m_fft->plan.inverse(spectrum.data(), time.data());
            for (std::size_t i = 0; i < m_frames; ++i) {
                time[i] *= scale;
            }
            std::fill(time.begin() + static_cast<std::ptrdiff_t>(m_frames), time.end(), 0.0f);
            m_fft->plan.forward(time.data(), spectrum.data());
            for (std::size_t k = 0; k < m_bins; ++k) {
                re[k] = spectrum[k].r;
                im[k] = spectrum[k].i;
            }
        }
    }

    const std::vector<float>* result = &m_outErrorBlock;
    // While the near end talks the adapting filter can follow it and beat the
    // output's for a while; it is taken then only when it does far better, as
    // after the room has changed.
    const bool nearTalks = m_established && m_outError > kNearTalks * m_outEcho;
    const double takeShare = nearTalks ? kTakeShareInTalk : kTakeShare;
    if (m_adaptError < takeShare * m_outError && adaptEnergy < outEnergy) {
        m_outRe = m_adaptRe;
        m_outIm = m_adaptIm;
        m_outError = m_adaptError;
        result = &m_adaptErrorBlock;
    } else if (m_adaptError > kDivergedShare * m_outError) {
        m_adaptRe = m_outRe;
        m_adaptIm = m_outIm;
        m_adaptError = m_outError;
    }
    std::copy(result->begin(), result->end(), near);
}

}  // namespace nivra_aec
