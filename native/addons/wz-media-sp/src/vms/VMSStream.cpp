/*
 * Attaches noise-cancelling, ringtone and energy processors to one core stream and pushes audio
 * frames through it. Each creation method wraps the callables it is given, asks the SDK for a
 * processor inside guardCreation, enables it and returns its address as the handle that
 * DeleteProcessor later takes. Frames are copied into m_samples and processed there. m_stream
 * doubles as the open flag: Close sets it to null, and the creating, deleting and frame calls test
 * it before they reach the SDK. Nothing here locks m_stream or m_samples, so callers have to keep
 * calls from overlapping.
 */
#include "vms/VMSStream.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "Asserts/Asserts.h"
#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/NcModelConfig.h"
#include "nivra-nc-processor/RTExclusiveNCModelConfig.h"
#include "nivra-nc-processor/UtilityModelConfig.h"
#include "nivra-nc-processor/UtilityPerFrameConfigurationSupplier.h"
#include "nivra-ringtone-processor/RingtoneDetectionModelConfig.h"
#include "nivra-ringtone-processor/RingtoneDetectionResultHandler.h"

namespace Nivra::MediaSP {
namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace RT = NIVRA::Audio::RTExclusiveNC;
namespace RD = NIVRA::Audio::RingtoneDetection;
namespace UT = NIVRA::Audio::Utility;
using NIVRA::COMMON::VmsAssertException;

using NcResultAdapter = NIVRA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>, NcResult&, NcResultCallable>;
using NcSupplierAdapter = NIVRA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, NcPerFrameCallable>;
using RtSupplierAdapter = NIVRA::InheritedLambdaForSupplier<RT::PerFrameConfigurationSupplier, RtExclusivePerFrameCallable>;
using EnergyResultAdapter =
    NIVRA::InheritedLambdaForHandler<UT::ResultHandlerInputFrameEnergy, FrameEnergyResult&, FrameEnergyCallable>;

// A ringtone processor made here only loads its model: its scores go nowhere.
class RingtoneResultAdapter final : public RD::ResultHandler {
public:
    void operator()(float /*score*/) override {}
};

// Every frame's energy is measured.
class EnergySupplierAdapter final : public UT::PerFrameConfigurationSupplier {
public:
    value_type operator()() override { return value_type{true}; }
};

// The handle is the processor's address as an integer, so no table maps one to the other and 0
// stands for "no processor". The way back cannot check its input: a handle has to come from a
// creation on this stream and must not be used once its processor has been removed.
ProcHandle handleOf(const NIVRA::FrameProcessorBase* processor) { return reinterpret_cast<ProcHandle>(processor); }
NIVRA::FrameProcessorBase* processorOf(ProcHandle handle) {
    return reinterpret_cast<NIVRA::FrameProcessorBase*>(handle);
}

// Reports a failure to the application as a failed check would, under the name of
// the operation that failed.
void reportAssert(const std::string& message, const char* function, int line) {
    // The text "false" fills the place of the failed condition, since no expression was evaluated
    // here. The caller passes its own __LINE__; taken inside this function, it would be the same
    // for every report.
    Utils::Asserts::ExecutorHolder::Instance().executor->Execute(message, "false", __FILE__, line, function);
}

// Runs one processor creation. Its exceptions become codes, each with an error line
// "VMSStream::<op>(). <kind>: <text><args>" and an assertion report; `otherKind`
// names what the line says for exceptions outside the listed kinds.
template <typename Create>
std::pair<MediaSPErr, ProcHandle> guardCreation(const char* op, const char* otherKind, bool catchesModelLoading,
                                                const std::string& args, Create&& create) {
    // Shared exit of all the catch blocks below: it logs, reports and builds the result, whose
    // handle is 0 on every failure. Because __LINE__ is taken here, reports from different
    // exception kinds carry the same line and are told apart by their text and operation name.
    const auto fail = [&](const std::string& kind, const char* text, MediaSPErr code) {
        // The line is formatted first and then passed as an argument, so braces in a path or an
        // exception text are not read as placeholders. args follows the text directly and
        // therefore brings its own leading comma, as in "std::bad_alloc: <text>, rdModelPath:
        // <path>".
        NIVRA_LOG_ERROR("{}", fmt::format("VMSStream::{}(). {}{}{}", op, kind, text, args));
        reportAssert(text, op, __LINE__);
        return std::pair<MediaSPErr, ProcHandle>{code, 0};
    };
    // The first matching handler wins, so the specific kinds have to stay above std::exception.
    // Moved to the top, that handler would also take std::bad_alloc, and the caller would get
    // InternalError instead of MemoryAllocationFailed.
    try {
        return create();
    } catch (const VmsAssertException& e) {
        return fail("VmsAssertException: ", e.what(), MediaSPErr::InternalError);
    } catch (const NIVRA::COMMON::VmsInitializationException& e) {
        return fail("VmsInitializationException: ", e.what(), MediaSPErr::InternalError);
    } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
        // Only the label in the error line depends on this flag; the code is InternalError either
        // way. With false, as CreateUtilityProcessor passes, a model loading failure is logged
        // under otherKind, there "std::exception: ".
        if (!catchesModelLoading) {
            return fail(otherKind, e.what(), MediaSPErr::InternalError);
        }
        return fail("VmsModelLoadingException: ", e.what(), MediaSPErr::InternalError);
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        return fail("VmsInvalidConfigurationException: ", e.what(), MediaSPErr::InternalError);
    } catch (const std::bad_alloc& e) {
        return fail("std::bad_alloc: ", e.what(), MediaSPErr::MemoryAllocationFailed);
    } catch (const std::exception& e) {
        return fail(otherKind, e.what(), MediaSPErr::InternalError);
    }
}

}  // namespace

