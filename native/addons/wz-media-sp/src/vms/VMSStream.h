#pragma once
// IVMSStream over one core stream of the SDK core: the owner's callables are wrapped
// into the processors' handler and supplier objects, every new processor is
// enabled, and the core's exceptions become codes and error lines (for creations
// and closing also an assertion report).
//
// Threads: see IVMSStream. After Close every call but Close is refused without
// reaching the SDK core.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NonCopyable.h"
#include "nivra-core/SDK.h"
#include "vms/IVMSStream.h"

namespace Nivra::MediaSP {

class VMSStream : public IVMSStream, Utils::NonCopyable, Utils::NonMovable {
public:
    VMSStream(std::shared_ptr<NIVRA::SDK> sdk, std::int32_t samplingRate, NIVRA::StreamFrameProcessorsBase* stream);
    // Leaves the core stream registered: owners Close first.
    ~VMSStream() override = default;

    std::pair<MediaSPErr, ProcHandle> CreateNCProcessor(const std::wstring& ncModelPath, float rdThreshold,
                                                        const std::wstring& rdModelPath,
                                                        const RtExclusivePerFrameCallable& perFrame,
                                                        const NcResultCallable& result) override;
    std::pair<MediaSPErr, ProcHandle> CreateNCProcessor(const std::wstring& ncModelPath,
                                                        const NcPerFrameCallable& perFrame,
                                                        const NcResultCallable& result) override;
    std::pair<MediaSPErr, ProcHandle> CreateRDProcessor(const std::wstring& rdModelPath) override;
    std::pair<MediaSPErr, ProcHandle> CreateUtilityProcessor(const FrameEnergyCallable& result) override;
    void DeleteProcessor(ProcHandle handle) override;
    void ProcessAudioFrame(const MediaFrameBuffer& frame) override;
    void Close() override;

private:
    // Logs the refusal of a call on a closed stream; true when closed.
    bool RefuseClosed(const char* operation) const;

    std::shared_ptr<NIVRA::SDK> m_sdk;
    std::int32_t m_samplingRate;
    NIVRA::StreamFrameProcessorsBase* m_stream;
    // The copy of each frame that the core stream processes: it grows to the frame
    // size once, so frames cost no allocation.
    std::vector<float> m_samples;
};

}  // namespace Nivra::MediaSP
