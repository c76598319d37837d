// The ringtone-exclusive noise canceller over stand-in inner processors: the makers
// of the ringtone and noise-cancellation processors are defined here under their
// real names, so the processor under test builds these instead.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace RD = NIVRA::Audio::RingtoneDetection;
namespace RT = NIVRA::Audio::RTExclusiveNC;
using NIVRA::SDK;
using NIVRA::Audio::StreamDescriptor;
using NcValue = NC::PerFrameConfigurationSupplier::value_type;

struct World {
    std::vector<std::string> events;
    // The scores the ringtone stand-in reports, one per frame.
    std::vector<float> scores;
    bool ringtoneThrows = false;
    // A text that is not empty makes the maker throw with that message; the same goes for
    // failNcMaker.
    std::string failRingtoneMaker;
    std::string failNcMaker;
    std::vector<RD::ModelConfig> ringtoneModels;
    std::vector<NC::NcModelConfig> ncModels;
    std::vector<StreamDescriptor> descriptors;
    // The supplier that the processor under test built for its noise canceller. Tests can call it
    // directly to see the options as they stand between frames.
    std::shared_ptr<NC::PerFrameConfigurationSupplier> ncSupplier;
    std::shared_ptr<NC::ResultHandlerWithStats<float>> ncHandler;
    // One entry per processed frame, holding the options as the noise canceller read them.
    std::vector<NcValue> ncSaw;
};

World g_world;

class FakeRingtone : public RD::Processor<float> {
public:
    FakeRingtone(const StreamDescriptor& descriptor, std::shared_ptr<RD::ResultHandler> handler)
        : Processor(descriptor), m_scoreHandler(std::move(handler)) {}
    ~FakeRingtone() override { g_world.events.push_back("rd.destroyed"); }

    // Logs before it throws, so a refused frame still shows up as an attempt. The samples are left
    // untouched, which means that a changed frame points to the noise canceller.
    void process(std::vector<float>&) override {
        g_world.events.push_back("rd.process");
        if (g_world.ringtoneThrows) {
            throw NIVRA::COMMON::VmsInvalidParameterException("ringtone refused the frame");
        }
        // Needs at least one score left: front() on an empty vector is undefined, so a test must
        // script as many scores as it runs frames.
        const float score = g_world.scores.front();
        g_world.scores.erase(g_world.scores.begin());
        (*m_scoreHandler)(score);
    }
    void finalize() override { g_world.events.push_back("rd.finalize"); }
    void setStreamDescriptor(const StreamDescriptor& d) override {
        g_world.events.push_back("rd.descriptor " + std::to_string(d.frameDurationMs));
    }

private:
    std::shared_ptr<RD::ResultHandler> m_scoreHandler;
};

class FakeNc : public NC::Processor<float, NC::ResultHandlerWithStats<float>> {
public:
    explicit FakeNc(const StreamDescriptor& descriptor) : Processor(descriptor) {}
    ~FakeNc() override { g_world.events.push_back("nc.destroyed"); }

    void process(std::vector<float>& frame) override {
        g_world.events.push_back("nc.process");
        // Asks for the options after logging the call. Supplier events that come before
        // "nc.process" therefore belong to the processor under test and not to this read.
        g_world.ncSaw.push_back((*g_world.ncSupplier)());
        for (float& sample : frame) {
            // Halves the samples even when bypass is set. The frame then shows that the call was
            // made, while the bypass decision is read from ncSaw.
            sample *= 0.5f;
        }
    }
    void finalize() override { g_world.events.push_back("nc.finalize"); }
    void setStreamDescriptor(const StreamDescriptor& d) override {
        g_world.events.push_back("nc.descriptor " + std::to_string(d.frameDurationMs));
    }
};

}  // namespace

namespace NIVRA::Audio::RingtoneDetection {
std::shared_ptr<Processor<float>> createProcessor(const SDK::ProcessorContext&, const StreamDescriptor* descriptor,
                                                  const ModelConfig& config, std::shared_ptr<ResultHandler> handler) {
    // The call and its arguments are recorded before the scripted failure, so a failing maker
    // still leaves "rd.made" behind.
    g_world.events.push_back("rd.made");
    g_world.ringtoneModels.push_back(config);
    // Dereferences without a check, so a missing descriptor has to be refused before this maker is
    // reached.
    g_world.descriptors.push_back(*descriptor);
    if (!g_world.failRingtoneMaker.empty()) {
        throw COMMON::VmsFileReadFailureException(g_world.failRingtoneMaker);
    }
    return std::make_shared<FakeRingtone>(*descriptor, std::move(handler));
}
}  // namespace NIVRA::Audio::RingtoneDetection

