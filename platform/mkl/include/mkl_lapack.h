#pragma once
// LAPACK in the Fortran calling style: every argument by pointer, integers as MKL_INT,
// job and triangle selectors as one-character strings. The routines run the standard
// LAPACK routines underneath, whose integers are 32 bits wide; an integer argument
// that does not fit there is reported like any other illegal argument, as
// info = -(its position). A negative info means nothing was computed.
//
// Threading: every call runs on the calling thread; calls on separate buffers may run
// concurrently.
#include <lapacke.h>

#include "mkl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Eigenvalues (and with jobz "V" eigenvectors) of a real symmetric matrix, by divide
// and conquer. lwork = -1 or liwork = -1 asks only for the workspace sizes, returned
// in work[0] and iwork[0].
void ssyevd(const char* jobz, const char* uplo, const MKL_INT* n, float* a, const MKL_INT* lda, float* w, float* work,
            const MKL_INT* lwork, MKL_INT* iwork, const MKL_INT* liwork, MKL_INT* info);

// Eigenvalues and left/right eigenvectors of a general real matrix. lwork = -1 asks
// only for the workspace size, returned in work[0].
void sgeev(const char* jobvl, const char* jobvr, const MKL_INT* n, float* a, const MKL_INT* lda, float* wr, float* wi,
           float* vl, const MKL_INT* ldvl, float* vr, const MKL_INT* ldvr, float* work, const MKL_INT* lwork,
           MKL_INT* info);

#ifdef __cplusplus
}
#endif
