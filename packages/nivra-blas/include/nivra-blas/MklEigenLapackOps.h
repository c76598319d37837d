#pragma once
// The eigen-solvers of the math kernel's LAPACK; arguments are passed on unchanged.
#include "nivra-blas/IEigenLapackOps.h"

namespace NIVRA::BLAS {

class MklEigenLapackOps : public IEigenLapackOps {
public:
    void sgeev(const char* jobvl, const char* jobvr, const MKL_INT* n, float* a, const MKL_INT* lda, float* wr,
               float* wi, float* vl, const MKL_INT* ldvl, float* vr, const MKL_INT* ldvr, float* work,
               const MKL_INT* lwork, MKL_INT* info) const override;
    void ssyevd(const char* jobz, const char* uplo, const MKL_INT* n, float* a, const MKL_INT* lda, float* w,
                float* work, const MKL_INT* lwork, MKL_INT* iwork, const MKL_INT* liwork, MKL_INT* info) const override;
};

}  // namespace NIVRA::BLAS
