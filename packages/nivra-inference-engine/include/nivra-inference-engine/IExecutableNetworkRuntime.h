#pragma once
// The costly, read-only part of a loaded network (parsed weights turned into layers,
// a session, a compiled model), shared by every network instance of one model and
// device. The instances own it; it dies with the last of them.
//
// Threading: read-only once built, so the instances over it may run on different
// threads at once, unless the implementation says otherwise (the voice-conversion
// runtimes keep one streaming history).
namespace NIVRA::INFER {

class IExecutableNetworkRuntime {
public:
    virtual ~IExecutableNetworkRuntime() = default;
};

}  // namespace NIVRA::INFER
