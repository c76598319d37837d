#pragma once
// k-means over the rows of a matrix, seeded by a greedy k-means++ initialisation
// that draws from a 16-bit shift register started at the same value in every call,
// so equal inputs always give equal labels.
//
// Threading: free functions; each kMeans call owns its generator.
#include <cstdint>
#include <vector>

#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

// A 16-bit linear feedback shift register whose new top bit is the exclusive or of
// bits 0, 1, 3 and 12: it runs through all 65535 non-zero values. A draw reads the
// state, then steps it.
class KMeansRandom {
public:
    static constexpr std::uint16_t kSeed = 32769;

    explicit KMeansRandom(std::uint16_t state = kSeed) : m_state(state) {}

    std::uint16_t draw();
    // draw / 65535, in (0, 1].
    float uniform();
    // One of the rows 0 .. rows - 1: draw x rows / 65535 in floats, truncated and
    // kept below rows.
    std::uint64_t row(std::uint64_t rows);

private:
    std::uint16_t m_state;
};

// count uniform draws in order.
std::vector<float> uniformSamples(KMeansRandom& random, std::uint64_t count);

// The a.rows() x b.rows() squared Euclidean distances between the rows; different
// column counts throw VmsInvalidParameterException.
Containers::Matrix squaredDistances(const Containers::Matrix& a, const Containers::Matrix& b);

// k initial centres, each new one the best of nLocalTrials (at least 1) rows drawn
// in proportion to their squared distance from the centres so far.
Containers::Matrix kMeansPlusPlusInit(const Containers::Matrix& x, std::uint64_t k, std::uint64_t nLocalTrials,
                                      KMeansRandom& random);

// One label in [0, k) per row of x, from the last assignment of at most iterLimit
// iterations; stops early once the centres move less than threshold.
std::vector<std::uint64_t> kMeans(const Containers::Matrix& x, std::uint64_t k, std::uint64_t nLocalTrials,
                                  float threshold, std::uint64_t iterLimit);

}  // namespace NIVRA::ASR
