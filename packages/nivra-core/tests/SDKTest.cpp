// The SDK core over test doubles of the processors and their makers; this test
// links none of the processor libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/VmsException.h"
#include "nivra-common/WorkingDirectory.h"
#include "nivra-core/SDK.h"
#include "nivra-core/SDKListenerRegistry.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"
#include "nivra-nc-processor/UtilityProcessor.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace RT = NIVRA::Audio::RTExclusiveNC;
namespace RD = NIVRA::Audio::RingtoneDetection;
namespace UT = NIVRA::Audio::Utility;
namespace STT = NIVRA::SpeechToText::ASR;
using NIVRA::SDK;
using NIVRA::Audio::CompositeFrame;
using NIVRA::Audio::MultiStreamDescriptor;
using NIVRA::Audio::StreamDescriptor;

// What the stand-in factories were given and what their processors saw, in order.
struct Record {
    // One sequence for all processors and streams, so a test can check the order across them by
    // comparing a single list.
    std::vector<std::string> events;
    // Gets one entry for each maker call, including a call that then throws.
    std::vector<SDK::ProcessorContext> contexts;
    // Filled by the four single-stream makers; the speech maker writes to multiDescriptors
    // instead, so indexes into contexts match these only while no speech processor is made.
    std::vector<StreamDescriptor> descriptors;
    std::vector<MultiStreamDescriptor> multiDescriptors;
    std::vector<std::wstring> modelPaths;
    // The type is erased so that one list fits all supplier kinds. Comparing an entry with the
    // caller's shared_ptr still works, as both hold the same address.
    std::vector<std::shared_ptr<void>> suppliers;
    std::vector<std::shared_ptr<void>> handlers;
    // Weak, so that the record does not prolong a processor's life: expired() becomes true once
    // the SDK has let go of it.
    std::vector<std::weak_ptr<NIVRA::FrameProcessorBase>> processors;
    // The next factory call throws this text as VmsFileReadFailureException.
    std::string failNext;
    // Shared by all kinds, so names follow the order of creation over all streams, as in nc1, ut2,
    // rd3.
    int created = 0;
};

// Global because the makers, the fakes and the tests all reach it; SetUp replaces it with an empty
// record.
Record g_record;

void throwIfAsked() {
    if (!g_record.failNext.empty()) {
        // Copied and cleared before the throw, so exactly one maker call fails and the next one
        // works again.
        const std::string text = g_record.failNext;
        g_record.failNext.clear();
        throw NIVRA::COMMON::VmsFileReadFailureException(text);
    }
}

// Takes a number at each call, so a maker that throws before reaching this leaves no gap in the
// names.
std::string nameOf(const char* kind) {
    return std::string(kind) + std::to_string(++g_record.created);
}

// Every stand-in logs its calls as "<name>.<call>" and applies its kind's step.
template <typename Base>
class Recording : public Base {
public:
    // A template because the bases take different descriptors: one for a single stream, another
    // for the speech stream.
    template <typename Descriptor>
    Recording(std::string name, const Descriptor& descriptor) : Base(descriptor), m_name(std::move(name)) {}

    // Neither flush nor finalize does more than log, so a missing or repeated call by the SDK
    // shows directly in the events.
    void flush() override { log("flush"); }
    void finalize() override { log("finalize"); }

protected:
    void log(const std::string& call) { g_record.events.push_back(m_name + "." + call); }

private:
    std::string m_name;
};

// Halves the frame in place and hands its result to the handler.
class FakeNc : public Recording<NC::Processor<float, NC::ResultHandlerWithStats<float>>> {
public:
    FakeNc(std::string name, const StreamDescriptor& descriptor,
           std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier,
           std::shared_ptr<NC::ResultHandlerWithStats<float>> handler)
        : Recording(std::move(name), descriptor), m_supplier(std::move(supplier)), m_handler(std::move(handler)) {}

    void process(std::vector<float>& frame) override {
        log("process");
        // A null supplier is allowed and gives 100. The handler has no such fallback and must be
        // set before a frame is processed.
        const float level = m_supplier ? (*m_supplier)().level : 100.0f;
        for (float& sample : frame) {
            sample *= 0.5f;
        }
        NC::ResultHandlerWithStats<float>::value_type result{};
        // The cast drops the fraction and the value must fit in a byte: the fixture's 80.0f
        // becomes 80.
        result.voiceLevel = static_cast<std::uint8_t>(level);
        // Copied after the halving, so the handler gets the same samples that the next processor
        // in the chain sees.
        result.frame = frame;
        (*m_handler)(result);
    }

private:
    std::shared_ptr<NC::PerFrameConfigurationSupplier> m_supplier;
    std::shared_ptr<NC::ResultHandlerWithStats<float>> m_handler;
};

// Adds 1 to every sample, so that its place in the chain shows in the frame.
class FakeRtExclusiveNc : public Recording<RT::Processor<float, NC::ResultHandlerWithStats<float>>> {
public:
    using Recording::Recording;
    // Adding and halving give different results in different orders: 0.5 becomes 1.25 when halved
    // first, but 0.75 when this runs first.
    void process(std::vector<float>& frame) override {
        log("process");
        for (float& sample : frame) {
            sample += 1.0f;
        }
    }
};

