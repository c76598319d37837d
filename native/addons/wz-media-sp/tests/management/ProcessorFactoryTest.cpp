/*
 * Checks which processor ProcessorFactory makes for each type number, and what it answers for
 * numbers it has no processor for. SpecOf builds a spec from a plain number, CreateProcessor
 * returns a code with a processor, and Is tests the concrete class behind the interface. File
 * recorders are refused by their format setting as well as by type, and a suspended spec has to
 * give a processor that starts out suspended.
 */
#include "ProcessorFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "LogCapture.h"
#include "processors/AECMonitor.h"
#include "processors/AECProcessor.h"
#include "processors/ASRProcessor.h"
#include "processors/FileRecorder.h"
#include "processors/NoiseCanceller.h"
#include "processors/StreamRecorder.h"
#include "processors/StreamStatsProcessor.h"
#include "processors/VolumeProcessor.h"

namespace Nivra::MediaSP {
namespace {

// Takes a number rather than an enumerator, so that values outside the known kinds, such as 255,
// can be tried. The id follows from it: type 5 gives "p5", which the log check relies on.
ProcessorSpec SpecOf(int type, ProcessorSettings settings = {}, bool suspended = false) {
    ProcessorSpec spec;
    spec.id = "p" + std::to_string(type);
    spec.type = static_cast<ProcessorType>(type);
    spec.suspended = suspended;
    spec.settings = std::move(settings);
    return spec;
}

ProcessorSettings FileFormat(float format) {
    return {{{"fileFormat", SPParameter(format)}}, {}};
}

template <typename Kind>
bool Is(const std::shared_ptr<IProcessor>& processor) {
    // A null processor answers false instead of failing, which the refused recorder formats rely
    // on.
    return dynamic_cast<Kind*>(processor.get()) != nullptr;
}

struct FactoryFixture : ::testing::Test {
    // The kinds keep their services until they start; none is used by making them.
    ProcessorFactory factory{nullptr, nullptr};
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
    Testing::LogCapture log;
};

TEST_F(FactoryFixture, MakesEveryKindItHas) {
    struct Case {
        int type;
        ProcessorSettings settings;
        // Holds one instance of Is per row, so a single loop can test for a different class each
        // time.
        bool (*isKind)(const std::shared_ptr<IProcessor>&);
    };
    const Case cases[] = {
        {0, {}, &Is<NoiseCanceller>},        {1, {}, &Is<AECMonitor>},     {2, {}, &Is<AECProcessor>},
        {3, FileFormat(1), &Is<FileRecorder>}, {4, {}, &Is<ASRProcessor>},   {5, {}, &Is<VolumeProcessor>},
        {7, {}, &Is<StreamRecorder>},        {8, {}, &Is<StreamStatsProcessor>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto [result, processor] = factory.CreateProcessor(frameSpec, SpecOf(c.type, c.settings));
        EXPECT_EQ(result, MediaSPErr::NoError);
        EXPECT_TRUE(c.isKind(processor));
    }
    EXPECT_TRUE(log.Has("ProcessorFactory::CreateProcessor().\n  Id: p5, Type: VOL, Suspended: no\n  Parameters:"
                        "\n  Callbacks: ",
                        spdlog::level::info));
}

TEST_F(FactoryFixture, AnswersForKindsItDoesNotMake) {
    struct Case {
        int type;
        MediaSPErr answer;
    };
    // Known kinds that are not made, an invalid kind and unknown numbers get different codes, but
    // the processor is null for all of them.
    for (const auto& c : {Case{6, MediaSPErr::NotImplemented}, Case{9, MediaSPErr::NotImplemented},
                          Case{10, MediaSPErr::InvalidArgument}, Case{11, MediaSPErr::InternalError},
                          Case{255, MediaSPErr::InternalError}}) {
        SCOPED_TRACE(c.type);
        auto [result, processor] = factory.CreateProcessor(frameSpec, SpecOf(c.type));
        EXPECT_EQ(result, c.answer);
        EXPECT_EQ(processor, nullptr);
    }
}

TEST_F(FactoryFixture, FileRecordersRecordWAVOnly) {
    struct Case {
        std::optional<float> format;
        bool made;
        const char* logged;  // after "specified: "
    };
    // 1.9 is accepted like 1.0, so the fraction is dropped; rounding would give 2, which is
    // refused as MP3. A missing format is refused too.
    for (const auto& c : {Case{1.0F, true, nullptr}, Case{1.9F, true, nullptr}, Case{2.0F, false, "'MP3'"},
                          Case{std::nullopt, false, "'Invalid'"}, Case{7.0F, false, ""}}) {
        SCOPED_TRACE(c.format ? std::to_string(*c.format) : "absent");
        // A new capture for each case, so a line logged by an earlier case cannot satisfy this
        // one.
        Testing::LogCapture caseLog;
        auto [result, processor] =
            factory.CreateProcessor(frameSpec, SpecOf(3, c.format ? FileFormat(*c.format) : ProcessorSettings{}));
        EXPECT_EQ(result, c.made ? MediaSPErr::NoError : MediaSPErr::NotImplemented);
        EXPECT_EQ(Is<FileRecorder>(processor), c.made);
        // Null means that nothing is looked up, as for accepted formats. The empty string of
        // format 7 still checks the message before the name.
        if (c.logged != nullptr) {
            EXPECT_TRUE(caseLog.Has(std::string("ProcessorFactory::CreateProcessor(). Invalid MediaFileFormat "
                                                "specified: ") +
                                    c.logged));
        }
    }
}

TEST_F(FactoryFixture, SuspendedSpecsMakeSuspendedProcessors) {
    auto [result, processor] = factory.CreateProcessor(frameSpec, SpecOf(5, {}, true));
    ASSERT_EQ(result, MediaSPErr::NoError);
    std::ostringstream printed;
    processor->Print(printed);
    EXPECT_NE(printed.str().find("\nSuspended: 1"), std::string::npos);
    // Resuming works without a Start before it.
    EXPECT_EQ(processor->Resume(), MediaSPErr::NoError);
}

}  // namespace
}  // namespace Nivra::MediaSP