// The stream is kept as a raw pointer and has to belong to the given SDK object, because every
// later call hands both on together. The sampling rate goes into the noise-cancelling model
// configurations.
VMSStream::VMSStream(std::shared_ptr<NIVRA::SDK> sdk, std::int32_t samplingRate,
                     NIVRA::StreamFrameProcessorsBase* stream)
    : m_sdk(std::move(sdk)), m_samplingRate(samplingRate), m_stream(stream) {}

// The operation name is passed in so that the error line names the method that was refused.
// Callers only have to return, with NotOpened where they have a result.
bool VMSStream::RefuseClosed(const char* operation) const {
    if (m_stream != nullptr) {
        return false;
    }
    NIVRA_LOG_ERROR("{}", fmt::format("VMSStream::{}(). The stream is closed.", operation));
    return true;
}

// Creates the noise canceller that works with a ringtone model as well, hence the two paths and
// the threshold. Arguments are checked before the stream, so a bad argument on a closed stream
// yields InvalidArgument, not NotOpened.
std::pair<MediaSPErr, ProcHandle> VMSStream::CreateNCProcessor(const std::wstring& ncModelPath, float rdThreshold,
                                                               const std::wstring& rdModelPath,
                                                               const RtExclusivePerFrameCallable& perFrame,
                                                               const NcResultCallable& result) {
    // The UTF-8 copies serve the log lines only; the SDK is given the wide paths.
    const std::string ncPath = Utils::WideToUtf8(ncModelPath);
    const std::string rdPath = Utils::WideToUtf8(rdModelPath);
    // The threshold is compared with a small tolerance instead of exact zero: 0.00005 is refused
    // just as 0 is, while 0.5 and exactly 1.0 pass and 1.5 does not.
    if (ncModelPath.empty() || std::fabs(static_cast<double>(rdThreshold)) <= 0.0001 || rdThreshold > 1.0F ||
        rdModelPath.empty()) {
        NIVRA_LOG_ERROR("VMSStream::CreateNCProcessor(). Invalid arguments specified. ncModelPath: {}, rdThreshold: "
                        "{}, rdModelPath: {}",
                        ncPath, rdThreshold, rdPath);
        return {MediaSPErr::InvalidArgument, 0};
    }
    if (RefuseClosed("CreateNCProcessor")) {
        return {MediaSPErr::NotOpened, 0};
    }
    const std::string args = fmt::format(", ncModelPath: {}, rdThreshold: {}, rdModelPath: {}", ncPath, rdThreshold, rdPath);
    // The lambda may capture locals and parameters by reference because guardCreation runs it
    // before returning. The adapters are shared pointers, so the SDK can hold on to them after
    // this call has ended.
    return guardCreation("CreateNCProcessor", "Exception creating NC processor. exception: ", true, args, [&] {
        auto handler = std::make_shared<NcResultAdapter>(result);
        auto supplier = std::make_shared<RtSupplierAdapter>(perFrame);
        // The fields are filled by position, with the ringtone path before the noise-cancelling
        // one, the reverse of this method's parameters. Both are wide strings, so swapping them
        // would still compile and load each model in the other's place.
        const RT::ModelConfig config{m_samplingRate, rdThreshold, rdModelPath, ncModelPath, nullptr, 0, nullptr, 0};
        NIVRA::FrameProcessorBase* processor = m_sdk->createRtExclusiveNcProcessor(m_stream, config, supplier, handler);
        // A null result is a second way to fail besides an exception. It gives the same
        // InternalError and zero handle, but only an error line and no assertion report.
        if (processor == nullptr) {
            NIVRA_LOG_ERROR("VMSStream::CreateNCProcessor(). Processor creation failed. ncModelPath: {}, rdThreshold: "
                            "{}, rdModelPath: {}",
                            ncPath, rdThreshold, rdPath);
            return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::InternalError, 0};
        }
        // Enabling comes after the null check and before the handle is given out, so a caller that
        // receives NoError has a processor that is already switched on.
        m_sdk->enableProcessor(m_stream, processor);
        NIVRA_LOG_INFO("VMSStream::CreateNCProcessor(). NoiseCancellation processor created. handle: {}, ncModelPath: "
                       "{}, rdThreshold: {}, rdModelPath: {}",
                       handleOf(processor), ncPath, rdThreshold, rdPath);
        return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::NoError, handleOf(processor)};
    });
}

