/*
 * Turns the package's numeric calls into back-end calls: it checks sizes and pointers, shapes the
 * output, picks the cheapest suitable kernel and forwards. matMul chooses among a rank-k update, a
 * matrix-vector product and a general product. The tensor operations cut their data into rows and
 * reuse the pointer forms of the vector operations, which check each row again. Real two-operand
 * arithmetic goes to the vector back end; scalar, coefficient, complex and activation work goes to
 * the extension back end. The three back ends are the only state, and no method changes them.
 */
#include "nivra-blas/NivraBlas.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "nivra-blas/MklMatrixOps.h"
#include "nivra-blas/MklVectorOps.h"
#include "nivra-blas/NonOptimizedVectorExtOps.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::BLAS {

using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

// These codes must agree with the translation in MklMatrixOps.cpp, where layout 1 means
// column-major, transpose 1 transposes and triangle 1 means lower.
constexpr int kRowMajor = 0;
constexpr int kNoTranspose = 0;
constexpr int kTranspose = 1;
constexpr int kUpper = 0;

// Does not return; the code after each check depends on the throw, as there is no return statement
// beside it.
void fail(const char* message) {
    throw VmsInvalidParameterException(message);
}

// The vector back end counts in 32-bit integers.
int count(std::size_t n) {
    return static_cast<int>(n);
}

// The extent of the last dimension: 4 for shape {2, 3, 4}, and the whole length for a
// one-dimensional tensor. back() needs a non-empty shape, which the tensor's invariants guarantee.
std::size_t rowSize(const Tensor& t) {
    return t.getShape().back();
}

}  // namespace

std::shared_ptr<NivraBlas> NivraBlas::create() {
    auto matrixOps = std::make_shared<MklMatrixOps>();
    auto vectorOps = std::make_shared<MklVectorOps>();
    auto vectorExtOps = std::make_shared<NonOptimizedVectorExtOps>();
    if (!matrixOps || !vectorOps || !vectorExtOps)
        return nullptr;
    return std::make_shared<NivraBlas>(std::move(matrixOps), std::move(vectorOps), std::move(vectorExtOps));
}

// The parameters hide the fields of the same name, so each std::move takes from the parameter. The
// pointers are not checked here and must not be null, because the methods dereference them
// directly.
NivraBlas::NivraBlas(std::shared_ptr<IBlasMatrixOps> matrixOps, std::shared_ptr<IBlasVectorOps> vectorOps,
                     std::shared_ptr<IVectorExtOps> vectorExtOps)
    : matrixOps(std::move(matrixOps)), vectorOps(std::move(vectorOps)), vectorExtOps(std::move(vectorExtOps)) {}

