#pragma once
// One recording of a capture device into one WAV file, with a length limit.
//
// Threads: Start, Stop and Pause on one caller thread at a time (the facade
// serialises them). Errors found while recording reach the error callback on the
// recorder's own worker thread.
#include "NativeUtilsDefinitions.h"

namespace Nivra::NativeUtils {

class IDeviceRecorder {
public:
    virtual ~IDeviceRecorder() = default;
    virtual NativeUtilsErr Start() = 0;
    virtual NativeUtilsErr Stop() = 0;
    // While paused, captured audio is dropped and the duration does not grow.
    virtual NativeUtilsErr Pause(bool pause) = 0;
};

}  // namespace Nivra::NativeUtils