// Reports the frame's peak as its score.
class FakeRingtone : public Recording<RD::Processor<float>> {
public:
    FakeRingtone(std::string name, const StreamDescriptor& descriptor, std::shared_ptr<RD::ResultHandler> handler)
        : Recording(std::move(name), descriptor), m_handler(std::move(handler)) {}
    void process(std::vector<float>& frame) override {
        log("process");
        // Starting at zero makes a silent or empty frame score 0. The absolute value lets a
        // negative peak count as much as a positive one.
        float peak = 0.0f;
        for (float sample : frame) {
            peak = std::max(peak, std::fabs(sample));
        }
        (*m_handler)(peak);
    }

private:
    std::shared_ptr<RD::ResultHandler> m_handler;
};

// Reports the frame's mean square in thousandths when the supplier asks for it.
class FakeUtility : public Recording<UT::Processor<float, UT::ResultHandlerInputFrameEnergy>> {
public:
    FakeUtility(std::string name, const StreamDescriptor& descriptor,
                std::shared_ptr<UT::PerFrameConfigurationSupplier> supplier,
                std::shared_ptr<UT::ResultHandlerInputFrameEnergy> handler)
        : Recording(std::move(name), descriptor), m_supplier(std::move(supplier)), m_handler(std::move(handler)) {}
    void process(std::vector<float>& frame) override {
        log("process");
        // Stays at level 0 when there is no supplier or the supplier does not ask for the energy;
        // the handler is called in either case.
        UT::ResultHandlerInputFrameEnergy::value_type result{0};
        if (m_supplier && (*m_supplier)().measureEnergy) {
            double sum = 0.0;
            for (float sample : frame) {
                sum += static_cast<double>(sample) * sample;
            }
            // A tone of amplitude 0.4 has a mean square of 0.4 * 0.4 / 2 = 0.08, reported as 80.
            // The frame must not be empty here, as the sum is divided by its size.
            result.level = static_cast<std::int32_t>(std::lround(1000.0 * sum / frame.size()));
        }
        (*m_handler)(result);
    }

private:
    std::shared_ptr<UT::PerFrameConfigurationSupplier> m_supplier;
    std::shared_ptr<UT::ResultHandlerInputFrameEnergy> m_handler;
};

// Logs the sizes of both sides and the supplier's last-frame flags.
class FakeAsr : public Recording<NIVRA::ASR::Processor<CompositeFrame<float>, MultiStreamDescriptor>> {
public:
    FakeAsr(std::string name, const MultiStreamDescriptor& descriptor,
            std::shared_ptr<STT::PerFrameConfigurationSupplier> supplier)
        : Recording(std::move(name), descriptor), m_supplier(std::move(supplier)) {}
    void process(CompositeFrame<float>& frame) override {
        // Asked once per frame, so both flags in one event come from the same answer. The supplier
        // must not be null.
        const STT::PerFrameConfigurationSupplier::value_type last = (*m_supplier)();
        // Flags appear only when set: two sides of 160 and 960 samples log "process 160/960", with
        // " last0 last1" added at the end of both streams.
        log("process " + std::to_string(frame.stream0.size()) + "/" + std::to_string(frame.stream1.size()) +
            (last.lastFrameStream0 ? " last0" : "") + (last.lastFrameStream1 ? " last1" : ""));
    }

private:
    std::shared_ptr<STT::PerFrameConfigurationSupplier> m_supplier;
};

// Notes a weak reference and passes the processor on, so a maker can record and return it in a
// single expression.
template <typename Fake>
std::shared_ptr<Fake> keep(std::shared_ptr<Fake> processor) {
    g_record.processors.push_back(processor);
    return processor;
}

// Shared by the four single-stream makers. Pushing to all five lists at once keeps their indexes
// in step for one maker call.
void recordCall(const SDK::ProcessorContext& context, const StreamDescriptor& descriptor, std::wstring modelPath,
                std::shared_ptr<void> supplier, std::shared_ptr<void> handler) {
    g_record.contexts.push_back(context);
    g_record.descriptors.push_back(descriptor);
    g_record.modelPaths.push_back(std::move(modelPath));
    g_record.suppliers.push_back(std::move(supplier));
    g_record.handlers.push_back(std::move(handler));
}

