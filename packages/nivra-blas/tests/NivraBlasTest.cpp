/*
 * Tests the NivraBlas facade: matrix products, tensor operations and vector arithmetic, with their
 * argument checks. Matrix products run on the real MKL back end through a recorder, so a test sees
 * both the numbers and which BLAS routine the facade picked. Expected products come from a plain
 * triple loop over small integers, which lets results be compared exactly instead of within a
 * tolerance. Invalid calls are compared by exception text, and some cases pin the order in which
 * checks run. The fixture is built anew for each test, but the call log must be cleared between
 * products inside one test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nivra-blas/MklMatrixOps.h"
#include "nivra-blas/MklVectorOps.h"
#include "nivra-blas/NivraBlas.h"
#include "nivra-blas/NonOptimizedVectorExtOps.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::BLAS::IBlasMatrixOps;
using NIVRA::BLAS::MklMatrixOps;
using NIVRA::BLAS::MklVectorOps;
using NIVRA::BLAS::NivraBlas;
using NIVRA::BLAS::NonOptimizedVectorExtOps;
using NIVRA::BLAS::Tensor;
using NIVRA::COMMON::VmsInvalidParameterException;
using Shape = Tensor::ShapeType;
using Data = Tensor::DataContainerType;
using Vec = std::vector<float>;

// Forwards to the real back end and remembers which routine each product used.
class RecordingMatrixOps : public IBlasMatrixOps {
public:
    // The name is logged before forwarding, so a call that throws in the back end is still
    // recorded.
    void sgemv(int layout, int transpose, std::uint64_t m, std::uint64_t n, float alpha, const float* a,
               std::uint64_t lda, const float* x, float beta, float* y) const override {
        calls.push_back("sgemv");
        real.sgemv(layout, transpose, m, n, alpha, a, lda, x, beta, y);
    }
    void sgemm(int layout, int transA, int transB, std::uint64_t m, std::uint64_t n, std::uint64_t k, float alpha,
               const float* a, std::uint64_t lda, const float* b, std::uint64_t ldb, float beta, float* c,
               std::uint64_t ldc) const override {
        calls.push_back("sgemm");
        real.sgemm(layout, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    }
    // The back end writes one triangle only; completing the matrix is left to the facade, and this
    // recorder adds nothing to it.
    void ssyrk(int layout, int triangle, int transpose, std::uint64_t n, std::uint64_t k, float alpha, const float* a,
               std::uint64_t lda, float beta, float* c, std::uint64_t ldc) const override {
        calls.push_back("ssyrk");
        real.ssyrk(layout, triangle, transpose, n, k, alpha, a, lda, beta, c, ldc);
    }

    // Mutable because the overrides are const. It grows with each call, so tests clear it right
    // before the product they inspect.
    mutable std::vector<std::string> calls;

private:
    MklMatrixOps real;
};

// Small integers, so every product is exact in float whatever the summation order.
Vec pattern(std::size_t n, int seed) {
    // The values lie between -5 and 5; seed 1 starts with -2, 5, 1. The remainder is cast to int
    // before 5 is subtracted, because the unsigned 3 - 5 of the first element would wrap around.
    Vec v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(static_cast<int>((i * 7 + seed * 3) % 11) - 5);
    return v;
}

// Reads element (r, c) of op(M), where cols is the stored row width before transposition. With a
// stored 2 x 3 matrix, transposed element (2, 1) is m[1 * 3 + 2] = m[5]. Indices are not checked.
float element(const Vec& m, std::size_t cols, bool transposed, std::size_t r, std::size_t c) {
    return transposed ? m[c * cols + r] : m[r * cols + c];
}

// op(A) * op(B) by the textbook triple loop.
Vec naiveProduct(const Vec& a, std::size_t aRows, std::size_t aCols, bool aT, const Vec& b, std::size_t bRows,
                 std::size_t bCols, bool bT) {
    // The sizes are those after transposition: a stored 5 x 3 A that is transposed, times a 5 x 4
    // B, gives m = 3, k = 5 and n = 4. The inner size is taken from A alone, so the caller must
    // pass a B that matches it.
    const std::size_t m = aT ? aCols : aRows;
    const std::size_t k = aT ? aRows : aCols;
    const std::size_t n = bT ? bRows : bCols;
    Vec c(m * n, 0.0f);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            float sum = 0.0f;
            for (std::size_t p = 0; p < k; ++p)
                sum += element(a, aCols, aT, i, p) * element(b, bCols, bT, p, j);
            c[i * n + j] = sum;
        }
    }
    return c;
}

class NivraBlasTest : public ::testing::Test {
protected:
    // Must be declared before blas, whose initializer uses it. Sharing the object with the facade
    // is what lets tests read the log.
    std::shared_ptr<RecordingMatrixOps> matrixOps = std::make_shared<RecordingMatrixOps>();
    NivraBlas blas{matrixOps, std::make_shared<MklVectorOps>(), std::make_shared<NonOptimizedVectorExtOps>()};
};

// The dimensions are those of the stored matrices, before the transpose flags apply; path is the
// one routine expected to run.
struct ProductCase {
    const char* name;
    std::size_t aRows, aCols;
    bool aT;
    std::size_t bRows, bCols;
    bool bT;
    const char* path;
};

TEST_F(NivraBlasTest, EveryProductPathMatchesTheNaiveProduct) {
    // A product whose left operand is effectively a row, or whose right operand is effectively a
    // column, goes to sgemv, even when the vector only arises by transposing. The remaining shapes
    // go to sgemm. A row times a column qualifies both ways and still makes a single call.
    const ProductCase cases[] = {
        {"row times matrix", 1, 5, false, 5, 4, false, "sgemv"},
        {"row times transposed matrix", 1, 5, false, 4, 5, true, "sgemv"},
        {"transposed column times matrix", 5, 1, true, 5, 4, false, "sgemv"},
        {"matrix times column", 3, 5, false, 5, 1, false, "sgemv"},
        {"transposed matrix times column", 5, 3, true, 5, 1, false, "sgemv"},
        {"matrix times transposed row", 3, 5, false, 1, 5, true, "sgemv"},
        {"row times column", 1, 5, false, 5, 1, false, "sgemv"},
        {"general", 3, 5, false, 5, 4, false, "sgemm"},
        {"general, A transposed", 5, 3, true, 5, 4, false, "sgemm"},
        {"general, B transposed", 3, 5, false, 4, 5, true, "sgemm"},
        {"general, both transposed", 5, 3, true, 4, 5, true, "sgemm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A and B live in separate buffers, so none of these cases can be taken for a product of a
        // matrix with its own transpose.
        const Vec a = pattern(c.aRows * c.aCols, 1);
        const Vec b = pattern(c.bRows * c.bCols, 2);
        const Vec expected = naiveProduct(a, c.aRows, c.aCols, c.aT, b, c.bRows, c.bCols, c.bT);
        const std::size_t m = c.aT ? c.aCols : c.aRows;
        const std::size_t n = c.bT ? c.bRows : c.bCols;
        // No expected element can equal 1234: at most 5 terms of at most 25 each are summed. A
        // cell left unwritten, or a result added to the old contents, therefore shows up.
        Vec out(m * n, 1234.0f);
        matrixOps->calls.clear();
        // A null bias with dimensions 0 x 0 means that no bias is added. The last two arguments
        // are the output dimensions, which the facade checks against the operands.
        blas.matMul(a.data(), c.aRows, c.aCols, c.aT, b.data(), c.bRows, c.bCols, c.bT, nullptr, 0, 0, out.data(), m,
                    n);
        EXPECT_EQ(out, expected);
        // Comparing the whole log also proves that the product took exactly one back end call.
        EXPECT_EQ(matrixOps->calls, std::vector<std::string>{c.path});

        // With a bias: bias + product, also when the bias is the output itself.
        const Vec bias = pattern(m * n, 3);
        Vec withBias(m * n, 1234.0f);
        blas.matMul(a.data(), c.aRows, c.aCols, c.aT, b.data(), c.bRows, c.bCols, c.bT, bias.data(), m, n,
                    withBias.data(), m, n);
        // Bias and output are the same pointer here, so the bias has to be part of the computation
        // and must not be overwritten first.
        Vec inPlace = bias;
        blas.matMul(a.data(), c.aRows, c.aCols, c.aT, b.data(), c.bRows, c.bCols, c.bT, inPlace.data(), m, n,
                    inPlace.data(), m, n);
        for (std::size_t i = 0; i < m * n; ++i) {
            EXPECT_EQ(withBias[i], bias[i] + expected[i]) << i;
            EXPECT_EQ(inPlace[i], bias[i] + expected[i]) << i;
        }
    }
}

TEST_F(NivraBlasTest, ProductWithOwnTransposeIsSymmetric) {
    struct Case {
        const char* name;
        std::size_t rows, cols;
        bool aT;
    };
    // The 1 x 1 case also has the shape of a row times a column, yet ssyrk is expected: the check
    // for a matrix's own transpose takes precedence over the vector path.
    const Case cases[] = {{"A * A^T", 4, 6, false}, {"A^T * A", 6, 4, true}, {"1 x 1 result", 1, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec a = pattern(c.rows * c.cols, 5);
        const std::size_t m = c.aT ? c.cols : c.rows;
        const Vec expected = naiveProduct(a, c.rows, c.cols, c.aT, a, c.rows, c.cols, !c.aT);
        // ssyrk fills one triangle only, so a missing mirror step would leave 1234 in the other.
        Vec out(m * m, 1234.0f);
        matrixOps->calls.clear();
        // The same pointer and dimensions with opposite transpose flags are what identify the
        // product as symmetric.
        blas.matMul(a.data(), c.rows, c.cols, c.aT, a.data(), c.rows, c.cols, !c.aT, nullptr, 0, 0, out.data(), m, m);
        EXPECT_EQ(matrixOps->calls, std::vector<std::string>{"ssyrk"});
        EXPECT_EQ(out, expected);

        // A bias that is not symmetric is added in both triangles as it is.
        Vec bias(m * m);
        // For m = 4 the bias holds 1 at (0,1) and 4 at (1,0). If the bias were added before the
        // triangle is mirrored, one of these would be copied over the other.
        for (std::size_t i = 0; i < bias.size(); ++i)
            bias[i] = static_cast<float>(i);
        Vec withBias(m * m, 1234.0f);
        blas.matMul(a.data(), c.rows, c.cols, c.aT, a.data(), c.rows, c.cols, !c.aT, bias.data(), m, m, withBias.data(),
                    m, m);
        // The hardest combination: the output already holds the bias, so mirroring the product
        // must not lose the bias values in the triangle that ssyrk leaves alone.
        Vec inPlace = bias;
        blas.matMul(a.data(), c.rows, c.cols, c.aT, a.data(), c.rows, c.cols, !c.aT, inPlace.data(), m, m,
                    inPlace.data(), m, m);
        for (std::size_t i = 0; i < m * m; ++i) {
            EXPECT_EQ(withBias[i], bias[i] + expected[i]) << i;
            EXPECT_EQ(inPlace[i], bias[i] + expected[i]) << i;
        }
    }
}

TEST_F(NivraBlasTest, SameBufferWithOtherDimensionsIsAGeneralProduct) {
    // The first 2 of 3 rows times all 3 rows, transposed: a 2 x 3 result that is not
    // a product of a matrix with its own transpose.
    const Vec buffer = pattern(12, 7);
    // Both operands start at the same address and have opposite flags, so pointer and flags alone
    // would suggest ssyrk. Only the row counts, 2 and 3, tell them apart.
    const Vec expected = naiveProduct(buffer, 2, 4, false, buffer, 3, 4, true);
    Vec out(6, 1234.0f);
    matrixOps->calls.clear();
    blas.matMul(buffer.data(), 2, 4, false, buffer.data(), 3, 4, true, nullptr, 0, 0, out.data(), 2, 3);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(matrixOps->calls, std::vector<std::string>{"sgemm"});

    // A square matrix times itself, neither transposed.
    const Vec square = pattern(9, 4);
    Vec squared(9);
    matrixOps->calls.clear();
    // Here the dimensions agree but the flags are equal. A * A is in general not symmetric, so
    // filling one triangle and mirroring it would give wrong numbers.
    blas.matMul(square.data(), 3, 3, false, square.data(), 3, 3, false, nullptr, 0, 0, squared.data(), 3, 3);
    EXPECT_EQ(squared, naiveProduct(square, 3, 3, false, square, 3, 3, false));
    EXPECT_EQ(matrixOps->calls, std::vector<std::string>{"sgemm"});
}

// Runs f and demands a parameter exception with exactly this text. ADD_FAILURE does not throw, so
// a call that was wrongly accepted is recorded and the test continues; other exception types pass
// through.
void expectParameterError(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "accepted, expected: " << message;
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST_F(NivraBlasTest, MatMulArgumentChecks) {
    // The buffers fit a 2 x 3 matrix times a 3 x 2 matrix with a 2 x 2 result; each case below
    // spoils some part of that call.
    Vec a(6, 1.0f), b(6, 1.0f), c(4, 0.0f), bias(4, 0.0f);
    struct Case {
        std::string message;
        std::function<void()> call;
    };
    // The second case has both a null A and a B without columns and expects the message about
    // empty matrices, so dimensions are checked before pointers. The output of 1 x 4 and the bias
    // of 4 x 1 hold the right number of elements but are refused, because the shape has to match,
    // not just the count.
    const std::vector<Case> cases{
        {"NivraBlas::matMul: matrices should not be empty.",
         [&] { blas.matMul(a.data(), 0, 3, false, b.data(), 3, 2, false, nullptr, 0, 0, c.data(), 2, 2); }},
        {"NivraBlas::matMul: matrices should not be empty.",
         [&] { blas.matMul(nullptr, 2, 3, false, b.data(), 3, 0, false, nullptr, 0, 0, c.data(), 2, 2); }},
        {"NivraBlas::matMul: matrices' should be specified.",
         [&] { blas.matMul(a.data(), 2, 3, false, nullptr, 3, 2, false, nullptr, 0, 0, c.data(), 2, 2); }},
        {"NivraBlas::matMul: matrices' should be specified.",
         [&] { blas.matMul(a.data(), 2, 3, false, b.data(), 3, 2, false, nullptr, 0, 0, nullptr, 2, 2); }},
        {"NivraBlas::matMul: incorrect matrices' dimensions.",
         [&] { blas.matMul(a.data(), 2, 3, false, b.data(), 2, 3, false, nullptr, 0, 0, c.data(), 2, 3); }},
        {"NivraBlas::matMul: incorrect output matrix's dimensions.",
         [&] { blas.matMul(a.data(), 2, 3, false, b.data(), 3, 2, false, nullptr, 0, 0, c.data(), 1, 4); }},
        {"NivraBlas::matMul: incorrect bias matrix's dimensions.",
         [&] { blas.matMul(a.data(), 2, 3, false, b.data(), 3, 2, false, bias.data(), 4, 1, c.data(), 2, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expectParameterError(c.call, c.message);
    }
    // All checks run before the back end is touched, so a refused call cannot leave a partial
    // result.
    EXPECT_TRUE(matrixOps->calls.empty());
}

TEST_F(NivraBlasTest, TensorElementWiseProducts) {
    const Tensor x(pattern(12, 1), Shape{3, 4});
    const Tensor row(Data{1, -2, 0.5f, 3}, Shape{4});
    // The one-dimensional operand may come first or second; both orders must give the same
    // product.
    for (const bool rowFirst : {false, true}) {
        SCOPED_TRACE(rowFirst ? "row first" : "row second");
        // Starts without a shape, so the facade has to give it the shape of the two-dimensional
        // operand.
        Tensor out;
        if (rowFirst) {
            blas.tensorElemWiseMult(row, x, out);
        } else {
            blas.tensorElemWiseMult(x, row, out);
        }
        ASSERT_EQ(out.getShape(), (Shape{3, 4}));
        // The row is repeated for each row of x: element 6 is row 1, column 2, and is multiplied
        // by row[2] = 0.5.
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(out.getData()[i], x.getData()[i] * row.getData()[i % 4]);
    }

    Tensor same;
    // Equal shapes multiply element by element, and passing one tensor as both inputs is allowed.
    blas.tensorElemWiseMult(x, x, same);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(same.getData()[i], x.getData()[i] * x.getData()[i]);

    // Its length matches the 3 rows of x but not the row width of 4. Only the row width counts, so
    // it is not spread over columns.
    const Tensor column(Data{1, 2, 3}, Shape{3});
    Tensor out;
    expectParameterError([&] { blas.tensorElemWiseMult(column, x, out); },
                         "NivraBlas::tensorElemWiseMult: Wrong tensor shape. First input dimensions must be equal to "
                         "row size of second input.");
    expectParameterError([&] { blas.tensorElemWiseMult(x, column, out); },
                         "NivraBlas::tensorElemWiseMult: Wrong tensor's shape. Second input dimensions must be equal "
                         "to row size of first input.");
    // A 4 x 3 tensor also has 12 elements, but two-dimensional operands must agree in each
    // dimension.
    expectParameterError(
        [&] {
            blas.tensorElemWiseMult(x, Tensor(Shape{4, 3}), out);
        },
        "NivraBlas::tensorElemWiseMult: Wrong tensors' shape. Tensors must be the same shape or one "
        "of shape must be one dimensional and equal to other shape's row size.");
}

TEST_F(NivraBlasTest, TensorScaleShiftAndDivision) {
    const Tensor x(Data{1, 2, 3, 4, 5, 6}, Shape{2, 3});
    const Tensor w(Data{2, 0.5f, -1}, Shape{3});
    const Tensor b(Data{10, 20, 30}, Shape{3});
    // Each column has its own factor and shift: the first row is 1*2+10, 2*0.5+20 and 3*-1+30, the
    // second 4*2+10, 5*0.5+20 and 6*-1+30.
    const Data scaled{12, 21, 27, 18, 22.5f, 24};

    // An output of the same rank but another shape takes x's shape before anything
    // is written into it.
    for (const Shape& outShape : {Shape{0}, Shape{2, 3}, Shape{1, 1}, Shape{4}}) {
        SCOPED_TRACE(outShape.size());
        Tensor out(outShape);
        blas.tensorElemWise2dMult1dPlusB(x, w, b, out);
        EXPECT_EQ(out.getShape(), (Shape{2, 3}));
        EXPECT_EQ(out.getData(), scaled);

        // Starts from the same set of shapes, since division has to reshape its output just as the
        // scaling does. The factors 2, 0.5 and -1 keep the quotients exact.
        Tensor quotient(outShape);
        blas.tensorElemWise2dDiv1d(x, w, quotient);
        EXPECT_EQ(quotient.getShape(), (Shape{2, 3}));
        EXPECT_EQ(quotient.getData(), (Data{0.5f, 4, -3, 2, 10, -6}));
    }
    // The input may also be the output. Reshaping must then leave the data in place, as the shape
    // is already right.
    Tensor inPlace = x;
    blas.tensorElemWise2dMult1dPlusB(inPlace, w, b, inPlace);
    EXPECT_EQ(inPlace.getData(), scaled);

    Tensor out;
    // Two kinds of error are told apart: an operand of the wrong rank gives the shape message,
    // while a factor or shift of the right rank whose length is not the row width gives the
    // dimensions message.
    expectParameterError([&] { blas.tensorElemWise2dMult1dPlusB(w, w, b, out); },
                         "NivraBlas::tensorElemWise2dMult1dPlusB: Wrong tensor shape.");
    expectParameterError([&] { blas.tensorElemWise2dMult1dPlusB(x, x, b, out); },
                         "NivraBlas::tensorElemWise2dMult1dPlusB: Wrong tensor shape.");
    expectParameterError([&] { blas.tensorElemWise2dMult1dPlusB(x, w, Tensor(Shape{2}), out); },
                         "NivraBlas::tensorElemWise2dMult1dPlusB: incorrect input dimensions.");
    expectParameterError([&] { blas.tensorElemWise2dMult1dPlusB(x, Tensor(Shape{4}), b, out); },
                         "NivraBlas::tensorElemWise2dMult1dPlusB: incorrect input dimensions.");
    // Division uses a single message for both a wrong rank and a wrong length.
    expectParameterError([&] { blas.tensorElemWise2dDiv1d(w, w, out); },
                         "NivraBlas::tensorElemWise2dDiv1d: Wrong tensor divisions shape.");
    // A divisor shorter than a row would be read past its end.
    expectParameterError(
        [&] {
            blas.tensorElemWise2dDiv1d(x, Tensor(Data{1, 2}, Shape{2}), out);
        },
        "NivraBlas::tensorElemWise2dDiv1d: Wrong tensor divisions shape.");
}

TEST_F(NivraBlasTest, TensorSumAndScalarProduct) {
    const Tensor a(Data{1, 2, 3, 4}, Shape{2, 2});
    const Tensor b(Data{10, 20, 30, 40}, Shape{2, 2});
    // The sum does not reshape its output, unlike the products above, so the tensor must have the
    // right shape beforehand.
    Tensor out(Shape{2, 2});
    blas.tensorPlusTensor(a, b, out);
    EXPECT_EQ(out.getData(), (Data{11, 22, 33, 44}));

    // Four elements in one dimension are as many as 2 x 2, yet rank and shape must match. The same
    // holds for the inputs, even when the extra dimension is 1.
    Tensor flat(Shape{4});
    const std::string shapeMessage = "NivraBlas::tensorPlusTensor: incorrect input dimensions.";
    expectParameterError([&] { blas.tensorPlusTensor(a, b, flat); }, shapeMessage);
    expectParameterError([&] { blas.tensorPlusTensor(a, Tensor(Shape{4}), out); }, shapeMessage);
    expectParameterError([&] { blas.tensorPlusTensor(a, Tensor(Shape{2, 2, 1}), out); }, shapeMessage);
    Tensor e1, e2, e3;
    // Three empty tensors agree in shape and pass that check. The error then comes from the vector
    // sum that does the work, which is why the message names another method.
    expectParameterError([&] { blas.tensorPlusTensor(e1, e2, e3); },
                         "NivraBlas::vectorPlusVector: nullptr passed as argument");

    Tensor scaled = a;
    // This overload has no output argument and scales the tensor in place, so it works on a copy
    // of a.
    blas.vectorMultScalar(scaled, -2.0f);
    EXPECT_EQ(scaled.getData(), (Data{-2, -4, -6, -8}));
    // An empty tensor is an error here, whereas the overload with a separate output vector accepts
    // an empty input and clears the output.
    Tensor empty;
    expectParameterError([&] { blas.vectorMultScalar(empty, 2.0f); },
                         "NivraBlas::vectorMultScalar: nullptr passed as argument");
}

TEST_F(NivraBlasTest, VectorArithmetic) {
    const Vec a{1, 2, 3};
    const Vec b{4, -5, 6};
    // The wrong starting size shows that the vector overloads resize their output; it later
    // shrinks to 2 for the shorter inputs.
    Vec out{99};
    blas.vectorPlusVector(a, b, out);
    EXPECT_EQ(out, (Vec{5, -3, 9}));
    blas.vectorMinusVector(a, b, out);
    EXPECT_EQ(out, (Vec{-3, 7, -3}));
    blas.vectorMultVector(a, b, out);
    EXPECT_EQ(out, (Vec{4, -10, 18}));
    blas.vectorMultScalar(a, 0.5f, out);
    EXPECT_EQ(out, (Vec{0.5f, 1, 1.5f}));
    blas.vectorPlusScalar(a, -1.0f, out);
    EXPECT_EQ(out, (Vec{0, 1, 2}));
    // Negative entries of the first vector become 0 before the second is added: max(-1, 0) + 10 =
    // 10 and 2 + 10 = 12.
    blas.affectV1ByReluAddV2(Vec{-1, 2}, Vec{10, 10}, out);
    EXPECT_EQ(out, (Vec{10, 12}));
    blas.affectVectorBySigmoid(Vec{0, 0}, out);
    EXPECT_EQ(out, (Vec{0.5f, 0.5f}));

    // An empty first input gives an empty output, whatever the second.
    Vec cleared{1, 2};
    // Sizes 0 and 3 differ, but no size error is raised: the empty first input is handled before
    // the sizes are compared.
    blas.vectorMinusVector(Vec{}, b, cleared);
    EXPECT_TRUE(cleared.empty());
    blas.vectorMultScalar(Vec{}, 2.0f, cleared);
    EXPECT_TRUE(cleared.empty());
    blas.vectorPlusScalar(Vec{}, 2.0f, cleared);
    EXPECT_TRUE(cleared.empty());

    const std::vector<std::complex<float>> z{{1, 2}, {3, 4}};
    std::vector<std::complex<float>> zOut;
    // Each complex number is scaled by the real factor at the same index, in both its parts: (3,
    // 4) times -1 is (-3, -4).
    blas.vectorMultVector(z, Vec{2, -1}, zOut);
    EXPECT_EQ(zOut, (std::vector<std::complex<float>>{{2, 4}, {-3, -4}}));
    blas.vectorMultVector(std::vector<std::complex<float>>{}, Vec{1}, zOut);
    EXPECT_TRUE(zOut.empty());

    // Pointer forms check the caller's buffer sizes.
    Vec y(3);
    // A raw pointer cannot be resized, so the output size is passed along and has to fit.
    blas.vectorPlusVector(a.data(), 3, b.data(), 3, y.data(), 3);
    EXPECT_EQ(y, (Vec{5, -3, 9}));
    blas.vectorMultScalar(a.data(), 3, 2.0f, y.data(), 3);
    EXPECT_EQ(y, (Vec{2, 4, 6}));
    blas.vectorSquare(b.data(), 3, y.data(), 3);
    EXPECT_EQ(y, (Vec{16, 25, 36}));
}

TEST_F(NivraBlasTest, MeansAndRms) {
    EXPECT_EQ(blas.vectorMean(Vec{1, 2, 3, 4}), 2.5f);
    // The RMS adds 1e-6 to the root, so a vector of zeros gives 1e-6 instead of 0 and can still be
    // divided by.
    EXPECT_EQ(blas.vectorRMS(Vec(5, 0.0f)), 1e-6f);
    EXPECT_EQ(blas.vectorRMS(Vec{3, -3, 3, -3}), 3.0f + 1e-6f);
    // The squares are averaged without removing the mean: (1 + 49) / 2 = 25. The expected value is
    // built by the same float addition, so the exact comparison holds.
    EXPECT_EQ(blas.vectorRMS(Vec{1, 7}), std::sqrt(25.0f) + 1e-6f);
}

TEST_F(NivraBlasTest, SymmetricCoefficients) {
    const Vec a{4, 8};
    const Vec b{0, 4};
    Vec out;
    // Computes c * a + (1 - c) * b. A single coefficient applies to the whole vector: 0.25*4 +
    // 0.75*0 = 1 and 0.25*8 + 0.75*4 = 5.
    blas.vectorSymmetricSumWithCoefficient(a, Vec{0.25f}, b, out);
    EXPECT_EQ(out, (Vec{0.25f * 4 + 0.75f * 0, 0.25f * 8 + 0.75f * 4}));
    // With one coefficient per element, 1 selects a[0] = 4 and 0 selects b[1] = 4.
    blas.vectorSymmetricSumWithCoefficient(a, Vec{1, 0}, b, out);
    EXPECT_EQ(out, (Vec{4, 4}));

    Vec y(2);
    const float one = 0.25f;
    // The factor applied is 1 - c, not c: 0.75 * 4 = 3 and 0.75 * 8 = 6. The coefficient count of
    // 1 is what spreads it over both elements.
    blas.vectorMultiplyBySymmetricCoefficient(a.data(), 2, &one, 1, y.data(), 2);
    EXPECT_EQ(y, (Vec{3, 6}));
    const Vec perElement{0.5f, 1};
    // Per element this is (1 - 0.5) * 4 = 2 and (1 - 1) * 8 = 0, so a coefficient of 1 removes the
    // element.
    blas.vectorMultiplyBySymmetricCoefficient(a.data(), 2, perElement.data(), 2, y.data(), 2);
    EXPECT_EQ(y, (Vec{2, 0}));
}

TEST_F(NivraBlasTest, VectorArgumentChecks) {
    // The lengths 3, 2 and 2 are chosen to clash with each other in the calls below.
    const Vec a{1, 2, 3}, b{1, 2}, c{0.5f, 0.5f};
    Vec out;
    // Several calls announce more floats than this single one as output. They must throw on their
    // arguments before writing to it.
    float f = 0.0f;
    struct Case {
        std::string message;
        std::function<void()> call;
    };
    // Two empty vectors have equal sizes, so they reach the separate check for emptiness. A
    // coefficient array must have either one element or as many as the vector: 2 for a vector of 3
    // is refused, and so is 3 for vectors of 2. With a valid count of 1, an output of 2 for an
    // input of 3 is refused as well.
    const std::vector<Case> cases{
        {"NivraBlas::affectV1ByReluAddV2: incorrect vectors' size.", [&] { blas.affectV1ByReluAddV2(a, b, out); }},
        {"NivraBlas::affectV1ByReluAddV2: vectors should not be empty.",
         [&] { blas.affectV1ByReluAddV2(Vec{}, Vec{}, out); }},
        {"NivraBlas::affectVectorBySigmoid: empty vector.", [&] { blas.affectVectorBySigmoid(Vec{}, out); }},
        {"NivraBlas::vectorMultScalar: nullptr passed as argument",
         [&] { blas.vectorMultScalar(nullptr, 1, 2.0f, &f, 1); }},
        {"NivraBlas::vectorMultScalar: output vector size is not equal to input",
         [&] { blas.vectorMultScalar(a.data(), 3, 2.0f, &f, 1); }},
        {"NivraBlas::vectorMean: input vector is empty", [&] { blas.vectorMean(Vec{}); }},
        {"NivraBlas::vectorRMS: input vector is empty", [&] { blas.vectorRMS(Vec{}); }},
        {"NivraBlas::vectorSquare: nullptr passed as argument", [&] { blas.vectorSquare(a.data(), 3, nullptr, 3); }},
        {"NivraBlas::vectorSquare: output vector size is less than input",
         [&] { blas.vectorSquare(a.data(), 3, &f, 1); }},
        {"NivraBlas::vectorPlusVector: sizes of input vectors are not equal",
         [&] { blas.vectorPlusVector(a, b, out); }},
        {"NivraBlas::vectorPlusVector: nullptr passed as argument",
         [&] { blas.vectorPlusVector(a.data(), 3, nullptr, 3, &f, 3); }},
        {"NivraBlas::vectorPlusVector: sizes of input vectors are not equal",
         [&] { blas.vectorPlusVector(a.data(), 3, a.data(), 3, &f, 1); }},
        {"NivraBlas::vectorMinusVector: sizes of input vectors are not equal",
         [&] { blas.vectorMinusVector(a, b, out); }},
        {"NivraBlas::vectorMinusVector: nullptr passed as argument",
         [&] { blas.vectorMinusVector(a.data(), 3, a.data(), 3, nullptr, 3); }},
        {"NivraBlas::vectorMinusVector: sizes of input vectors are not equal",
         [&] { blas.vectorMinusVector(a.data(), 3, b.data(), 2, &f, 3); }},
        {"NivraBlas::vectorMultVector: sizes of input vectors are not equal",
         [&] { blas.vectorMultVector(a, b, out); }},
        {"NivraBlas::vectorMultVector: nullptr passed as argument",
         [&] { blas.vectorMultVector(nullptr, 3, a.data(), 3, &f, 3); }},
        {"NivraBlas::vectorMultVector: sizes of input vectors are not equal",
         [&] { blas.vectorMultVector(a.data(), 2, a.data(), 3, &f, 3); }},
        {"NivraBlas::vectorMultVector: sizes of input vectors are not equal",
         [&] {
             // The complex overload reports a size mismatch with the same text as the real one.
             std::vector<std::complex<float>> z(3), zOut;
             blas.vectorMultVector(z, b, zOut);
         }},
        {"NivraBlas::vectorMultiplyBySymmetricCoefficient: nullptr passed as argument",
         [&] { blas.vectorMultiplyBySymmetricCoefficient(a.data(), 3, nullptr, 1, &f, 3); }},
        {"NivraBlas::vectorMultiplyBySymmetricCoefficient: incorrect vectors' size.",
         [&] { blas.vectorMultiplyBySymmetricCoefficient(a.data(), 3, c.data(), 2, &f, 3); }},
        {"NivraBlas::vectorMultiplyBySymmetricCoefficient: incorrect vectors' size.",
         [&] { blas.vectorMultiplyBySymmetricCoefficient(a.data(), 3, c.data(), 1, &f, 2); }},
        {"NivraBlas::vectorSymmetricSumWithCoefficient: incorrect vectors' size.",
         [&] { blas.vectorSymmetricSumWithCoefficient(a, Vec{0.5f}, b, out); }},
        {"NivraBlas::vectorSymmetricSumWithCoefficient: incorrect vectors' size.",
         [&] { blas.vectorSymmetricSumWithCoefficient(b, a, b, out); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expectParameterError(c.call, c.message);
    }
}

// Uses the factory instead of the fixture, so the facade runs on the back ends that create()
// supplies. No recorder is attached, and only the numbers can be checked.
TEST(NivraBlasCreateTest, CreateMakesAWorkingFacade) {
    const auto blas = NivraBlas::create();
    ASSERT_NE(blas, nullptr);
    const Vec a{1, 2, 3, 4};
    Vec c(4);
    // Both operands are the same untransposed matrix {1 2 / 3 4}, giving 1*1+2*3 = 7, 1*2+2*4 =
    // 10, 3*1+4*3 = 15 and 3*2+4*4 = 22. These four values differ, so a transposed result would be
    // noticed.
    blas->matMul(a.data(), 2, 2, false, a.data(), 2, 2, false, nullptr, 0, 0, c.data(), 2, 2);
    EXPECT_EQ(c, (Vec{7, 10, 15, 22}));
}

}  // namespace
