#pragma once
// The error signal through which a running source or sink reports what fails after
// its start: it never returns such a failure from a call.
//
// Threads: errorSignal may be raised on any thread (typically the device's own
// capture, render or timer thread); its handlers run on the raising thread, in
// connection order, outside the signal's lock.
#include "Definitions/Definitions.h"
#include "Signals/WzSignal.h"

namespace Nivra::MediaSP {

class IErrorObservable {
public:
    Utils::WzSignal<void(MediaSPErr)> errorSignal;

protected:
    IErrorObservable() = default;
    ~IErrorObservable() = default;
};

}  // namespace Nivra::MediaSP