// The SDK is given these doubles and must call nothing else.
SDK::ProcessorMakers doubles() {
    // Each maker works in the same order: record the arguments, throw if asked, then create. A
    // failing call therefore shows what it was given but leaves no processor and uses no number.
    SDK::ProcessorMakers makers;
    makers.noiseCancellation = [](const SDK::ProcessorContext& context, const StreamDescriptor& descriptor,
                                  const NC::NcModelConfig& config, auto supplier, auto handler) {
        recordCall(context, descriptor, config.modelPath, supplier, handler);
        throwIfAsked();
        return keep(std::make_shared<FakeNc>(nameOf("nc"), descriptor, supplier, handler));
    };
    makers.rtExclusiveNc = [](const SDK::ProcessorContext& context, const StreamDescriptor& descriptor,
                              const RT::ModelConfig& config, auto supplier, auto handler) {
        // This kind has two models, so both paths go into one entry, ringtone first, such as
        // "rd.qef|nc.qef".
        recordCall(context, descriptor, config.rdModelPath + L"|" + config.ncModelPath, supplier, handler);
        throwIfAsked();
        return keep(std::make_shared<FakeRtExclusiveNc>(nameOf("rt"), descriptor));
    };
    makers.ringtoneDetection = [](const SDK::ProcessorContext& context, const StreamDescriptor& descriptor,
                                  const RD::ModelConfig& config, auto handler) {
        // This kind has no supplier; the null entry keeps the supplier list in step with the
        // others.
        recordCall(context, descriptor, config.modelPath, nullptr, handler);
        throwIfAsked();
        return keep(std::make_shared<FakeRingtone>(nameOf("rd"), descriptor, handler));
    };
    makers.utility = [](const SDK::ProcessorContext& context, const StreamDescriptor& descriptor,
                        const UT::ModelConfig&, auto supplier, auto handler) {
        // The configuration is not used, but an entry is still pushed so that modelPaths keeps one
        // for each maker call.
        recordCall(context, descriptor, L"", supplier, handler);
        throwIfAsked();
        return keep(std::make_shared<FakeUtility>(nameOf("ut"), descriptor, supplier, handler));
    };
    makers.asr = [](const SDK::ProcessorContext& context, const MultiStreamDescriptor& descriptor,
                    const NIVRA::ASR::AsrConfig& config, auto supplier, auto handler) {
        // Written out because recordCall takes the single-stream descriptor.
        g_record.contexts.push_back(context);
        g_record.multiDescriptors.push_back(descriptor);
        g_record.modelPaths.push_back(config.modelPath);
        g_record.suppliers.push_back(supplier);
        g_record.handlers.push_back(handler);
        throwIfAsked();
        // The handler is recorded above but not given to the fake, which reports no speech
        // results.
        return keep(std::make_shared<FakeAsr>(nameOf("asr"), descriptor, supplier));
    };
    return makers;
}

using Events = std::vector<std::string>;

// Wraps a lambda as a handler of interface H that takes an argument of type A. Callers name H and
// A; L is deduced from the lambda.
template <typename H, typename A, typename L>
std::shared_ptr<H> handlerOf(L lambda) {
    return std::make_shared<NIVRA::InheritedLambdaForHandler<H, A, L>>(std::move(lambda));
}

// The counterpart for suppliers, whose lambda takes no argument and returns the interface's
// value_type by value.
template <typename S, typename L>
std::shared_ptr<S> supplierOf(L lambda) {
    return std::make_shared<NIVRA::InheritedLambdaForSupplier<S, L>>(std::move(lambda));
}

// The exception's text without the line of the check.
std::string failureOf(const std::function<void()>& call) {
    // Exceptions of other types are not caught here and reach the test framework, which reports
    // them as failures.
    try {
        call();
    } catch (const NIVRA::COMMON::VmsException& e) {
        const std::string text = e.what();
        // Cuts from the last colon of the first line up to the line break, so "file name:12"
        // followed by a new line keeps just "file name". The text must contain a line break, since
        // substr would throw for npos.
        const std::size_t lineEnd = text.find('\n');
        const std::size_t colon = text.rfind(':', lineEnd);
        return text.substr(0, colon) + text.substr(lineEnd);
    }
    return "no exception";
}

// Removing and looking up report different function names, so the tests can tell which of the two
// refused the handle.
const char* const kWrongHandleOnRemove =
    "VMS exception was thrown in file nivra_streamframeprocessors\nFunction: removeProcessor\n"
    "Message: Wrong frame processor handle";
const char* const kWrongHandleOnLookup =
    "VMS exception was thrown in file nivra_streamframeprocessors\nFunction: getProcessor\n"
    "Message: Wrong frame processor handle";

class SDKTest : public ::testing::Test {
protected:
    // The record is emptied before initialize, and again for each test, so that names start at 1.
    // Level 6 keeps the package log quiet.
    void SetUp() override {
        g_record = Record{};
        sdk.initialize(SDK::InitParams{L"/tmp/nivra-sdk", 1, 6, nullptr});
    }

    void TearDown() override {
        // The working directory, the logger and the listener lists outlive the fixture, so they
        // are put back for the next test.
        NIVRA::COMMON::setWorkingDirectory(L"");
        // A test's callback may refer to its local variables, which are gone by now, so it must be
        // dropped before anything else is logged.
        NIVRA::COMMON::Logger::getInstance().setCallback(nullptr);
        NIVRA::COMMON::Logger::getInstance().setLevel(2);
        // The listeners refer to a vector local to their test, so they must not be notified after
        // it ends.
        NIVRA::SDKListenerRegistry::getInstance().initializeListeners().clear();
        NIVRA::SDKListenerRegistry::getInstance().finalizeListeners().clear();
    }

