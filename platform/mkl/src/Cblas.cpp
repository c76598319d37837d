/*
 * Puts a 64-bit integer front on three OpenBLAS routines. Each wrapper passes its integer
 * arguments through one range check, returns with the output untouched if that fails, and
 * otherwise narrows them and calls the 32-bit overload of the same name.
 */
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

#include "mkl_cblas.h"

namespace {

// Every integer argument with its position as CBLAS numbers them (the layout is 1).
// The first that does not fit 32 bits is reported and refuses the call.
bool fits(const char* routine, std::initializer_list<std::pair<int, MKL_INT>> arguments) {
    for (const auto& [position, value] : arguments) {
        // Without this test the cast in narrow would change the value: 2147483648 would arrive as
        // -2147483648.
        if (value < std::numeric_limits<blasint>::min() || value > std::numeric_limits<blasint>::max()) {
            std::fprintf(stderr, "%s: parameter %d (%lld) does not fit the 32-bit interface\n", routine, position,
                         static_cast<long long>(value));
            return false;
        }
    }
    return true;
}

// Call only after fits has accepted the value.
blasint narrow(MKL_INT value) {
    return static_cast<blasint>(value);
}

}  // namespace

void cblas_sgemv(CBLAS_LAYOUT layout, CBLAS_TRANSPOSE trans, MKL_INT m, MKL_INT n, float alpha, const float* a,
                 MKL_INT lda, const float* x, MKL_INT incx, float beta, float* y, MKL_INT incy) {
    if (!fits("cblas_sgemv", {{3, m}, {4, n}, {7, lda}, {9, incx}, {12, incy}})) {
        return;
    }
    // The narrowed integers are what selects the OpenBLAS overload; with MKL_INT arguments this
    // call would resolve to this function again and never end.
    cblas_sgemv(layout, trans, narrow(m), narrow(n), alpha, a, narrow(lda), x, narrow(incx), beta, y, narrow(incy));
}

void cblas_sgemm(CBLAS_LAYOUT layout, CBLAS_TRANSPOSE transa, CBLAS_TRANSPOSE transb, MKL_INT m, MKL_INT n, MKL_INT k,
                 float alpha, const float* a, MKL_INT lda, const float* b, MKL_INT ldb, float beta, float* c,
                 MKL_INT ldc) {
    // The positions count the scalars and pointers too: alpha is 7 and a is 8, so lda is 9.
    if (!fits("cblas_sgemm", {{4, m}, {5, n}, {6, k}, {9, lda}, {11, ldb}, {14, ldc}})) {
        return;
    }
    cblas_sgemm(layout, transa, transb, narrow(m), narrow(n), narrow(k), alpha, a, narrow(lda), b, narrow(ldb), beta, c,
                narrow(ldc));
}

void cblas_ssyrk(CBLAS_LAYOUT layout, CBLAS_UPLO uplo, CBLAS_TRANSPOSE trans, MKL_INT n, MKL_INT k, float alpha,
                 const float* a, MKL_INT lda, float beta, float* c, MKL_INT ldc) {
    if (!fits("cblas_ssyrk", {{4, n}, {5, k}, {8, lda}, {11, ldc}})) {
        return;
    }
    cblas_ssyrk(layout, uplo, trans, narrow(n), narrow(k), alpha, a, narrow(lda), beta, c, narrow(ldc));
}
