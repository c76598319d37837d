// The table that programs hand to the SDK core: every kind is made by its own
// package's maker, and a test double put in one entry is the only maker replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nc-models/SampleModels.h"
#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"
#include "nivra-nc-processor/UtilityProcessor.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"
#include "nivra-sdk/StandardProcessorMakers.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace RT = NIVRA::Audio::RTExclusiveNC;
namespace RD = NIVRA::Audio::RingtoneDetection;
namespace UT = NIVRA::Audio::Utility;
namespace STT = NIVRA::SpeechToText::ASR;
using NIVRA::SDK;
using NIVRA::Audio::CompositeFrame;
using NIVRA::Audio::MultiStreamDescriptor;
using NIVRA::NcModels::SampleModels;

using NcResult = NC::ResultHandlerWithStats<float>::value_type;
using EnergyResult = UT::ResultHandlerInputFrameEnergy::value_type;

// The caller names H and A, and L is deduced. A is the handler's argument type exactly as it is
// passed: NcResult& for a cleaned frame, plain float for a ringtone score.
template <typename H, typename A, typename L>
std::shared_ptr<H> handlerOf(L lambda) {
    return std::make_shared<NIVRA::InheritedLambdaForHandler<H, A, L>>(std::move(lambda));
}

// Needs no argument type, since a supplier's lambda takes nothing; it returns the supplier's
// value_type.
template <typename S, typename L>
std::shared_ptr<S> supplierOf(L lambda) {
    return std::make_shared<NIVRA::InheritedLambdaForSupplier<S, L>>(std::move(lambda));
}

// Overwrites the first stream with 7 and keeps its length, so the frame itself shows that this
// processor ran: 160 zeros become 160 sevens. The second stream is left alone.
class FakeAsr : public NIVRA::ASR::Processor<CompositeFrame<float>, MultiStreamDescriptor> {
public:
    explicit FakeAsr(const MultiStreamDescriptor& descriptor) : Processor(descriptor) {}
    void process(CompositeFrame<float>& frame) override { frame.stream0.assign(frame.stream0.size(), 7.0f); }
};

// Gives each test an SDK of its own with the unchanged table. GoogleTest also runs TearDown after
// a failed ASSERT, so finalize() is reached when a test body stops early.
class StandardProcessorMakersTest : public ::testing::Test {
protected:
    void SetUp() override { sdk.initialize(SDK::InitParams{L"", 1, 6, nullptr}); }
    void TearDown() override { sdk.finalize(); }

    SDK sdk{NIVRA::standardProcessorMakers()};
};

// Puts all four audio kinds on one stream and sends a single frame through. Each handler writes to
// its own vector, so one entry in each vector shows that each processor ran exactly once.
TEST_F(StandardProcessorMakersTest, EveryAudioKindIsMadeByItsPackage) {
    const std::vector<unsigned char> nc = SampleModels::noiseCancellation();
    const std::vector<unsigned char> ringtone = SampleModels::ringtone();
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream({10, 16000});

    std::vector<std::size_t> ncFrames;
    std::vector<std::size_t> rtFrames;
    std::vector<float> scores;
    std::vector<std::int32_t> levels;
    // Capturing sizes by reference binds to the vector passed in, not to the parameter, so the
    // handler still works after collect has returned. The vector must outlive the handler's last
    // call.
    const auto collect = [](std::vector<std::size_t>& sizes) {
        return handlerOf<NC::ResultHandlerWithStats<float>, NcResult&>(
            [&sizes](NcResult& result) { sizes.push_back(result.frame.size()); });
    };
    // Braced initialisers are evaluated from left to right, so the processors are made in this
    // order. The loop below enables them in the same order, which puts the utility processor last.
    const std::vector<NIVRA::FrameProcessorBase*> processors{
        sdk.createNcProcessor(stream, NC::NcModelConfig{16000, L"", nc.data(), nc.size()}, nullptr, collect(ncFrames)),
        sdk.createRtExclusiveNcProcessor(
            stream, RT::ModelConfig{16000, 0.5f, L"", L"", ringtone.data(), ringtone.size(), nc.data(), nc.size()},
            nullptr, collect(rtFrames)),
        sdk.createRingtoneDetectionProcessor(
            stream, RD::ModelConfig{L"", ringtone.data(), ringtone.size()},
            handlerOf<RD::ResultHandler, float>([&](float s) { scores.push_back(s); })),
        sdk.createUtilityProcessor(stream, UT::ModelConfig{}, supplierOf<UT::PerFrameConfigurationSupplier>([] {
                                       return UT::PerFrameConfigurationSupplier::value_type{true};
                                   }),
                                   handlerOf<UT::ResultHandlerInputFrameEnergy, EnergyResult&>(
                                       [&](EnergyResult& result) { levels.push_back(result.level); })),
    };
    for (NIVRA::FrameProcessorBase* processor : processors) {
        // ASSERT leaves the test here, so a null processor is never handed to enableProcessor().
        ASSERT_NE(processor, nullptr);
        sdk.enableProcessor(stream, processor);
    }
    // The utility processor's own scale: a mean square of 0.01 is level 74. The
    // processors before it leave the frame as it was.
    std::vector<float> frame(160, 0.1f);
    SDK::processFrame(stream, frame);
    // The braces make a list with the single element 160, meaning one call with a frame of 160
    // samples. With round brackets it would be 160 zeros.
    EXPECT_EQ(ncFrames, std::vector<std::size_t>{160});
    EXPECT_EQ(rtFrames, std::vector<std::size_t>{160});
    EXPECT_EQ(scores.size(), 1u);
    EXPECT_EQ(levels, std::vector<std::int32_t>{74});

    // The packages' own loader reads the path.
    EXPECT_THROW(sdk.createNcProcessor(stream, NC::NcModelConfig{16000, L"/nonexistent/nc.qef", nullptr, 0}, nullptr,
                                       collect(ncFrames)),
                 NIVRA::COMMON::VmsFileReadFailureException);
}

