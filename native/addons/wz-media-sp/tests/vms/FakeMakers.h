/*
 * Builds a set of processor makers in which four are replaced by lambdas that return lightweight
 * doubles, while the rest stay as standardProcessorMakers supplies them. Each replacement first
 * checks its model paths and throws for a missing one, then constructs the double around the
 * supplier and handler it was given. On each process call the cleaner and the recogniser ask their
 * supplier for the current options, and they pass results on through their handler. One FakeLog is
 * shared by the test, the lambdas and the recognisers, and its mutex guards whatever they record.
 */
#pragma once
// Processor makers for the SDK core in media tests: the packages' own makers, with
// noise cancellation, ringtone detection and speech recognition replaced by doubles
// that need no model. A model path containing "missing" fails to load, as a file
// that cannot be opened does.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-asr-processor/AsrResult.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"
#include "nivra-sdk/StandardProcessorMakers.h"

namespace Nivra::MediaSP::Testing {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace RT = NIVRA::Audio::RTExclusiveNC;
namespace RD = NIVRA::Audio::RingtoneDetection;
namespace STT = NIVRA::SpeechToText::ASR;

// What the doubles saw, shared with the test.
struct FakeLog {
    // Guards the other members. add and snapshot take it themselves, so neither may be called with
    // it held: the mutex is not recursive. Code that reads modelPaths or hardwareStatus while
    // makers may run has to take it directly.
    std::mutex lock;
    std::vector<std::string> events;
    // In order of creation. The combined ringtone and noise processor adds a single entry with
    // both paths joined by "|"; the ringtone maker adds none.
    std::vector<std::wstring> modelPaths;
    // The hardware-status callback of the last recogniser's settings.
    NIVRA::INFER::HardwareStatusCallback hardwareStatus;

    void add(const std::string& event) {
        std::lock_guard guard(lock);
        events.push_back(event);
    }
    // Returns a copy, so a test can look through the events while processing goes on adding more.
    std::vector<std::string> snapshot() {
        std::lock_guard guard(lock);
        return events;
    }
};

// Matches the word anywhere in the path, folders included, and is case-sensitive. The makers call
// it before logging, so a failed load leaves no entry in modelPaths.
inline void failIfMissing(const std::wstring& path) {
    if (path.find(L"missing") != std::wstring::npos) {
        throw NIVRA::COMMON::VmsFileReadFailureException("QefBlobLoader::QefBlobLoader: failed to open the qef file.");
    }
}

// Halves the frame; its levels are the supplier's level, and it counts 10 ms of
// talk time per frame while statistics are published.
template <typename Base, typename Supplier>
class FakeCleaner : public Base {
public:
    // One template serves both noise makers, since either supplier's options have a level and a
    // publishStats flag. The base gets only the descriptor; the supplier and handler are kept
    // here.
    FakeCleaner(const NIVRA::Audio::StreamDescriptor& descriptor, std::shared_ptr<Supplier> supplier,
                std::shared_ptr<NC::ResultHandlerWithStats<float>> handler)
        : Base(descriptor), m_supplier(std::move(supplier)), m_handler(std::move(handler)) {}

    // The real processors' finalisation works on parts that the double does not have.
    void flush() override {}
    void finalize() override {}

    // Options are fetched anew for each frame, so a changed level shows in the very next result.
    // The caller's frame is left as it was; the halved copy travels in the result.
    void process(std::vector<float>& frame) override {
        const auto options = (*m_supplier)();
        NC::ResultHandlerWithStats<float>::value_type result{};
        // A level of 50 is reported as voice level 50 and noise level 25.
        result.voiceLevel = static_cast<std::uint8_t>(options.level);
        result.noiseLevel = static_cast<std::uint8_t>(options.level / 2);
        if (options.publishStats) {
            // The total is kept, not reset, when publishing stops: three frames with statistics
            // and two without report 10, 20, 30, 30, 30.
            m_talkTimeMs += 10;
        }
        result.talkTimeMs = m_talkTimeMs;
        result.frame = frame;
        for (float& sample : result.frame) {
            sample *= 0.5F;
        }
        (*m_handler)(result);
    }

private:
    std::shared_ptr<Supplier> m_supplier;
    std::shared_ptr<NC::ResultHandlerWithStats<float>> m_handler;
    std::int32_t m_talkTimeMs = 0;
};

// Detects nothing: the handler goes to the base class, and process never calls it.
class FakeRingtone : public RD::Processor<float> {
public:
    FakeRingtone(const NIVRA::Audio::StreamDescriptor& descriptor, std::shared_ptr<RD::ResultHandler> handler)
        : RD::Processor<float>(descriptor, std::move(handler)) {}
    void process(std::vector<float>&) override {}
};

// Logs each composite frame as "<inbound>/<outbound>" sample counts, with " last"
// when the supplier marks it as the last one, and flushes as "flush". At the last
// frame it hands its handler one word, speaker and sound event per stream.
class FakeRecogniser : public NIVRA::ASR::Processor<NIVRA::Audio::CompositeFrame<float>, NIVRA::Audio::MultiStreamDescriptor> {
public:
    FakeRecogniser(const NIVRA::Audio::MultiStreamDescriptor& descriptor, std::shared_ptr<STT::PerFrameConfigurationSupplier> supplier,
                   std::shared_ptr<STT::ResultHandler> handler, std::shared_ptr<FakeLog> log)
        : Processor(descriptor), m_supplier(std::move(supplier)), m_handler(std::move(handler)), m_log(std::move(log)) {}

