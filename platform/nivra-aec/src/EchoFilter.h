#pragma once
// A linear model of the room between the lined-up far end and the microphone,
// long enough for a room's tail: a frequency-domain adaptive filter in blocks of
// one chunk, partitioned over the filter's length (overlap-save, normalised per
// bin by the far end's power over the whole length).
//
// Two copies of the filter run side by side. The adapting one follows every
// block; the one whose estimate is taken from the microphone only takes the
// adapting one's state when that has done better over the last blocks. Near-end
// speech pulls the adapting filter off the room, but not the output's.
//
// Threading: none; its owner serialises the calls.
#include <cstddef>
#include <memory>
#include <vector>

namespace nivra_aec {

class EchoFilter {
public:
    // sampleRate: of both signals; frames: samples of one block; partitions: the
    // filter's length in blocks.
    EchoFilter(int sampleRate, std::size_t frames, std::size_t partitions);
    ~EchoFilter();
    EchoFilter(const EchoFilter&) = delete;
    EchoFilter& operator=(const EchoFilter&) = delete;

    // Takes the far-end block that lines up with near and removes its estimated
    // echo from near, in place. Blocks follow each other without gaps.
    void process(const float* far, float* near);

private:
    struct Fft;
    std::unique_ptr<Fft> m_fft;
    std::size_t m_frames;
    std::size_t m_partitions;
    std::size_t m_bins;
    // Bins below the top of speech's band.
    std::size_t m_speechBins;
    std::vector<float> m_farPrevious;
    // Far-end spectra, newest first in ring order from m_newest.
    std::vector<std::vector<float>> m_farRe;
    std::vector<std::vector<float>> m_farIm;
    std::size_t m_newest = 0;
    // Filter spectra per partition: the output's and the adapting one.
    std::vector<std::vector<float>> m_outRe, m_outIm;
    std::vector<std::vector<float>> m_adaptRe, m_adaptIm;
    std::vector<float> m_power;
    std::vector<float> m_weights;
    std::vector<float> m_outErrorBlock, m_adaptErrorBlock;
    std::vector<float> m_gainRe, m_gainIm;
    std::size_t m_nextConstrained = 0;
    double m_outError = 0.0;
    double m_adaptError = 0.0;
    double m_nearPower = 0.0;
    double m_outEcho = 0.0;
    bool m_established = false;
};

}  // namespace nivra_aec
