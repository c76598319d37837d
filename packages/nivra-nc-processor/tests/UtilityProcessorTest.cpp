// The utility processor's energy levels through its maker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/UtilityProcessor.h"

namespace {

namespace UT = NIVRA::Audio::Utility;
using NIVRA::Audio::StreamDescriptor;

// Gives the same answer on every call, so a test fixes once, at construction, whether its frames
// are to be measured.
class Supplier : public UT::PerFrameConfigurationSupplier {
public:
    explicit Supplier(bool measure) : m_measure(measure) {}
    value_type operator()() override { return {m_measure}; }

private:
    bool m_measure;
};

// Keeps every reported level in call order: the last entry belongs to the newest frame, and the
// size counts the handler calls.
class Levels : public UT::ResultHandlerInputFrameEnergy {
public:
    void operator()(value_type& result) override { levels.push_back(result.level); }
    std::vector<std::int32_t> levels;
};

struct Utility {
    // The handler is made in the initialiser list because createProcessor receives it in the body;
    // test and processor then share one object. The descriptor is a local that ends with this
    // constructor, so the tests also depend on the processor not needing it afterwards.
    explicit Utility(std::shared_ptr<UT::PerFrameConfigurationSupplier> supplier) : levels(std::make_shared<Levels>()) {
        const StreamDescriptor descriptor{10, 16000};
        processor = UT::createProcessor({L"", 1}, &descriptor, UT::ModelConfig{}, std::move(supplier), levels);
    }

    // Takes the frame by value because process receives a mutable reference; comparing it with the
    // untouched copy checks that measuring leaves the samples alone. Reading back() relies on
    // process having called the handler before it returns.
    std::int32_t levelOf(std::vector<float> frame) {
        const std::vector<float> original = frame;
        processor->process(frame);
        EXPECT_EQ(frame, original);
        return levels->levels.back();
    }

    std::shared_ptr<Levels> levels;
    std::shared_ptr<UT::Processor<float, UT::ResultHandlerInputFrameEnergy>> processor;
};

// A frame whose mean square is m: alternating +-sqrt(m).
std::vector<float> frameWithMeanSquare(double meanSquare, std::size_t size = 160) {
    std::vector<float> frame(size);
    const auto amplitude = static_cast<float>(std::sqrt(meanSquare));
    for (std::size_t i = 0; i < size; ++i) {
        // Both signs square to the same value, so the mean square holds for odd sizes too.
        frame[i] = i % 2 == 0 ? amplitude : -amplitude;
    }
    return frame;
}

TEST(UtilityProcessor, ReportsTheLevelOfTheFramesMeanSquare) {
    struct Case {
        double meanSquare;
        std::int32_t level;
    };
    Utility utility(std::make_shared<Supplier>(true));
    EXPECT_FALSE(utility.processor->isEnabled());
    // One processor serves all the cases, so a level must not depend on earlier frames. Mean
    // squares 1.0 and 4.0 both give 100, the top of the scale.
    for (const Case& c :
         {Case{0.0, 0}, Case{1e-6, 15}, Case{0.01, 74}, Case{0.1, 89}, Case{1.0, 100}, Case{4.0, 100}}) {
        SCOPED_TRACE("mean square " + std::to_string(c.meanSquare));
        EXPECT_EQ(utility.levelOf(frameWithMeanSquare(c.meanSquare)), c.level);
    }
    // Exactly the reference: half the samples at full scale.
    std::vector<float> half(160, 0.0f);
    // 80 ones in 160 samples give a mean square of 80 / 160 = 0.5.
    for (std::size_t i = 0; i < half.size(); i += 2) {
        half[i] = 1.0f;
    }
    EXPECT_EQ(utility.levelOf(half), 100);
    // The sum is taken in double precision: 1e-6 over 4800 samples is still 15.
    EXPECT_EQ(utility.levelOf(frameWithMeanSquare(1e-6, 4800)), 15);
    // No samples, no energy.
    EXPECT_EQ(utility.levelOf({}), 0);
}

TEST(UtilityProcessor, ReportsZeroForFramesItIsNotAskedToMeasure) {
    for (const auto& supplier :
         {std::shared_ptr<UT::PerFrameConfigurationSupplier>(),
          std::shared_ptr<UT::PerFrameConfigurationSupplier>(std::make_shared<Supplier>(false))}) {
        SCOPED_TRACE(supplier ? "supplier answers false" : "no supplier");
        Utility utility(supplier);
        // A measured frame of mean square 0.5 reports 100, as the test above shows, so 0 here can
        // only mean that the energy was not taken.
        EXPECT_EQ(utility.levelOf(frameWithMeanSquare(0.5)), 0);
        // The handler is still called once for an unmeasured frame.
        EXPECT_EQ(utility.levels->levels.size(), 1u);
    }
}

// Without a descriptor or a handler nothing is made.
TEST(UtilityProcessorTest, RefusesAMissingDescriptorOrHandler) {
    const StreamDescriptor descriptor{10, 16000};
    EXPECT_THAT(
        [&] {
            // The handler is valid and a null supplier is accepted, which leaves the descriptor as
            // the only cause of the exception.
            UT::createProcessor({L"", 1}, nullptr, UT::ModelConfig{}, nullptr, std::make_shared<Levels>());
        },
        ::testing::ThrowsMessage<NIVRA::COMMON::VmsInvalidParameterException>(
            ::testing::StrEq("Utility::createProcessor: No stream descriptor.")));
    EXPECT_THAT(
        [&] {
            UT::createProcessor({L"", 1}, &descriptor, UT::ModelConfig{}, nullptr, nullptr);
        },
        ::testing::ThrowsMessage<NIVRA::COMMON::VmsInvalidParameterException>(
            ::testing::StrEq("Utility::Processor: No result handler.")));
}

}  // namespace
