#include "processors/NoiseCanceller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../platform/nivra-aec/tests/EchoScene.h"
#include "Capturer.h"
#include "Graph.h"
#include "LogCapture.h"
#include "Renderer.h"
#include "graph/TestMedia.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-nc-processor/NcModelConfig.h"
#include "processors/InlineInvoke.h"
#include "processors/StreamStatsProcessor.h"
#include "vms/FakeMakers.h"
#include "vms/NivraMediaSDK.h"

namespace Nivra::MediaSP {
namespace {

using Nivra::Testing::LogCapture;

using Nivra::Testing::InlineInvoke;

struct Report {
    std::string id;
    ParameterMap parameters;
    float value(const std::string& name) const { return parameters.at(name).floatValue; }
};

// A frame of the spec's size, every sample `value`, and what comes out of a step.
struct Frame {
    explicit Frame(const AudioFrameSpec& spec, float value = 0.25F)
        : samples(static_cast<std::size_t>(spec.FrameSize() / sizeof(float)), value) {}
    MediaSPErr runThrough(IProcessor& step) {
        out.clear();
        return step.ProcessFrame(
            MediaFrameBuffer{samples.size() * sizeof(float), reinterpret_cast<std::uint8_t*>(samples.data())},
            [this](const MediaFrameBuffer& output) {
                const auto* begin = reinterpret_cast<const float*>(output.data);
                out.assign(begin, begin + output.size / sizeof(float));
            });
    }
    std::vector<float> samples;
    std::vector<float> out;
};

class NoiseCancellerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(media->Initialize(6, L"/models/",
                                    {{SDKModelType::NC, "nc", L"nc.qef"},
                                     {SDKModelType::NC, "energy", L"energy.qef"},
                                     {SDKModelType::RD, "rd", L"rd.qef"}},
                                    L"/tmp"),
                  MediaSPErr::NoError);
        fakes->modelPaths.clear();
    }
    void TearDown() override { media->Finalize(); }

    std::shared_ptr<NoiseCanceller> make(ParameterMap parameters, AudioFrameSpecPtr spec = nullptr,
                                         bool suspended = false) {
        ProcessorSettings settings{std::move(parameters), {}};
        settings.callbacks["streamStats"] = [this](const std::string& id, const ParameterMap& p) {
            reports.push_back({id, p});
        };
        return std::make_shared<NoiseCanceller>("nc1", suspended, settings, spec ? spec : frameSpec, media, invoker);
    }

    std::shared_ptr<Testing::FakeLog> fakes = std::make_shared<Testing::FakeLog>();
    std::shared_ptr<NivraMediaSDK> media = std::make_shared<NivraMediaSDK>(Testing::fakeMakers(fakes));
    std::shared_ptr<InlineInvoke> invoker = std::make_shared<InlineInvoke>();
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
    std::vector<Report> reports;
};

TEST_F(NoiseCancellerTest, ReportsEvery200MillisecondsOfFramesWithTheirNames) {
    for (std::uint32_t duration : {10U, 15U, 40U}) {
        SCOPED_TRACE(duration);
        reports.clear();
        auto spec = std::make_shared<AudioFrameSpec>(AudioFrameSpec{{AudioSampleFormat::Float, 16000, 1}, duration});
        auto nc = make({{"ncModel", SPParameter("nc")}}, spec);
        ASSERT_EQ(nc->Start("s"), MediaSPErr::NoError);
        const std::size_t period = 200 / duration;
        Frame frame(*spec);
        for (std::size_t i = 0; i < 2 * period; ++i) {
            ASSERT_EQ(frame.runThrough(*nc), MediaSPErr::NoError);
            EXPECT_EQ(reports.size(), (i + 1) / period);
        }
        ASSERT_EQ(reports.size(), 2U);
        EXPECT_EQ(reports[0].id, "nc1");
        EXPECT_EQ(reports[0].parameters.size(), 9U);
        for (const char* name : {"talkTime", "noNoise", "lowNoise", "mediumNoise", "highNoise",
                                 "cleanedSecondarySpeech", "noSecondarySpeech", "undefinedSecondarySpeech",
                                 "frameEnergy"}) {
            EXPECT_EQ(reports[0].parameters.count(name), 1U) << name;
        }
        // The double counts 10 ms of talk per frame; the level is the suppression level.
        EXPECT_EQ(reports[1].value("talkTime"), static_cast<float>(20 * period));
        EXPECT_EQ(reports[1].value("frameEnergy"), 100.0F);
        // The cleaned frame replaces the graph's.
        EXPECT_EQ(frame.out, std::vector<float>(frame.samples.size(), 0.125F));

        ASSERT_EQ(nc->Stop(), MediaSPErr::NoError);
        ASSERT_EQ(reports.size(), 3U);
        EXPECT_EQ(reports[2].value("frameEnergy"), 0.0F);
        EXPECT_EQ(reports[2].value("talkTime"), static_cast<float>(20 * period));
    }
}

