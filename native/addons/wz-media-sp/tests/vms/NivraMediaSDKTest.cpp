/*
 * Tests the SDK facade, its table of loaded models and the single and two-channel streams it hands
 * out, with fake makers standing in for the engine. The fixture builds the facade on a shared fake
 * log, where a test can read back what reached the engine, and finalizes the facade after each
 * test. Initialization is left to the tests, since some check what happens without it. The derived
 * stream fixture initializes first, opens one stream and closes it before finalizing. Results are
 * checked through returned codes, callbacks and captured log lines, whose wording therefore
 * matters.
 */
#include "vms/NivraMediaSDK.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "vms/FakeMakers.h"

namespace Nivra::MediaSP {
namespace {

using Nivra::Testing::LogCapture;

AudioFrameSpecPtr spec(AudioSampleFormat format, std::uint32_t rate, std::uint8_t channels, std::uint32_t ms) {
    return std::make_shared<AudioFrameSpec>(AudioFrameSpec{{format, rate, channels}, ms});
}

class NivraMediaSDKTest : public ::testing::Test {
protected:
    // Declared before sdk because the makers given to sdk are built from this pointer.
    std::shared_ptr<Testing::FakeLog> fakes = std::make_shared<Testing::FakeLog>();
    NivraMediaSDK sdk{Testing::fakeMakers(fakes)};