// The speech entry is the speech package's processor: without a container it fails
// where that processor opens one, and the stream keeps no processor.
TEST_F(StandardProcessorMakersTest, SpeechRecognitionIsMadeByItsPackage) {
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createMultiStream(MultiStreamDescriptor{10, 10, 16000, 16000});
    // A try block is used instead of EXPECT_THROW because the message is checked too. FAIL()
    // records the failure and returns, so the handler below does not catch it.
    try {
        sdk.createAsrProcessor(stream, NIVRA::ASR::AsrConfig{}, supplierOf<STT::PerFrameConfigurationSupplier>([] {
                                   return STT::PerFrameConfigurationSupplier::value_type{false, false};
                               }),
                               nullptr);
        FAIL() << "no exception";
    } catch (const NIVRA::COMMON::VmsException& e) {
        // The text comes from the container loader, which shows that the speech package's own code
        // was reached. This needs a build with NIVRA_SDK_WITH_ASR set, as the other entry throws a
        // different text.
        EXPECT_STREQ(e.what(), "QefBlobLoader::QefBlobLoader: failed to open the qef file.");
    }
}

// Does without the fixture, because the table is handed over when the SDK is constructed and the
// fixture's SDK already has the unchanged one.
TEST(StandardProcessorMakersDoubleTest, ADoubleReplacesItsOwnEntryOnly) {
    SDK::ProcessorMakers makers = NIVRA::standardProcessorMakers();
    int made = 0;
    // The lambda returns a pointer to FakeAsr, which converts to the maker's processor pointer. It
    // counts its calls in made, declared before the SDK and so destroyed after it.
    makers.asr = [&made](const SDK::ProcessorContext&, const MultiStreamDescriptor& descriptor,
                         const NIVRA::ASR::AsrConfig&, std::shared_ptr<STT::PerFrameConfigurationSupplier>,
                         std::shared_ptr<STT::ResultHandler>) {
        ++made;
        return std::make_shared<FakeAsr>(descriptor);
    };
    SDK sdk(std::move(makers));
    NIVRA::StreamFrameProcessorsBase* speech = sdk.createMultiStream(MultiStreamDescriptor{10, 10, 16000, 16000});
    sdk.enableProcessor(speech, sdk.createAsrProcessor(speech, NIVRA::ASR::AsrConfig{}, nullptr, nullptr));
    // One vector of 160 zeros for each stream of the descriptor, so a 7 can only come from the
    // double.
    CompositeFrame<float> frame{std::vector<float>(160), std::vector<float>(160)};
    SDK::processFrame(speech, frame);
    // The maker runs once, on creation; enabling the processor and processing a frame do not call
    // it again.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(frame.stream0, std::vector<float>(160, 7.0f));

    // The other kinds are still the packages' own.
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream({10, 16000});
    EXPECT_THROW(sdk.createRingtoneDetectionProcessor(stream, RD::ModelConfig{L"/nonexistent/rd.qef", nullptr, 0},
                                                      handlerOf<RD::ResultHandler, float>([](float) {})),
                 NIVRA::COMMON::VmsFileReadFailureException);
    sdk.finalize();
}

}  // namespace
