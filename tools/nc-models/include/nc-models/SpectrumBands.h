#pragma once
// The analysed bins of a window's spectrum and the bands they are compressed into, laid
// out as the engines lay them out: with rate C >= 1 over n bins, bands of one bin over
// the first n / 2^C bins, then octaves of bands two, four, ... 2^C bins wide, the last
// over the top half. The range starts above the DC bin and is the longest that the
// bands tile.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace NIVRA::NcModels {

class SpectrumBands {
public:
    // Throws std::invalid_argument for a rate outside 0 to 8, or a window too short to
    // hold one tile of bands above the DC bin.
    SpectrumBands(std::size_t windowLength, std::int32_t compressRate);

    // Bins of the whole spectrum, windowLength / 2 + 1.
    std::size_t spectrumBins() const { return m_spectrumBins; }
    // The analysed bins are [firstBin, endBin).
    std::size_t firstBin() const { return m_firstBin; }
    std::size_t endBin() const { return m_endBin; }
    std::size_t bandCount() const { return m_widths.size(); }
    // Bins of band b, low bands first.
    std::size_t width(std::size_t band) const { return m_widths[band]; }
    // The centre of band b in Hz at the given rate.
    double centreHz(std::size_t band, double sampleRate) const;

private:
    std::size_t m_windowLength;
    std::size_t m_spectrumBins;
    std::size_t m_firstBin;
    std::size_t m_endBin;
    std::vector<std::size_t> m_widths;
    // First bin of each band.
    std::vector<std::size_t> m_starts;
};

}  // namespace NIVRA::NcModels
