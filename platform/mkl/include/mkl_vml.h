#pragma once
// Element-wise single-precision vector arithmetic: r[i] = a[i] op b[i] for i below n.
// The result may be the same buffer as an input (each element is read before it is
// written); a count of 0 or less writes nothing. Division follows IEEE rules (a zero
// divisor gives an infinity or NaN).
//
// Threading: no state; calls on separate buffers may run concurrently.
#include "mkl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void vsAdd(const MKL_INT n, const float a[], const float b[], float r[]);
void vsSub(const MKL_INT n, const float a[], const float b[], float r[]);
void vsMul(const MKL_INT n, const float a[], const float b[], float r[]);
void vsDiv(const MKL_INT n, const float a[], const float b[], float r[]);
void vsSqr(const MKL_INT n, const float a[], float r[]);

#ifdef __cplusplus
}
#endif