// The variant without ringtone model and threshold: it goes through createNcProcessor, and its
// per-frame callable has a different type, which needs the other supplier adapter. Checks, failure
// handling and handle work as in the overload above.
std::pair<MediaSPErr, ProcHandle> VMSStream::CreateNCProcessor(const std::wstring& ncModelPath,
                                                               const NcPerFrameCallable& perFrame,
                                                               const NcResultCallable& result) {
    const std::string ncPath = Utils::WideToUtf8(ncModelPath);
    if (ncModelPath.empty()) {
        NIVRA_LOG_ERROR("VMSStream::CreateNCProcessor(). Invalid arguments specified. ncModelPath: {},", ncPath);
        return {MediaSPErr::InvalidArgument, 0};
    }
    if (RefuseClosed("CreateNCProcessor")) {
        return {MediaSPErr::NotOpened, 0};
    }
    const std::string args = ", ncModelPath: " + ncPath;
    return guardCreation("CreateNCProcessor", "Exception creating NC processor. exception: ", true, args, [&] {
        auto handler = std::make_shared<NcResultAdapter>(result);
        auto supplier = std::make_shared<NcSupplierAdapter>(perFrame);
        const NC::NcModelConfig config{m_samplingRate, ncModelPath, nullptr, 0};
        NIVRA::FrameProcessorBase* processor = m_sdk->createNcProcessor(m_stream, config, supplier, handler);
        if (processor == nullptr) {
            NIVRA_LOG_ERROR("VMSStream::CreateNCProcessor(). Processor creation failed. ncModelPath: {}", ncPath);
            return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::InternalError, 0};
        }
        m_sdk->enableProcessor(m_stream, processor);
        NIVRA_LOG_INFO("VMSStream::CreateNCProcessor(). NoiseCancellation processor created. handle: {}, ncModelPath: {}",
                       handleOf(processor), ncPath);
        return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::NoError, handleOf(processor)};
    });
}

