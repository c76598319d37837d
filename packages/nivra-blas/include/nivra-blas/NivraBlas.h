#pragma once
// The numeric facade of the BLAS package: matrix products and element-wise vector
// and tensor arithmetic for the layers, networks and processors. It validates its
// arguments, throwing NIVRA::COMMON::VmsInvalidParameterException with a message
// that names the operation before anything is written (a vector output may already
// have been resized), and hands the arithmetic to its three back ends.
//
// Vector outputs are resized by the operation; pointer forms take the sizes of the
// caller's buffers and check them.
//
// Threading: immutable after create and stateless; one instance may be shared by
// any number of threads as long as their buffers do not overlap.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "nivra-blas/IBlasMatrixOps.h"
#include "nivra-blas/IBlasVectorOps.h"
#include "nivra-blas/IVectorExtOps.h"
#include "nivra-blas/Tensor.h"

namespace NIVRA::BLAS {

class NivraBlas {
public:
    // Over the math-kernel matrix and vector back ends and the plain extension
    // operations; empty if one of them is missing.
    static std::shared_ptr<NivraBlas> create();

    // Used by create; a holder may pass other back ends.
    NivraBlas(std::shared_ptr<IBlasMatrixOps> matrixOps, std::shared_ptr<IBlasVectorOps> vectorOps,
              std::shared_ptr<IVectorExtOps> vectorExtOps);

    // C = op(A) * op(B) (+ bias), all row-major; op transposes its matrix when its
    // flag is set. bias may be null, or the same buffer as C (the product is then
    // added to C in place). A row or column result goes to the matrix-vector
    // product, A times its own transpose to the symmetric rank-k update.
    void matMul(const float* a, std::size_t aRows, std::size_t aCols, bool aTransposed, const float* b,
                std::size_t bRows, std::size_t bCols, bool bTransposed, const float* bias, std::size_t biasRows,
                std::size_t biasCols, float* c, std::size_t cRows, std::size_t cCols) const;

    // out = relu(a) + b.
    void affectV1ByReluAddV2(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    void affectVectorBySigmoid(const std::vector<float>& v, std::vector<float>& out) const;

    // Same shapes element by element, or every row of the higher-rank tensor times a
    // one-dimensional tensor of its row length (either order). out takes the shape
    // of the higher-rank input.
    void tensorElemWiseMult(const Tensor& a, const Tensor& b, Tensor& out) const;
    // out[r][c] = x[r][c] * w[c] + b[c]; out takes x's shape.
    void tensorElemWise2dMult1dPlusB(const Tensor& x, const Tensor& w, const Tensor& b, Tensor& out) const;
    // out[r][c] = x[r][c] / d[c]; out takes x's shape.
    void tensorElemWise2dDiv1d(const Tensor& x, const Tensor& d, Tensor& out) const;
    // All three shapes must be identical; out is not resized.
    void tensorPlusTensor(const Tensor& a, const Tensor& b, Tensor& out) const;

    // In place.
    void vectorMultScalar(Tensor& tensor, float s) const;
    void vectorMultScalar(const std::vector<float>& x, float s, std::vector<float>& out) const;
    void vectorMultScalar(const float* x, std::size_t n, float s, float* out, std::size_t outSize) const;
    void vectorPlusScalar(const std::vector<float>& x, float s, std::vector<float>& out) const;

    float vectorMean(const std::vector<float>& x) const;
    // sqrt(mean(x^2)) + 1e-6, so never 0.
    float vectorRMS(const std::vector<float>& x) const;
    void vectorSquare(const float* x, std::size_t n, float* y, std::size_t ySize) const;

    // An empty a gives an empty out without further checks.
    void vectorPlusVector(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    void vectorPlusVector(const float* a, std::size_t aSize, const float* b, std::size_t bSize, float* out,
                          std::size_t outSize) const;
    void vectorMinusVector(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    void vectorMinusVector(const float* a, std::size_t aSize, const float* b, std::size_t bSize, float* out,
                           std::size_t outSize) const;
    void vectorMultVector(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    void vectorMultVector(const float* a, std::size_t aSize, const float* b, std::size_t bSize, float* out,
                          std::size_t outSize) const;
    void vectorMultVector(const std::vector<std::complex<float>>& a, const std::vector<float>& b,
                          std::vector<std::complex<float>>& out) const;

    // out[i] = (1 - c) * x[i] with one coefficient, (1 - c[i]) * x[i] with one per
    // element.
    void vectorMultiplyBySymmetricCoefficient(const float* x, std::size_t n, const float* c, std::size_t cCount,
                                              float* out, std::size_t outSize) const;
    // out[i] = c * a[i] + (1 - c) * b[i] with one coefficient, or with c[i] per element.
    void vectorSymmetricSumWithCoefficient(const std::vector<float>& a, const std::vector<float>& c,
                                           const std::vector<float>& b, std::vector<float>& out) const;

private:
    using VsBinary = void (IBlasVectorOps::*)(int, const float*, const float*, float*) const;

    void symmetricProduct(const float* a, std::size_t aCols, bool aTransposed, std::size_t k, bool withBias, float beta,
                          float* c, std::size_t cRows, std::size_t cCols) const;
    void binaryVectors(VsBinary op, const char* sizeMessage, const std::vector<float>& a, const std::vector<float>& b,
                       std::vector<float>& out) const;
    void binaryPointers(VsBinary op, const char* nullMessage, const char* sizeMessage, const float* a,
                        std::size_t aSize, const float* b, std::size_t bSize, float* out, std::size_t outSize) const;
    void multiplyRows(const Tensor& rows, const Tensor& vector, Tensor& out) const;

    // Released in reverse order: extension, vector, then matrix operations.
    std::shared_ptr<IBlasMatrixOps> matrixOps;
    std::shared_ptr<IBlasVectorOps> vectorOps;
    std::shared_ptr<IVectorExtOps> vectorExtOps;
};

}  // namespace NIVRA::BLAS
