#pragma once
// The two sides of a call (stream 0 inbound, stream 1 outbound) carried into speech
// recognition on a worker of the stream's own.
//
// Threads: ProcessAudioFrame on any thread (usually two processing threads at once);
// CreateASRProcessor on an asynchronous worker; StopProcessing and Close on the
// JavaScript thread. None of them runs recognition on the caller's thread.
#include <vector>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

class IVMSMultiStream {
public:
    virtual ~IVMSMultiStream() = default;
    virtual MediaSPErr CreateASRProcessor(const ASRProcessingConfig& config) = 0;
    // Queues one composite frame; either side may be empty.
    virtual void ProcessAudioFrame(const std::vector<float>& inbound, const std::vector<float>& outbound,
                                   bool lastFrame) = 0;
    // Ends recognition: with results through a last frame, or at once when discarding.
    virtual void StopProcessing(bool discardResults) = 0;
    virtual void Close() = 0;
};

}  // namespace Nivra::MediaSP
