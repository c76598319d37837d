#pragma once
// Keeps C++ exceptions from crossing into the JavaScript host: a handler's body runs
// inside Guarded, which lets a Napi::Error pass (node-addon-api turns it into a
// pending JavaScript exception) and turns any other standard exception into one.
//
// Threads: the JavaScript thread only.
#include <exception>
#include <utility>

#include <napi.h>

namespace Nivra::NapiCommon {

template <typename Body>
Napi::Value Guarded(const Napi::CallbackInfo& info, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const Napi::Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Napi::Error::New(info.Env(), e.what());
    }
}

}  // namespace Nivra::NapiCommon
