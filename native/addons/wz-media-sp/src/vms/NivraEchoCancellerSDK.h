#pragma once
// The process-wide meeting point of the two sides of echo cancellation: instances
// by sdk id, reference-counted by the processors that asked for them. An instance
// holds a canceller exactly while both sides have announced their formats; every
// announcement or withdrawal replaces or drops it.
//
// Threads: the registry calls run on any thread under the registry lock; each
// instance serialises its own calls under its lock, once per 10 ms chunk. The two
// locks are never held together.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "NonCopyable.h"
#include "nivra-aec/AEC.h"
#include "vms/IEchoCancellerSDK.h"

namespace Nivra::MediaSP {

class NivraEchoCancellerSDK : public IEchoCancellerSDK, Utils::NonCopyable, Utils::NonMovable {
public:
    // Makes a canceller once both formats are known; null means no echo cancellation.
    using AecMaker = std::function<nivra_aec::AEC*()>;

    explicit NivraEchoCancellerSDK(std::string sdkId, AecMaker maker = &nivra_aec::AEC::create);
    ~NivraEchoCancellerSDK() override;

    // The registered instance of the id (counted once more), or a new one.
    static std::shared_ptr<IEchoCancellerSDK> GetSDKInstance(const std::string& sdkId);
    // False for an id that is not registered.
    static bool ReleaseSDKInstance(const std::string& sdkId);

    void SetStreamSpec(const AudioFrameSpecPtr& spec) override;
    void SetReverseStreamSpec(const AudioFrameSpecPtr& spec) override;
    std::int32_t AnalyzeReverseStream(const float* samples) override;
    std::int32_t AnalyzeReverseStream(const std::int16_t* samples) override;
    std::int32_t ProcessStream(float* samples) override;
    std::int32_t ProcessStream(std::int16_t* samples) override;
    bool Release() override;

private:
    // Under m_lock: a new canceller when both sides are set, none otherwise.
    void ResetCanceller();
    template <typename Sample>
    std::int32_t Analyze(const Sample* samples);
    template <typename Sample>
    std::int32_t Process(Sample* samples);

    std::string m_sdkId;
    AecMaker m_maker;
    std::mutex m_lock;
    AudioFrameSpecPtr m_streamSpec;
    AudioFrameSpecPtr m_reverseStreamSpec;
    std::shared_ptr<nivra_aec::AEC> m_echoCanceller;
};

}  // namespace Nivra::MediaSP
