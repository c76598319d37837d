/*
 * Hands eigenvalue calls unchanged to LAPACK, whose Fortran-style interface takes even sizes by
 * pointer. Nothing is checked here: the caller reads info, and a workspace query with lwork of -1
 * passes through like a computation.
 */
#include "nivra-blas/MklEigenLapackOps.h"

#include "mkl.h"

namespace NIVRA::BLAS {

void MklEigenLapackOps::sgeev(const char* jobvl, const char* jobvr, const MKL_INT* n, float* a, const MKL_INT* lda,
                              float* wr, float* wi, float* vl, const MKL_INT* ldvl, float* vr, const MKL_INT* ldvr,
                              float* work, const MKL_INT* lwork, MKL_INT* info) const {
    ::sgeev(jobvl, jobvr, n, a, lda, wr, wi, vl, ldvl, vr, ldvr, work, lwork, info);
}

// The leading :: selects the library function; without it the name would find this method itself.
void MklEigenLapackOps::ssyevd(const char* jobz, const char* uplo, const MKL_INT* n, float* a, const MKL_INT* lda,
                               float* w, float* work, const MKL_INT* lwork, MKL_INT* iwork, const MKL_INT* liwork,
                               MKL_INT* info) const {
    ::ssyevd(jobz, uplo, n, a, lda, w, work, lwork, iwork, liwork, info);
}

}  // namespace NIVRA::BLAS
