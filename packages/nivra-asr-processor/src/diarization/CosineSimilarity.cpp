/*
 * Computes cosine similarities between embedding vectors, for a single pair or for whole blocks of
 * rows. The block version takes rows that normalizeRows has already scaled to unit length, so a
 * plain matrix product yields the cosines. cosineAffinity chains the two steps to compare every
 * row of a matrix with every other.
 */
#include "nivra-asr-processor/CosineSimilarity.h"

#include <cmath>
#include <string>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// Keeps a zero norm from dividing by zero without moving any real norm.
constexpr float kEpsilon = 1e-15f;

void refuse(const std::string& message) {
    throw COMMON::VmsInvalidParameterException(message);
}

}  // namespace

// If either vector is all zeros the dot product is 0 and so is the result, not NaN; the same holds
// for n = 0.
float cosineSimilarity(const float* a, const float* b, std::size_t n) {
    float dot = 0.0f;
    float squaresA = 0.0f;
    float squaresB = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        dot += a[i] * b[i];
        squaresA += a[i] * a[i];
        squaresB += b[i] * b[i];
    }
    return dot / (std::sqrt(squaresA) * std::sqrt(squaresB) + kEpsilon);
}

void normalizeRows(Containers::Matrix& matrix) {
    const std::uint64_t cols = matrix.cols();
    float* data = matrix.data();
    for (std::uint64_t r = 0; r < matrix.rows(); ++r) {
        float* row = data + r * cols;
        // Each product is rounded to float before it is added to the double sum; changing either
        // type can change the last bits of the result.
        double squares = 0.0;
        for (std::uint64_t c = 0; c < cols; ++c)
            squares += static_cast<double>(row[c] * row[c]);
        const float norm = std::sqrt(static_cast<float>(squares));
        // A row {3, 4} has norm 5 and becomes {0.6, 0.8}. A zero row gets a huge scale but stays
        // zero.
        const auto scale = static_cast<float>(1.0 / (static_cast<double>(norm) + static_cast<double>(kEpsilon)));
        for (std::uint64_t c = 0; c < cols; ++c)
            row[c] *= scale;
    }
}

// Compares rows [aRowsBegin, aRowsEnd) with rows [bRowsBegin, bRowsEnd). Entry (i, j) of the
// result counts from the start of each block, not from the start of the matrix. An empty block is
// refused.
void cosineSimilarityMatrix(const Containers::Matrix& aNorm, std::uint64_t aRowsBegin, std::uint64_t aRowsEnd,
                            const Containers::Matrix& bNorm, std::uint64_t bRowsBegin, std::uint64_t bRowsEnd,
                            Containers::Matrix& result) {
    if (!(aRowsBegin < aRowsEnd)) {
        refuse("aRowsBegin must be less than aRowsEnd,\n\tbut aRowsBegin is: " + std::to_string(aRowsBegin) +
               "\n\tand aRowsEnd is:   " + std::to_string(aRowsEnd));
    }
    if (aRowsEnd > aNorm.rows()) {
        refuse("aRowsEnd must be not more than aRowSize,\n\tbut aRowsEnd is: " + std::to_string(aRowsEnd) +
               "\n\tand aRowSize is: " + std::to_string(aNorm.rows()));
    }
    if (!(bRowsBegin < bRowsEnd)) {
        refuse("bRowsBegin must be less than bRowsEnd,\n\tbut bRowsBegin is: " + std::to_string(bRowsBegin) +
               "\n\tand bRowsEnd isL   " + std::to_string(bRowsEnd));
    }
    if (bRowsEnd > bNorm.rows()) {
        refuse("bRowsEnd must be less than bRowSize,\n\tbut bRowsEnd is: " + std::to_string(bRowsEnd) +
               "\n\tand bRowSize is: " + std::to_string(bNorm.rows()));
    }
    if (aNorm.cols() != bNorm.cols()) {
        refuse("aNorm and bNorm must have the same number of columns,\n\tbut a has: " + std::to_string(aNorm.cols()) +
               "\n\tand b has: " + std::to_string(bNorm.cols()));
    }

    const std::uint64_t aRows = aRowsEnd - aRowsBegin;
    const std::uint64_t bRows = bRowsEnd - bRowsBegin;
    const std::uint64_t cols = aNorm.cols();
    // The result is resized before the operands are read, so it must not be the same matrix as
    // either of them.
    result.resize(aRows, bRows);
    // One pointer for both operands when the blocks coincide lets the product take
    // the symmetric path, so (i, j) and (j, i) are bit-identical.
    BLAS::NivraBlas::create()->matMul(aNorm.data() + aRowsBegin * cols, aRows, cols, false,
                                      bNorm.data() + bRowsBegin * cols, bRows, cols, true, nullptr, 0, 0, result.data(),
                                      aRows, bRows);
    float* out = result.data();
    // Rounding can carry the product of two unit rows slightly past 1 or -1, so values are clamped
    // to the cosine range. A NaN fails both comparisons and stays.
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (out[i] > 1.0f)
            out[i] = 1.0f;
        if (out[i] < -1.0f)
            out[i] = -1.0f;
    }
}

// Works on a copy, so the caller's embeddings keep their lengths. A matrix without rows throws,
// because its block is empty.
Containers::Matrix cosineAffinity(const Containers::Matrix& embeddings) {
    Containers::Matrix normalized = embeddings;
    normalizeRows(normalized);
    Containers::Matrix affinity;
    cosineSimilarityMatrix(normalized, 0, normalized.rows(), normalized, 0, normalized.rows(), affinity);
    return affinity;
}

}  // namespace NIVRA::ASR