void NivraBlas::matMul(const float* a, std::size_t aRows, std::size_t aCols, bool aTransposed, const float* b,
                       std::size_t bRows, std::size_t bCols, bool bTransposed, const float* bias, std::size_t biasRows,
                       std::size_t biasCols, float* c, std::size_t cRows, std::size_t cCols) const {
    if (aRows == 0 || aCols == 0 || bRows == 0 || bCols == 0)
        fail("NivraBlas::matMul: matrices should not be empty.");
    if (a == nullptr || b == nullptr || c == nullptr)
        fail("NivraBlas::matMul: matrices' should be specified.");
    // op(A) is m x kA and op(B) is kB x n. A stored 2x3 and transposed gives m = 3 and kA = 2;
    // with a plain 2x4 B the inner extents agree and C must be 3x4.
    const std::size_t m = aTransposed ? aCols : aRows;
    const std::size_t kA = aTransposed ? aRows : aCols;
    const std::size_t kB = bTransposed ? bCols : bRows;
    const std::size_t n = bTransposed ? bRows : bCols;
    if (kA != kB)
        fail("NivraBlas::matMul: incorrect matrices' dimensions.");
    if (cRows != m || cCols != n)
        fail("NivraBlas::matMul: incorrect output matrix's dimensions.");
    if (bias != nullptr && (biasRows != cRows || biasCols != cCols)) {
        fail("NivraBlas::matMul: incorrect bias matrix's dimensions.");
    }

    // With beta 0 the kernel ignores the old contents of C, so the caller need not initialise it.
    const float alpha = 1.0f;
    float beta = 0.0f;
    // The kernels compute product + beta * C, so the bias has to be in C before they run. A bias
    // that is already C needs no copy, and memmove also copes with one that partly overlaps it.
    if (bias != nullptr) {
        beta = 1.0f;
        if (bias != c)
            std::memmove(c, bias, m * n * sizeof(float));
    }

    // One buffer seen once as it is and once transposed, with the same dimensions,
    // is a product with its own transpose. The same buffer described with other
    // dimensions is a general product and takes the paths below.
    if (a == b && aTransposed != bTransposed && aRows == bRows && aCols == bCols) {
        // C is square here, since both views of the buffer yield the same outer extent. This test
        // precedes the row and column cases, so a row times its own transpose also comes this way,
        // with a 1x1 result and nothing to mirror.
        symmetricProduct(a, aCols, aTransposed, kA, bias != nullptr, beta, c, cRows, cCols);
        return;
    }
    // The flag for B is inverted on purpose, because the equation is solved in transposed form.
    // For A = {1, 2} and a plain B with rows {1, 2, 3} and {4, 5, 6}, the transposed B times A
    // gives C = {9, 12, 15}. A's own flag is not needed: a single row and a single column have the
    // same contiguous layout.
    if (m == 1) {
        // C is a row: C^T = op(B)^T * A^T, and A's data is that column as it is.
        matrixOps->sgemv(kRowMajor, bTransposed ? kNoTranspose : kTranspose, bRows, bCols, alpha, b, bCols, a, beta, c);
        return;
    }
    // op(B) is a single column and contiguous whichever way it is stored, so bTransposed can be
    // ignored.
    if (n == 1) {
        matrixOps->sgemv(kRowMajor, aTransposed ? kTranspose : kNoTranspose, aRows, aCols, alpha, a, aCols, b, beta, c);
        return;
    }
    // The leading dimensions are the stored row lengths, aCols and bCols, whatever the flags say;
    // C is packed with rows of n elements.
    matrixOps->sgemm(kRowMajor, aTransposed ? kTranspose : kNoTranspose, bTransposed ? kTranspose : kNoTranspose, m, n,
                     kA, alpha, a, aCols, b, bCols, beta, c, n);
}

// Expects a square C with cRows equal to cCols, and withBias true exactly when beta is 1; matMul
// passes them so. k is the inner extent that the product sums over.
void NivraBlas::symmetricProduct(const float* a, std::size_t aCols, bool aTransposed, std::size_t k, bool withBias,
                                 float beta, float* c, std::size_t cRows, std::size_t cCols) const {
    const std::size_t m = cRows;
    // The rank-k update writes only the upper triangle, adding the bias held there.
    // The lower triangle is first turned into its own bias minus the mirrored one, so
    // that adding the finished upper element back leaves bias + product there too,
    // whether or not the bias is symmetric.
    if (withBias) {
        // Must run before the update, while the upper triangle still holds the plain bias. With an
        // upper bias of 2, a lower bias of 5 and a product element of 10, the lower element
        // becomes 5 - 2 = 3, the update makes the upper one 12, and the last loop gives 3 + 12 =
        // 15, which is 5 + 10.
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t j = r + 1; j < m; ++j)
                c[j * cCols + r] = c[j * cCols + r] - c[r * cCols + j];
        }
    }
    // The triangle written here must stay the one the loops read from, j > r. The update also
    // finishes the diagonal, so neither loop visits it.
    matrixOps->ssyrk(kRowMajor, kUpper, aTransposed ? kTranspose : kNoTranspose, m, k, 1.0f, a, aCols, beta, c, cCols);
    for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t j = r + 1; j < m; ++j) {
            // Without a bias the lower element holds nothing useful and is overwritten; with one
            // it holds the prepared difference and must be added to.
            c[j * cCols + r] = withBias ? c[j * cCols + r] + c[r * cCols + j] : c[r * cCols + j];
        }
    }
}