    // Adds a disabled processor whose supplier gives level 80 and whose handler collects the
    // halved frames and the levels.
    NIVRA::FrameProcessorBase* addNc(NIVRA::StreamFrameProcessorsBase* stream) {
        return sdk.createNcProcessor(
            stream, NC::NcModelConfig{16000, L"nc.qef", nullptr, 0}, supplierOf<NC::PerFrameConfigurationSupplier>([] {
                return NC::PerFrameConfigurationSupplier::value_type{false, true, false, false, 80.0f};
            }),
            handlerOf<NC::ResultHandlerWithStats<float>, NC::ResultHandlerWithStats<float>::value_type&>(
                [this](NC::ResultHandlerWithStats<float>::value_type& result) {
                    // Copied, because the result is a local variable of the fake's process method
                    // and is gone once that returns.
                    ncResults.push_back(result.frame);
                    ncLevels.push_back(result.voiceLevel);
                }));
    }

    // The supplier asks for the energy each time, so every frame this processor handles adds one
    // value to energies.
    NIVRA::FrameProcessorBase* addUtility(NIVRA::StreamFrameProcessorsBase* stream) {
        return sdk.createUtilityProcessor(
            stream, UT::ModelConfig{}, supplierOf<UT::PerFrameConfigurationSupplier>([] {
                return UT::PerFrameConfigurationSupplier::value_type{true};
            }),
            handlerOf<UT::ResultHandlerInputFrameEnergy, UT::ResultHandlerInputFrameEnergy::value_type&>(
                [this](UT::ResultHandlerInputFrameEnergy::value_type& result) { energies.push_back(result.level); }));
    }

    NIVRA::FrameProcessorBase* addRingtone(NIVRA::StreamFrameProcessorsBase* stream) {
        return sdk.createRingtoneDetectionProcessor(
            stream, RD::ModelConfig{L"rd.qef", nullptr, 0},
            handlerOf<RD::ResultHandler, float>([this](float score) { scores.push_back(score); }));
    }

    // The fake ignores both the supplier and the handler; this kind shows itself in the events and
    // by the 1 added to each sample.
    NIVRA::FrameProcessorBase* addRtExclusive(NIVRA::StreamFrameProcessorsBase* stream) {
        return sdk.createRtExclusiveNcProcessor(
            stream, RT::ModelConfig{16000, 0.5f, L"rd.qef", L"nc.qef", nullptr, 0, nullptr, 0},
            supplierOf<RT::PerFrameConfigurationSupplier>([] {
                return RT::PerFrameConfigurationSupplier::value_type{false, false, false, 100.0f};
            }),
            handlerOf<NC::ResultHandlerWithStats<float>, NC::ResultHandlerWithStats<float>::value_type&>(
                [](NC::ResultHandlerWithStats<float>::value_type&) {}));
    }

    // The framework builds a new fixture for each test, so no stream or processor carries over
    // from one test to the next.
    SDK sdk{doubles()};
    std::vector<std::vector<float>> ncResults;
    std::vector<int> ncLevels;
    std::vector<int> energies;
    std::vector<float> scores;
};

// 20 ms at 16000 Hz of a 500 Hz tone of the given amplitude.
std::vector<float> toneFrame(float amplitude, int index) {
    std::vector<float> frame(320);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Counting samples from the first frame keeps the tone continuous. A frame of 320 samples
        // holds exactly 10 periods of 32, so its mean square is half the squared amplitude
        // whatever the index.
        const double t = (static_cast<double>(index) * frame.size() + i) / 16000.0;
        frame[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 500.0 * t));
    }
    return frame;
}