TEST_F(NoiseCancellerTest, StartRefusesRingtoneSettingsOutOfRangeOrWithoutModel) {
    struct Case {
        float threshold;
        std::string rdModel;
        MediaSPErr expected;
        std::wstring modelPath;
    };
    const std::vector<Case> cases = {
        {0.5F, "", MediaSPErr::InvalidArgument, L""},
        {1.5F, "rd", MediaSPErr::InvalidArgument, L""},
        {-0.1F, "rd", MediaSPErr::InvalidArgument, L""},
        {0.00005F, "rd", MediaSPErr::NoError, L"/models/nc.qef"},
        {0.5F, "rd", MediaSPErr::NoError, L"/models/rd.qef|/models/nc.qef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        LogCapture log;
        fakes->modelPaths.clear();
        auto nc = make({{"ncModel", SPParameter("nc")}, {"rdThreshold", SPParameter(c.threshold)},
                        {"rdModel", SPParameter(c.rdModel)}});
        EXPECT_EQ(nc->Start("s"), c.expected);
        if (c.expected != MediaSPErr::NoError) {
            EXPECT_TRUE(log.Has(fmt::format("NoiseCanceller::Start(). Wrong configuration. Id: nc1, StreamId: s, Config: "
                                            "{{NCModel: 'nc', StreamStatsCB: Exists, RDThreshold: {}, RDModel: '{}', "
                                            "EnergyModel: '', NoiseSuppressionLevel: 100}}",
                                            c.threshold, c.rdModel),
                                spdlog::level::err));
            EXPECT_TRUE(fakes->modelPaths.empty());
        } else {
            EXPECT_EQ(fakes->modelPaths.front(), c.modelPath);
            EXPECT_EQ(nc->Stop(), MediaSPErr::NoError);
        }
    }
}

TEST_F(NoiseCancellerTest, TheSuppressionLevelIsClampedAndChangesWithoutANewStream) {
    auto nc = make({{"ncModel", SPParameter("nc")}, {"noiseSuppressionLevel", SPParameter(150.0F)}});
    ASSERT_EQ(nc->Start("s"), MediaSPErr::NoError);
    Frame frame(*frameSpec);
    for (int i = 0; i < 20; ++i) {
        frame.runThrough(*nc);
    }
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].value("frameEnergy"), 100.0F);
    const std::size_t streamsBefore = fakes->modelPaths.size();
    nc->ChangeSettings({{{"noiseSuppressionLevel", SPParameter(-5.0F)}}, {}});
    for (int i = 0; i < 20; ++i) {
        frame.runThrough(*nc);
    }
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[1].value("frameEnergy"), 0.0F);
    EXPECT_EQ(fakes->modelPaths.size(), streamsBefore);
}

TEST_F(NoiseCancellerTest, WhileSuspendedFramesPassAndTheEnergyStreamMeasures) {
    auto nc = make({{"ncModel", SPParameter("nc")}, {"energyModel", SPParameter("energy")}}, nullptr, true);
    ASSERT_EQ(nc->Start("s"), MediaSPErr::NoError);
    Frame frame(*frameSpec);
    for (int i = 0; i < 20; ++i) {
        frame.runThrough(*nc);
    }
    EXPECT_EQ(frame.out, frame.samples);
    ASSERT_EQ(reports.size(), 1U);
    // The energy stream runs at level 0: its levels are (0 + 0) / 2.
    EXPECT_EQ(reports[0].value("frameEnergy"), 0.0F);
    EXPECT_EQ(reports[0].value("talkTime"), 200.0F);
}