// Empty input is an error here, unlike in vectorPlusVector. Both checks come before the resize, so
// a refused call leaves out as it was.
void NivraBlas::affectV1ByReluAddV2(const std::vector<float>& a, const std::vector<float>& b,
                                    std::vector<float>& out) const {
    if (a.size() != b.size())
        fail("NivraBlas::affectV1ByReluAddV2: incorrect vectors' size.");
    if (a.empty() || b.empty())
        fail("NivraBlas::affectV1ByReluAddV2: vectors should not be empty.");
    out.resize(a.size());
    vectorExtOps->affectVecAByReluAddVecB(a.data(), a.size(), b.data(), out.data());
}

void NivraBlas::affectVectorBySigmoid(const std::vector<float>& v, std::vector<float>& out) const {
    if (v.empty())
        fail("NivraBlas::affectVectorBySigmoid: empty vector.");
    out.resize(v.size());
    vectorExtOps->affectVectorBySigmoid(v.data(), v.size(), out.data());
}

// Both callers have already given out the shape of rows and matched the vector to the row length.
// Shape {2, 3, 4} has 24 elements and a row length of 4, so the loop makes 6 calls, whatever the
// rank. The length cannot be 0 for a tensor of two or more dimensions, so the offset always
// advances.
void NivraBlas::multiplyRows(const Tensor& rows, const Tensor& vector, Tensor& out) const {
    const std::size_t length = rowSize(rows);
    const std::size_t total = rows.size();
    for (std::size_t offset = 0; offset < total; offset += length) {
        vectorMultVector(rows.getData().data() + offset, length, vector.getData().data(), vector.size(),
                         out.getData().data() + offset, length);
    }
}

void NivraBlas::tensorElemWiseMult(const Tensor& a, const Tensor& b, Tensor& out) const {
    if (a.getShape() == b.getShape()) {
        out.resize(a.getShape());
        vectorMultVector(a.getData().data(), a.size(), b.getData().data(), b.size(), out.getData().data(), out.size());
        return;
    }
    // The shapes are known to differ from here on. Two one-dimensional tensors, say {4} and {3},
    // skip the first two branches and are refused by the last length check.
    const bool aIsVector = a.getShape().size() == 1;
    const bool bIsVector = b.getShape().size() == 1;
    if (aIsVector && !bIsVector) {
        if (a.getShape()[0] != rowSize(b)) {
            fail(
                "NivraBlas::tensorElemWiseMult: Wrong tensor shape. First input dimensions must be equal to row size "
                "of second input.");
        }
        // The resize waits until the lengths have been checked, so a mismatch does not alter out.
        out.resize(b.getShape());
        multiplyRows(b, a, out);
        return;
    }
    if (!bIsVector) {
        fail(
            "NivraBlas::tensorElemWiseMult: Wrong tensors' shape. Tensors must be the same shape or one of shape "
            "must be one dimensional and equal to other shape's row size.");
    }
    if (rowSize(a) != b.getShape()[0]) {
        fail(
            "NivraBlas::tensorElemWiseMult: Wrong tensor's shape. Second input dimensions must be equal to row size "
            "of first input.");
    }
    out.resize(a.getShape());
    multiplyRows(a, b, out);
}

// A row {1, 2} with w = {3, 4} and b = {10, 20} becomes {13, 28}. For b only the element count is
// compared with the columns, not its rank.
void NivraBlas::tensorElemWise2dMult1dPlusB(const Tensor& x, const Tensor& w, const Tensor& b, Tensor& out) const {
    if (x.getShape().size() != 2 || w.getShape().size() != 1) {
        fail("NivraBlas::tensorElemWise2dMult1dPlusB: Wrong tensor shape.");
    }
    const std::size_t cols = x.getShape()[1];
    if (w.size() != cols || b.size() != cols)
        fail("NivraBlas::tensorElemWise2dMult1dPlusB: incorrect input dimensions.");
    // An output of another shape, even of the same rank, would be written past its
    // end: it takes x's shape first.
    if (out.getShape() != x.getShape())
        out.resize(x.getShape());
    // The copy serves as a buffer of x's size: each of its rows is overwritten with the product
    // before the sum reads it. Keeping the product apart leaves out unwritten until the whole row
    // of x has been read.
    Tensor scratch(out);
    const std::size_t total = x.size();
    for (std::size_t offset = 0; offset < total; offset += cols) {
        float* scratchRow = scratch.getData().data() + offset;
        vectorMultVector(x.getData().data() + offset, cols, w.getData().data(), cols, scratchRow, cols);
        vectorPlusVector(scratchRow, cols, b.getData().data(), cols, out.getData().data() + offset, cols);
    }
}

