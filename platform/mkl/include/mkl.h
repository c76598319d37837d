#pragma once
// All math-kernel interfaces in one include.
#include "mkl_cblas.h"
#include "mkl_dfti.h"
#include "mkl_lapack.h"
#include "mkl_types.h"
#include "mkl_vml.h"
