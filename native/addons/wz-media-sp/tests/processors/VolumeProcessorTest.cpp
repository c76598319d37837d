/*
 * Checks that a VolumeProcessor mutes its stream for a "volumeFactor" of 0, passes sound for other
 * accepted factors and refuses invalid ones. withFactor() builds the settings and comesOutSilent()
 * pushes one frame through and judges the output, so a test reads as a row of settings changes
 * with a frame after each. A change made on a running processor shows in the next frame.
 */
#include "processors/VolumeProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"

namespace Nivra::MediaSP {
namespace {

using Testing::LogCapture;

ProcessorSettings withFactor(std::optional<float> factor) {
    ProcessorSettings settings;
    // No factor leaves the parameter out, which is not the same as 0: the stream then stays
    // audible.
    if (factor) {
        settings.parameters["volumeFactor"] = SPParameter(*factor);
    }
    return settings;
}

// One float frame of the default spec (320 samples of 0.5); answers whether it came
// out silent, and checks that it kept its length.
bool comesOutSilent(IProcessor& volume) {
    std::vector<float> samples(320, 0.5F);
    std::vector<float> out;
    // The output is copied while the callback runs, so the checks below do not depend on how long
    // its buffer lives.
    volume.ProcessFrame(MediaFrameBuffer{samples.size() * sizeof(float), reinterpret_cast<std::uint8_t*>(samples.data())},
                        [&out](const MediaFrameBuffer& output) {
                            const auto* begin = reinterpret_cast<const float*>(output.data);
                            out.assign(begin, begin + output.size / sizeof(float));
                        });
    EXPECT_EQ(out.size(), 320U);
    // The input must still hold 0.5 after a muted frame: silence may not be written into the
    // caller's buffer.
    EXPECT_EQ(samples, std::vector<float>(320, 0.5F));
    // One sample other than 0 is enough for false, so false means "not muted" and says nothing
    // about the exact level.
    return out == std::vector<float>(320, 0.0F);
}

TEST(VolumeProcessorTest, OnlyAFactorOfZeroMutes) {
    struct Case {
        std::string name;
        std::optional<float> factor;
        bool silent;
    };
    const std::vector<Case> cases = {{"no factor", std::nullopt, false},
                                     {"factor 0", 0.0F, true},
                                     {"factor 0.5", 0.5F, false},
                                     {"factor 1", 1.0F, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeProcessor volume("vol", false, withFactor(c.factor), std::make_shared<AudioFrameSpec>());
        ASSERT_EQ(volume.Start("graph"), MediaSPErr::NoError);
        EXPECT_EQ(comesOutSilent(volume), c.silent);
    }
}

TEST(VolumeProcessorTest, AnInvalidFactorAtStartIsRefusedOnceAndThenForgotten) {
    // One value above the range and one below it; 0 and 1 themselves are accepted.
    for (float factor : {1.5F, -1.0F}) {
        SCOPED_TRACE(factor);
        LogCapture log;
        VolumeProcessor volume("vol", false, withFactor(factor), std::make_shared<AudioFrameSpec>());
        EXPECT_EQ(volume.Start("graph"), MediaSPErr::InvalidArgument);
        // The StreamId is empty here because the refused start has not put "graph" in force; a
        // refusal on a running stream names it.
        EXPECT_TRUE(log.Has(fmt::format("VolumeProcessor::IsVolumeFactorValid(). Id: vol, StreamId: , VolumeFactor: {}",
                                        factor),
                            spdlog::level::err));
        // The settings were handed over by the refused start: the factor stays 1.
        EXPECT_EQ(volume.Start("graph"), MediaSPErr::NoError);
        EXPECT_FALSE(comesOutSilent(volume));
        // A valid change still works after the refused start, so the processor is not left stuck
        // at the factor 1.
        volume.ChangeSettings(withFactor(0.0F));
        EXPECT_TRUE(comesOutSilent(volume));
    }
}

TEST(VolumeProcessorTest, AnInvalidChangeWhileMutedKeepsTheStreamMuted) {
    LogCapture log;
    VolumeProcessor volume("vol", false, withFactor(0.0F), std::make_shared<AudioFrameSpec>());
    ASSERT_EQ(volume.Start("graph"), MediaSPErr::NoError);
    volume.ChangeSettings(withFactor(-0.1F));
    EXPECT_TRUE(comesOutSilent(volume));
    EXPECT_TRUE(log.Has("VolumeProcessor::IsVolumeFactorValid(). Id: vol, StreamId: graph, VolumeFactor: -0.1"));
    // NaN compares false with every number, so a check written as "below 0 or above 1" would let
    // it through. It has to be refused as well, which keeps the factor at 0.
    volume.ChangeSettings(withFactor(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(comesOutSilent(volume));
}

TEST(VolumeProcessorTest, ASuspendedStepPassesFramesEvenWithFactorZero) {
    VolumeProcessor volume("vol", true, withFactor(0.0F), std::make_shared<AudioFrameSpec>());
    ASSERT_EQ(volume.Start("graph"), MediaSPErr::NoError);
    EXPECT_FALSE(comesOutSilent(volume));
    // The factor 0 was kept during the suspension and applies from the first frame after Resume,
    // with no new settings.
    ASSERT_EQ(volume.Resume(), MediaSPErr::NoError);
    EXPECT_TRUE(comesOutSilent(volume));
}

TEST(VolumeProcessorTest, StartWithoutFrameSpecIsRefused) {
    LogCapture log;
    // The settings are empty and so valid, which leaves the null frame spec as the reason for the
    // refusal.
    VolumeProcessor volume("vol", false, {}, nullptr);
    EXPECT_EQ(volume.Start("graph"), MediaSPErr::InvalidArgument);
    EXPECT_TRUE(log.Has("VolumeProcessor::Start(). Wrong FrameSpec specified. Id: vol, StreamId: graph"));
}

}  // namespace
}  // namespace Nivra::MediaSP
