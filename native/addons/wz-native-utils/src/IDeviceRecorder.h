#pragma once
// One recording of a capture device into a WAV file.
//
// Threads: the JavaScript thread; the error callback runs on the recorder's worker.
#include "NativeUtilsDefinitions.h"

namespace Nivra::NativeUtils {

class IDeviceRecorder {
public:
    virtual ~IDeviceRecorder() = default;
    virtual NativeUtilsErr Start() = 0;
    virtual NativeUtilsErr Stop() = 0;
    // Pauses (true) or resumes (false).
    virtual NativeUtilsErr Pause(bool pause) = 0;
};

}  // namespace Nivra::NativeUtils