    void process(NIVRA::Audio::CompositeFrame<float>& frame) override {
        // Asked exactly once per frame, so a supplier that moves on with each call stays in step.
        const auto last = (*m_supplier)();
        // 320 samples on stream 0 and none on stream 1 are logged as "320/0".
        m_log->add(std::to_string(frame.stream0.size()) + "/" + std::to_string(frame.stream1.size()) +
                   (last.lastFrameStream0 && last.lastFrameStream1 ? " last" : ""));
        // The results depend on stream 0 alone, while the " last" mark needs both streams. If only
        // stream 0 ends, the handler is called but the event has no mark.
        if (last.lastFrameStream0 && m_handler) {
            STT::ResultHandler::value_type result;
            // Stream 0 carries a word and a speaker but no sound event; stream 1 carries a word
            // and a sound event but no speaker. A test therefore sees filled and empty lists in
            // one result.
            result.streams[0] = {{{0.5F, 0.75F, L"caf\u00e9", 0.9F}}, {{"speaker_0", 0, 0, {0.6F, 0.8F}, {}}}, {}};
            result.streams[1] = {{{1.0F, 1.5F, L"yes", 0.5F}}, {}, {"[Laughter]"}};
            (*m_handler)(result);
        }
    }
    void flush() override { m_log->add("flush"); }

private:
    std::shared_ptr<STT::PerFrameConfigurationSupplier> m_supplier;
    std::shared_ptr<STT::ResultHandler> m_handler;
    std::shared_ptr<FakeLog> m_log;
};

// The lambdas hold their own shared pointer to the log, so it lives as long as the makers do, even
// if the test lets go of it first.
inline NIVRA::SDK::ProcessorMakers fakeMakers(const std::shared_ptr<FakeLog>& log) {
    NIVRA::SDK::ProcessorMakers makers = NIVRA::standardProcessorMakers();
    makers.noiseCancellation = [log](const NIVRA::SDK::ProcessorContext&, const NIVRA::Audio::StreamDescriptor& d,
                                     const NC::NcModelConfig& config, std::shared_ptr<NC::PerFrameConfigurationSupplier> s,
                                     std::shared_ptr<NC::ResultHandlerWithStats<float>> h)
        -> std::shared_ptr<NC::Processor<float, NC::ResultHandlerWithStats<float>>> {
        failIfMissing(config.modelPath);
        {
            // The inner block releases the lock before the processor is constructed.
            std::lock_guard guard(log->lock);
            log->modelPaths.push_back(config.modelPath);
        }
        return std::make_shared<FakeCleaner<NC::Processor<float, NC::ResultHandlerWithStats<float>>,
                                            NC::PerFrameConfigurationSupplier>>(d, std::move(s), std::move(h));
    };
    makers.rtExclusiveNc = [log](const NIVRA::SDK::ProcessorContext&, const NIVRA::Audio::StreamDescriptor& d,
                                 const RT::ModelConfig& config, std::shared_ptr<RT::PerFrameConfigurationSupplier> s,
                                 std::shared_ptr<NC::ResultHandlerWithStats<float>> h)
        -> std::shared_ptr<RT::Processor<float, NC::ResultHandlerWithStats<float>>> {
        // Both models must load; if both are missing, the exception comes from the ringtone path.
        failIfMissing(config.rdModelPath);
        failIfMissing(config.ncModelPath);
        {
            std::lock_guard guard(log->lock);
            log->modelPaths.push_back(config.rdModelPath + L"|" + config.ncModelPath);
        }
        return std::make_shared<FakeCleaner<RT::Processor<float, NC::ResultHandlerWithStats<float>>,
                                            RT::PerFrameConfigurationSupplier>>(d, std::move(s), std::move(h));
    };
    makers.ringtoneDetection = [log](const NIVRA::SDK::ProcessorContext&, const NIVRA::Audio::StreamDescriptor& d,
                                     const RD::ModelConfig& config, std::shared_ptr<RD::ResultHandler> h)
        -> std::shared_ptr<RD::Processor<float>> {
        failIfMissing(config.modelPath);
        return std::make_shared<FakeRingtone>(d, std::move(h));
    };
    makers.asr = [log](const NIVRA::SDK::ProcessorContext&, const NIVRA::Audio::MultiStreamDescriptor& d,
                       const NIVRA::ASR::AsrConfig& config, std::shared_ptr<STT::PerFrameConfigurationSupplier> s,
                       std::shared_ptr<STT::ResultHandler> h)
        -> std::shared_ptr<NIVRA::ASR::Processor<NIVRA::Audio::CompositeFrame<float>, NIVRA::Audio::MultiStreamDescriptor>> {
        // Comes before the enablePc check, so a missing model is reported as a file failure even
        // when the configuration is invalid too.
        failIfMissing(config.modelPath);
        // Without enablePc no recogniser is made, whatever the other settings are.
        if (!config.enablePc) {
            throw NIVRA::COMMON::VmsInvalidConfigurationException("Custom names grouping can be enabled only if Pc is enabled.");
        }
        {
            std::lock_guard guard(log->lock);
            log->modelPaths.push_back(config.modelPath);
            // Each new recogniser overwrites the callback, so a test reaches only the latest one.
            // A make that throws above leaves the earlier callback in place.
            log->hardwareStatus = config.hardwareStatusCallback;
        }
        return std::make_shared<FakeRecogniser>(d, std::move(s), std::move(h), log);
    };
    return makers;
}

}  // namespace Nivra::MediaSP::Testing
