// A graph replaces captured samples that are NaN or infinite by 0 before its first
// processor: a noise canceller behind it cleans on as if they had been 0.
#include "NonFiniteSampleGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Capturer.h"
#include "Graph.h"
#include "LogCapture.h"
#include "Renderer.h"
#include "graph/TestMedia.h"
#include "nc-models/SampleModels.h"
#include "processors/InlineInvoke.h"
#include "processors/NoiseCanceller.h"
#include "vms/NivraMediaSDK.h"

namespace Nivra::MediaSP {
namespace {

using Nivra::Testing::InlineInvoke;

constexpr std::size_t kFrame = 320;  // the default frame spec: float, 32 kHz, mono, 10 ms
// 200 frames of 10 ms make two seconds, or 64000 samples.
constexpr std::size_t kFrames = 200;

class NonFiniteSampleGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in this string, so it must be writable, and folder
        // takes the path only after the call has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "nivra-graph-nonfinite-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        const std::vector<unsigned char> model = NIVRA::NcModels::SampleModels::noiseCancellation();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before run loads the model from it.
        std::ofstream(folder / "nc.qef", std::ios::binary)
            .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
        std::mt19937 rng(8);
        std::normal_distribution<float> noise(0.0F, 0.01F);
        signal.resize(kFrame * kFrames);
        for (std::size_t n = 0; n < signal.size(); ++n) {
            const double t = static_cast<double>(n) / 32000.0;
            // Half-wave of 3 Hz: the 200 Hz tone swells for a sixth of a second, then only noise
            // remains for another sixth. Its peak of 0.3 stands well above the noise with
            // deviation 0.01.
            const double syllable = std::max(0.0, std::sin(2.0 * 3.14159265358979 * 3.0 * t));
            signal[n] = noise(rng) + static_cast<float>(0.3 * syllable * std::sin(2.0 * 3.14159265358979 * 200.0 * t));
        }
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // What reaches the sink of source -> noise canceller -> sink, one stream per
    // list of frames.
    std::vector<float> run(const std::vector<std::vector<float>>& streams) {
        auto media = std::make_shared<NivraMediaSDK>();
        // EXPECT is used throughout because the ASSERT macros need a function returning void. SDK,
        // canceller and graph are new for each call, so two runs share no state, while the streams
        // of one call share all three.
        EXPECT_EQ(media->Initialize(6, folder.wstring() + L"/", {{SDKModelType::NC, "nc", L"nc.qef"}}, L"/tmp"),
                  MediaSPErr::NoError);
        const auto frameSpec = std::make_shared<AudioFrameSpec>();
        auto source = std::make_shared<Testing::TestSource>();
        auto sink = std::make_shared<Testing::TestSink>();
        auto nc = std::make_shared<NoiseCanceller>("nc", false, ProcessorSettings{{{"ncModel", SPParameter("nc")}}, {}},
                                                   frameSpec, media, std::make_shared<InlineInvoke>());
        auto graph = std::make_shared<Graph>(
            std::make_shared<GraphSpec>(GraphSpec{"g", {}, {}}), frameSpec,
            std::make_shared<Capturer>(source, frameSpec->FrameSize(), 10),
            ProcessorList{{"nc", nc}, {"Renderer_g", std::make_shared<Renderer>(sink, frameSpec->FrameSize(), 10)}},
            nullptr);
        // Counts on across the streams, since the sink keeps the frames of earlier ones.
        std::size_t delivered = 0;
        for (std::size_t s = 0; s < streams.size(); ++s) {
            EXPECT_EQ(graph->Start("s" + std::to_string(s)).first, MediaSPErr::NoError);
            for (std::size_t start = 0; start < streams[s].size(); start += kFrame) {
                Testing::Bytes bytes(kFrame * sizeof(float));
                // Copies a whole frame each time, so the length of every stream must be a multiple
                // of kFrame.
                std::memcpy(bytes.data(), &streams[s][start], bytes.size());
                EXPECT_TRUE(source->Deliver(bytes));
                EXPECT_TRUE(sink->WaitForFrames(++delivered));
            }
            EXPECT_EQ(graph->Stop(), MediaSPErr::NoError);
        }
        std::vector<float> out;
        for (const auto& frame : sink->Frames()) {
            const auto* samples = reinterpret_cast<const float*>(frame.data());
            out.insert(out.end(), samples, samples + frame.size() / sizeof(float));
        }
        graph.reset();
        media->Finalize();
        return out;
    }