void NivraBlas::tensorElemWise2dDiv1d(const Tensor& x, const Tensor& d, Tensor& out) const {
    // A divisor of another length than x's rows would be read past its end.
    if (x.getShape().size() != 2 || d.getShape().size() != 1 || d.size() != x.getShape()[1]) {
        fail("NivraBlas::tensorElemWise2dDiv1d: Wrong tensor divisions shape.");
    }
    // Compares whole shapes, since a 2x6 and a 3x4 tensor have the same rank and element count but
    // different rows.
    if (out.getShape() != x.getShape())
        out.resize(x.getShape());
    const std::size_t cols = x.getShape()[1];
    const std::size_t total = x.size();
    // Both row pointers move on by one row per pass, while the divisor starts again at its first
    // element.
    for (std::size_t offset = 0; offset < total; offset += cols) {
        const float* xRow = x.getData().data() + offset;
        const float* divisor = d.getData().data();
        float* outRow = out.getData().data() + offset;
        if (xRow == nullptr || divisor == nullptr || outRow == nullptr) {
            fail("NivraBlas::vectorDivVector: nullptr passed as argument");
        }
        vectorOps->blasVsDiv(count(cols), xRow, divisor, outRow);
    }
}

void NivraBlas::tensorPlusTensor(const Tensor& a, const Tensor& b, Tensor& out) const {
    // Two comparisons against a are enough to make all three shapes equal, so one count serves the
    // three buffers below.
    if (a.getShape() != b.getShape() || a.getShape() != out.getShape()) {
        fail("NivraBlas::tensorPlusTensor: incorrect input dimensions.");
    }
    const std::size_t n = a.size();
    vectorPlusVector(a.getData().data(), n, b.getData().data(), n, out.getData().data(), n);
}

// The emptiness test takes the place of a null check, so an empty tensor throws, whereas the
// vector overload returns an empty result. The back end gets the same buffer as source and target.
void NivraBlas::vectorMultScalar(Tensor& tensor, float s) const {
    auto& data = tensor.getData();
    if (data.empty())
        fail("NivraBlas::vectorMultScalar: nullptr passed as argument");
    vectorExtOps->vectorMulScalar(data.data(), data.size(), s, data.data());
}

void NivraBlas::vectorMultScalar(const std::vector<float>& x, float s, std::vector<float>& out) const {
    // Resizing before the early return leaves out empty for an empty x, not holding earlier
    // results.
    out.resize(x.size());
    if (x.empty())
        return;
    vectorExtOps->vectorMulScalar(x.data(), x.size(), s, out.data());
}

void NivraBlas::vectorMultScalar(const float* x, std::size_t n, float s, float* out, std::size_t outSize) const {
    if (x == nullptr || out == nullptr)
        fail("NivraBlas::vectorMultScalar: nullptr passed as argument");
    // A longer output is refused as well; compare vectorSquare, which accepts one.
    if (outSize != n)
        fail("NivraBlas::vectorMultScalar: output vector size is not equal to input");
    vectorExtOps->vectorMulScalar(x, n, s, out);
}

// Empty input follows the vector form of vectorMultScalar: out is emptied and the back end is not
// called.
void NivraBlas::vectorPlusScalar(const std::vector<float>& x, float s, std::vector<float>& out) const {
    out.resize(x.size());
    if (x.empty())
        return;
    vectorExtOps->vectorPlusalpha(x.data(), x.size(), s, out.data());
}

