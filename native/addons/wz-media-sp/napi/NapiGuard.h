#pragma once
// The guard of the addon's handlers (napi-common/NapiGuard.h) and its result codes as
// JavaScript numbers.
//
// Threads: the JavaScript thread only.
#include <napi.h>

#include "Definitions/Definitions.h"
#include "napi-common/NapiGuard.h"

namespace Nivra::MediaSP {

using NapiCommon::Guarded;

inline Napi::Number CodeToJS(Napi::Env env, MediaSPErr code) {
    return Napi::Number::New(env, static_cast<double>(code));
}

}  // namespace Nivra::MediaSP
