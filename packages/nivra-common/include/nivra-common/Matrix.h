#pragma once
// A dense row-major matrix of floats: weights, states, similarity and affinity
// matrices, embeddings. Element (r, c) is data()[r * cols() + c].
//
// Shape checks and row-index checks throw NIVRA::COMMON::VmsException with the
// source location; column indexes are the caller's responsibility.
//
// Threading: a plain value; concurrent readers are safe, a writer needs exclusive
// access.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace NIVRA::Containers {

class Matrix {
public:
    using iterator = std::vector<float>::iterator;
    using const_iterator = std::vector<float>::const_iterator;

    // 0 x 0.
    Matrix() = default;
    // rows x cols zeros; exactly one zero dimension is refused.
    Matrix(std::uint64_t rows, std::uint64_t cols);
    // The vector must hold rows x cols elements, row by row.
    Matrix(std::uint64_t rows, std::uint64_t cols, const std::vector<float>& values);
    Matrix(std::uint64_t rows, std::uint64_t cols, std::vector<float>&& values);

    Matrix(const Matrix& other) = default;
    Matrix& operator=(const Matrix& other) = default;
    // The source is left 0 x 0 and empty.
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(Matrix&& other) noexcept;
    ~Matrix() = default;

    std::uint64_t rows() const { return m_rows; }
    std::uint64_t cols() const { return m_cols; }
    std::size_t size() const { return m_data.size(); }
    float* data() { return m_data.data(); }
    const float* data() const { return m_data.data(); }

    // Takes the vector as the data; it must hold rows x cols elements, else the
    // matrix is left unchanged. Returns the element count.
    std::size_t resize(std::uint64_t rows, std::uint64_t cols, std::vector<float>&& values);
    // Keeps the elements in their linear order and pads with zeros. Returns the
    // element count.
    std::size_t resize(std::uint64_t rows, std::uint64_t cols);
    void clear();

    // Row access; a row not below rows() throws.
    float* operator[](std::uint64_t row);
    const float* operator[](std::uint64_t row) const;
    iterator begin(std::uint64_t row);
    const_iterator cbegin(std::uint64_t row) const;
    iterator end(std::uint64_t row);
    const_iterator cend(std::uint64_t row) const;

    bool isSquare() const { return m_rows == m_cols; }
    // Square, and every mirrored pair within 1e-5 of each other.
    bool isSymmetric() const;
    // In place, without a second buffer; the shape becomes cols x rows.
    void transpose();

private:
    // Stores the shape first, so a refused shape stays stored (the data is untouched).
    void initParams(std::uint64_t rows, std::uint64_t cols);
    void checkRow(std::uint64_t row, const char* message, int line, const char* function) const;

    std::vector<float> m_data;
    std::uint64_t m_rows = 0;
    std::uint64_t m_cols = 0;
};

}  // namespace NIVRA::Containers
