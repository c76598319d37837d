#pragma once
// CBLAS (cblas_sgemm, cblas_sgemv, cblas_ssyrk and the CblasRowMajor/CblasNoTrans/
// CblasUpper constants) is the standard interface and comes from OpenBLAS as it is.
// Its integers are 32 bits wide: callers convert their MKL_INT dimensions.
//
// Threading: every call runs on the calling thread (see src/Threading.cpp); calls on
// separate buffers may run concurrently.
#include <cblas.h>

#include "mkl_types.h"
