/*
 * Brings the SDK core up and down and hands out the streams that run on it. Initialize makes the
 * core first, because CreateStream and CreateMultiStream refuse to work while m_sdk is empty, then
 * uses CreateStream itself to get the loader stream. Both creators check their specs through
 * GetStreamParamsFromSpec, ask the core for a raw stream and wrap it. Two-channel streams are also
 * entered in m_multiStreams under their id, where GetMultiStream and DeleteMultiStream find them.
 * Finalize takes those streams down first and the core last. Exceptions from the core calls made
 * here end as MediaSPErr codes or log lines.
 */
#include "vms/NivraMediaSDK.h"

#include <algorithm>
#include <array>
#include <new>
#include <thread>

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "nivra-common/VmsException.h"
#include "vms/VMSStream.h"

namespace Nivra::MediaSP {
namespace {

using NIVRA::COMMON::VmsAssertException;

// The largest entries, 40 and 96000, are repeated as bounds in GetStreamParamsFromSpec, so a
// longer duration or a higher rate added here is still refused until that bound is raised too.
constexpr std::array<int, 6> kFrameDurations = {10, 15, 20, 30, 32, 40};
constexpr std::array<int, 9> kSamplingRates = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};

// A template because the two tables have different lengths and are therefore different types.
template <typename Container>
bool contains(const Container& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

// The multi-stream table's busy-wait lock, released on every way out.
class NivraMediaSDK::SpinGuard {
public:
    // The exchange returns the previous value: 0 means this thread has just taken the lock, 1 that
    // another holder has it. The lock is not recursive, so a second guard on the same thread would
    // spin forever.
    explicit SpinGuard(std::atomic<std::uint32_t>& lock) : m_lock(lock) {
        while (m_lock.exchange(1, std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
    }
    // The release store pairs with the acquire above: the next holder sees every change made to
    // the table under the lock.
    ~SpinGuard() { m_lock.store(0, std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<std::uint32_t>& m_lock;
};

NivraMediaSDK::NivraMediaSDK(NIVRA::SDK::ProcessorMakers makers) : m_makers(std::move(makers)) {}

// Works in three stages: core, loader stream, models. A failure in the first two ends the call
// with its error, but a model that fails to load does not, so NoError is no proof that each model
// is there. GetLoadedModelPath tells: it returns an empty path for a model that failed.
MediaSPErr NivraMediaSDK::Initialize(const std::int8_t& logLevel, const std::wstring& modelsFolder,
                                     const std::vector<SDKModelSpec>& models, const std::wstring& workingFolder) {
    // The core pointer doubles as the initialised flag; Finalize resets it, after which Initialize
    // can run again.
    if (m_sdk) {
        NIVRA_LOG_ERROR("NivraMediaSDK::Initialize(). Already initialized.");
        return MediaSPErr::AlreadyInitialized;
    }
    try {
        m_sdk = std::make_shared<NIVRA::SDK>(m_makers);
        // Values outside the SDK's levels mean nothing to it; they are taken as the nearest.
        const int level = std::clamp(static_cast<int>(logLevel), 0, 6);
        // A log level of 9 arrives here as 6, and -1 as 0.
        m_sdk->initialize(NIVRA::SDK::InitParams{workingFolder, 1, level, &NivraMediaSDK::VMSLoggerCB});
    } catch (const VmsAssertException& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::Initialize(). VmsAssertException: {}", e.what());
        return MediaSPErr::InternalError;
    } catch (const NIVRA::COMMON::VmsInitializationException& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::Initialize(). VmsInitializationException: {}", e.what());
        return MediaSPErr::InternalError;
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::Initialize(). VmsInvalidConfigurationException: {}", e.what());
        return MediaSPErr::InternalError;
    } catch (const std::bad_alloc& e) {
        // std::bad_alloc is itself a std::exception, so this handler must stand before the general
        // one to keep its own error code.
        NIVRA_LOG_ERROR("NivraMediaSDK::Initialize(). std::bad_alloc: {}", e.what());
        return MediaSPErr::MemoryAllocationFailed;
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::Initialize(). std::exception: {}", e.what());
        return MediaSPErr::InternalError;
    }

    // The default-constructed spec passes through the same checks as a caller's, so its defaults
    // must stay acceptable to GetStreamParamsFromSpec or Initialize ends here.
    auto [err, loader] = CreateStream(std::make_shared<AudioFrameSpec>());
    if (err != MediaSPErr::NoError) {
        return err;
    }
    m_loaderStream = loader;

    for (const SDKModelSpec& model : models) {
        // Joined without adding a separator: "/models" and "nc.bin" would give "/modelsnc.bin", so
        // one of the two parts has to bring it.
        std::wstring fullPath = modelsFolder + model.path;
        Utils::NormalizePathSeparators(fullPath);
        switch (model.type) {
            case SDKModelType::NC:
            case SDKModelType::BVC:
            case SDKModelType::RD: {
                // Only the error code of the returned pair is kept. Both noise-cancellation types
                // take the same route, with a default per-frame configuration and an empty result
                // callable.
                const MediaSPErr loaded =
                    model.type == SDKModelType::RD
                        ? m_loaderStream->CreateRDProcessor(fullPath).first
                        : m_loaderStream
                              ->CreateNCProcessor(
                                  fullPath, [] { return NcPerFrameConfig{}; }, NcResultCallable())
                              .first;
                if (loaded != MediaSPErr::NoError) {
                    NIVRA_LOG_ERROR("NivraMediaSDK::Initialize(). Model load failed: {}", model);
                    // This continues the for loop, not the switch, and so jumps over the table
                    // entry below; a break would register a model that failed to load.
                    continue;
                }
                NIVRA_LOG_INFO("NivraMediaSDK::Initialize(). Model is loaded: {}", model);
                break;
            }
            default:
                NIVRA_LOG_INFO("NivraMediaSDK::Initialize(). Model load skipped: {}", model);
                break;
        }
        // Reached by loaded models and by the types the switch skips, so the path of a skipped
        // model can be looked up too. When a name occurs twice, the later path replaces the
        // earlier.
        m_models[model.name] = fullPath;
    }
    NIVRA_LOG_INFO("NivraMediaSDK::Initialize(). VMS Initialized. LogLevel: {}", static_cast<int>(logLevel));
    return MediaSPErr::NoError;
}

// The loader and core steps check their pointers first, so this can also follow an Initialize that
// stopped halfway.
void NivraMediaSDK::Finalize() {
    m_models.clear();
    // Two-channel streams left registered would run on core streams that the SDK's
    // finalisation deletes: they are stopped and closed first.
    std::unordered_map<std::string, std::shared_ptr<VMSMultiStream>> remaining;
    {
        // The table is emptied under the lock but the streams are closed outside it: closing
        // involves stopping a worker, and other threads would busy-wait all that time.
        SpinGuard guard(m_multiStreamLock);
        remaining.swap(m_multiStreams);
    }
    for (auto& [id, stream] : remaining) {
        stream->Close();
    }
    remaining.clear();
    // Streams that ended by themselves may have left stop jobs on the stopper, which are waited
    // for before the core is finalised.
    m_stopper->JoinAll();

    if (m_loaderStream) {
        m_loaderStream->Close();
        m_loaderStream.reset();
    }
    if (m_sdk) {
        try {
            m_sdk->finalize();
        } catch (const VmsAssertException& e) {
            NIVRA_LOG_ERROR("NivraMediaSDK::Finalize(). VmsAssertException: {}", e.what());
        } catch (const NIVRA::COMMON::VmsFinalizationException& e) {
            NIVRA_LOG_ERROR("NivraMediaSDK::Finalize(). VmsFinalizationException: {}", e.what());
        } catch (const std::exception& e) {
            NIVRA_LOG_ERROR("NivraMediaSDK::Finalize(). std::exception: {}", e.what());
        }
        // Released even when finalize has thrown. This drops only the facade's reference; a
        // two-channel stream still held by a caller keeps its own.
        m_sdk.reset();
    }
}

// Loads nothing: the answer only tells whether Initialize got as far as the loader stream.
MediaSPErr NivraMediaSDK::LoadACModels() {
    if (m_loaderStream) {
        return MediaSPErr::NotImplemented;
    }
    NIVRA_LOG_ERROR("NivraMediaSDK::LoadACModels(). Not initialized");
    return MediaSPErr::NotInitialized;
}

// Reads the table without a lock, so it must not overlap Initialize or Finalize, which change it.
std::wstring NivraMediaSDK::GetLoadedModelPath(const std::string& name) {
    if (auto found = m_models.find(name); found != m_models.end()) {
        return found->second;
    }
    NIVRA_LOG_ERROR("NivraMediaSDK::GetLoadedModelPath(). Model is not loaded: name: {}", name);
    return {};
}

// The outputs count only when the result is true: 20 ms at 11025 Hz returns false, yet
// frameDuration has already been set to 20. The spec is dereferenced at once, so callers check it
// for null first.
bool NivraMediaSDK::GetStreamParamsFromSpec(const AudioFrameSpecPtr& frameSpec, int& frameDuration,
                                            int& samplingRate) {
    if (frameSpec->sampleSpec.format != AudioSampleFormat::Float) {
        NIVRA_LOG_ERROR("NivraMediaSDK::GetStreamParamsFromSpec(). Wrong sample format: {}",
                        static_cast<int>(frameSpec->sampleSpec.format));
        return false;
    }
    // Compared as unsigned first, so that no value wraps into an accepted one.
    const std::uint32_t duration = frameSpec->durationMs;
    if (duration > 40 || !contains(kFrameDurations, static_cast<int>(duration))) {
        NIVRA_LOG_ERROR("NivraMediaSDK::GetStreamParamsFromSpec(). Wrong frame duration: {}", duration);
        return false;
    }
    frameDuration = static_cast<int>(duration);
    const std::uint32_t rate = frameSpec->sampleSpec.sampleRate;
    if (rate > 96000 || !contains(kSamplingRates, static_cast<int>(rate))) {
        NIVRA_LOG_ERROR("NivraMediaSDK::GetStreamParamsFromSpec(). Wrong sampling rate: {}", rate);
        return false;
    }
    samplingRate = static_cast<int>(rate);
    return true;
}

std::pair<MediaSPErr, std::shared_ptr<IVMSStream>> NivraMediaSDK::CreateStream(const AudioFrameSpecPtr& frameSpec) {
    if (!m_sdk) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateStream(). Not initialized");
        return {MediaSPErr::NotInitialized, nullptr};
    }
    if (!frameSpec) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateStream(). Empty frameSpec");
        return {MediaSPErr::InvalidArgument, nullptr};
    }
    int duration = 0;
    int rate = 0;
    if (!GetStreamParamsFromSpec(frameSpec, duration, rate)) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateStream(). Wrong frameSpec: {}", *frameSpec);
        return {MediaSPErr::InvalidArgument, nullptr};
    }
    try {
        NIVRA::StreamFrameProcessorsBase* stream = m_sdk->createStream(NIVRA::Audio::StreamDescriptor{duration, rate});
        auto created = std::make_shared<VMSStream>(m_sdk, rate, stream);
        NIVRA_LOG_INFO("NivraMediaSDK::CreateStream(). frameSpec: {}", *frameSpec);
        return {MediaSPErr::NoError, created};
    } catch (const VmsAssertException& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateStream(). VmsAssertException: {}", e.what());
    } catch (const NIVRA::COMMON::VmsInitializationException& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateStream(). VmsInitializationException: {}", e.what());
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateStream(). std::exception: {}", e.what());
    }
    return {MediaSPErr::InternalError, nullptr};
}

std::pair<MediaSPErr, std::shared_ptr<IVMSMultiStream>> NivraMediaSDK::CreateMultiStream(
    const std::string& streamId, const AudioFrameSpecPtr& inboundFrameSpec, const AudioFrameSpecPtr& outboundFrameSpec,
    const std::shared_ptr<IMediaFile>& inboundFile, const std::shared_ptr<IMediaFile>& outboundFile) {
    if (!m_sdk) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateMultiStream(). Not initialized");
        return {MediaSPErr::NotInitialized, nullptr};
    }
    if (streamId.empty() || !inboundFrameSpec || !outboundFrameSpec) {
        NIVRA_LOG_ERROR(
            "NivraMediaSDK::CreateMultiStream(). Empty streamId or inboundFrameSpec or outboundFrameSpec");
        return {MediaSPErr::InvalidArgument, nullptr};
    }
    // Held from the lookup to the insertion, so that two calls with the same id cannot both find
    // it free and create a core stream each.
    SpinGuard guard(m_multiStreamLock);
    if (m_multiStreams.count(streamId) != 0) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateMultiStream(). Already created. StreamId: {}", streamId);
        return {MediaSPErr::AlreadyCreated, nullptr};
    }
    int inboundDuration = 0;
    int inboundRate = 0;
    if (!GetStreamParamsFromSpec(inboundFrameSpec, inboundDuration, inboundRate)) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateMultiStream(). Wrong inboundFrameSpec: {}", *inboundFrameSpec);
        return {MediaSPErr::InvalidArgument, nullptr};
    }
    int outboundDuration = 0;
    int outboundRate = 0;
    if (!GetStreamParamsFromSpec(outboundFrameSpec, outboundDuration, outboundRate)) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateMultiStream(). Wrong outboundFrameSpec: {}", *outboundFrameSpec);
        return {MediaSPErr::InvalidArgument, nullptr};
    }
    try {
        NIVRA::StreamFrameProcessorsBase* stream = m_sdk->createMultiStream(
            NIVRA::Audio::MultiStreamDescriptor{inboundDuration, outboundDuration, inboundRate, outboundRate});
        auto created = std::make_shared<VMSMultiStream>(streamId, m_sdk, inboundFrameSpec, outboundFrameSpec,
                                                        inboundFile, outboundFile, stream, m_stopper);
        // Entered last, so a creation that throws leaves no entry and the id can be tried again.
        // From here the table and the caller share the stream.
        m_multiStreams.emplace(streamId, created);
        NIVRA_LOG_INFO("NivraMediaSDK::CreateMultiStream(). Created. streamId: {}", streamId);
        return {MediaSPErr::NoError, created};
    } catch (const VmsAssertException& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateMultiStream(). VmsAssertException: {}", e.what());
    } catch (const NIVRA::COMMON::VmsInitializationException& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateMultiStream(). VmsInitializationException: {}", e.what());
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("NivraMediaSDK::CreateMultiStream(). std::exception: {}", e.what());
    }
    // Each handler above falls through to here, so running out of memory is reported as
    // InternalError too, unlike in Initialize.
    return {MediaSPErr::InternalError, nullptr};
}

