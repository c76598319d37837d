/*
 * Checks frame manipulators, which wrap a shared record with a consuming step, a keeping step or
 * both. A temporary argument is given up to the consuming step, a named one is left intact, and
 * the other form steps in when the preferred one is absent. Each call returns an optional, where
 * an empty frame is a result but a missing value means that nothing was produced. Chains feed the
 * result of one manipulator to the next and stop at a missing value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nivra-dsp/FrameManipulators.h"
#include "nivra-dsp/ManipulatorChain.h"
#include "nivra-dsp/Resampler.h"

namespace {

using NIVRA::FrameManipulator;
using NIVRA::FrameManipulatorData;
using Frame = std::vector<float>;

// Values on either limit stay as they are. NaN has no order relative to the limits, and the test
// requires it to come through as NaN instead of turning into one of them.
TEST(FrameManipulatorsTest, ClampBoundsEverySampleAndKeepsNaN) {
    FrameManipulator clamp(NIVRA::makeClampManipulatorData(-32768.0f, 32767.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto out = clamp(Frame{40000.0f, -40000.0f, 12.5f, 32767.0f, -32768.0f, nan});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 6u);
    EXPECT_EQ((*out)[0], 32767.0f);
    EXPECT_EQ((*out)[1], -32768.0f);
    EXPECT_EQ((*out)[2], 12.5f);
    EXPECT_EQ((*out)[3], 32767.0f);
    EXPECT_EQ((*out)[4], -32768.0f);
    EXPECT_TRUE(std::isnan((*out)[5]));

    // A kept input runs the consuming step on a copy.
    const Frame kept{50000.0f};
    EXPECT_EQ(clamp(kept), Frame{32767.0f});
    EXPECT_EQ(kept, Frame{50000.0f});
}

// Both calls return the same record, so all manipulators built on it share its state. An empty
// frame comes back as a present, empty result.
TEST(FrameManipulatorsTest, PassThroughIsOneRecordForTheProcess) {
    const auto a = NIVRA::getPassThroughManipulatorData();
    const auto b = NIVRA::getPassThroughManipulatorData();
    EXPECT_EQ(a.get(), b.get());
    FrameManipulator passThrough(a);
    const Frame frame{1.0f, -2.0f, 3.5f};
    EXPECT_EQ(passThrough(frame), frame);
    EXPECT_EQ(passThrough(Frame(frame)), frame);
    EXPECT_EQ(passThrough(Frame{}), Frame{});
}

TEST(FrameManipulatorsTest, ResampleStepConvertsOrCopies) {
    struct Row {
        std::uint64_t in, out;
        std::size_t size, expected;
    };
    // Equal rates must return the input sample for sample, whatever its length. Otherwise the size
    // follows the ratio: 480 samples from 48000 to 16000 give 160, and 160 the other way give 480.
    const Row rows[] = {
        {16000, 16000, 0, 0},     {16000, 16000, 1, 1},     {16000, 16000, 333, 333},
        {48000, 16000, 480, 160}, {16000, 48000, 160, 480}, {48000, 16000, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.in) + " to " + std::to_string(row.out) + ", " + std::to_string(row.size));
        FrameManipulator resample(NIVRA::makeResampleManipulatorData(row.in, row.out));
        Frame input(row.size);
        for (std::size_t i = 0; i < input.size(); ++i) {
            input[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
        }
        const auto out = resample(input);
        // An empty input is a present, empty result, not a failure.
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), row.expected);
        if (row.in == row.out) {
            EXPECT_EQ(*out, input);
        }
    }
}

TEST(FrameManipulatorsTest, ResampleStepReportsAFrameThatProducedNothing) {
    // Three samples are less than the converter's start-up delay.
    auto resampler = std::make_shared<NIVRA::DSP::Resampler>(16000, 48000, NIVRA::DSP::ResamplerChannels::Mono,
                                                             NIVRA::DSP::ResamplerQuality::Medium);
    // A frame too short to yield output gives a missing value, unlike the empty input above. A
    // null resampler stands for no conversion and hands the frame back unchanged.
    EXPECT_FALSE(NIVRA::resampleStep(resampler, Frame(3, 0.5f)));
    EXPECT_EQ(NIVRA::resampleStep(nullptr, Frame(3, 0.5f)), Frame(3, 0.5f));
}

// Records which form of a step ran.
struct Probe {
    int consumed = 0;
    int kept = 0;
};

// The steps capture the probe by reference, so it must outlive the returned record. A form that is
// not asked for stays an empty std::function, which is how the tests offer only one of the two.
std::shared_ptr<FrameManipulatorData> probeData(Probe& probe, bool consuming, bool keeping, float add) {
    auto data = std::make_shared<FrameManipulatorData>();
    if (consuming) {
        data->consumingStep = [&probe, add](Frame f) -> std::optional<Frame> {
            ++probe.consumed;
            for (float& x : f) {
                x += add;
            }
            return f;
        };
    }
    if (keeping) {
        data->keepingStep = [&probe, add](const Frame& f) -> std::optional<Frame> {
            ++probe.kept;
            // The keeping form sees the input as const and has to add on a copy; the consuming
            // form changes the frame it owns.
            Frame out = f;
            for (float& x : out) {
                x += add;
            }
            return out;
        };
    }
    return data;
}

TEST(FrameManipulatorsTest, TheCallFormChoosesTheStep) {
    struct Row {
        const char* name;
        bool consuming, keeping, givenUp;
        int expectConsumed, expectKept;
    };
    // With both forms present the call decides. With only one, that one runs either way: a kept
    // input is consumed as a copy, and a given-up input is merely read.
    const Row rows[] = {
        {"both, given up", true, true, true, 1, 0},
        {"both, kept", true, true, false, 0, 1},
        {"consuming only, kept", true, false, false, 1, 0},
        {"keeping only, given up", false, true, true, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Probe probe;
        FrameManipulator m(probeData(probe, row.consuming, row.keeping, 1.0f));
        const Frame input{1.0f};
        // Frame(input) is a temporary and selects the given-up call, while the plain name selects
        // the kept one.
        const auto out = row.givenUp ? m(Frame(input)) : m(input);
        EXPECT_EQ(out, Frame{2.0f});
        EXPECT_EQ(probe.consumed, row.expectConsumed);
        EXPECT_EQ(probe.kept, row.expectKept);
    }
    // A record without any step yields a missing value instead of throwing.
    FrameManipulator none(std::make_shared<FrameManipulatorData>());
    EXPECT_FALSE(none(Frame{1.0f}));
}

TEST(FrameManipulatorsTest, EveryRunEmptiesTheHeldInput) {
    Probe probe;
    auto data = probeData(probe, true, false, 0.0f);
    // Filled beforehand so that the check below can tell a cleared slot from one that was never
    // set.
    data->heldInput = Frame{9.0f};
    FrameManipulator m(data);
    m(Frame{1.0f});
    EXPECT_FALSE(data->heldInput);
}

TEST(FrameManipulatorsTest, ChainGivesTheIntermediateUpAndStopsOnNothing) {
    Probe first, second;
    NIVRA::ManipulatorChain chain(FrameManipulator(probeData(first, true, true, 1.0f)),
                                  FrameManipulator(probeData(second, true, true, 10.0f)));
    const Frame input{1.0f, 2.0f};
    // The named input is kept by the first step, but its result is a temporary and is given up to
    // the second, so kept and consumed each rise by one. The values are 1 + 1 + 10 = 12 and 2 + 1
    // + 10 = 13.
    EXPECT_EQ(chain(input), (Frame{12.0f, 13.0f}));
    EXPECT_EQ(first.kept, 1);
    EXPECT_EQ(second.consumed, 1);
    EXPECT_EQ(chain(Frame(input)), (Frame{12.0f, 13.0f}));
    EXPECT_EQ(first.consumed, 1);
    EXPECT_EQ(second.consumed, 2);

    // Chains nest; the noise canceller's way out: scale, clamp, pass through.
    auto failing = std::make_shared<FrameManipulatorData>();
    failing->consumingStep = [](Frame) -> std::optional<Frame> { return std::nullopt; };
    Probe after;
    NIVRA::ManipulatorChain broken(
        NIVRA::ManipulatorChain(FrameManipulator(failing), FrameManipulator(probeData(after, true, true, 1.0f))),
        FrameManipulator(NIVRA::getPassThroughManipulatorData()));
    EXPECT_FALSE(broken(input));
    // Both counters are added because the step behind the failing one must not run in either form.
    EXPECT_EQ(after.consumed + after.kept, 0);

    NIVRA::ManipulatorChain out(
        NIVRA::ManipulatorChain(FrameManipulator(NIVRA::makeClampManipulatorData(-32768.0f, 32767.0f)),
                                FrameManipulator(probeData(after, true, false, -1.0f))),
        FrameManipulator(NIVRA::getPassThroughManipulatorData()));
    // The order shows in the numbers: 40000 is clamped to 32767 and then lowered to 32766.
    // Lowering first would give 39999 and end at 32767.
    EXPECT_EQ(out(Frame{40000.0f, 5.0f}), (Frame{32766.0f, 4.0f}));
}

// The result type may differ from the frame, here a single float, and the configuration travels
// with each call instead of being stored in the record. Only a keeping step is set, so the
// temporary frame falls back to it: (1 + 2) * 0.5 = 1.5.
TEST(FrameManipulatorsTest, StepsMayTakeAPerFrameConfiguration) {
    using Consume = std::function<std::optional<float>(Frame, const float&)>;
    using Keep = std::function<std::optional<float>(const Frame&, const float&)>;
    using Scorer = NIVRA::Manipulator<Consume, Keep, float, Frame, float>;
    auto data = std::make_shared<Scorer::Data>();
    data->keepingStep = [](const Frame& f, const float& weight) -> std::optional<float> {
        float sum = 0.0f;
        for (float x : f) {
            sum += x;
        }
        return sum * weight;
    };
    Scorer scorer(data);
    EXPECT_EQ(scorer(Frame{1.0f, 2.0f}, 0.5f), 1.5f);
}

}  // namespace
