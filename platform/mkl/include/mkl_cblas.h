#pragma once
// CBLAS (cblas_sgemm, cblas_sgemv, cblas_ssyrk and the CblasRowMajor/CblasNoTrans/
// CblasUpper constants). The packages call the 64-bit integer interface; OpenBLAS
// underneath takes 32-bit integers. The MKL_INT forms below check that every integer
// fits before they forward: one that does not is reported on the error stream, as an
// illegal parameter is, and the call computes nothing, so a dimension is never
// truncated into a different problem. Calls with 32-bit arguments reach OpenBLAS as
// they are.
//
// Threading: every call runs on the calling thread (see src/Threading.cpp); calls on
// separate buffers may run concurrently.
#include <cblas.h>

#include "mkl_types.h"

void cblas_sgemv(CBLAS_LAYOUT layout, CBLAS_TRANSPOSE trans, MKL_INT m, MKL_INT n, float alpha, const float* a,
                 MKL_INT lda, const float* x, MKL_INT incx, float beta, float* y, MKL_INT incy);

void cblas_sgemm(CBLAS_LAYOUT layout, CBLAS_TRANSPOSE transa, CBLAS_TRANSPOSE transb, MKL_INT m, MKL_INT n, MKL_INT k,
                 float alpha, const float* a, MKL_INT lda, const float* b, MKL_INT ldb, float beta, float* c,
                 MKL_INT ldc);

void cblas_ssyrk(CBLAS_LAYOUT layout, CBLAS_UPLO uplo, CBLAS_TRANSPOSE trans, MKL_INT n, MKL_INT k, float alpha,
                 const float* a, MKL_INT lda, float beta, float* c, MKL_INT ldc);
