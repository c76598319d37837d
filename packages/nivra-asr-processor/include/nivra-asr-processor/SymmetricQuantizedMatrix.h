#pragma once
// Cosine distances in [0, 2] held as one byte per unordered pair: byte q stands for
// 2q / 255. Only the lower triangle with its diagonal is stored, row after row, so
// (i, j) and (j, i) are one cell; n items take n (n + 1) / 2 bytes.
//
// Threading: a plain value.
#include <cstdint>
#include <vector>

#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class SymmetricQuantizedMatrix {
public:
    // n x n, every distance 0.
    explicit SymmetricQuantizedMatrix(std::uint64_t size);
    // Quantises the lower triangle of a square distance matrix (the upper one is not
    // read), then empties the matrix and releases its storage. A non-square matrix
    // or a value outside [-0.0001, 2.0001] throws VmsInvalidParameterException.
    explicit SymmetricQuantizedMatrix(Containers::Matrix& distances);

    std::uint8_t& operator()(std::uint64_t i, std::uint64_t j) { return m_cells[cell(i, j)]; }
    std::uint8_t operator()(std::uint64_t i, std::uint64_t j) const { return m_cells[cell(i, j)]; }
    std::uint64_t size() const { return m_size; }

    // Clamps to [0, 2] (not a number becomes 2) and maps to 0..255, truncating.
    // Values outside [-0.0001, 2.0001] throw VmsInvalidParameterException.
    static std::uint8_t quantizeValue(float value);

private:
    static std::uint64_t cell(std::uint64_t i, std::uint64_t j) {
        const std::uint64_t m = i > j ? i : j;
        const std::uint64_t k = i > j ? j : i;
        return m * (m + 1) / 2 + k;
    }

    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_cells;
};

}  // namespace NIVRA::ASR
