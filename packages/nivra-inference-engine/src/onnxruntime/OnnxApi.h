#pragma once
// The process-wide entry into ONNX Runtime: the API table of the version this back
// end is written against and the one environment every session is created in.
//
// Every call that returns an error status goes through check(), which releases the
// status and throws Ort::Exception with the library's message and code.
//
// Threading: the table and the environment are made once, on first use, under the
// guarantee of function-local statics; afterwards they are only read.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

namespace NIVRA::INFER::ONNX {

// API version 14: the oldest table that offers every call used here.
inline constexpr int kOrtApiVersion = 14;

const OrtApi& api();
// Logging level warning, identifier "exec_network_onnx". Throws Ort::Exception when
// the library cannot make it.
OrtEnv& environment();

void check(OrtStatus* status);

}  // namespace NIVRA::INFER::ONNX
