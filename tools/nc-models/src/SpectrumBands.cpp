/*
 * Splits the bins above DC into contiguous bands that widen with frequency: single bins at the
 * bottom, then doubling widths, each over an octave. The constructor trims the bins to whole tiles
 * and fills starts and widths as parallel lists, which centreHz reads by band index without a
 * range check.
 */
#include "nc-models/SpectrumBands.h"

#include <stdexcept>
#include <string>

namespace NIVRA::NcModels {

namespace {

// Wider rates would need windows far beyond any working format.
constexpr std::int32_t kMaxCompressRate = 8;

}  // namespace

SpectrumBands::SpectrumBands(std::size_t windowLength, std::int32_t compressRate)
    : m_windowLength(windowLength), m_spectrumBins(windowLength / 2 + 1), m_firstBin(1) {
    if (compressRate < 0 || compressRate > kMaxCompressRate) {
        throw std::invalid_argument("compressRate must be from 0 to " + std::to_string(kMaxCompressRate));
    }
    // The smallest run of bins that splits evenly: at rate 3 it is 16 bins, made of two bands of
    // width 1 and one each of 2, 4 and 8. Bins past the last whole tile stay outside the bands.
    const std::size_t tile = compressRate == 0 ? 1 : std::size_t{1} << (compressRate + 1);
    const std::size_t available = m_spectrumBins - m_firstBin;
    const std::size_t bins = windowLength < 2 ? 0 : available / tile * tile;
    if (bins == 0) {
        throw std::invalid_argument("a window of " + std::to_string(windowLength) +
                                    " samples is too short for compressRate " + std::to_string(compressRate));
    }
    m_endBin = m_firstBin + bins;

    std::size_t start = m_firstBin;
    auto addBands = [&](std::size_t span, std::size_t width) {
        for (std::size_t i = 0; i < span / width; ++i) {
            m_starts.push_back(start);
            m_widths.push_back(width);
            start += width;
        }
    };
    if (compressRate == 0) {
        addBands(bins, 1);
        return;
    }
    const auto rate = static_cast<std::size_t>(compressRate);
    addBands(bins >> rate, 1);
    // Span and width double together, so 256 bins at rate 3 give 32/2, 64/4 and 128/8, which is 16
    // bands each time.
    for (std::size_t j = 1; j <= rate; ++j) {
        addBands(bins >> (rate - j + 1), std::size_t{1} << j);
    }
}

double SpectrumBands::centreHz(std::size_t band, double sampleRate) const {
    const double centreBin = static_cast<double>(m_starts[band]) + (static_cast<double>(m_widths[band]) - 1.0) / 2.0;
    return centreBin * sampleRate / static_cast<double>(m_windowLength);
}

}  // namespace NIVRA::NcModels