// Follows one stream through its life: all processors off, two on, a switch while running, a
// flush, a removal and the final shutdown.
TEST_F(SDKTest, StreamOfFramesFollowsTheChainsRules) {
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream(StreamDescriptor{20, 16000});
    NIVRA::FrameProcessorBase* nc = addNc(stream);
    NIVRA::FrameProcessorBase* utility = addUtility(stream);
    NIVRA::FrameProcessorBase* ringtone = addRingtone(stream);

    // Nothing runs before it is enabled.
    std::vector<float> frame = toneFrame(0.8f, 0);
    const std::vector<float> original = frame;
    // Three processors are in the chain but none is enabled, so the frame must come back bit for
    // bit the same.
    SDK::processFrame(stream, frame);
    EXPECT_EQ(frame, original);
    EXPECT_TRUE(g_record.events.empty());

    sdk.enableProcessor(stream, nc);
    sdk.enableProcessor(stream, utility);
    for (int i = 0; i < 5; ++i) {
        std::vector<float> input = toneFrame(0.8f, i);
        // Repeats the fake's own multiplication on a copy, which is why exact comparison of floats
        // works here.
        std::vector<float> expected = input;
        for (float& sample : expected)
            sample *= 0.5f;
        SDK::processFrame(stream, input);
        EXPECT_EQ(input, expected) << "frame " << i;
    }
    // The utility processor ran after noise cancellation and saw its output: a tone of
    // amplitude 0.4 has a mean square of 0.08.
    EXPECT_EQ(energies, std::vector<int>(5, 80));
    EXPECT_EQ(ncResults.size(), 5u);
    // This 80 is the supplier's level and has nothing to do with the energy of 80 checked above.
    EXPECT_EQ(ncLevels, std::vector<int>(5, 80));
    // The ringtone detector is in the chain but still disabled, so its handler was not called.
    EXPECT_TRUE(scores.empty());
    Events expectedEvents;
    for (int i = 0; i < 5; ++i) {
        expectedEvents.push_back("nc1.process");
        expectedEvents.push_back("ut2.process");
    }
    EXPECT_EQ(g_record.events, expectedEvents);

    // Switching: the ringtone detector joins, noise cancellation leaves.
    g_record.events.clear();
    // Disabling keeps the processor in the chain; it is skipped until it is enabled again or
    // removed.
    sdk.disableProcessor(stream, nc);
    sdk.enableProcessor(stream, ringtone);
    frame = toneFrame(0.25f, 5);
    SDK::processFrame(stream, frame);
    EXPECT_EQ(g_record.events, (Events{"ut2.process", "rd3.process"}));
    ASSERT_EQ(scores.size(), 1u);
    // With 32 samples to a period, sample 8 falls on the crest, so the peak equals the amplitude
    // apart from rounding.
    EXPECT_NEAR(scores[0], 0.25f, 1e-3f);
    // The utility processor now sees the frame unhalved: 0.25 * 0.25 / 2 = 0.03125, or 31.25
    // thousandths, rounded to 31. Had noise cancellation still run, the value would be 8.
    EXPECT_EQ(energies.back(), 31);

    // Flush reaches the enabled ones only; removal finalises even a disabled processor.
    g_record.events.clear();
    SDK::flushStream(stream);
    EXPECT_EQ(g_record.events, (Events{"ut2.flush", "rd3.flush"}));
    g_record.events.clear();
    sdk.removeProcessor(stream, nc);
    EXPECT_EQ(g_record.events, (Events{"nc1.finalize"}));
    // Index 0 is the noise cancellation processor, the first one made. Removal must release it at
    // once, not when the stream goes.
    EXPECT_TRUE(g_record.processors[0].expired());

    // Finalising the SDK finalises the rest in order and deletes the stream.
    g_record.events.clear();
    sdk.finalize();
    // Noise cancellation does not appear again, because removal already finalised it and took it
    // out of the chain.
    EXPECT_EQ(g_record.events, (Events{"ut2.finalize", "rd3.finalize"}));
    EXPECT_TRUE(g_record.processors[1].expired());
    EXPECT_TRUE(g_record.processors[2].expired());
}

TEST_F(SDKTest, FactoriesGetTheContextTheDescriptorAndTheCallersObjects) {
    // Overrides the fixture's settings, so the checks below show that a processor gets the latest
    // initialize and not the first.
    sdk.initialize(SDK::InitParams{L"/var/nivra", 7, 6, nullptr});
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream(StreamDescriptor{10, 48000});
    auto supplier =
        supplierOf<NC::PerFrameConfigurationSupplier>([] { return NC::PerFrameConfigurationSupplier::value_type{}; });
    auto handler = handlerOf<NC::ResultHandlerWithStats<float>, NC::ResultHandlerWithStats<float>::value_type&>(
        [](NC::ResultHandlerWithStats<float>::value_type&) {});
    sdk.createNcProcessor(stream, NC::NcModelConfig{48000, L"models/nc.qef", nullptr, 0}, supplier, handler);
    addRtExclusive(stream);
    addRingtone(stream);
    addUtility(stream);

    // Asserted before the loop and the indexed checks. The entries follow the order of the calls:
    // noise cancellation, exclusive, ringtone, utility.
    ASSERT_EQ(g_record.contexts.size(), 4u);
    for (std::size_t i = 0; i < g_record.contexts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_record.contexts[i].workingDirectory, L"/var/nivra");
        EXPECT_EQ(g_record.contexts[i].option, 7);
        EXPECT_EQ(g_record.descriptors[i].frameDurationMs, 10);
        EXPECT_EQ(g_record.descriptors[i].samplingRate, 48000);
    }
    EXPECT_EQ(g_record.modelPaths, (std::vector<std::wstring>{L"models/nc.qef", L"rd.qef|nc.qef", L"rd.qef", L""}));
    // Equal pointers show that the maker got the caller's own objects and not wrappers around
    // them.
    EXPECT_EQ(g_record.suppliers[0], supplier);
    EXPECT_EQ(g_record.handlers[0], handler);
    EXPECT_EQ(g_record.suppliers[2], nullptr);
}

TEST_F(SDKTest, FailingFactoryAddsNothing) {
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream(StreamDescriptor{10, 16000});
    sdk.enableProcessor(stream, addUtility(stream));

    // Read by the next maker call only, which is the one made by addNc below.
    g_record.failNext = "QefBlobLoader::QefBlobLoader: failed to open the qef file.";
    try {
        addNc(stream);
        FAIL() << "no exception";
    } catch (const NIVRA::COMMON::VmsFileReadFailureException& e) {
        // The type and the text arrive as the maker threw them; the SDK neither wraps nor rewords
        // the exception.
        EXPECT_STREQ(e.what(), "QefBlobLoader::QefBlobLoader: failed to open the qef file.");
    }
    // The processor mutex was released and the stream still holds the utility only.
    NIVRA::FrameProcessorBase* ringtone = addRingtone(stream);
    sdk.enableProcessor(stream, ringtone);
    std::vector<float> frame(160, 0.1f);
    SDK::processFrame(stream, frame);
    // The detector is rd2 and not rd3, because the failing maker threw before it took a number.
    EXPECT_EQ(g_record.events, (Events{"ut1.process", "rd2.process"}));
}