// The returned reference is shared, so the stream object stays alive for the caller even if
// another thread deletes the entry right afterwards.
std::shared_ptr<IVMSMultiStream> NivraMediaSDK::GetMultiStream(const std::string& streamId) {
    SpinGuard guard(m_multiStreamLock);
    auto found = m_multiStreams.find(streamId);
    if (found == m_multiStreams.end()) {
        NIVRA_LOG_WARN("NivraMediaSDK::GetMultiStream(). Stream doesn't exist. streamId: {}", streamId);
        return nullptr;
    }
    NIVRA_LOG_INFO("NivraMediaSDK::GetMultiStream(). Stream found. streamId: {}", streamId);
    return found->second;
}

// Only takes the stream out of the table. It neither stops nor closes it; StopProcessing or Close
// on the stream does that.
bool NivraMediaSDK::DeleteMultiStream(const std::string& streamId) {
    // A stream whose last reference was the table's is destroyed after the lock.
    std::shared_ptr<VMSMultiStream> removed;
    // Must stay declared after the pointer above: locals are destroyed in reverse order, so the
    // lock is released before the stream can be destroyed.
    SpinGuard guard(m_multiStreamLock);
    auto found = m_multiStreams.find(streamId);
    if (found == m_multiStreams.end()) {
        NIVRA_LOG_ERROR("NivraMediaSDK::DeleteMultiStream(). Stream doesn't exist. streamId: {}", streamId);
        return false;
    }
    removed = std::move(found->second);
    m_multiStreams.erase(found);
    NIVRA_LOG_INFO("NivraMediaSDK::DeleteMultiStream(). Stream deleted. streamId: {}", streamId);
    return true;
}

void NivraMediaSDK::VMSLoggerCB(const std::string& message, NIVRA::COMMON::Logger::Level level) {
    using Level = NIVRA::COMMON::Logger::Level;
    switch (level) {
        // The message is passed as an argument, not as the format string, so braces inside it are
        // printed as they are.
        case Level::Trace: NIVRA_LOG_TRACE("VMS: {}", message); break;
        case Level::Debug: NIVRA_LOG_DEBUG("VMS: {}", message); break;
        case Level::Info: NIVRA_LOG_INFO("VMS: {}", message); break;
        case Level::Warning: NIVRA_LOG_WARN("VMS: {}", message); break;
        case Level::Error: NIVRA_LOG_ERROR("VMS: {}", message); break;
        case Level::Critical: NIVRA_LOG_CRITICAL("VMS: {}", message); break;
        default: break;
    }
}

}  // namespace Nivra::MediaSP
