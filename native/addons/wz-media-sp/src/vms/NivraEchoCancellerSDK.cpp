/*
 * Keeps one echo canceller instance per id in a process-wide counted registry, so that callers
 * using the same id share it. The canceller inside an instance exists only while both the near-end
 * and the far-end spec are set; until then Analyze and Process answer 0 and leave the samples
 * alone. The registry's lock guards the entries and counts, each instance's m_lock its specs and
 * canceller, and no method here holds both. Each GetSDKInstance needs one matching
 * ReleaseSDKInstance, directly or through Release.
 */
#include "vms/NivraEchoCancellerSDK.h"

#include <unordered_map>
#include <utility>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {
namespace {

struct Registry {
    struct Entry {
        std::int32_t refCount = 0;
        std::shared_ptr<NivraEchoCancellerSDK> instance;
    };
    std::mutex lock;
    std::unordered_map<std::string, Entry> entries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The format of one side's 10 ms chunk.
nivra_aec::StreamConfig configOf(const AudioFrameSpec& spec) {
    // The last field counts frames, so channels play no part in it: 48,000 Hz gives 480 and 44,100
    // Hz gives 441, while 22,050 Hz gives 220 because the division drops the half.
    const auto rate = static_cast<std::int32_t>(spec.sampleSpec.sampleRate);
    return nivra_aec::StreamConfig{rate, spec.sampleSpec.channels, static_cast<std::int64_t>(rate) * 10 / 1000};
}

}  // namespace

NivraEchoCancellerSDK::NivraEchoCancellerSDK(std::string sdkId, AecMaker maker)
    : m_sdkId(std::move(sdkId)), m_maker(std::move(maker)) {}

NivraEchoCancellerSDK::~NivraEchoCancellerSDK() { NIVRA_LOG_INFO("NivraEchoCancellerSDK::~NivraEchoCancellerSDK()."); }

std::shared_ptr<IEchoCancellerSDK> NivraEchoCancellerSDK::GetSDKInstance(const std::string& sdkId) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (auto found = r.entries.find(sdkId); found != r.entries.end()) {
        NIVRA_LOG_INFO("NivraEchoCancellerSDK::GetSDKInstance(). SDK instance found. sdkId: {}, refCount: {}", sdkId,
                       found->second.refCount);
        ++found->second.refCount;
        return found->second.instance;
    }
    auto instance = std::make_shared<NivraEchoCancellerSDK>(sdkId);
    // The entry starts at 1 for this caller; a second call with the same id makes it 2, and then
    // the instance leaves the registry only at the second release.
    r.entries.emplace(sdkId, Registry::Entry{1, instance});
    NIVRA_LOG_INFO("NivraEchoCancellerSDK::GetSDKInstance(). SDK instance created. sdkId: {}", sdkId);
    return instance;
}

bool NivraEchoCancellerSDK::ReleaseSDKInstance(const std::string& sdkId) {
    // The last reference may go here; it is destroyed after the lock is released.
    std::shared_ptr<NivraEchoCancellerSDK> released;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto found = r.entries.find(sdkId);
    if (found == r.entries.end()) {
        NIVRA_LOG_ERROR("NivraEchoCancellerSDK::ReleaseSDKInstance(). SDK instance doesn't exist. sdkId: {}", sdkId);
        return false;
    }
    NIVRA_LOG_INFO("NivraEchoCancellerSDK::ReleaseSDKInstance(). SDK instance found. sdkId: {}, refCount: {}", sdkId,
                   found->second.refCount);
    if (--found->second.refCount <= 0) {
        // A caller may still hold the instance after this, and a later GetSDKInstance with the
        // same id then makes a separate one.
        released = std::move(found->second.instance);
        r.entries.erase(found);
    }
    return true;
}