// Needs neither a per-frame supplier nor the sampling rate, only the model path. The handler is
// still created because the SDK call takes one, although it discards each score.
std::pair<MediaSPErr, ProcHandle> VMSStream::CreateRDProcessor(const std::wstring& rdModelPath) {
    const std::string rdPath = Utils::WideToUtf8(rdModelPath);
    if (rdModelPath.empty()) {
        NIVRA_LOG_ERROR("VMSStream::CreateRDProcessor(). Invalid arguments specified. rdModelPath: {}", rdPath);
        return {MediaSPErr::InvalidArgument, 0};
    }
    if (RefuseClosed("CreateRDProcessor")) {
        return {MediaSPErr::NotOpened, 0};
    }
    return guardCreation("CreateRDProcessor", "Exception creating RD processor. exception: ", true,
                         ", rdModelPath: " + rdPath, [&] {
                             auto handler = std::make_shared<RingtoneResultAdapter>();
                             const RD::ModelConfig config{rdModelPath, nullptr, 0};
                             NIVRA::FrameProcessorBase* processor =
                                 m_sdk->createRingtoneDetectionProcessor(m_stream, config, handler);
                             if (processor == nullptr) {
                                 NIVRA_LOG_ERROR("VMSStream::CreateRDProcessor(). Processor creation failed. "
                                                 "rdModelPath: {}",
                                                 rdPath);
                                 return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::InternalError, 0};
                             }
                             m_sdk->enableProcessor(m_stream, processor);
                             NIVRA_LOG_INFO("VMSStream::CreateRDProcessor(). RD processor created. handle: {}, "
                                            "rdModelPath: {}",
                                            handleOf(processor), rdPath);
                             return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::NoError, handleOf(processor)};
                         });
}

// There is no model path to check or to log, so the closed stream is the only early refusal and
// the argument text for failures is empty. The energy results reach the caller through the wrapped
// callable.
std::pair<MediaSPErr, ProcHandle> VMSStream::CreateUtilityProcessor(const FrameEnergyCallable& result) {
    if (RefuseClosed("CreateUtilityProcessor")) {
        return {MediaSPErr::NotOpened, 0};
    }
    return guardCreation("CreateUtilityProcessor", "std::exception: ", false, "", [&] {
        auto supplier = std::make_shared<EnergySupplierAdapter>();
        auto handler = std::make_shared<EnergyResultAdapter>(result);
        NIVRA::FrameProcessorBase* processor =
            m_sdk->createUtilityProcessor(m_stream, UT::ModelConfig{}, supplier, handler);
        if (processor == nullptr) {
            NIVRA_LOG_ERROR("VMSStream::CreateUtilityProcessor(). Processor creation failed.");
            return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::InternalError, 0};
        }
        m_sdk->enableProcessor(m_stream, processor);
        NIVRA_LOG_INFO("VMSStream::CreateUtilityProcessor(). Processor created. handle: {}, SamplingRate: {}",
                       handleOf(processor), m_samplingRate);
        return std::pair<MediaSPErr, ProcHandle>{MediaSPErr::NoError, handleOf(processor)};
    });
}

// Has no result, so a caller learns of a failure only from the log. Unlike a failed creation or
// Close, a failed removal raises no assertion report.
void VMSStream::DeleteProcessor(ProcHandle handle) {
    if (handle == 0) {
        NIVRA_LOG_ERROR("VMSStream::DeleteProcessor(). Wrong proc handle");
        return;
    }
    if (RefuseClosed("DeleteProcessor")) {
        return;
    }
    try {
        // The processor is switched off before it is taken out of the stream, the reverse of
        // creation. If disabling throws, the removal is skipped.
        m_sdk->disableProcessor(m_stream, processorOf(handle));
        m_sdk->removeProcessor(m_stream, processorOf(handle));
    } catch (const VmsAssertException& e) {
        NIVRA_LOG_ERROR("VMSStream::DeleteProcessor(). procHandle: {}, VmsAssertException: {}", handle, e.what());
    } catch (const NIVRA::COMMON::VmsFinalizationException& e) {
        NIVRA_LOG_ERROR("VMSStream::DeleteProcessor(). procHandle: {}, VmsFinalizationException: {}", handle, e.what());
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("VMSStream::DeleteProcessor(). procHandle: {}, std::exception: {}", handle, e.what());
    }
}

