#pragma once
// The LAPACK eigen-solvers behind EigenLapack, in the Fortran calling style: every
// argument by pointer, integers 64-bit, job and triangle selectors as one-character
// strings. info is 0 on success, -i when argument i was illegal and positive when
// the algorithm did not converge.
//
// Threading: implementations are stateless; concurrent calls on separate buffers are
// safe.
#include "mkl_types.h"

namespace NIVRA::BLAS {

class IEigenLapackOps {
public:
    virtual ~IEigenLapackOps() = default;

    // General real eigenproblem (LAPACK sgeev).
    virtual void sgeev(const char* jobvl, const char* jobvr, const MKL_INT* n, float* a, const MKL_INT* lda, float* wr,
                       float* wi, float* vl, const MKL_INT* ldvl, float* vr, const MKL_INT* ldvr, float* work,
                       const MKL_INT* lwork, MKL_INT* info) const = 0;
    // Symmetric eigenproblem by divide and conquer (LAPACK ssyevd); lwork = -1 or
    // liwork = -1 asks for the workspace sizes in work[0] and iwork[0].
    virtual void ssyevd(const char* jobz, const char* uplo, const MKL_INT* n, float* a, const MKL_INT* lda, float* w,
                        float* work, const MKL_INT* lwork, MKL_INT* iwork, const MKL_INT* liwork,
                        MKL_INT* info) const = 0;
};

}  // namespace NIVRA::BLAS