void NivraEchoCancellerSDK::SetStreamSpec(const AudioFrameSpecPtr& spec) {
    if (spec) {
        NIVRA_LOG_INFO("NivraEchoCancellerSDK::SetStreamSpec(). frameSpec: {}", *spec);
    } else {
        NIVRA_LOG_INFO("NivraEchoCancellerSDK::SetStreamSpec(). Reset stream spec");
    }
    std::lock_guard guard(m_lock);
    m_streamSpec = spec;
    ResetCanceller();
}

void NivraEchoCancellerSDK::SetReverseStreamSpec(const AudioFrameSpecPtr& spec) {
    if (spec) {
        NIVRA_LOG_INFO("NivraEchoCancellerSDK::SetReverseStreamSpec(). frameSpec: {}", *spec);
    } else {
        NIVRA_LOG_INFO("NivraEchoCancellerSDK::SetReverseStreamSpec(). Reset stream spec");
    }
    std::lock_guard guard(m_lock);
    m_reverseStreamSpec = spec;
    ResetCanceller();
}

// The caller must hold m_lock, so that the canceller is not replaced while a chunk is being
// processed. Setting the same spec again also replaces it, and what the old one had adapted to is
// lost.
void NivraEchoCancellerSDK::ResetCanceller() {
    if (m_streamSpec && m_reverseStreamSpec) {
        // Without a maker the canceller stays null, which Analyze and Process treat as switched
        // off.
        m_echoCanceller.reset(m_maker ? m_maker() : nullptr);
    } else {
        m_echoCanceller.reset();
    }
}

template <typename Sample>
std::int32_t NivraEchoCancellerSDK::Analyze(const Sample* samples) {
    std::lock_guard guard(m_lock);
    if (!m_echoCanceller) {
        NIVRA_LOG_TRACE("NivraEchoCancellerSDK::AnalyzeReverseStream(). AEC is off.");
        return 0;
    }
    // The spec cannot be null here: a canceller exists only when both specs are set, and both
    // change under this same lock.
    const nivra_aec::StreamConfig config = configOf(*m_reverseStreamSpec);
    const std::int32_t result = m_echoCanceller->analyze_reverse_stream(samples, config);
    NIVRA_LOG_TRACE("NivraEchoCancellerSDK::AnalyzeReverseStream(). analyze_reverse_stream returned: {}, rate: {}, "
                    "channels: {}",
                    result, config.sample_rate_hz, config.num_channels);
    return result;
}

template <typename Sample>
std::int32_t NivraEchoCancellerSDK::Process(Sample* samples) {
    std::lock_guard guard(m_lock);
    if (!m_echoCanceller) {
        NIVRA_LOG_TRACE("NivraEchoCancellerSDK::ProcessStream(). AEC is off.");
        return 0;
    }
    const nivra_aec::StreamConfig config = configOf(*m_streamSpec);
    // Input and output share one config and one buffer, so the processed chunk replaces the
    // caller's samples.
    const std::int32_t result = m_echoCanceller->process_stream(samples, config, config, samples);
    NIVRA_LOG_TRACE("NivraEchoCancellerSDK::ProcessStream(). process_stream returned: {}, rate: {}, channels: {}",
                    result, config.sample_rate_hz, config.num_channels);
    return result;
}

std::int32_t NivraEchoCancellerSDK::AnalyzeReverseStream(const float* samples) { return Analyze(samples); }
std::int32_t NivraEchoCancellerSDK::AnalyzeReverseStream(const std::int16_t* samples) { return Analyze(samples); }
std::int32_t NivraEchoCancellerSDK::ProcessStream(float* samples) { return Process(samples); }
std::int32_t NivraEchoCancellerSDK::ProcessStream(std::int16_t* samples) { return Process(samples); }

// The id passed by reference is a member of this object; ReleaseSDKInstance keeps the registry's
// last reference until it returns, so the id stays valid throughout.
bool NivraEchoCancellerSDK::Release() { return ReleaseSDKInstance(m_sdkId); }

}  // namespace Nivra::MediaSP
