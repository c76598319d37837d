/*
 * Groups the rows of a matrix into k clusters. kMeans first has kMeansPlusPlusInit choose starting
 * centres among the rows, then alternates between labelling each row with its nearest centre and
 * moving the centres to the mean of their rows. One generator is passed through the seeding and
 * then serves the restarts of empty clusters, so adding, dropping or reordering a draw changes the
 * numbers that later steps get and can change the labels.
 */
#include "nivra-asr-processor/KMeans.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile =
    "audio/frame_processors/asr/src/diarization/spectral_clusterer/nivra_asrspectralclusterer";

// Squared distance of two rows: squares of the differences in doubles, added to a
// float accumulator in column order.
float rowDistance(const float* a, const float* b, std::uint64_t cols) {
    float sum = 0.0f;
    for (std::uint64_t c = 0; c < cols; ++c) {
        const double difference = static_cast<double>(a[c]) - static_cast<double>(b[c]);
        sum = static_cast<float>(sum + difference * difference);
    }
    return sum;
}

// Adds up in double and narrows once at the end, unlike the float running sums in
// kMeansPlusPlusInit, so the two totals can differ slightly.
float potential(const std::vector<float>& distances) {
    double sum = 0.0;
    for (float d : distances)
        sum += d;
    return static_cast<float>(sum);
}

void copyRow(const Containers::Matrix& from, std::uint64_t fromRow, Containers::Matrix& to, std::uint64_t toRow) {
    std::copy(from.cbegin(fromRow), from.cend(fromRow), to.begin(toRow));
}

}  // namespace

// A 16-bit linear feedback shift register that hands out the state before stepping it. The parity
// of bits 0, 1, 3 and 12 enters at bit 15: state 1 is returned as 1 and becomes 32768. A state of
// 0 would repeat for ever, but no nonzero state leads to it.
std::uint16_t KMeansRandom::draw() {
    const std::uint16_t value = m_state;
    const unsigned s = m_state;
    const unsigned bit = (s ^ (s >> 1) ^ (s >> 3) ^ (s >> 12)) & 1u;
    m_state = static_cast<std::uint16_t>((bit << 15) | (s >> 1));
    return value;
}

// The upper end is included: state 65535 gives exactly 1.
float KMeansRandom::uniform() {
    return static_cast<float>(draw()) / 65535.0f;
}

// Scales a draw to a row index: 32768 with 10 rows gives 5.00008, so row 5. There must be at least
// one row, since rows - 1 wraps around at zero.
std::uint64_t KMeansRandom::row(std::uint64_t rows) {
    const float scaled = static_cast<float>(draw()) * static_cast<float>(rows) / 65535.0f;
    // The largest state maps to rows itself.
    return std::min(static_cast<std::uint64_t>(scaled), rows - 1);
}

std::vector<float> uniformSamples(KMeansRandom& random, std::uint64_t count) {
    std::vector<float> samples(count);
    for (float& sample : samples)
        sample = random.uniform();
    return samples;
}

// Entry [i][j] is the squared Euclidean distance of row i of a to row j of b; no root is taken, as
// kMeans only compares the values. The sum runs in double, so it can differ in the last bits from
// rowDistance.
Containers::Matrix squaredDistances(const Containers::Matrix& a, const Containers::Matrix& b) {
    if (a.cols() != b.cols()) {
        throw COMMON::VmsInvalidParameterException(
            "The number of features in the first matrix must be equalto the number of features in the second "
            "matrix, but\n\tthe number of features in the first matrix is:      " +
            std::to_string(a.cols()) +
            "\n\tand the number of features in the second matrix is: " + std::to_string(b.cols()));
    }
    const auto blas = BLAS::NivraBlas::create();
    const std::uint64_t cols = a.cols();
    Containers::Matrix distances(a.rows(), b.rows());
    std::vector<float> squares(cols);
    for (std::uint64_t i = 0; i < a.rows(); ++i) {
        for (std::uint64_t j = 0; j < b.rows(); ++j) {
            blas->vectorMinusVector(a[i], cols, b[j], cols, squares.data(), cols);
            blas->vectorSquare(squares.data(), cols, squares.data(), cols);
            double sum = 0.0;
            for (float s : squares)
                sum += s;
            distances[i][j] = static_cast<float>(sum);
        }
    }
    return distances;
}