namespace NIVRA::Audio::NoiseCancellation {
std::shared_ptr<Processor<float, ResultHandlerWithStats<float>>> createProcessor(
    const SDK::ProcessorContext&, const StreamDescriptor* descriptor, const NcModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<ResultHandlerWithStats<float>> handler) {
    g_world.events.push_back("nc.made");
    g_world.ncModels.push_back(config);
    g_world.descriptors.push_back(*descriptor);
    // Thrown before the supplier and the handler are stored, so a failed creation leaves neither
    // of them in g_world.
    if (!g_world.failNcMaker.empty()) {
        throw COMMON::VmsModelLoadingException(g_world.failNcMaker);
    }
    g_world.ncSupplier = std::move(supplier);
    g_world.ncHandler = std::move(handler);
    return std::make_shared<FakeNc>(*descriptor);
}
}  // namespace NIVRA::Audio::NoiseCancellation

namespace {

// Answers each call with the next of its values, the last one repeated.
class ScriptedSupplier : public RT::PerFrameConfigurationSupplier {
public:
    // Needs at least one value: with an empty list size() - 1 wraps around and the index runs out
    // of range.
    explicit ScriptedSupplier(std::vector<value_type> values) : m_values(std::move(values)) {}
    value_type operator()() override {
        g_world.events.push_back("supplier");
        // With four values, calls one to four return them in turn, and the fifth and later ones
        // return the fourth again.
        const value_type value = m_values[std::min(m_calls, m_values.size() - 1)];
        ++m_calls;
        return value;
    }

private:
    std::vector<value_type> m_values;
    std::size_t m_calls = 0;
};

// Discards the statistics. The tests still need an object of this kind because creation refuses a
// null handler.
class NoStats : public NC::ResultHandlerWithStats<float> {
public:
    void operator()(value_type&) override {}
};

// Static arrays, so the pointers in the model configuration stay valid for as long as a processor
// might use them. The different lengths would expose a swap of the two models or their sizes.
const unsigned char kRingtoneBlob[3] = {1, 2, 3};
const unsigned char kNcBlob[5] = {4, 5, 6, 7, 8};

RT::ModelConfig modelConfig(float threshold) {
    return {48000, threshold, L"ringtone.qef", L"nc.qef", kRingtoneBlob, sizeof kRingtoneBlob, kNcBlob, sizeof kNcBlob};
}

class RTExclusiveNCProcessorTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps one test's script from reaching the next, and the second reset
    // also drops the supplier and handler that g_world still holds.
    void SetUp() override { g_world = World{}; }
    void TearDown() override { g_world = World{}; }

    std::shared_ptr<RT::Processor<float, NC::ResultHandlerWithStats<float>>> make(
        float threshold, std::shared_ptr<RT::PerFrameConfigurationSupplier> supplier = nullptr) {
        // Gone once make returns, so the descriptor may be read through this pointer during
        // creation only.
        const StreamDescriptor descriptor{10, 48000};
        return RT::createProcessor({L"", 1}, &descriptor, modelConfig(threshold), std::move(supplier), m_handler);
    }

    void runFrames(RT::Processor<float, NC::ResultHandlerWithStats<float>>& processor, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // 480 samples are 10 ms at 48000 Hz, matching the descriptor in make. Each round
            // starts from fresh ones, so 0.5 means that the noise canceller ran exactly once on
            // the frame, bypassed or not.
            std::vector<float> frame(480, 1.0f);
            processor.process(frame);
            EXPECT_EQ(frame[0], 0.5f);
        }
    }

    std::shared_ptr<NoStats> m_handler = std::make_shared<NoStats>();
};

