/*
 * Runs element-wise float arithmetic through the math kernel's vector functions, with a null check
 * in front of each call. The check ignores n, so a null pointer throws even for a count of 0. The
 * four two-operand methods share one signature, which lets NivraBlas select among them by member
 * pointer.
 */
#include "nivra-blas/MklVectorOps.h"

#include "mkl.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::BLAS {

using NIVRA::COMMON::VmsInvalidParameterException;

void MklVectorOps::blasVsSqr(const float* a, int n, float* y) const {
    if (a == nullptr || y == nullptr) {
        throw VmsInvalidParameterException("MklVectorOps::blasVsSqr: nullptr passed as argument");
    }
    // The kernel takes the count first, whereas this method takes it second.
    vsSqr(n, a, y);
}

void MklVectorOps::blasVsAdd(int n, const float* a, const float* b, float* y) const {
    if (a == nullptr || b == nullptr || y == nullptr) {
        throw VmsInvalidParameterException("MklVectorOps::blasVsAdd: nullptr passed as argument");
    }
    vsAdd(n, a, b, y);
}

void MklVectorOps::blasVsSub(int n, const float* a, const float* b, float* y) const {
    if (a == nullptr || b == nullptr || y == nullptr) {
        throw VmsInvalidParameterException("MklVectorOps::blasVsSub: nullptr passed as argument");
    }
    // Order matters: {5, 1} minus {2, 4} gives {3, -3}.
    vsSub(n, a, b, y);
}

void MklVectorOps::blasVsMul(int n, const float* a, const float* b, float* y) const {
    if (a == nullptr || b == nullptr || y == nullptr) {
        throw VmsInvalidParameterException("MklVectorOps::blasVsMul: nullptr passed as argument");
    }
    vsMul(n, a, b, y);
}

void MklVectorOps::blasVsDiv(int n, const float* a, const float* b, float* y) const {
    if (a == nullptr || b == nullptr || y == nullptr) {
        throw VmsInvalidParameterException("MklVectorOps::blasVsDiv: nullptr passed as argument");
    }
    // a is the dividend and b the divisor.
    vsDiv(n, a, b, y);
}

}  // namespace NIVRA::BLAS