float NivraBlas::vectorMean(const std::vector<float>& x) const {
    // A mean of no elements would divide by 0, so empty input is an error and not a 0 result.
    if (x.empty())
        fail("NivraBlas::vectorMean: input vector is empty");
    return vectorExtOps->vectorMean(x.data(), x.size());
}

// For {3, 4} the squares are {9, 16}, their mean is 12.5 and the result is about 3.5355. The
// squares go to a local buffer because x must stay unchanged.
float NivraBlas::vectorRMS(const std::vector<float>& x) const {
    if (x.empty())
        fail("NivraBlas::vectorRMS: input vector is empty");
    std::vector<float> squares(x.size());
    vectorOps->blasVsSqr(x.data(), count(x.size()), squares.data());
    // The offset keeps the level usable as a divisor for silent input.
    return std::sqrt(vectorExtOps->vectorMean(squares.data(), squares.size())) + 1e-6f;
}

void NivraBlas::vectorSquare(const float* x, std::size_t n, float* y, std::size_t ySize) const {
    if (x == nullptr || y == nullptr)
        fail("NivraBlas::vectorSquare: nullptr passed as argument");
    // Only the first n elements of y are written; with n = 3 and ySize = 5 the last two keep their
    // values.
    if (ySize < n)
        fail("NivraBlas::vectorSquare: output vector size is less than input");
    vectorOps->blasVsSqr(x, count(n), y);
}

// Shared body of the vector forms. op names a method of the interface, so the call still
// dispatches to the back end that is held. out may be a or b itself: the sizes are equal by then,
// and the resize does not move its data.
void NivraBlas::binaryVectors(VsBinary op, const char* sizeMessage, const std::vector<float>& a,
                              const std::vector<float>& b, std::vector<float>& out) const {
    if (a.empty()) {
        // Reached before the sizes are compared, so an empty a with a b of 3 elements yields an
        // empty out and no error.
        out.clear();
        return;
    }
    if (a.size() != b.size())
        fail(sizeMessage);
    out.resize(a.size());
    (vectorOps.get()->*op)(count(a.size()), a.data(), b.data(), out.data());
}

// Shared body of the pointer forms. Pointers are tested before sizes, so null is refused even when
// the three sizes are 0, unlike an empty a in the vector forms. The output cannot be resized and
// must match exactly.
void NivraBlas::binaryPointers(VsBinary op, const char* nullMessage, const char* sizeMessage, const float* a,
                               std::size_t aSize, const float* b, std::size_t bSize, float* out,
                               std::size_t outSize) const {
    if (a == nullptr || b == nullptr || out == nullptr)
        fail(nullMessage);
    if (aSize != bSize || aSize != outSize)
        fail(sizeMessage);
    (vectorOps.get()->*op)(count(aSize), a, b, out);
}

// The wrappers choose the kernel and supply the message, so an error names the public operation
// and not the shared helper.
void NivraBlas::vectorPlusVector(const std::vector<float>& a, const std::vector<float>& b,
                                 std::vector<float>& out) const {
    binaryVectors(&IBlasVectorOps::blasVsAdd, "NivraBlas::vectorPlusVector: sizes of input vectors are not equal", a, b,
                  out);
}

void NivraBlas::vectorPlusVector(const float* a, std::size_t aSize, const float* b, std::size_t bSize, float* out,
                                 std::size_t outSize) const {
    binaryPointers(&IBlasVectorOps::blasVsAdd, "NivraBlas::vectorPlusVector: nullptr passed as argument",
                   "NivraBlas::vectorPlusVector: sizes of input vectors are not equal", a, aSize, b, bSize, out,
                   outSize);
}

// Computes a - b; the helper keeps the operand order, which matters here as it does not for the
// sum and the product.
void NivraBlas::vectorMinusVector(const std::vector<float>& a, const std::vector<float>& b,
                                  std::vector<float>& out) const {
    binaryVectors(&IBlasVectorOps::blasVsSub, "NivraBlas::vectorMinusVector: sizes of input vectors are not equal", a,
                  b, out);
}

