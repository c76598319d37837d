#pragma once
// The DFTI descriptor interface: one descriptor per transform shape, configured by
// DftiSetValue, committed, then used by DftiComputeForward/DftiComputeBackward.
//
// Supported: single and double precision, one to seven axes of any length, in the real
// forward domain (conjugate-even spectrum: the last axis holds length/2 + 1 bins) and
// in the complex domain, batched through the number of transforms, distances and
// strides. Strides default to row-major contiguous data: for a real transform the
// input on the real side and the output on the spectrum side, so that a backward real
// transform of several axes sets both.
//
// Threading: a descriptor is used by one thread at a time; separate descriptors are
// independent. Computing does not allocate: every buffer is sized at creation.

#include "mkl_types.h"

#ifndef MKL_LONG
#define MKL_LONG long int
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DFTI_DESCRIPTOR* DFTI_DESCRIPTOR_HANDLE;

enum DFTI_CONFIG_PARAM {
    DFTI_FORWARD_SCALE = 4,
    DFTI_BACKWARD_SCALE = 5,
    DFTI_NUMBER_OF_TRANSFORMS = 7,
    DFTI_CONJUGATE_EVEN_STORAGE = 10,
    DFTI_PLACEMENT = 11,
    DFTI_INPUT_STRIDES = 12,
    DFTI_OUTPUT_STRIDES = 13,
    DFTI_INPUT_DISTANCE = 14,
    DFTI_OUTPUT_DISTANCE = 15
};

enum DFTI_CONFIG_VALUE {
    DFTI_COMPLEX = 32,
    DFTI_REAL = 33,
    DFTI_SINGLE = 35,
    DFTI_DOUBLE = 36,
    DFTI_COMPLEX_COMPLEX = 39,
    DFTI_COMPLEX_REAL = 40,
    DFTI_INPLACE = 43,
    DFTI_NOT_INPLACE = 44
};

// Status codes; every function returns one of them.
#define DFTI_NO_ERROR 0
#define DFTI_MEMORY_ERROR 1
#define DFTI_INVALID_CONFIGURATION 2
#define DFTI_INCONSISTENT_CONFIGURATION 3
#define DFTI_BAD_DESCRIPTOR 5
#define DFTI_UNIMPLEMENTED 6
#define DFTI_1D_LENGTH_EXCEEDS_INT32 9

// For one dimension the variadic argument is the length (MKL_LONG); for several it is
// the address of the lengths (MKL_LONG*), outermost axis first. An axis longer than
// INT_MAX reports DFTI_1D_LENGTH_EXCEEDS_INT32; more than INT_MAX elements in all,
// DFTI_INVALID_CONFIGURATION.
MKL_LONG DftiCreateDescriptor(DFTI_DESCRIPTOR_HANDLE* handle, enum DFTI_CONFIG_VALUE precision,
                              enum DFTI_CONFIG_VALUE domain, MKL_LONG dimension, ...);

// The variadic value by parameter: scales a double; the number of transforms and the
// distances an MKL_LONG; placement and storage a DFTI_CONFIG_VALUE; strides the address
// of an MKL_LONG array {offset, one stride per axis}. Any change leaves the descriptor
// uncommitted.
MKL_LONG DftiSetValue(DFTI_DESCRIPTOR_HANDLE handle, enum DFTI_CONFIG_PARAM parameter, ...);

MKL_LONG DftiCommitDescriptor(DFTI_DESCRIPTOR_HANDLE handle);

// In place the data pointer is both input and output; out of place a second pointer
// (the output) follows.
MKL_LONG DftiComputeForward(DFTI_DESCRIPTOR_HANDLE handle, void* data, ...);
MKL_LONG DftiComputeBackward(DFTI_DESCRIPTOR_HANDLE handle, void* data, ...);

// Frees the descriptor and sets *handle to null.
MKL_LONG DftiFreeDescriptor(DFTI_DESCRIPTOR_HANDLE* handle);

// Releases what the library keeps between descriptors. Descriptors own everything they
// use, so live descriptors stay usable.
void mkl_free_buffers(void);

#ifdef __cplusplus
}
#endif