TEST_F(SDKTest, KindWithoutAMakerIsRefusedAndAddsNothing) {
    SDK::ProcessorMakers onlyUtility;
    // Just this maker is set; the other four stay empty.
    onlyUtility.utility = doubles().utility;
    SDK partial(std::move(onlyUtility));
    NIVRA::StreamFrameProcessorsBase* stream = partial.createStream(StreamDescriptor{10, 16000});
    // The speech call gets a handle of its own kind, so the absent maker is the reason for its
    // refusal.
    NIVRA::StreamFrameProcessorsBase* speech = partial.createMultiStream(MultiStreamDescriptor{10, 10, 16000, 16000});
    // Returns the text of the refusal, or a marker when the call returns normally. Other exception
    // types pass through and fail the test.
    const auto refusal = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
            return std::string(e.what());
        }
        return std::string("no refusal");
    };
    EXPECT_EQ(refusal([&] {
                  partial.createNcProcessor(stream, NC::NcModelConfig{16000, L"nc.qef", nullptr, 0}, nullptr, nullptr);
              }),
              "SDK::createNcProcessor: No maker of this processor kind was given.");
    EXPECT_EQ(refusal([&] { partial.createAsrProcessor(speech, NIVRA::ASR::AsrConfig{}, nullptr, nullptr); }),
              "SDK::createAsrProcessor: No maker of this processor kind was given.");
    // No maker was reached, as each one would have recorded a context.
    EXPECT_TRUE(g_record.contexts.empty());

    // The stream holds only what the given maker made.
    partial.enableProcessor(
        stream, partial.createUtilityProcessor(
                    stream, UT::ModelConfig{}, nullptr,
                    handlerOf<UT::ResultHandlerInputFrameEnergy, UT::ResultHandlerInputFrameEnergy::value_type&>(
                        [](UT::ResultHandlerInputFrameEnergy::value_type&) {})));
    // The processor runs with a null supplier, in which case the fake reports level 0 and does not
    // fail.
    std::vector<float> frame(160, 0.1f);
    SDK::processFrame(stream, frame);
    EXPECT_EQ(g_record.events, (Events{"ut1.process"}));
}

// Tries three handles that the stream does not hold: one already removed, one from another stream,
// and null.
TEST_F(SDKTest, UnknownProcessorHandlesThrowAndChangeNothing) {
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream(StreamDescriptor{10, 16000});
    NIVRA::StreamFrameProcessorsBase* other = sdk.createStream(StreamDescriptor{10, 16000});
    NIVRA::FrameProcessorBase* kept = addUtility(stream);
    NIVRA::FrameProcessorBase* removed = addNc(stream);
    NIVRA::FrameProcessorBase* foreign = addRingtone(other);
    sdk.enableProcessor(stream, kept);
    sdk.removeProcessor(stream, removed);
    // Drops the finalize event of the removal above, so that the check after the loop can expect
    // no events at all.
    g_record.events.clear();

    // The cast gives null the same type as the other two, without which the type of the braced
    // list could not be deduced.
    for (NIVRA::FrameProcessorBase* handle : {removed, foreign, static_cast<NIVRA::FrameProcessorBase*>(nullptr)}) {
        EXPECT_EQ(failureOf([&] { sdk.removeProcessor(stream, handle); }), kWrongHandleOnRemove);
        EXPECT_EQ(failureOf([&] { sdk.enableProcessor(stream, handle); }), kWrongHandleOnLookup);
        EXPECT_EQ(failureOf([&] { sdk.disableProcessor(stream, handle); }), kWrongHandleOnLookup);
    }
    // No refused removal may finalise anything, neither in this stream nor in the one that owns
    // the foreign handle.
    EXPECT_TRUE(g_record.events.empty());
    std::vector<float> frame(160, 0.1f);
    SDK::processFrame(stream, frame);
    // The processor that was kept is still enabled after nine refused calls.
    EXPECT_EQ(g_record.events, (Events{"ut1.process"}));
}