TEST_F(NoiseCancellerTest, AnUnknownModelIsRefusedAtStartAndPassesFramesAfterAChange) {
    LogCapture log;
    auto unknown = make({{"ncModel", SPParameter("nope")}});
    EXPECT_EQ(unknown->Start("s"), MediaSPErr::InvalidArgument);
    EXPECT_FALSE(unknown->IsStarted());

    auto nc = make({{"ncModel", SPParameter("nc")}});
    ASSERT_EQ(nc->Start("s"), MediaSPErr::NoError);
    nc->ChangeSettings({{{"ncModel", SPParameter("nope")}}, {}});
    Frame frame(*frameSpec);
    EXPECT_EQ(frame.runThrough(*nc), MediaSPErr::NoError);
    EXPECT_EQ(frame.out, frame.samples);
    nc->ChangeSettings({{{"ncModel", SPParameter("nc")}}, {}});
    frame.runThrough(*nc);
    EXPECT_EQ(frame.out, std::vector<float>(frame.samples.size(), 0.125F));
}

TEST_F(NoiseCancellerTest, WithoutCallbackNothingIsReportedNotEvenAtStop) {
    auto nc = std::make_shared<NoiseCanceller>("nc1", false, ProcessorSettings{{{"ncModel", SPParameter("nc")}}, {}},
                                               frameSpec, media, invoker);
    ASSERT_EQ(nc->Start("s"), MediaSPErr::NoError);
    Frame frame(*frameSpec);
    for (int i = 0; i < 40; ++i) {
        frame.runThrough(*nc);
    }
    ASSERT_EQ(nc->Stop(), MediaSPErr::NoError);
    EXPECT_TRUE(reports.empty());
}

// The processing thread posts reports that the statistics worker runs, a waiting
// report giving way to a newer one.
TEST_F(NoiseCancellerTest, ReportsCrossToTheStatisticsWorker) {
    auto worker = std::make_shared<Utils::AsyncInvoke<std::string, 1>>();
    std::mutex lock;
    std::condition_variable arrived;
    int received = 0;
    bool final = false;
    float finalTalkTime = 0.0F;
    ProcessorSettings settings{{{"ncModel", SPParameter("nc")}}, {}};
    settings.callbacks["streamStats"] = [&](const std::string&, const ParameterMap& p) {
        std::lock_guard guard(lock);
        ++received;
        if (p.at("frameEnergy").floatValue == 0.0F) {
            final = true;
            finalTalkTime = p.at("talkTime").floatValue;
        }
        arrived.notify_all();
    };
    auto nc = std::make_shared<NoiseCanceller>("nc1", false, settings, frameSpec, media, worker);
    ASSERT_EQ(nc->Start("s"), MediaSPErr::NoError);
    std::thread processing([&] {
        Frame frame(*frameSpec);
        for (int i = 0; i < 400; ++i) {
            frame.runThrough(*nc);
        }
    });
    processing.join();
    ASSERT_EQ(nc->Stop(), MediaSPErr::NoError);
    {
        // The final report is the newest, so no later one can replace it.
        std::unique_lock guard(lock);
        ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(10), [&] { return final; }));
        EXPECT_EQ(finalTalkTime, 4000.0F);
        EXPECT_LE(received, 21);
    }
    worker->Stop();
}

