/*
 * Feeds a StreamStatsProcessor constant audio frames and checks which statistics reports reach its
 * "streamStats" callback. The fixture sets up an SDK on fake makers with two models, "a" and "b";
 * make() builds a processor whose callback appends to `reports`, and run() pushes frames through
 * it. A report falls due after 20 frames, and the tests look at `reports` right after run()
 * without waiting, so they rely on InlineInvoke having delivered the callback by then.
 */
#include "processors/StreamStatsProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "processors/InlineInvoke.h"
#include "vms/FakeMakers.h"
#include "vms/NivraMediaSDK.h"

namespace Nivra::MediaSP {
namespace {

using Nivra::Testing::InlineInvoke;

class StreamStatsProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(media->Initialize(6, L"/models/",
                                    {{SDKModelType::NC, "a", L"a.qef"}, {SDKModelType::NC, "b", L"b.qef"}}, L"/tmp"),
                  MediaSPErr::NoError);
        // Drops the paths noted during Initialize, so that the tests count just the models loaded
        // by their own streams.
        fakes->modelPaths.clear();
    }
    void TearDown() override { media->Finalize(); }

    std::shared_ptr<StreamStatsProcessor> make(const std::string& modelName, bool suspended = false) {
        ProcessorSettings settings;
        // An empty name leaves "modelName" out altogether, which is the case of a processor
        // without a model.
        if (!modelName.empty()) {
            settings.parameters["modelName"] = SPParameter(modelName);
        }
        // The callback holds `this`, so the fixture has to outlive the processor; the tests keep
        // theirs in a local variable.
        settings.callbacks["streamStats"] = [this](const std::string&, const ParameterMap& p) { reports.push_back(p); };
        return std::make_shared<StreamStatsProcessor>("ss", suspended, settings, frameSpec, media,
                                                      std::make_shared<InlineInvoke>());
    }
    // Runs `count` frames of 0.25 samples and checks each passes unchanged.
    void run(IProcessor& step, int count) {
        for (int i = 0; i < count; ++i) {
            // 320 floats are the 1280 bytes of one 10 ms frame at 32000 Hz, so 20 frames make 200
            // ms of audio.
            std::vector<float> samples(320, 0.25F);
            std::vector<float> out;
            step.ProcessFrame(MediaFrameBuffer{1280, reinterpret_cast<std::uint8_t*>(samples.data())},
                              [&out](const MediaFrameBuffer& o) {
                                  const auto* f = reinterpret_cast<const float*>(o.data);
                                  out.assign(f, f + o.size / sizeof(float));
                              });
            EXPECT_EQ(out, std::vector<float>(320, 0.25F));
        }
    }

    std::shared_ptr<Testing::FakeLog> fakes = std::make_shared<Testing::FakeLog>();
    std::shared_ptr<NivraMediaSDK> media = std::make_shared<NivraMediaSDK>(Testing::fakeMakers(fakes));
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
    std::vector<ParameterMap> reports;
};

TEST_F(StreamStatsProcessorTest, MeasuresWithoutPublishingAndReportsTheFrameLevel) {
    auto stats = make("a");
    ASSERT_EQ(stats->Start("s"), MediaSPErr::NoError);
    run(*stats, 20);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].at("talkTime").floatValue, 0.0F);
    ASSERT_EQ(stats->Stop(), MediaSPErr::NoError);
    ASSERT_EQ(reports.size(), 2U);
    // No frame came after the first report, so the one sent by Stop carries an energy of 0.
    EXPECT_EQ(reports[1].at("frameEnergy").floatValue, 0.0F);
}

TEST_F(StreamStatsProcessorTest, WithoutModelTheFrameEnergyIsTheLevel) {
    auto stats = make("");
    ASSERT_EQ(stats->Start("s"), MediaSPErr::NoError);
    run(*stats, 20);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_GT(reports[0].at("frameEnergy").floatValue, 0.0F);
    EXPECT_EQ(reports[0].at("talkTime").floatValue, 0.0F);
}

TEST_F(StreamStatsProcessorTest, ASuspendedStepCountsNoLevel) {
    auto stats = make("a", true);
    ASSERT_EQ(stats->Start("s"), MediaSPErr::NoError);
    run(*stats, 40);
    // 40 frames would be enough for two reports if the step were active.
    EXPECT_TRUE(reports.empty());
}

TEST_F(StreamStatsProcessorTest, OnlyALoadableOtherModelMakesANewStream) {
    Nivra::Testing::LogCapture log;
    auto stats = make("a");
    ASSERT_EQ(stats->Start("s"), MediaSPErr::NoError);
    EXPECT_EQ(fakes->modelPaths.size(), 1U);
    stats->ChangeSettings({{{"modelName", SPParameter("unknown")}}, {}});
    run(*stats, 20);
    EXPECT_TRUE(reports.empty());  // the stream is closed
    // A name that failed is not remembered as the current one: setting it again tries again and
    // logs a second error.
    stats->ChangeSettings({{{"modelName", SPParameter("unknown")}}, {}});
    run(*stats, 1);
    EXPECT_EQ(log.Count("StreamStatsProcessor::CreateVMSStream(). Wrong Energy model name specified. Id: ss, "
                        "StreamId: s, Config: {ModelName: 'unknown', StreamStatsCB: Exists}",
                        spdlog::level::err),
              2U);
    stats->ChangeSettings({{{"modelName", SPParameter("a")}}, {}});
    run(*stats, 20);
    EXPECT_TRUE(reports.empty());  // back to the name in force: nothing is made
    stats->ChangeSettings({{{"modelName", SPParameter("b")}}, {}});
    run(*stats, 20);
    // The 41 frames passed while no stream was open add no report; the count starts with the
    // stream made for "b".
    EXPECT_EQ(reports.size(), 1U);
    EXPECT_EQ(fakes->modelPaths.back(), L"/models/b.qef");
}

TEST_F(StreamStatsProcessorTest, ACallbackChangeAloneKeepsTheEarlierCallback) {
    auto stats = make("a");
    ASSERT_EQ(stats->Start("s"), MediaSPErr::NoError);
    int other = 0;
    // The model name stays "a", so the callback is the one thing that differs, and that does not
    // rebuild the stream.
    ProcessorSettings change{{{"modelName", SPParameter("a")}}, {}};
    change.callbacks["streamStats"] = [&other](const std::string&, const ParameterMap&) { ++other; };
    stats->ChangeSettings(change);
    run(*stats, 20);
    EXPECT_EQ(reports.size(), 1U);
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace Nivra::MediaSP
