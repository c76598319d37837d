/*
 * Packs a symmetric matrix of distances between 0 and 2 into one byte per cell, keeping only the
 * lower triangle with its diagonal.
 */
#include "nivra-asr-processor/SymmetricQuantizedMatrix.h"

#include <cmath>

#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

SymmetricQuantizedMatrix::SymmetricQuantizedMatrix(std::uint64_t size)
    : m_size(size), m_cells(size * (size + 1) / 2, 0) {}

// Cell (i, j) with j <= i lands at i * (i + 1) / 2 + j, so (2, 1) is at 4. The input is emptied
// only after all values have been accepted.
SymmetricQuantizedMatrix::SymmetricQuantizedMatrix(Containers::Matrix& distances) {
    if (distances.rows() != distances.cols())
        throw COMMON::VmsInvalidParameterException("Matrix is not square");
    m_size = distances.rows();
    m_cells.reserve(m_size * (m_size + 1) / 2);
    for (std::uint64_t i = 0; i < m_size; ++i) {
        const float* row = distances[i];
        for (std::uint64_t j = 0; j <= i; ++j)
            m_cells.push_back(quantizeValue(row[j]));
    }
    distances = Containers::Matrix();
}

// Maps 0..2 onto 0..255, rounding down: 0.5 gives 63.75, stored as 63.
std::uint8_t SymmetricQuantizedMatrix::quantizeValue(float value) {
    // The tolerance lets distances computed as 1 - similarity stray just outside
    // the range by rounding.
    if (value < -0.0001f || value > 2.0001f)
        throw COMMON::VmsInvalidParameterException(
            "SymmetricQuantizedMatrix::quantizeValue: Value is out of range [0, 2]");
    // Not-a-number passes the range check and fails this comparison, so it is stored as the
    // largest distance, 255.
    float clamped = value < 2.0f ? value : 2.0f;
    if (!(clamped > 0.0f))
        clamped = 0.0f;
    return static_cast<std::uint8_t>(std::trunc(clamped * 0.5f * 255.0f));
}

}  // namespace NIVRA::ASR
