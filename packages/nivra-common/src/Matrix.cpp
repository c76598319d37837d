/*
 * Stores a matrix of floats row by row in one vector, with element (r, c) at index r * cols + c.
 * The constructors and resize methods keep the vector's length equal to rows * cols, and the row
 * accessors rely on that for their pointers and iterators. Row indexes are checked and throw a
 * VmsException, while column indexes are left to the caller.
 */
#include "nivra-common/Matrix.h"

#include <cmath>
#include <utility>

#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_matrix";
}  // namespace

namespace NIVRA::Containers {

using NIVRA::COMMON::VmsException;

Matrix::Matrix(std::uint64_t rows, std::uint64_t cols) {
    // Runs before the allocation, so a refused shape allocates nothing.
    initParams(rows, cols);
    m_data.assign(rows * cols, 0.0f);
}

Matrix::Matrix(std::uint64_t rows, std::uint64_t cols, const std::vector<float>& values) {
    if (rows * cols != values.size()) {
        throw VmsException("Matrix::resize: r * c is not equal to v.size()", kSource, __LINE__, "resize");
    }
    initParams(rows, cols);
    m_data = values;
}

Matrix::Matrix(std::uint64_t rows, std::uint64_t cols, std::vector<float>&& values) {
    resize(rows, cols, std::move(values));
}

// The sizes are plain numbers that a move leaves unchanged, so they are zeroed by hand; the source
// ends as a valid 0 x 0 matrix.
Matrix::Matrix(Matrix&& other) noexcept : m_data(std::move(other.m_data)), m_rows(other.m_rows), m_cols(other.m_cols) {
    other.m_data.clear();
    other.m_rows = 0;
    other.m_cols = 0;
}

Matrix& Matrix::operator=(Matrix&& other) noexcept {
    if (this != &other) {
        m_data = std::move(other.m_data);
        m_rows = other.m_rows;
        m_cols = other.m_cols;
        other.m_data.clear();
        other.m_rows = 0;
        other.m_cols = 0;
    }
    return *this;
}

void Matrix::initParams(std::uint64_t rows, std::uint64_t cols) {
    m_rows = rows;
    m_cols = cols;
    // A matrix is empty in both directions or in neither: 0 x 0 passes, 0 x 5 throws.
    if (!(rows * cols != 0 || (rows == 0 && cols == 0))) {
        throw VmsException("Matrix::initParams: assert(r * c != 0 || (r == 0 && c == 0))", kSource, __LINE__,
                           "initParams");
    }
}

std::size_t Matrix::resize(std::uint64_t rows, std::uint64_t cols, std::vector<float>&& values) {
    if (rows * cols != values.size()) {
        throw VmsException("Matrix::resize: r * c is not equal to v.size()", kSource, __LINE__, "resize");
    }
    // Skips moving the matrix's own storage onto itself, which could lose the values.
    if (&values != &m_data)
        m_data = std::move(values);
    initParams(rows, cols);
    return m_data.size();
}

std::size_t Matrix::resize(std::uint64_t rows, std::uint64_t cols) {
    initParams(rows, cols);
    // Values keep their flat position, not their row and column: going from 2 x 3 to 3 x 2, index
    // 3 changes from (1, 0) to (1, 1). Added elements are zero.
    m_data.resize(rows * cols, 0.0f);
    return m_data.size();
}

void Matrix::clear() {
    m_data.clear();
    m_rows = 0;
    m_cols = 0;
}

void Matrix::checkRow(std::uint64_t row, const char* message, int line, const char* function) const {
    if (row >= m_rows)
        throw VmsException(message, kSource, line, function);
}

float* Matrix::operator[](std::uint64_t row) {
    checkRow(row, "Matrix::at: row index out of range.", __LINE__, "operator []");
    // Valid for m_cols floats, until the storage is reallocated or replaced.
    return m_data.data() + row * m_cols;
}

const float* Matrix::operator[](std::uint64_t row) const {
    checkRow(row, "Matrix::at: row index out of range.", __LINE__, "operator []");
    return m_data.data() + row * m_cols;
}

Matrix::iterator Matrix::begin(std::uint64_t row) {
    checkRow(row, "Matrix::begin: row index out of range.", __LINE__, "begin");
    return m_data.begin() + static_cast<std::ptrdiff_t>(row * m_cols);
}

Matrix::const_iterator Matrix::cbegin(std::uint64_t row) const {
    checkRow(row, "Matrix::cbegin: row index out of range.", __LINE__, "cbegin");
    return m_data.cbegin() + static_cast<std::ptrdiff_t>(row * m_cols);
}

Matrix::iterator Matrix::end(std::uint64_t row) {
    checkRow(row, "Matrix::end: row index out of range.", __LINE__, "end");
    // One past the row's last element, which is also where the next row begins.
    return m_data.begin() + static_cast<std::ptrdiff_t>((row + 1) * m_cols);
}

Matrix::const_iterator Matrix::cend(std::uint64_t row) const {
    checkRow(row, "Matrix::cend: row index out of range.", __LINE__, "cend");
    return m_data.cbegin() + static_cast<std::ptrdiff_t>((row + 1) * m_cols);
}

bool Matrix::isSymmetric() const {
    if (m_rows != m_cols)
        return false;
    // The tolerance absorbs the rounding of matrices built from float products in
    // two different orders.
    constexpr double kTolerance = 1e-5;
    for (std::uint64_t i = 0; i < m_rows; ++i) {
        // Starts right of the diagonal so that each mirrored pair is compared once; a 3 x 3 matrix
        // needs three comparisons. A 0 x 0 matrix counts as symmetric.
        for (std::uint64_t j = i + 1; j < m_cols; ++j) {
            const float difference = m_data[i * m_cols + j] - m_data[j * m_cols + i];
            if (static_cast<double>(std::fabs(difference)) > kTolerance)
                return false;
        }
    }
    return true;
}

void Matrix::transpose() {
    // Element k of the transposed matrix comes from (k * rows) mod (n - 1); following
    // these permutation cycles moves every element once. The first and the last
    // element stay where they are.
    const std::size_t n = m_data.size();
    if (n == 0)
        return;
    // With a single element this is 0, but the loop below then never runs, so nothing is divided
    // by it.
    const std::size_t last = n - 1;
    std::vector<bool> visited(n, false);
    for (std::size_t i = 1; i < n; ++i) {
        if (visited[i])
            continue;
        std::size_t k = i;
        // Slot i holds the value still to be placed, and each swap puts it at its target and picks
        // up the next. For 2 x 3, i = 1 visits 2, 4, 3 and 1, turning 0 1 2 3 4 5 into 0 3 1 4 2
        // 5.
        do {
            k = (k == last) ? last : (k * m_rows) % last;
            std::swap(m_data[k], m_data[i]);
            visited[k] = true;
        } while (k != i);
    }
    // Must come last, since the cycles above use the old row count.
    std::swap(m_rows, m_cols);
}

}  // namespace NIVRA::Containers
