#include "nivra-blas/EigenLapack.h"

#include <algorithm>
#include <utility>

#include "nivra-blas/MklEigenLapackOps.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::BLAS {

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsRuntimeErrorException;

namespace {

[[noreturn]] void failToCompute() {
    throw VmsRuntimeErrorException(
        "EigenLapack::eigenDecomposeSymmetricImplD: The algorithm failed to compute eigenvalues.\n");
}

}  // namespace

std::shared_ptr<EigenLapack> EigenLapack::create() {
    auto ops = std::make_shared<MklEigenLapackOps>();
    if (!ops)
        return nullptr;
    return std::make_shared<EigenLapack>(std::move(ops));
}

EigenLapack::EigenLapack(std::shared_ptr<IEigenLapackOps> eigenOps) : eigenOps(std::move(eigenOps)) {}

void EigenLapack::eigenDecomposeSymmetric(Containers::Matrix& matrix, std::vector<float>& eigenvalues,
                                          bool computeVectors) const {
    if (!matrix.isSymmetric()) {
        throw VmsInvalidParameterException("EigenLapack::eigenDecomposeSymmetric: input matrix is not symmetric.\n");
    }
    eigenDecomposeSymmetricImplD(matrix, eigenvalues, computeVectors ? "V" : "N");
}

void EigenLapack::eigenDecomposeSymmetricImplD(Containers::Matrix& matrix, std::vector<float>& eigenvalues,
                                               const std::string& job) const {
    if (matrix.rows() != matrix.cols()) {
        throw VmsInvalidParameterException("EigenLapack::eigenDecomposeSymmetricImplD: input matrix is not sqare.\n");
    }
    // The row-major data read as column-major is the transpose, which for a symmetric
    // matrix is the matrix itself. LAPACK refuses a leading dimension of 0, so the
    // empty matrix passes 1 and comes back with no eigenvalues.
    const MKL_INT n = static_cast<MKL_INT>(matrix.rows());
    const MKL_INT lda = std::max<MKL_INT>(1, n);
    eigenvalues.clear();
    eigenvalues.resize(static_cast<std::size_t>(n));

    float workAnswer = 0.0f;
    MKL_INT iworkAnswer = 0;
    MKL_INT lwork = -1;
    MKL_INT liwork = -1;
    MKL_INT info = 0;
    eigenOps->ssyevd(job.c_str(), "U", &n, matrix.data(), &lda, eigenvalues.data(), &workAnswer, &lwork, &iworkAnswer,
                     &liwork, &info);
    // A negative info is an illegal argument: nothing was computed, and the size
    // answers were never written.
    if (info != 0)
        failToCompute();

    // The float size answer may have been rounded down; one more element covers it.
    lwork = static_cast<MKL_INT>(workAnswer) + 1;
    liwork = iworkAnswer + 1;
    std::vector<float> work(static_cast<std::size_t>(lwork), 0.0f);
    std::vector<MKL_INT> iwork(static_cast<std::size_t>(liwork), 0);
    eigenOps->ssyevd(job.c_str(), "U", &n, matrix.data(), &lda, eigenvalues.data(), work.data(), &lwork, iwork.data(),
                     &liwork, &info);
    if (info != 0)
        failToCompute();

    // LAPACK leaves eigenvector j in column j of a column-major matrix, which the
    // row-major matrix sees as row j.
    if (job == "V")
        matrix.transpose();
}

}  // namespace NIVRA::BLAS
