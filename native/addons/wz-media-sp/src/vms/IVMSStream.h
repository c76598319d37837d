#pragma once
// One single-channel stream of the SDK core for one frame spec, with the frame
// processors its owner adds. Results reach the owner only through the result
// callables it gives, on the thread that calls ProcessAudioFrame, inside that call.
//
// Threads: no lock. The owner never processes a frame while it creates, deletes or
// closes processors on the same stream.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "Definitions/Definitions.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/RTExclusiveNCPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/ResultHandlerInputFrameEnergy.h"
#include "nivra-nc-processor/ResultHandlerWithStats.h"

namespace Nivra::MediaSP {

// The address of a frame processor inside a core stream; null means none.
using ProcHandle = std::uintptr_t;

using NcResult = NIVRA::Audio::NoiseCancellation::ResultHandlerWithStats<float>::value_type;
using NcPerFrameConfig = NIVRA::Audio::NoiseCancellation::PerFrameConfigurationSupplier::value_type;
using RtExclusivePerFrameConfig = NIVRA::Audio::RTExclusiveNC::PerFrameConfigurationSupplier::value_type;
using FrameEnergyResult = NIVRA::Audio::Utility::ResultHandlerInputFrameEnergy::value_type;

using NcResultCallable = std::function<void(NcResult&)>;
using NcPerFrameCallable = std::function<NcPerFrameConfig()>;
using RtExclusivePerFrameCallable = std::function<RtExclusivePerFrameConfig()>;
using FrameEnergyCallable = std::function<void(FrameEnergyResult&)>;

class IVMSStream {
public:
    virtual ~IVMSStream() = default;
    // Noise cancellation that lets frames scoring above the ringtone threshold pass.
    virtual std::pair<MediaSPErr, ProcHandle> CreateNCProcessor(const std::wstring& ncModelPath, float rdThreshold,
                                                                const std::wstring& rdModelPath,
                                                                const RtExclusivePerFrameCallable& perFrame,
                                                                const NcResultCallable& result) = 0;
    virtual std::pair<MediaSPErr, ProcHandle> CreateNCProcessor(const std::wstring& ncModelPath,
                                                                const NcPerFrameCallable& perFrame,
                                                                const NcResultCallable& result) = 0;
    // Its scores are discarded; it serves to load the ringtone model.
    virtual std::pair<MediaSPErr, ProcHandle> CreateRDProcessor(const std::wstring& rdModelPath) = 0;
    virtual std::pair<MediaSPErr, ProcHandle> CreateUtilityProcessor(const FrameEnergyCallable& result) = 0;
    virtual void DeleteProcessor(ProcHandle handle) = 0;
    // The frame holds 32-bit float samples; the caller's bytes are left untouched.
    virtual void ProcessAudioFrame(const MediaFrameBuffer& frame) = 0;
    virtual void Close() = 0;
};

}  // namespace Nivra::MediaSP
