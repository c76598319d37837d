/*
 * Checks the shape rules, row access, transpose, symmetry and copying of Matrix. Values lie row by
 * row in one block, and many tests compare that block, read through data(), with the expected
 * order. Refused calls go through expectVmsFailure, which runs a callable and checks the function
 * name and text of the VmsException.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nivra-common/Matrix.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::COMMON::VmsException;
using NIVRA::Containers::Matrix;

// The formatted message names the fixed source, the function on its second line, and ends
// with the text.
template <typename F>
void expectVmsFailure(F&& f, const std::string& function, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception for " << message;
    } catch (const VmsException& e) {
        const std::string what = e.what();
        // rfind from position 0 can match only at the start, so this tests a prefix. The line
        // number after the colon is left open.
        EXPECT_EQ(what.rfind("VMS exception was thrown in file nivra_matrix:", 0), 0u) << what;
        EXPECT_NE(what.find("\nFunction: " + function + "\nMessage: " + message), std::string::npos) << what;
        // The search above would allow more text after the message; comparing the tail rules that
        // out.
        EXPECT_EQ(what.substr(what.size() - message.size()), message);
    }
}

// As 2 x 3 the rows are 1 2 3 and 4 5 6.
const std::vector<float> k2x3{1, 2, 3, 4, 5, 6};

TEST(MatrixTest, ShapeChecks) {
    expectVmsFailure(
        [] {
            // Five values cannot fill 2 * 3 = 6 cells. The vector is a temporary here and a named
            // one below, so both ways of passing it are checked.
            Matrix m(2, 3, std::vector<float>{1, 2, 3, 4, 5});
        },
        "resize", "Matrix::resize: r * c is not equal to v.size()");
    const std::vector<float> five{1, 2, 3, 4, 5};
    expectVmsFailure([&] { Matrix m(2, 3, five); }, "resize", "Matrix::resize: r * c is not equal to v.size()");
    // Zero must hold for both dimensions or for neither: 0 x 4 and 3 x 0 are refused, while 0 x 0
    // is an empty matrix.
    expectVmsFailure([] { Matrix m(0, 4); }, "initParams",
                     "Matrix::initParams: assert(r * c != 0 || (r == 0 && c == 0))");
    expectVmsFailure([] { Matrix m(3, 0); }, "initParams",
                     "Matrix::initParams: assert(r * c != 0 || (r == 0 && c == 0))");

    Matrix empty(0, 0);
    EXPECT_EQ(empty.size(), 0u);
    Matrix zeros(2, 2);
    EXPECT_EQ(std::vector<float>(zeros.data(), zeros.data() + 4), std::vector<float>(4, 0.0f));
}

TEST(MatrixTest, ResizeKeepsOrderOrLeavesMatrixUnchanged) {
    Matrix m(2, 3, k2x3);
    expectVmsFailure(
        [&] {
            m.resize(2, 2, std::vector<float>{1, 2, 3});
        },
        "resize", "Matrix::resize: r * c is not equal to v.size()");
    // The refused resize must not have touched the shape or the values, so the size has to be
    // checked before anything changes.
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.cols(), 3u);
    EXPECT_EQ(std::vector<float>(m.data(), m.data() + m.size()), k2x3);

    EXPECT_EQ(m.resize(2, 4), 8u);
    // Resizing keeps the flat order, not the row and column of a value: 5 moves from [1][1] to
    // [1][0] once rows are 4 wide. The two new cells are 0.
    EXPECT_EQ(std::vector<float>(m.data(), m.data() + m.size()), (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(m[1][0], 5.0f);

    EXPECT_EQ(m.resize(1, 2, std::vector<float>{9, 8}), 2u);
    EXPECT_EQ(m[0][1], 8.0f);

    m.clear();
    EXPECT_EQ(m.rows(), 0u);
    EXPECT_EQ(m.cols(), 0u);
    EXPECT_EQ(m.size(), 0u);
}

TEST(MatrixTest, RowAccessIsBoundedByRows) {
    Matrix m(2, 3, k2x3);
    const Matrix& cm = m;
    EXPECT_EQ(m[1][2], 6.0f);
    EXPECT_EQ(cm[0][1], 2.0f);
    EXPECT_EQ(*m.begin(1), 4.0f);
    EXPECT_EQ(*cm.cbegin(1), 4.0f);
    // end(1) points one past the last cell of row 1, so one step back is [1][2].
    EXPECT_EQ(&*(m.end(1) - 1), &m[1][2]);
    // Rows adjoin in memory, so the distance from the start of row 0 to the end of row 1 is 2 * 3
    // = 6.
    EXPECT_EQ(cm.cend(1) - cm.cbegin(0), 6);

    struct Case {
        std::string function;
        std::string message;
        std::function<void()> call;
    };
    // Index 2 is the first one past the two rows, and end and cend refuse it as well. The text for
    // operator [] names Matrix::at, so function and message are listed separately.
    const std::vector<Case> cases{
        {"operator []", "Matrix::at: row index out of range.", [&] { (void)m[2]; }},
        {"operator []", "Matrix::at: row index out of range.", [&] { (void)cm[2]; }},
        {"begin", "Matrix::begin: row index out of range.", [&] { (void)m.begin(2); }},
        {"cbegin", "Matrix::cbegin: row index out of range.", [&] { (void)cm.cbegin(2); }},
        {"end", "Matrix::end: row index out of range.", [&] { (void)m.end(2); }},
        {"cend", "Matrix::cend: row index out of range.", [&] { (void)cm.cend(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expectVmsFailure(c.call, c.function, c.message);
    }
}

TEST(MatrixTest, TransposeInPlace) {
    Matrix m(2, 3, k2x3);
    m.transpose();
    EXPECT_EQ(m.rows(), 3u);
    EXPECT_EQ(m.cols(), 2u);
    // The columns become the rows: 1 4, then 2 5, then 3 6.
    EXPECT_EQ(std::vector<float>(m.data(), m.data() + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));

    // Shapes whose permutations have several cycles of different lengths.
    const std::pair<int, int> shapes[] = {{1, 5}, {5, 1}, {3, 3}, {4, 6}, {7, 3}, {8, 8}};
    for (const auto& [rows, cols] : shapes) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
        std::vector<float> values(static_cast<std::size_t>(rows * cols));
        // Each value is its own flat index, so no two are equal and a misplaced cell shows.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i);
        Matrix t(rows, cols, values);
        t.transpose();
        // Stops here on a wrong shape, since the row access below would throw.
        ASSERT_EQ(t.rows(), static_cast<std::uint64_t>(cols));
        for (int r = 0; r < rows; ++r) {
            // Cell (r, c) moves to (c, r). In the source it lies at r * cols + c: for 4 x 6, cell
            // (1, 2) holds 8 and must turn up at t[2][1].
            for (int c = 0; c < cols; ++c)
                EXPECT_EQ(t[c][r], values[r * cols + c]);
        }
    }
}

TEST(MatrixTest, SymmetryWithinTolerance) {
    // The mirrored cells differ by about 0.000001 here, which passes, and by 0.001 in the next
    // line, which does not; the tolerance lies between.
    EXPECT_TRUE(Matrix(2, 2, std::vector<float>{3, 1.0f, 1.000001f, 4}).isSymmetric());
    EXPECT_FALSE(Matrix(2, 2, std::vector<float>{3, 1.0f, 1.001f, 4}).isSymmetric());
    EXPECT_FALSE(Matrix(2, 3, k2x3).isSymmetric());
    // An empty or 1 x 1 matrix has no mirrored pair that could differ, so it counts as symmetric;
    // 2 x 3 fails because it is not square.
    EXPECT_TRUE(Matrix().isSymmetric());
    EXPECT_TRUE(Matrix(1, 1, std::vector<float>{7}).isSymmetric());
    EXPECT_TRUE(Matrix(2, 2).isSquare());
    EXPECT_FALSE(Matrix(2, 3).isSquare());
}

TEST(MatrixTest, MoveLeavesSourceEmptyAndCopyIsDeep) {
    Matrix source(2, 3, k2x3);
    Matrix copy = source;
    // With shared storage this write would show in source as well.
    copy[0][0] = 42.0f;
    EXPECT_EQ(source[0][0], 1.0f);

    Matrix moved(std::move(source));
    // Reading the source after the move is intended: it must be a valid 0 x 0 matrix, with its row
    // and column counts reset along with its values.
    EXPECT_EQ(source.rows(), 0u);
    EXPECT_EQ(source.cols(), 0u);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(moved[1][2], 6.0f);

    Matrix assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.rows(), 0u);
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(assigned.rows(), 2u);
    EXPECT_EQ(assigned[1][0], 4.0f);
}

}  // namespace
