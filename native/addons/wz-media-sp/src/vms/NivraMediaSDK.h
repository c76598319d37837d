#pragma once
// INivraMediaSDK over NIVRA::SDK. Initialize preloads the noise-cancellation and
// ringtone models on a loader stream that keeps them until Finalize; a model that
// fails to load is logged and left out of the model table.
//
// Threads: see INivraMediaSDK. The multi-stream table is guarded by a busy-wait
// lock held only around the table, its log line and a stream's creation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "NonCopyable.h"
#include "nivra-common/Logger.h"
#include "nivra-core/SDK.h"
#include "nivra-sdk/StandardProcessorMakers.h"
#include "vms/AsyncStopper.h"
#include "vms/INivraMediaSDK.h"
#include "vms/VMSMultiStream.h"

namespace Nivra::MediaSP {

class NivraMediaSDK : public INivraMediaSDK, Utils::NonCopyable, Utils::NonMovable {
public:
    // The SDK core is made with these makers at Initialize; programs keep the
    // packages' own, tests replace some by doubles.
    explicit NivraMediaSDK(NIVRA::SDK::ProcessorMakers makers = NIVRA::standardProcessorMakers());
    // Only destroys the fields (after joining the stop threads); Finalize comes first.
    ~NivraMediaSDK() override = default;

    MediaSPErr Initialize(const std::int8_t& logLevel, const std::wstring& modelsFolder,
                          const std::vector<SDKModelSpec>& models, const std::wstring& workingFolder) override;
    // Stops and closes the two-channel streams still registered, then the loader
    // stream, then finalises and releases the SDK core.
    void Finalize() override;
    MediaSPErr LoadACModels() override;
    std::wstring GetLoadedModelPath(const std::string& name) override;
    std::pair<MediaSPErr, std::shared_ptr<IVMSStream>> CreateStream(const AudioFrameSpecPtr& frameSpec) override;
    std::pair<MediaSPErr, std::shared_ptr<IVMSMultiStream>> CreateMultiStream(
        const std::string& streamId, const AudioFrameSpecPtr& inboundFrameSpec,
        const AudioFrameSpecPtr& outboundFrameSpec, const std::shared_ptr<IMediaFile>& inboundFile,
        const std::shared_ptr<IMediaFile>& outboundFile) override;
    std::shared_ptr<IVMSMultiStream> GetMultiStream(const std::string& streamId) override;
    bool DeleteMultiStream(const std::string& streamId) override;

    // Accepts only frame specs that the SDK core can stream: float samples, a
    // supported duration and rate. The spec is not empty.
    static bool GetStreamParamsFromSpec(const AudioFrameSpecPtr& frameSpec, int& frameDuration, int& samplingRate);
    // The SDK core's log callback: levels 0 to 5 reach the addon's log.
    static void VMSLoggerCB(const std::string& message, NIVRA::COMMON::Logger::Level level);

private:
    class SpinGuard;

    NIVRA::SDK::ProcessorMakers m_makers;
    std::shared_ptr<NIVRA::SDK> m_sdk;
    std::shared_ptr<IVMSStream> m_loaderStream;
    std::unordered_map<std::string, std::wstring> m_models;
    std::atomic<std::uint32_t> m_multiStreamLock{0};
    std::unordered_map<std::string, std::shared_ptr<VMSMultiStream>> m_multiStreams;
    // Declared last: destroyed first, so that its threads are joined while the
    // rest is still there.
    std::shared_ptr<AsyncStopper> m_stopper = std::make_shared<AsyncStopper>();
};

}  // namespace Nivra::MediaSP