TEST_F(SDKTest, ClosingAStreamFinalisesAllItsProcessorsOnce) {
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream(StreamDescriptor{10, 16000});
    NIVRA::StreamFrameProcessorsBase* other = sdk.createStream(StreamDescriptor{20, 8000});
    sdk.enableProcessor(stream, addUtility(stream));
    // Left disabled on purpose of the check below: closing must finalise it just like the enabled
    // one.
    addRingtone(stream);
    NIVRA::FrameProcessorBase* survivor = addRtExclusive(other);
    sdk.enableProcessor(other, survivor);

    // closeStream nulls only the variable it is given, so this copy keeps the address of the
    // deleted stream.
    NIVRA::StreamFrameProcessorsBase* staleCopy = stream;
    sdk.closeStream(stream);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(g_record.events, (Events{"ut1.finalize", "rd2.finalize"}));
    EXPECT_TRUE(g_record.processors[0].expired());
    EXPECT_TRUE(g_record.processors[1].expired());

    g_record.events.clear();
    // The address is no longer in the list, so the handle is nulled and nothing is finalised a
    // second time. A null handle below goes the same way.
    sdk.closeStream(staleCopy);
    EXPECT_EQ(staleCopy, nullptr);
    NIVRA::StreamFrameProcessorsBase* none = nullptr;
    sdk.closeStream(none);
    EXPECT_TRUE(g_record.events.empty());

    std::vector<float> frame(160, 0.0f);
    SDK::processFrame(other, frame);
    // The other stream still works: zeros plus 1 from its exclusive processor.
    EXPECT_EQ(frame, std::vector<float>(160, 1.0f));
    sdk.finalize();
    // The closed stream adds nothing here, so finalize reaches only the stream that was left.
    EXPECT_EQ(g_record.events, (Events{"rt3.process", "rt3.finalize"}));
}

TEST_F(SDKTest, InvalidDescriptorsCreateNoStream) {
    EXPECT_EQ(failureOf([&] {
                  // The rate is valid here, so the refusal is due to the 25 ms duration alone; the
                  // next check has a valid duration and a wrong rate.
                  sdk.createStream(StreamDescriptor{25, 16000});
              }),
              "VMS exception was thrown in file nivra_audio_stream_config\nFunction: validateStreamDescriptor\n"
              "Message: Wrong input frame duration.");
    EXPECT_EQ(failureOf([&] {
                  sdk.createStream(StreamDescriptor{10, 11025});
              }),
              "VMS exception was thrown in file nivra_audio_stream_config\nFunction: validateStreamDescriptor\n"
              "Message: Wrong input sampling rate.");
    EXPECT_EQ(failureOf([&] {
                  // Both sides have the wrong duration, so neither can make up for the other.
                  sdk.createMultiStream(MultiStreamDescriptor{25, 25, 16000, 16000});
              }),
              "VMS exception was thrown in file nivra_audio_stream_config\nFunction: validateStreamDescriptor\n"
              "Message: Wrong input frame duration.");
    // A two-stream descriptor needs only one valid side.
    NIVRA::StreamFrameProcessorsBase* multi = sdk.createMultiStream(MultiStreamDescriptor{25, 10, 16000, 16000});
    EXPECT_NE(multi, nullptr);
}

TEST_F(SDKTest, SpeechStreamRunsCompositeFramesThenFlushesAndCloses) {
    // The two sides differ in duration and rate, so swapped sides would show in the checks below.
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createMultiStream(MultiStreamDescriptor{10, 20, 16000, 48000});
    bool last = false;
    NIVRA::ASR::AsrConfig config;
    config.modelPath = L"asr.qef";
    NIVRA::FrameProcessorBase* asr =
        sdk.createAsrProcessor(stream, config, supplierOf<STT::PerFrameConfigurationSupplier>([&last] {
                                   return STT::PerFrameConfigurationSupplier::value_type{last, last};
                               }),
                               handlerOf<STT::ResultHandler, const STT::ResultHandler::value_type&>(
                                   [](const STT::ResultHandler::value_type&) {}));
    ASSERT_EQ(g_record.multiDescriptors.size(), 1u);
    ASSERT_EQ(g_record.contexts.size(), 1u);
    EXPECT_EQ(g_record.contexts[0].workingDirectory, L"/tmp/nivra-sdk");
    EXPECT_EQ(g_record.contexts[0].option, 1);
    EXPECT_EQ(g_record.multiDescriptors[0].frameDurationMs1, 20);
    EXPECT_EQ(g_record.multiDescriptors[0].samplingRate1, 48000);
    EXPECT_EQ(g_record.modelPaths, (std::vector<std::wstring>{L"asr.qef"}));

    // Sizes follow the descriptor: 10 ms at 16000 Hz is 160 samples and 20 ms at 48000 Hz is 960.
    CompositeFrame<float> frame{std::vector<float>(160), std::vector<float>(960)};
    // The processor is not enabled yet, so this pass leaves no event.
    SDK::processFrame(stream, frame);
    sdk.enableProcessor(stream, asr);
    SDK::processFrame(stream, frame);
    // An empty second side must still reach the processor, which logs it as 160/0.
    CompositeFrame<float> inboundOnly{std::vector<float>(160), {}};
    SDK::processFrame(stream, inboundOnly);
    // The supplier holds this variable by reference, so the next frame carries both flags without
    // a new supplier.
    last = true;
    SDK::processFrame(stream, frame);
    SDK::flushStream(stream);
    sdk.disableProcessor(stream, asr);
    // The processor is disabled now, so this second flush leaves no event.
    SDK::flushStream(stream);
    sdk.removeProcessor(stream, asr);
    // The chain is empty by now, so closing adds no second finalize event.
    sdk.closeStream(stream);
    EXPECT_EQ(g_record.events, (Events{"asr1.process 160/960", "asr1.process 160/0", "asr1.process 160/960 last0 last1",
                                       "asr1.flush", "asr1.finalize"}));
    EXPECT_TRUE(g_record.processors[0].expired());
}

