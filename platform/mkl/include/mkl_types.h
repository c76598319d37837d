#pragma once
// Integer types of the math-kernel interfaces. The packages use the 64-bit integer
// interface throughout, so MKL_INT is 64 bits wide.

#ifndef MKL_INT64
#define MKL_INT64 long long int
#endif

#ifndef MKL_INT
#define MKL_INT MKL_INT64
#endif