    // The default folder ends with a separator, which the facade does not add by itself. The 6 is
    // the log level that shows up again in the initialization message.
    MediaSPErr initialize(const std::vector<SDKModelSpec>& models = {}, const std::wstring& folder = L"/models/") {
        return sdk.Initialize(6, folder, models, L"/tmp");
    }
    // Also runs after tests that have finalized already, so Finalize has to tolerate being
    // repeated.
    void TearDown() override { sdk.Finalize(); }
};

TEST_F(NivraMediaSDKTest, TheModelTableHoldsWhatLoadedAndWhatWasSkipped) {
    LogCapture log;
    // The entries cover a name used twice, a backslash in a path, a file that fails to load and a
    // type that is skipped. One failing model must not make Initialize fail or stop the entries
    // after it.
    const std::vector<SDKModelSpec> models = {
        {SDKModelType::NC, "nc", L"nc.qef"},
        {SDKModelType::RD, "rd", L"ring\\rd.qef"},
        {SDKModelType::NC, "broken", L"missing.qef"},
        {SDKModelType::ASR, "asr", L"asr/model.qef"},
        {SDKModelType::BVC, "nc", L"nc2.qef"},
    };
    ASSERT_EQ(initialize(models), MediaSPErr::NoError);
    // The table is keyed by name alone: the later BVC entry replaces the NC one although the types
    // differ.
    EXPECT_EQ(sdk.GetLoadedModelPath("nc"), L"/models/nc2.qef");
    EXPECT_EQ(sdk.GetLoadedModelPath("rd"), L"/models/ring/rd.qef");
    // Skipping a model means that it is not loaded here, yet its path is still recorded for later
    // lookup. A failed load leaves no path, as the next check shows.
    EXPECT_EQ(sdk.GetLoadedModelPath("asr"), L"/models/asr/model.qef");
    EXPECT_EQ(sdk.GetLoadedModelPath("broken"), L"");
    EXPECT_TRUE(log.Has("NivraMediaSDK::Initialize(). Model load failed: {Type: NC, Name: 'broken', File: "
                        "'missing.qef'}",
                        spdlog::level::err));
    EXPECT_TRUE(log.Has("NivraMediaSDK::GetLoadedModelPath(). Model is not loaded: name: broken", spdlog::level::err));
    EXPECT_TRUE(log.Has("NivraMediaSDK::Initialize(). Model load skipped: {Type: ASR, Name: 'asr', File: "
                        "'asr/model.qef'}"));
    EXPECT_TRUE(log.Has("NivraMediaSDK::Initialize(). VMS Initialized. LogLevel: 6"));
    // The loader stream made the processors that load the models, on the default spec.
    EXPECT_EQ(fakes->modelPaths, (std::vector<std::wstring>{L"/models/nc.qef", L"/models/nc2.qef"}));
}

TEST_F(NivraMediaSDKTest, AFolderWithoutSeparatorIsJoinedAsItStands) {
    // Folder and file are simply concatenated and backslashes become slashes, so "C:\models" and
    // "nc.qef" give "C:/modelsnc.qef". A caller has to end the folder with a separator.
    ASSERT_EQ(initialize({{SDKModelType::NC, "nc", L"nc.qef"}}, L"C:\\models"), MediaSPErr::NoError);
    EXPECT_EQ(sdk.GetLoadedModelPath("nc"), L"C:/modelsnc.qef");
}

TEST_F(NivraMediaSDKTest, InitializeOnceUntilFinalize) {
    LogCapture log;
    // The state is checked first: the same call gives NotInitialized here and NotImplemented once
    // the facade is initialized.
    EXPECT_EQ(sdk.LoadACModels(), MediaSPErr::NotInitialized);
    ASSERT_EQ(initialize(), MediaSPErr::NoError);
    EXPECT_EQ(initialize(), MediaSPErr::AlreadyInitialized);
    EXPECT_TRUE(log.Has("NivraMediaSDK::Initialize(). Already initialized.", spdlog::level::err));
    EXPECT_EQ(sdk.LoadACModels(), MediaSPErr::NotImplemented);
    sdk.Finalize();
    // The second call in a row must do nothing harmful.
    sdk.Finalize();
    EXPECT_EQ(sdk.CreateStream(spec(AudioSampleFormat::Float, 16000, 1, 10)).first, MediaSPErr::NotInitialized);
    // Finalizing is not final: the same object can be initialized again.
    EXPECT_EQ(initialize(), MediaSPErr::NoError);
}

TEST_F(NivraMediaSDKTest, StreamsAreMadeOnlyForFrameSpecsTheCoreCanStream) {
    struct Case {
        std::string name;
        AudioFrameSpecPtr spec;
        MediaSPErr expected;
        std::string line;
    };
    // Each rejected spec breaks one rule and is otherwise valid, so the expected line tells which
    // check refused it. The wrapping duration is 2^32 - 10, which would read as -10 in a signed
    // 32-bit integer and become 0 if 10 were added in unsigned arithmetic; it has to be refused
    // and logged as the unsigned number it is.
    const std::vector<Case> cases = {
        {"16-bit", spec(AudioSampleFormat::Short, 16000, 1, 10), MediaSPErr::InvalidArgument,
         "NivraMediaSDK::GetStreamParamsFromSpec(). Wrong sample format: 0"},
        {"25 ms", spec(AudioSampleFormat::Float, 16000, 1, 25), MediaSPErr::InvalidArgument,
         "NivraMediaSDK::GetStreamParamsFromSpec(). Wrong frame duration: 25"},
        {"22050 Hz", spec(AudioSampleFormat::Float, 22050, 1, 10), MediaSPErr::InvalidArgument,
         "NivraMediaSDK::GetStreamParamsFromSpec(). Wrong sampling rate: 22050"},
        {"a duration that wraps", spec(AudioSampleFormat::Float, 16000, 1, 4294967286U), MediaSPErr::InvalidArgument,
         "NivraMediaSDK::GetStreamParamsFromSpec(). Wrong frame duration: 4294967286"},
        {"no spec", nullptr, MediaSPErr::InvalidArgument, "NivraMediaSDK::CreateStream(). Empty frameSpec"},
        {"stereo float 48 kHz 20 ms", spec(AudioSampleFormat::Float, 48000, 2, 20), MediaSPErr::NoError,
         "NivraMediaSDK::CreateStream(). frameSpec: " + fmt::format("{}", *spec(AudioSampleFormat::Float, 48000, 2, 20))},
    };
    ASSERT_EQ(initialize(), MediaSPErr::NoError);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps a line logged by an earlier case from satisfying
        // this one.
        LogCapture log;
        auto [err, stream] = sdk.CreateStream(c.spec);
        EXPECT_EQ(err, c.expected);
        // The pointer is set exactly when the code is NoError, so callers may test either.
        EXPECT_EQ(stream != nullptr, c.expected == MediaSPErr::NoError);
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        if (stream) {
            stream->Close();
        }
    }
}

TEST_F(NivraMediaSDKTest, TwoChannelStreamsAreKeptById) {
    LogCapture log;
    const auto frameSpec = spec(AudioSampleFormat::Float, 16000, 1, 10);
    // Arguments are valid here, so the refusal comes from the missing initialization. The calls
    // below then fail on the empty id, on the 25 ms spec and on the id already in use.
    EXPECT_EQ(sdk.CreateMultiStream("call", frameSpec, frameSpec, nullptr, nullptr).first, MediaSPErr::NotInitialized);
    ASSERT_EQ(initialize(), MediaSPErr::NoError);
    EXPECT_EQ(sdk.CreateMultiStream("", frameSpec, frameSpec, nullptr, nullptr).first, MediaSPErr::InvalidArgument);
    EXPECT_EQ(sdk.CreateMultiStream("call", spec(AudioSampleFormat::Float, 16000, 1, 25), frameSpec, nullptr, nullptr)
                  .first,
              MediaSPErr::InvalidArgument);
    auto [err, first] = sdk.CreateMultiStream("call", frameSpec, frameSpec, nullptr, nullptr);
    ASSERT_EQ(err, MediaSPErr::NoError);
    // A duplicate id is refused without disturbing the stream already registered, which the lookup
    // below still returns.
    EXPECT_EQ(sdk.CreateMultiStream("call", frameSpec, frameSpec, nullptr, nullptr).first, MediaSPErr::AlreadyCreated);
    EXPECT_EQ(sdk.GetMultiStream("call"), first);
    EXPECT_EQ(sdk.GetMultiStream("other"), nullptr);
    EXPECT_TRUE(log.Has("NivraMediaSDK::GetMultiStream(). Stream doesn't exist. streamId: other", spdlog::level::warn));
    EXPECT_FALSE(sdk.DeleteMultiStream("other"));
    EXPECT_TRUE(log.Has("NivraMediaSDK::DeleteMultiStream(). Stream doesn't exist. streamId: other", spdlog::level::err));
    first->Close();
    EXPECT_TRUE(sdk.DeleteMultiStream("call"));
    EXPECT_EQ(sdk.GetMultiStream("call"), nullptr);
}

// Finalize deletes the core streams: two-channel streams still registered must not
// go on using theirs.
TEST_F(NivraMediaSDKTest, FinalizeStopsAndClosesLiveTwoChannelStreamsFirst) {
    LogCapture log;
    ASSERT_EQ(initialize(), MediaSPErr::NoError);
    const auto frameSpec = spec(AudioSampleFormat::Float, 16000, 1, 10);
    auto [err, stream] = sdk.CreateMultiStream("live", frameSpec, frameSpec, nullptr, nullptr);
    ASSERT_EQ(err, MediaSPErr::NoError);
    ASRProcessingConfig config;
    config.asrModelPath = L"asr.qef";
    config.enablePc = true;
    ASSERT_EQ(stream->CreateASRProcessor(config), MediaSPErr::NoError);
    // The frames are pushed without waiting for the worker, so how many are processed before
    // Finalize differs from run to run.
    for (int i = 0; i < 50; ++i) {
        stream->ProcessAudioFrame(std::vector<float>(160, 0.1F), std::vector<float>(160, 0.0F), false);
    }
    sdk.Finalize();
    bool closed = false;
    for (const auto& line : log.Lines()) {
        // rfind with position 0 is a starts-with test. The text is compared up to "proc - "
        // because the number after it depends on timing, while 50 received and 0 dropped are
        // fixed.
        closed |= line.text.rfind("VMSMultiStream::Close(). Id: live, Frames: (recv - 50, drop - 0, proc - ", 0) == 0;
    }
    EXPECT_TRUE(closed);
    // The test's own pointer keeps the stream object alive past Finalize. A late frame must be
    // dropped with a warning instead of reaching the deleted core stream.
    stream->ProcessAudioFrame(std::vector<float>(160, 0.1F), {}, false);
    EXPECT_TRUE(log.Has("VMSMultiStream::ProcessAudioFrame(). Id: live, Frame dropped!", spdlog::level::warn));
    EXPECT_EQ(sdk.GetMultiStream("live"), nullptr);
}

TEST(NivraMediaSDKLoggerTest, TheCoreLevelsZeroToFiveReachTheLogBehindAPrefix) {
    LogCapture log;
    using Level = NIVRA::COMMON::Logger::Level;
    const std::vector<std::pair<Level, spdlog::level::level_enum>> levels = {
        {Level::Trace, spdlog::level::trace}, {Level::Debug, spdlog::level::debug},
        {Level::Info, spdlog::level::info},   {Level::Warning, spdlog::level::warn},
        {Level::Error, spdlog::level::err},   {Level::Critical, spdlog::level::critical}};
    // Counting at the exact level shows that a message is logged once and under the matching
    // level, not merely that its text appears.
    for (const auto& [core, addon] : levels) {
        NivraMediaSDK::VMSLoggerCB("core says", core);
        EXPECT_EQ(log.Count("VMS: core says", addon), 1U);
    }
    // Off is a threshold rather than a message level, so text sent with it is discarded.
    NivraMediaSDK::VMSLoggerCB("off", Level::Off);
    EXPECT_FALSE(log.Has("VMS: off"));
}

// The single streams the facade hands out.
class VMSStreamTest : public NivraMediaSDKTest {
protected:
    void SetUp() override {
        ASSERT_EQ(initialize(), MediaSPErr::NoError);
        // Relies on a default-constructed spec being one that the facade can stream.
        stream = sdk.CreateStream(std::make_shared<AudioFrameSpec>()).second;
        ASSERT_NE(stream, nullptr);
    }
    // Reverses the set-up: the stream is closed while the core is still initialized, and the base
    // then finalizes.
    void TearDown() override {
        stream->Close();
        NivraMediaSDKTest::TearDown();
    }
    // One frame of `bytes` bytes of 0.5 samples.
    void process(std::size_t bytes) {
        std::vector<std::uint8_t> frame(bytes);
        const float half = 0.5F;
        // Stops before a float that would not fit, so leftover bytes stay zero: 1282 bytes take
        // 320 floats and leave 2 bytes. memcpy avoids writing floats through a byte pointer.
        for (std::size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
            std::memcpy(&frame[i], &half, sizeof(float));
        }
        stream->ProcessAudioFrame(MediaFrameBuffer{frame.size(), frame.data()});
    }
    std::shared_ptr<IVMSStream> stream;
};

TEST_F(VMSStreamTest, RingtoneExclusionNeedsAThresholdInRangeAndBothModels) {
    struct Case {
        float threshold;
        std::wstring rdPath;
        MediaSPErr expected;
    };
    // The threshold is judged by its magnitude, which must be above 0.0001 and at most 1. So
    // 0.0001 and -0.00005 are refused, while 0.00011, 1.0 and -0.5 pass. A good threshold with an
    // empty ringtone model path is refused as well.
    const std::vector<Case> cases = {
        {0.0F, L"rd.qef", MediaSPErr::InvalidArgument},     {0.0001F, L"rd.qef", MediaSPErr::InvalidArgument},
        {-0.00005F, L"rd.qef", MediaSPErr::InvalidArgument}, {1.0001F, L"rd.qef", MediaSPErr::InvalidArgument},
        {0.5F, L"", MediaSPErr::InvalidArgument},           {0.00011F, L"rd.qef", MediaSPErr::NoError},
        {1.0F, L"rd.qef", MediaSPErr::NoError},             {-0.5F, L"rd.qef", MediaSPErr::NoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        auto [err, handle] = stream->CreateNCProcessor(L"nc.qef", c.threshold, c.rdPath, [] {
            return RtExclusivePerFrameConfig{};
        }, nullptr);
        EXPECT_EQ(err, c.expected);
        // A zero handle marks failure, matching the error code in both directions.
        EXPECT_EQ(handle != 0, c.expected == MediaSPErr::NoError);
        // Removes the processor so that the cases do not pile up on one stream; for a refused case
        // the handle is 0 and the call merely logs an error.
        stream->DeleteProcessor(handle);
    }
    // The overload without ringtone settings also insists on a model path.
    EXPECT_EQ(stream->CreateNCProcessor(L"", [] { return NcPerFrameConfig{}; }, nullptr).first,
              MediaSPErr::InvalidArgument);
}

TEST_F(VMSStreamTest, AModelThatFailsToLoadLeavesOnlyTheProcessorsBefore) {
    LogCapture log;
    int results = 0;
    ASSERT_EQ(stream->CreateNCProcessor(L"nc.qef", [] { return NcPerFrameConfig{false, false, false, true, 80.0F}; },
                                        [&results](NcResult&) { ++results; })
                  .first,
              MediaSPErr::NoError);
    // The loader's exception does not escape: it is logged with its text and turned into
    // InternalError.
    EXPECT_EQ(stream->CreateNCProcessor(L"missing.qef", [] { return NcPerFrameConfig{}; }, nullptr).first,
              MediaSPErr::InternalError);
    EXPECT_TRUE(log.Has("VMSStream::CreateNCProcessor(). Exception creating NC processor. exception: "
                        "QefBlobLoader::QefBlobLoader: failed to open the qef file., ncModelPath: missing.qef",
                        spdlog::level::err));
    process(1280);
    // The frame of 320 samples still reaches the first processor once, so the failed creation left
    // nothing behind that blocks the chain.
    EXPECT_EQ(results, 1);
}

TEST_F(VMSStreamTest, FramesAreCutToWholeSamplesAndReachANewProcessorAtOnce) {
    std::vector<std::size_t> sizes;
    ASSERT_EQ(stream->CreateNCProcessor(L"nc.qef", [] { return NcPerFrameConfig{}; },
                                        [&sizes](NcResult& r) { sizes.push_back(r.frame.size()); })
                  .first,
              MediaSPErr::NoError);
    process(1282);  // 320 samples and two stray bytes
    // The callback counts samples, not bytes: 1282 / 4 gives 320 and the remainder is dropped.
    // Nothing waits here, so the result must have been delivered before ProcessAudioFrame
    // returned.
    EXPECT_EQ(sizes, std::vector<std::size_t>{320});
}

TEST_F(VMSStreamTest, AnEmptyPerFrameCallableFailsEachFrameAlone) {
    LogCapture log;
    std::vector<std::int32_t> levels;
    // An empty callable is accepted at creation; calling it throws bad_function_call when a frame
    // arrives.
    ASSERT_EQ(stream->CreateNCProcessor(L"nc.qef", NcPerFrameCallable(), nullptr).first, MediaSPErr::NoError);
    ASSERT_EQ(stream->CreateUtilityProcessor([&levels](FrameEnergyResult& r) { levels.push_back(r.level); }).first,
              MediaSPErr::NoError);
    process(1280);
    process(1280);
    // The utility processor was added after the failing one, and the exception ends the frame
    // before its turn, so it reports nothing.
    EXPECT_TRUE(levels.empty());
    // Two frames give two errors: the first failure neither closes the stream nor removes the
    // processor.
    EXPECT_EQ(log.Count("VMSStream::ProcessFrame(). frameBuffer.size: 1280, std::exception: bad_function_call",
                        spdlog::level::err),
              2U);
}

TEST_F(VMSStreamTest, DeletingAForeignOrNullHandleIsLoggedAndAClosedStreamRefusesEverything) {
    LogCapture log;
    auto other = sdk.CreateStream(std::make_shared<AudioFrameSpec>()).second;
    // A handle that is not zero but belongs to another stream, so it gets past the null check and
    // fails in the lookup instead.
    const ProcHandle foreign = other->CreateUtilityProcessor(nullptr).second;
    stream->DeleteProcessor(0);
    EXPECT_TRUE(log.Has("VMSStream::DeleteProcessor(). Wrong proc handle", spdlog::level::err));
    stream->DeleteProcessor(foreign);
    bool foreignLogged = false;
    for (const auto& line : log.Lines()) {
        // Matches the start of the line alone, leaving the exception's own text open.
        foreignLogged |= line.text.rfind(fmt::format("VMSStream::DeleteProcessor(). procHandle: {}, std::exception: ",
                                                     foreign),
                                         0) == 0;
    }
    EXPECT_TRUE(foreignLogged);
    other->Close();
    // Closing twice must be harmless.
    other->Close();
    EXPECT_EQ(other->CreateUtilityProcessor(nullptr).first, MediaSPErr::NotOpened);
    // Nothing is asserted: a frame sent to a closed stream just has to return without throwing.
    other->ProcessAudioFrame(MediaFrameBuffer{});
}

}  // namespace
}  // namespace Nivra::MediaSP
