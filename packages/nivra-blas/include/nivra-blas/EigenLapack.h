#pragma once
// Eigenvalues and, on request, eigenvectors of a real symmetric matrix, over the
// LAPACK divide-and-conquer solver.
//
// Failures: a matrix that is not symmetric or not square throws
// NIVRA::COMMON::VmsInvalidParameterException before anything is touched; a solver
// failure throws NIVRA::COMMON::VmsRuntimeErrorException, and then the eigenvalues
// are resized and the matrix may be partly overwritten.
//
// Threading: no shared state; one instance may serve several threads on different
// matrices.
#include <memory>
#include <string>
#include <vector>

#include "nivra-blas/IEigenLapackOps.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::BLAS {

class EigenLapack {
public:
    // Over the math kernel's LAPACK; empty if the back end is missing.
    static std::shared_ptr<EigenLapack> create();

    // Used by create; a holder may pass another back end.
    explicit EigenLapack(std::shared_ptr<IEigenLapackOps> eigenOps);

    // eigenvalues receives the n eigenvalues in ascending order. With computeVectors,
    // column j of matrix becomes the unit eigenvector of eigenvalue j; without, the
    // matrix content is overwritten and not meaningful.
    void eigenDecomposeSymmetric(Containers::Matrix& matrix, std::vector<float>& eigenvalues,
                                 bool computeVectors) const;
    // job "V" computes the vectors, "N" only the values. The matrix must be square
    // and is taken as symmetric (its upper triangle is read).
    void eigenDecomposeSymmetricImplD(Containers::Matrix& matrix, std::vector<float>& eigenvalues,
                                      const std::string& job) const;

private:
    std::shared_ptr<IEigenLapackOps> eigenOps;
};

}  // namespace NIVRA::BLAS