TEST_F(RTExclusiveNCProcessorTest, BypassesExactlyTheFramesScoredAboveTheThreshold) {
    auto processor = make(0.5f);
    EXPECT_FALSE(processor->isEnabled());
    // Before any frame the noise canceller would see no bypass, no flags, level 100.
    const NcValue initial = (*g_world.ncSupplier)();
    EXPECT_FALSE(initial.bypass || initial.skipStats || initial.backgroundSpeakerFix || initial.publishStats);
    EXPECT_EQ(initial.level, 100.0f);

    // The comparison is strict: 0.5 at a threshold of 0.5 is not bypassed, 0.51 is. NaN compares
    // false with everything, so that frame is cleaned as usual. The 0.2 after 1.0 shows that a
    // bypass does not stick.
    g_world.scores = {0.5f, 0.51f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.2f};
    runFrames(*processor, 6);
    std::vector<bool> bypass;
    for (const NcValue& value : g_world.ncSaw) {
        bypass.push_back(value.bypass);
        // Without a supplier the other options keep their initial values.
        EXPECT_FALSE(value.skipStats || value.backgroundSpeakerFix || value.publishStats);
        EXPECT_EQ(value.level, 100.0f);
    }
    EXPECT_EQ(bypass, (std::vector<bool>{false, true, false, false, true, false}));

    // A negative threshold bypasses even the initial score of 0.
    g_world = World{};
    // The first processor is still alive here and logs its destruction only at the end of the
    // test, after the last check. The score 0 exceeds -0.1, so the frame is bypassed.
    auto negative = make(-0.1f);
    g_world.scores = {0.0f};
    runFrames(*negative, 1);
    EXPECT_TRUE(g_world.ncSaw.at(0).bypass);
}

TEST_F(RTExclusiveNCProcessorTest, SupplierGivesTheLevelWithTheScoreAndTheFlagsBeforeCleaning) {
    using Options = RT::PerFrameConfigurationSupplier::value_type;
    // The four entries serve two calls for each of two frames. Each has its own level, so the
    // level alone tells which call a value came from; 20 and 40 must not turn up in what the noise
    // canceller sees.
    auto supplier = std::make_shared<ScriptedSupplier>(std::vector<Options>{{false, false, false, 10.0f},
                                                                            {true, true, true, 20.0f},
                                                                            {false, true, false, 30.0f},
                                                                            {true, false, true, 40.0f}});
    auto processor = make(0.5f, supplier);
    // Drops the two maker events so that the list below starts with the first frame.
    g_world.events.clear();
    g_world.scores = {0.9f, 0.1f};
    runFrames(*processor, 2);

    // Both supplier calls precede "nc.process", and none follows it. The noise canceller's own
    // read is thus answered from stored values and does not ask the outer supplier a third time.
    EXPECT_EQ(g_world.events, (std::vector<std::string>{"rd.process", "supplier", "supplier", "nc.process",
                                                        "rd.process", "supplier", "supplier", "nc.process"}));
    ASSERT_EQ(g_world.ncSaw.size(), 2u);
    // Level from the first call of the frame, flags from the second.
    EXPECT_TRUE(g_world.ncSaw[0].bypass);
    EXPECT_EQ(g_world.ncSaw[0].level, 10.0f);
    EXPECT_TRUE(g_world.ncSaw[0].skipStats && g_world.ncSaw[0].backgroundSpeakerFix && g_world.ncSaw[0].publishStats);
    EXPECT_FALSE(g_world.ncSaw[1].bypass);
    EXPECT_EQ(g_world.ncSaw[1].level, 30.0f);
    // The second frame takes its flags from the fourth entry, where the middle one is off. Flags
    // left over from the first frame would show all three set.
    EXPECT_TRUE(g_world.ncSaw[1].skipStats && !g_world.ncSaw[1].backgroundSpeakerFix && g_world.ncSaw[1].publishStats);
}

// Without a descriptor or a handler neither inner maker is called.
TEST_F(RTExclusiveNCProcessorTest, RefusesAMissingDescriptorOrHandler) {
    const StreamDescriptor descriptor{10, 48000};
    // Returns the message of the refusal. A call that succeeds yields a different text, so the
    // comparison fails with a readable result, and an exception of another type passes through and
    // fails the test.
    const auto refusal = [](const std::function<void()>& make) {
        try {
            make();
        } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
            return std::string(e.what());
        }
        return std::string("not refused");
    };
    EXPECT_EQ(refusal([&] {
                  RT::createProcessor({L"", 1}, nullptr, modelConfig(0.5f), nullptr, m_handler);
              }),
              "RTExclusiveNC::Processor: No stream descriptor.");
    EXPECT_EQ(refusal([&] {
                  RT::createProcessor({L"", 1}, &descriptor, modelConfig(0.5f), nullptr, nullptr);
              }),
              "RTExclusiveNC::Processor: No result handler.");
    // The log was never cleared in this test, so an empty list covers both refused calls.
    EXPECT_TRUE(g_world.events.empty());
}