void NivraBlas::vectorMinusVector(const float* a, std::size_t aSize, const float* b, std::size_t bSize, float* out,
                                  std::size_t outSize) const {
    binaryPointers(&IBlasVectorOps::blasVsSub, "NivraBlas::vectorMinusVector: nullptr passed as argument",
                   "NivraBlas::vectorMinusVector: sizes of input vectors are not equal", a, aSize, b, bSize, out,
                   outSize);
}

void NivraBlas::vectorMultVector(const std::vector<float>& a, const std::vector<float>& b,
                                 std::vector<float>& out) const {
    binaryVectors(&IBlasVectorOps::blasVsMul, "NivraBlas::vectorMultVector: sizes of input vectors are not equal", a, b,
                  out);
}

// multiplyRows and tensorElemWise2dMult1dPlusB call this once per row, so its checks are repeated
// for each row.
void NivraBlas::vectorMultVector(const float* a, std::size_t aSize, const float* b, std::size_t bSize, float* out,
                                 std::size_t outSize) const {
    binaryPointers(&IBlasVectorOps::blasVsMul, "NivraBlas::vectorMultVector: nullptr passed as argument",
                   "NivraBlas::vectorMultVector: sizes of input vectors are not equal", a, aSize, b, bSize, out,
                   outSize);
}

// The vector back end handles only real floats, so this form repeats the helper's checks and uses
// the extension operations. Each real factor scales both parts: (1 + 2i) * 3 = 3 + 6i.
void NivraBlas::vectorMultVector(const std::vector<std::complex<float>>& a, const std::vector<float>& b,
                                 std::vector<std::complex<float>>& out) const {
    if (a.empty()) {
        out.clear();
        return;
    }
    if (a.size() != b.size())
        fail("NivraBlas::vectorMultVector: sizes of input vectors are not equal");
    out.resize(a.size());
    vectorExtOps->vectorMulVector(a.data(), a.size(), b.data(), out.data());
}

void NivraBlas::vectorMultiplyBySymmetricCoefficient(const float* x, std::size_t n, const float* c, std::size_t cCount,
                                                     float* out, std::size_t outSize) const {
    if (x == nullptr || c == nullptr || out == nullptr) {
        fail("NivraBlas::vectorMultiplyBySymmetricCoefficient: nullptr passed as argument");
    }
    if (outSize != n || (cCount != n && cCount != 1)) {
        fail("NivraBlas::vectorMultiplyBySymmetricCoefficient: incorrect vectors' size.");
    }
    // With n = 1 and one coefficient both readings apply and give the same value. A coefficient of
    // 0.25 turns 8 into 0.75 * 8 = 6.
    if (cCount == 1) {
        vectorExtOps->vectorMulBySymmetricCoefficient(x, n, c[0], out);
    } else {
        vectorExtOps->vectorMulBySymmetricCoefficient(x, n, c, out);
    }
}

// With c = 0.25, a = 8 and b = 4 the result is 2 + 3 = 5, so c is the weight of a. The size of c
// selects the branch, and a single coefficient applies to vectors of any length.
void NivraBlas::vectorSymmetricSumWithCoefficient(const std::vector<float>& a, const std::vector<float>& c,
                                                  const std::vector<float>& b, std::vector<float>& out) const {
    if (c.size() == 1) {
        if (a.size() != b.size())
            fail("NivraBlas::vectorSymmetricSumWithCoefficient: incorrect vectors' size.");
        out.resize(a.size());
        vectorExtOps->vectorSymmetricSumWithCoefficient(a.data(), a.size(), c[0], b.data(), out.data());
        return;
    }
    // An empty c gets through only when a and b are empty too.
    if (a.size() != b.size() || a.size() != c.size()) {
        fail("NivraBlas::vectorSymmetricSumWithCoefficient: incorrect vectors' size.");
    }
    out.resize(a.size());
    vectorExtOps->vectorSymmetricSumWithCoefficient(a.data(), a.size(), c.data(), b.data(), out.data());
}

}  // namespace NIVRA::BLAS