// Takes the frame as raw bytes holding float samples. A closed stream is logged at trace level
// here instead of as an error through RefuseClosed, which keeps frames arriving after Close from
// filling the error log. Exceptions end here too, so one failed frame does not stop the next from
// being tried.
void VMSStream::ProcessAudioFrame(const MediaFrameBuffer& frame) {
    if (m_stream == nullptr) {
        NIVRA_LOG_TRACE("VMSStream::ProcessFrame(). The stream is closed.");
        return;
    }
    try {
        // The size is in bytes and the division drops an incomplete last sample: 1920 bytes give
        // 480 samples, and so do 1923, whose last 3 bytes are ignored. The copy below uses the
        // sample count, so it never reads beyond the frame's size.
        m_samples.resize(static_cast<std::size_t>(frame.size / sizeof(float)));
        // With no samples, data() may be null, and memcpy must not be given a null pointer even
        // for zero bytes. The empty frame is still passed on to the core stream.
        if (!m_samples.empty()) {
            std::memcpy(m_samples.data(), frame.data, m_samples.size() * sizeof(float));
        }
        // The core works on the copy and nothing is written back to the caller's frame; results
        // leave through the handlers given at creation.
        NIVRA::SDK::processFrame(m_stream, m_samples);
    } catch (const VmsAssertException& e) {
        NIVRA_LOG_ERROR("VMSStream::ProcessFrame(). frameBuffer.size: {}, VmsAssertException: {}", frame.size, e.what());
    } catch (const NIVRA::COMMON::VmsInvalidInputFrameException& e) {
        NIVRA_LOG_ERROR("VMSStream::ProcessFrame(). frameBuffer.size: {}, VmsInvalidInputFrameException: {}", frame.size,
                        e.what());
    } catch (const NIVRA::COMMON::VmsInvalidPerFrameConfiguration& e) {
        NIVRA_LOG_ERROR("VMSStream::ProcessFrame(). frameBuffer.size: {}, VmsInvalidPerFrameConfiguration: {}",
                        frame.size, e.what());
    } catch (const NIVRA::COMMON::VmsFrameProcessingException& e) {
        NIVRA_LOG_ERROR("VMSStream::ProcessFrame(). frameBuffer.size: {}, VmsFrameProcessingException: {}", frame.size,
                        e.what());
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("VMSStream::ProcessFrame(). frameBuffer.size: {}, std::exception: {}", frame.size, e.what());
    }
}

void VMSStream::Close() {
    try {
        // The pointer is needed for this call, so it is cleared only afterwards. The handlers
        // below log and report without rethrowing, which lets control reach that reset after a
        // failure as well.
        m_sdk->closeStream(m_stream);
    } catch (const VmsAssertException& e) {
        NIVRA_LOG_ERROR("VMSStream::Close(). VmsAssertException: {}", e.what());
        reportAssert(e.what(), "Close", __LINE__);
    } catch (const NIVRA::COMMON::VmsFinalizationException& e) {
        NIVRA_LOG_ERROR("VMSStream::Close(). VmsFinalizationException: {}", e.what());
        reportAssert(e.what(), "Close", __LINE__);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("VMSStream::Close(). std::exception: {}", e.what());
        reportAssert(e.what(), "Close", __LINE__);
    }
    // A stream whose closing failed is not used again.
    m_stream = nullptr;
}

}  // namespace Nivra::MediaSP