// A noise canceller in a graph cleans a generated noisy signal exactly as the SDK
// core's own processor does on the same frames.
TEST(NoiseCancellerGraphTest, CleansAGraphsFramesAsTheCoreProcessorDoes) {
    // The build names the committed model.
    const std::filesystem::path model = NIVRA_TRAINED_NC_MODEL;
    ASSERT_TRUE(std::filesystem::exists(model)) << model;
    const auto frameSpec = std::make_shared<AudioFrameSpec>();  // float, 32 kHz, mono, 10 ms
    const std::size_t frameSamples = 320;
    const std::size_t frames = 150;
    auto signal = echo_scene::speechLike(frameSamples * frames, 32000, 17, 160.0F);
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0.0F, 0.02F);
    for (float& v : signal) {
        v += noise(rng);
    }

    // The core's own processor on the same frames.
    std::vector<std::vector<float>> expected;
    {
        NIVRA::SDK core(NIVRA::standardProcessorMakers());
        core.initialize(NIVRA::SDK::InitParams{L"/tmp", 1, 6, nullptr});
        auto* stream = core.createStream(NIVRA::Audio::StreamDescriptor{10, 32000});
        auto supplier = std::make_shared<NIVRA::InheritedLambdaForSupplier<Testing::NC::PerFrameConfigurationSupplier,
                                                                           NcPerFrameCallable>>(
            [] { return NcPerFrameConfig{false, false, false, true, 100.0F}; });
        auto handler = std::make_shared<
            NIVRA::InheritedLambdaForHandler<Testing::NC::ResultHandlerWithStats<float>, NcResult&, NcResultCallable>>(
            [&expected](NcResult& r) { expected.push_back(r.frame); });
        auto* processor =
            core.createNcProcessor(stream, NIVRA::Audio::NoiseCancellation::NcModelConfig{32000, model.wstring(), nullptr, 0},
                                   supplier, handler);
        core.enableProcessor(stream, processor);
        for (std::size_t f = 0; f < frames; ++f) {
            std::vector<float> frame(signal.begin() + f * frameSamples, signal.begin() + (f + 1) * frameSamples);
            NIVRA::SDK::processFrame(stream, frame);
        }
        core.finalize();
    }
    ASSERT_EQ(expected.size(), frames);

    auto media = std::make_shared<NivraMediaSDK>();
    ASSERT_EQ(media->Initialize(6, model.parent_path().wstring() + L"/", {{SDKModelType::NC, "trained", model.filename().wstring()}},
                                L"/tmp"),
              MediaSPErr::NoError);
    auto source = std::make_shared<Nivra::Testing::TestSource>();
    auto sink = std::make_shared<Nivra::Testing::TestSink>();
    auto nc = std::make_shared<NoiseCanceller>("nc", false, ProcessorSettings{{{"ncModel", SPParameter("trained")}}, {}},
                                               frameSpec, media, std::make_shared<InlineInvoke>());
    auto graph = std::make_shared<Graph>(
        std::make_shared<GraphSpec>(GraphSpec{"g", {}, {}}), frameSpec,
        std::make_shared<Capturer>(source, frameSpec->FrameSize(), 10),
        ProcessorList{{"nc", nc}, {"Renderer_g", std::make_shared<Renderer>(sink, frameSpec->FrameSize(), 10)}},
        nullptr);
    ASSERT_EQ(graph->Start("s").first, MediaSPErr::NoError);
    for (std::size_t f = 0; f < frames; ++f) {
        Nivra::Testing::Bytes bytes(frameSamples * sizeof(float));
        std::memcpy(bytes.data(), &signal[f * frameSamples], bytes.size());
        ASSERT_TRUE(source->Deliver(bytes));
        ASSERT_TRUE(sink->WaitForFrames(f + 1));
    }
    ASSERT_EQ(graph->Stop(), MediaSPErr::NoError);
    const auto cleaned = sink->Frames();
    ASSERT_EQ(cleaned.size(), frames);
    double removed = 0.0;
    double kept = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<float> out(frameSamples);
        std::memcpy(out.data(), cleaned[f].data(), cleaned[f].size());
        ASSERT_EQ(out, expected[f]) << "frame " << f;
        for (std::size_t i = 0; i < frameSamples; ++i) {
            kept += static_cast<double>(out[i]) * out[i];
            removed += static_cast<double>(signal[f * frameSamples + i]) * signal[f * frameSamples + i];
        }
    }
    // The frames were really cleaned, not passed through.
    EXPECT_LT(kept, removed);
    media->Finalize();
}

}  // namespace
}  // namespace Nivra::MediaSP
