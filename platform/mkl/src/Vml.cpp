#include "mkl_vml.h"

// Plain loops: the compiler vectorises them, and each result is exactly the IEEE
// single-precision operation on its two inputs.

extern "C" void vsAdd(const MKL_INT n, const float a[], const float b[], float r[]) {
    for (MKL_INT i = 0; i < n; ++i)
        r[i] = a[i] + b[i];
}

extern "C" void vsSub(const MKL_INT n, const float a[], const float b[], float r[]) {
    for (MKL_INT i = 0; i < n; ++i)
        r[i] = a[i] - b[i];
}

extern "C" void vsMul(const MKL_INT n, const float a[], const float b[], float r[]) {
    for (MKL_INT i = 0; i < n; ++i)
        r[i] = a[i] * b[i];
}

extern "C" void vsDiv(const MKL_INT n, const float a[], const float b[], float r[]) {
    for (MKL_INT i = 0; i < n; ++i)
        r[i] = a[i] / b[i];
}

extern "C" void vsSqr(const MKL_INT n, const float a[], float r[]) {
    for (MKL_INT i = 0; i < n; ++i)
        r[i] = a[i] * a[i];
}
