#include <algorithm>
#include <limits>
#include <vector>

#include "mkl_lapack.h"

namespace {

// The LAPACK underneath takes 32-bit integers. A value that does not fit would be
// silently truncated into a different problem, so it is refused as illegal.
bool narrow(const MKL_INT* value, lapack_int& out) {
    if (value == nullptr || *value < std::numeric_limits<lapack_int>::min() ||
        *value > std::numeric_limits<lapack_int>::max()) {
        return false;
    }
    out = static_cast<lapack_int>(*value);
    return true;
}

}  // namespace

extern "C" void ssyevd(const char* jobz, const char* uplo, const MKL_INT* n, float* a, const MKL_INT* lda, float* w,
                       float* work, const MKL_INT* lwork, MKL_INT* iwork, const MKL_INT* liwork, MKL_INT* info) {
    if (info == nullptr)
        return;
    lapack_int n32 = 0, lda32 = 0, lwork32 = 0, liwork32 = 0;
    // Argument positions as LAPACK numbers them.
    if (!narrow(n, n32)) {
        *info = -3;
        return;
    }
    if (!narrow(lda, lda32)) {
        *info = -5;
        return;
    }
    if (!narrow(lwork, lwork32)) {
        *info = -8;
        return;
    }
    if (!narrow(liwork, liwork32)) {
        *info = -10;
        return;
    }

    // The caller's integer workspace has 64-bit elements; LAPACK works in a 32-bit
    // copy of the same length, and only its first element (the size answer) is
    // handed back.
    const bool query = lwork32 == -1 || liwork32 == -1;
    std::vector<lapack_int> iwork32(query ? 1 : static_cast<std::size_t>(std::max<lapack_int>(liwork32, 1)));
    lapack_int info32 = 0;
    LAPACK_ssyevd(jobz, uplo, &n32, a, &lda32, w, work, &lwork32, iwork32.data(), &liwork32, &info32);
    *info = info32;
    if (info32 == 0 && iwork != nullptr)
        iwork[0] = iwork32[0];
}

extern "C" void sgeev(const char* jobvl, const char* jobvr, const MKL_INT* n, float* a, const MKL_INT* lda, float* wr,
                      float* wi, float* vl, const MKL_INT* ldvl, float* vr, const MKL_INT* ldvr, float* work,
                      const MKL_INT* lwork, MKL_INT* info) {
    if (info == nullptr)
        return;
    lapack_int n32 = 0, lda32 = 0, ldvl32 = 0, ldvr32 = 0, lwork32 = 0;
    if (!narrow(n, n32)) {
        *info = -3;
        return;
    }
    if (!narrow(lda, lda32)) {
        *info = -5;
        return;
    }
    if (!narrow(ldvl, ldvl32)) {
        *info = -9;
        return;
    }
    if (!narrow(ldvr, ldvr32)) {
        *info = -11;
        return;
    }
    if (!narrow(lwork, lwork32)) {
        *info = -13;
        return;
    }

    lapack_int info32 = 0;
    LAPACK_sgeev(jobvl, jobvr, &n32, a, &lda32, wr, wi, vl, &ldvl32, vr, &ldvr32, work, &lwork32, &info32);
    *info = info32;
}