// The first centre is a uniformly drawn row. For each later one, nLocalTrials rows are drawn with
// a chance proportional to their squared distance from the nearest centre so far, and the one that
// lowers the total distance furthest is kept. Both k and the number of rows must be at least 1,
// because centre 0 is filled unconditionally.
Containers::Matrix kMeansPlusPlusInit(const Containers::Matrix& x, std::uint64_t k, std::uint64_t nLocalTrials,
                                      KMeansRandom& random) {
    const std::uint64_t n = x.rows();
    const std::uint64_t cols = x.cols();
    if (k > 1 && nLocalTrials == 0)
        COMMON::handleAssert("nLocalTrials must be positive", kSourceFile, __LINE__, "kMeansPlusPlusInit");
    Containers::Matrix centres(k, cols);
    const std::uint64_t first = random.row(n);
    copyRow(x, first, centres, 0);
    std::vector<float> closest(n);
    for (std::uint64_t i = 0; i < n; ++i)
        closest[i] = rowDistance(x[i], x[first], cols);
    float pot = potential(closest);

    const auto blas = BLAS::NivraBlas::create();
    std::vector<float> cumulative(n);
    std::vector<std::uint64_t> candidates(nLocalTrials);
    std::vector<std::vector<float>> lowered(nLocalTrials, std::vector<float>(n));
    for (std::uint64_t c = 1; c < k; ++c) {
        std::vector<float> draws = uniformSamples(random, nLocalTrials);
        // Stretches the draws from 0..1 to 0..pot, the range of the running sums they are looked
        // up in.
        blas->vectorMultScalar(draws, pot, draws);
        float running = 0.0f;
        for (std::uint64_t i = 0; i < n; ++i) {
            running += closest[i];
            cumulative[i] = running;
        }
        for (std::uint64_t t = 0; t < nLocalTrials; ++t) {
            // With closest distances 0, 1, 4, 3 the running sums are 0, 1, 5, 8; a draw of 0.5
            // becomes 4 and finds row 2, which owns the stretch above 1 up to 5.
            const auto found = std::lower_bound(cumulative.begin(), cumulative.end(), draws[t]);
            // Rounding can lift a draw above the last running sum: take the last row.
            candidates[t] = found == cumulative.end() ? n - 1 : static_cast<std::uint64_t>(found - cumulative.begin());
        }
        // When no candidate lowers the total, as when all rows equal a centre already, trial 0 is
        // used and a duplicate centre results.
        std::uint64_t best = 0;
        for (std::uint64_t t = 0; t < nLocalTrials; ++t) {
            const float* candidate = x[candidates[t]];
            // The distances as they would be if this candidate became a centre; closest itself
            // must stay unchanged until all trials are compared.
            for (std::uint64_t j = 0; j < n; ++j)
                lowered[t][j] = std::min(closest[j], rowDistance(candidate, x[j], cols));
            const float candidatePot = potential(lowered[t]);
            if (pot > candidatePot) {
                best = t;
                pot = candidatePot;
            }
        }
        // Takes over the winner's distances without a copy; the old buffer is overwritten in the
        // next round.
        closest.swap(lowered[best]);
        copyRow(x, candidates[best], centres, c);
    }
    return centres;
}

// The labels returned come from the last assignment, made before the final move of the centres.
// With iterLimit 0 all labels stay 0.
std::vector<std::uint64_t> kMeans(const Containers::Matrix& x, std::uint64_t k, std::uint64_t nLocalTrials,
                                  float threshold, std::uint64_t iterLimit) {
    KMeansRandom random;
    Containers::Matrix centres = kMeansPlusPlusInit(x, k, nLocalTrials, random);
    const std::uint64_t n = x.rows();
    const std::uint64_t cols = x.cols();
    std::vector<std::uint64_t> labels(n, 0);
    for (std::uint64_t iteration = 0; iteration < iterLimit; ++iteration) {
        const Containers::Matrix distances = squaredDistances(x, centres);
        for (std::uint64_t i = 0; i < n; ++i) {
            const float* row = distances[i];
            // Equal distances go to the lowest centre index, as min_element returns the first
            // minimum.
            labels[i] = static_cast<std::uint64_t>(std::min_element(row, row + k) - row);
        }
        // The centres are rebuilt in place below, so the old ones are copied first to measure the
        // movement.
        const Containers::Matrix previous = centres;
        for (std::uint64_t j = 0; j < k; ++j) {
            float* centre = centres[j];
            std::fill(centre, centre + cols, 0.0f);
            std::uint64_t members = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                if (labels[i] != j)
                    continue;
                ++members;
                const float* row = x[i];
                for (std::uint64_t c = 0; c < cols; ++c)
                    centre[c] += row[c];
            }
            if (members == 0) {
                // An empty cluster restarts from one drawn row; the labels stay.
                copyRow(x, random.row(n), centres, j);
                continue;
            }
            const auto count = static_cast<float>(members);
            for (std::uint64_t c = 0; c < cols; ++c)
                centre[c] /= count;
        }
        // The shift is the root of the summed distances moved, not of their squares: two centres
        // moving by 5 and 11 give 16, so a shift of 4. The comparison is strict, so a threshold of
        // 4 goes on and 4.5 stops; a threshold of 0 runs to iterLimit.
        double lengths = 0.0;
        for (std::uint64_t j = 0; j < k; ++j) {
            double squares = 0.0;
            for (std::uint64_t c = 0; c < cols; ++c) {
                const float difference = centres[j][c] - previous[j][c];
                squares += static_cast<double>(difference * difference);
            }
            lengths += static_cast<double>(std::sqrt(static_cast<float>(squares)));
        }
        const double shift = std::sqrt(lengths);
        if (threshold > static_cast<float>(shift))
            break;
    }
    return labels;
}

}  // namespace NIVRA::ASR