    std::filesystem::path folder;
    std::vector<float> signal;
};

TEST_F(NonFiniteSampleGuardTest, ANaNSampleInTheMiddleIsCleanedAs0AndTheSpeechAfterItStays) {
    // Sample 32011, in frame 100, and sample 41605, in frame 130, so the two faults lie in
    // different frames of the same stream.
    const std::size_t nan = kFrames / 2 * kFrame + 11, infinite = (kFrames / 2 + 30) * kFrame + 5;
    std::vector<float> input = signal;
    input[nan] = input[infinite] = 0.0F;
    const std::vector<float> reference = run({input});

    // Created after the reference run, so it holds only the log of the run with the bad samples.
    Testing::LogCapture log;
    input[nan] = std::numeric_limits<float>::quiet_NaN();
    input[infinite] = std::numeric_limits<float>::infinity();
    const std::vector<float> cleaned = run({input});
    ASSERT_EQ(cleaned.size(), signal.size());
    // Compared exactly, without tolerance: once the two samples are replaced, the canceller
    // receives the same input as in the reference run.
    EXPECT_EQ(cleaned, reference);
    double after = 0.0;
    // Begins ten frames, or 100 ms, after the infinite sample. The remaining 19195 samples cover
    // almost two swells of the tone, so a level above 0.02 cannot come from the noise alone.
    for (std::size_t n = infinite + 3200; n < cleaned.size(); ++n) {
        after += static_cast<double>(cleaned[n]) * cleaned[n];
    }
    EXPECT_GT(std::sqrt(after / static_cast<double>(cleaned.size() - infinite - 3200)), 0.02)
        << "the speech after them is not silenced";
    // The line says 1 although two samples are replaced: it is written at the first affected
    // frame, and the one 30 frames later adds no line.
    EXPECT_EQ(log.Count("Graph::frameCB(). 1 input samples that were NaN or infinite were replaced by 0; later ones "
                        "are replaced without a log line. Id: g, StreamId: s0",
                        spdlog::level::warn),
              1u)
        << "one line per stream";
}

TEST(NonFiniteSampleGuardCountTest, CountsFloatFramesPerStreamAndLeavesOtherFormatsAlone) {
    const auto floats = std::make_shared<AudioFrameSpec>();
    const auto shorts = std::make_shared<AudioFrameSpec>();
    shorts->sampleSpec.format = AudioSampleFormat::Short;
    std::vector<float> samples{1.0F, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
    // Only a view of the vector's storage, so replacements made through it show up directly in
    // samples.
    const MediaFrameBuffer frame{samples.size() * sizeof(float), reinterpret_cast<std::uint8_t*>(samples.data())};
    NonFiniteSampleGuard guard;
    guard.Replace(frame, shorts, 0, "g", "s");
    EXPECT_EQ(guard.ReplacedCount(), 0u);
    EXPECT_TRUE(std::isnan(samples[1])) << "16-bit samples are never touched";
    guard.Replace(frame, floats, 1, "g", "s");
    EXPECT_EQ(samples, (std::vector<float>{1.0F, 0.0F, 0.0F}));
    EXPECT_EQ(guard.ReplacedCount(), 2u);
    samples[0] = std::numeric_limits<float>::infinity();
    // Adds to the count of the same stream: 2 from the call before plus this one makes 3.
    guard.Replace(frame, floats, 2, "g", "s");
    EXPECT_EQ(guard.ReplacedCount(), 3u);
    // The third argument is 0 again, which starts a new count. The samples are all finite by now,
    // so nothing is added to it.
    guard.Replace(frame, floats, 0, "g", "s2");
    EXPECT_EQ(guard.ReplacedCount(), 0u) << "a new stream counts from 0";
}

}  // namespace
}  // namespace Nivra::MediaSP