TEST_F(RTExclusiveNCProcessorTest, MakesTheRingtoneProcessorFirstFromItsOwnModel) {
    auto processor = make(0.5f);
    // The order matters for the failure tests as well: the ringtone processor already exists when
    // the second maker runs.
    EXPECT_EQ(g_world.events, (std::vector<std::string>{"rd.made", "nc.made"}));
    ASSERT_EQ(g_world.ringtoneModels.size(), 1u);
    EXPECT_EQ(g_world.ringtoneModels[0].modelPath, L"ringtone.qef");
    // Compares addresses, not bytes: the maker must receive the caller's own blob and not a copy
    // of it.
    EXPECT_EQ(g_world.ringtoneModels[0].modelBlob, kRingtoneBlob);
    EXPECT_EQ(g_world.ringtoneModels[0].modelBlobSize, sizeof kRingtoneBlob);
    ASSERT_EQ(g_world.ncModels.size(), 1u);
    EXPECT_EQ(g_world.ncModels[0].sampleRate, 48000);
    EXPECT_EQ(g_world.ncModels[0].modelPath, L"nc.qef");
    EXPECT_EQ(g_world.ncModels[0].modelBlob, kNcBlob);
    EXPECT_EQ(g_world.ncModels[0].modelBlobSize, sizeof kNcBlob);
    // Holds the descriptors given to both makers, so one loop covers the two of them.
    for (const StreamDescriptor& d : g_world.descriptors) {
        EXPECT_EQ(d.frameDurationMs, 10);
        EXPECT_EQ(d.samplingRate, 48000);
    }
    // The same object has to arrive, not a wrapper around it; equality of shared pointers compares
    // the addresses they hold.
    EXPECT_EQ(g_world.ncHandler, m_handler);
}

TEST_F(RTExclusiveNCProcessorTest, MakerErrorsPassUnchangedAndARingtoneErrorComesFirst) {
    // Both makers are set to fail, so the type and text that come out tell which one was called
    // first.
    g_world.failRingtoneMaker = "ringtone model unreadable";
    g_world.failNcMaker = "nc model unreadable";
    try {
        make(0.5f);
        ADD_FAILURE() << "made";
    } catch (const NIVRA::COMMON::VmsFileReadFailureException& e) {
        EXPECT_STREQ(e.what(), "ringtone model unreadable");
    }
    // Without "nc.made" in the list, the second maker was not even tried.
    EXPECT_EQ(g_world.events, (std::vector<std::string>{"rd.made"}));

    // Lets the ringtone maker succeed now, while failNcMaker is still set from above.
    g_world.failRingtoneMaker.clear();
    g_world.events.clear();
    try {
        make(0.5f);
        ADD_FAILURE() << "made";
    } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "nc model unreadable");
    }
    // The ringtone processor made before the failure is released again.
    EXPECT_EQ(g_world.events, (std::vector<std::string>{"rd.made", "nc.made", "rd.destroyed"}));
}

TEST_F(RTExclusiveNCProcessorTest, RingtoneErrorEndsTheFrameBeforeNoiseCancellation) {
    auto processor =
        make(0.5f, std::make_shared<ScriptedSupplier>(
                       std::vector<RT::PerFrameConfigurationSupplier::value_type>{{true, true, true, 5.0f}}));
    // Leaves out the maker events, so the list checked below holds the failed frame alone.
    g_world.events.clear();
    g_world.ringtoneThrows = true;
    std::vector<float> frame(480, 1.0f);
    EXPECT_THROW(processor->process(frame), NIVRA::COMMON::VmsInvalidParameterException);
    // No "supplier" and no "nc.process" follow: a frame that fails in ringtone detection consumes
    // no options and goes no further.
    EXPECT_EQ(g_world.events, (std::vector<std::string>{"rd.process"}));
    // A value of 0.5 would mean that the noise canceller had run on the frame after all.
    EXPECT_EQ(frame[0], 1.0f);
}

TEST_F(RTExclusiveNCProcessorTest, FinalizeDescriptorAndReleaseReachBothInOrder) {
    auto processor = make(0.5f);
    g_world.events.clear();
    // flush leaves no trace in the expected list, so it reaches neither inner processor; the first
    // entry comes from finalize.
    processor->flush();
    processor->finalize();
    processor->setStreamDescriptor({20, 48000});
    // Gives up the test's reference, which destroys both inner processors in the reverse of the
    // order they were made. g_world still holds the supplier at this point, and that must not keep
    // either of them alive.
    processor.reset();
    EXPECT_EQ(g_world.events, (std::vector<std::string>{"rd.finalize", "nc.finalize", "rd.descriptor 20",
                                                        "nc.descriptor 20", "nc.destroyed", "rd.destroyed"}));
}

}  // namespace
