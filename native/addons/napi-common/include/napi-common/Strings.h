#pragma once
// String arguments that the native layer hands on as C strings: names, paths,
// registry keys, patterns. A string with a NUL in it would name something else once
// cut at the NUL ("admin\0evil" would be "admin"), so such a string does not count
// as one: the function answers as for an argument of the wrong type.
//
// Threads: the JavaScript thread only.
#include <napi.h>

namespace Nivra::NapiCommon {

// A JavaScript string without a NUL character.
bool IsCString(const Napi::Value& value);

}  // namespace Nivra::NapiCommon