// The exception starts in a handler and must pass through the fake, the chain and processFrame to
// the caller.
TEST_F(SDKTest, ProcessorExceptionEndsThePassAndReachesTheCaller) {
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream(StreamDescriptor{10, 16000});
    NIVRA::FrameProcessorBase* nc = sdk.createNcProcessor(
        stream, NC::NcModelConfig{16000, L"nc.qef", nullptr, 0}, nullptr,
        handlerOf<NC::ResultHandlerWithStats<float>, NC::ResultHandlerWithStats<float>::value_type&>(
            [](NC::ResultHandlerWithStats<float>::value_type&) {
                throw NIVRA::COMMON::VmsRuntimeErrorException("inference failed");
            }));
    sdk.enableProcessor(stream, nc);
    sdk.enableProcessor(stream, addUtility(stream));
    std::vector<float> frame(160, 0.5f);
    EXPECT_THROW(SDK::processFrame(stream, frame), NIVRA::COMMON::VmsRuntimeErrorException);
    // The fake logs before it calls its handler, so its event is there; the utility processor
    // behind it did not run.
    EXPECT_EQ(g_record.events, (Events{"nc1.process"}));
}

// Notes its name and the address of the SDK it was told about. The vector belongs to the test and
// must outlive the last notification.
class RecordingListener : public NIVRA::SDKListener {
public:
    RecordingListener(std::string name, std::vector<std::pair<std::string, SDK*>>& calls)
        : m_name(std::move(name)), m_calls(calls) {}
    void notify(SDK& sdk) override { m_calls.emplace_back(m_name, &sdk); }

private:
    std::string m_name;
    std::vector<std::pair<std::string, SDK*>>& m_calls;
};

TEST_F(SDKTest, InitializeSetsTheProcessWideSettingsAndTellsTheListeners) {
    std::vector<std::pair<std::string, SDK*>> calls;
    auto& registry = NIVRA::SDKListenerRegistry::getInstance();
    registry.initializeListeners().push_back(std::make_shared<RecordingListener>("init1", calls));
    registry.initializeListeners().push_back(std::make_shared<RecordingListener>("init2", calls));
    registry.finalizeListeners().push_back(std::make_shared<RecordingListener>("final", calls));

    std::vector<std::string> messages;
    // At level 3 an Info message is dropped and a Warning reaches the callback.
    sdk.initialize(SDK::InitParams{
        L"/srv/work", 1, 3,
        [&messages](const std::string& message, NIVRA::COMMON::Logger::Level) { messages.push_back(message); }});
    EXPECT_EQ(NIVRA::COMMON::getWorkingDirectory(), L"/srv/work");
    NIVRA::COMMON::Logger::getInstance().log(NIVRA::COMMON::Logger::Level::Info, "below");
    NIVRA::COMMON::Logger::getInstance().log(NIVRA::COMMON::Logger::Level::Warning, "at threshold");
    EXPECT_EQ(messages, (std::vector<std::string>{"at threshold"}));
    // Both listeners ran in the order of registration, and the one for finalize did not.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, SDK*>>{{"init1", &sdk}, {"init2", &sdk}}));

    // A second call overwrites: level 6 turns the package log off.
    sdk.initialize(SDK::InitParams{L"", 1, 6, [&messages](const std::string& message, NIVRA::COMMON::Logger::Level) {
                                       messages.push_back(message);
                                   }});
    NIVRA::COMMON::Logger::getInstance().log(NIVRA::COMMON::Logger::Level::Critical, "off");
    // The count is unchanged, so even a Critical message was held back at level 6.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(NIVRA::COMMON::getWorkingDirectory(), L"./");

    // The second initialize told the two listeners again, and those calls would hide what finalize
    // adds.
    calls.clear();
    sdk.finalize();
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, SDK*>>{{"final", &sdk}}));
    // The SDK has no streams here, so its finalize reaches no processor.
    EXPECT_TRUE(g_record.events.empty());
}

TEST_F(SDKTest, DestructionDeletesStreamsWithoutFinalising) {
    {
        // Destroyed at the end of this block without a call to finalize, unlike the fixture's SDK
        // in the tests above that end with one.
        SDK local{doubles()};
        NIVRA::StreamFrameProcessorsBase* stream = local.createStream(StreamDescriptor{10, 16000});
        NIVRA::FrameProcessorBase* utility = local.createUtilityProcessor(
            stream, UT::ModelConfig{}, nullptr,
            handlerOf<UT::ResultHandlerInputFrameEnergy, UT::ResultHandlerInputFrameEnergy::value_type&>(
                [](UT::ResultHandlerInputFrameEnergy::value_type&) {}));
        local.enableProcessor(stream, utility);
    }
    // Stops the test here if nothing was recorded, before index 0 is read.
    ASSERT_EQ(g_record.processors.size(), 1u);
    EXPECT_TRUE(g_record.processors[0].expired());
    // Deletion alone logs nothing, so an empty list means that finalize was not called on the
    // enabled processor.
    EXPECT_TRUE(g_record.events.empty());
}

}  // namespace
