/*
 * Drives the SPAPI functions from GoogleTest against a simulated audio world and checks the codes
 * they answer and the lines they log. The API keeps its state per process, so the fixture gives
 * each test a fresh world, its own folder and a ready config, and destroys the API afterwards.
 * Tests initialize the API themselves, because some of them look at calls made before that. Small
 * helpers build specs that are valid by default, so a test changes only the part it is about. Log
 * checks on the file come after GlobalDestroy, which completes it.
 */
#include "SPAPI/SPAPI.h"

#include <gtest/gtest.h>
#include <sim/Audio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Asserts/Asserts.h"
#include "LogCapture.h"
#include "ThreadWatch.h"

namespace Nivra::MediaSP {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, not an error, so a check that
// some text is absent also passes when there is no file.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Makes a new spec on each call, so a test can add parameters to one without touching another. The
// callbacks are optional; the error test passes one.
std::shared_ptr<GraphSpec> MakeGraphSpec(const std::string& id, CallbackMap callbacks = {}) {
    auto spec = std::make_shared<GraphSpec>();
    spec->id = id;
    spec->callbacks = std::move(callbacks);
    return spec;
}

// Only the type is set and the rest keeps its defaults, which is enough for the generator and the
// audio device used here.
std::shared_ptr<MediaSpec> MakeMediaSpec(MediaType type) {
    auto spec = std::make_shared<MediaSpec>();
    spec->type = type;
    return spec;
}

// One processor is enough for CreateGraph to accept a graph that has no sink, so most tests pass
// this list and a null sink.
std::vector<ProcessorSpec> VolumeOnly() {
    ProcessorSpec volume;
    volume.id = "vol";
    volume.type = ProcessorType::VOL;
    return {volume};
}

// Events that native threads report, waited for by the test thread.
class Events {
public:
    // The returned callback points to this object, so the object has to outlive whatever may still
    // call it. The test that uses it destroys the API before its Events goes out of scope.
    ParameterCallback Callback() {
        return [this](const std::string& id, const ParameterMap& parameters) {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(id, parameters);
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The condition looks at the stored events, so one that arrived before the wait began
        // counts too. False means that fewer than count events came within five seconds.
        return m_changed.wait_for(lock, 5s, [&] { return m_events.size() >= count; });
    }
    // Needs at least one event, so call it only after WaitFor has succeeded. It returns a copy
    // made under the lock, which later events cannot change.
    std::pair<std::string, ParameterMap> First() {
        std::lock_guard lock(m_mutex);
        return m_events.front();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, ParameterMap>> m_events;
};

class SPAPITest : public ::testing::Test {
protected:
    // Starts from a world without leftovers of an earlier test and then adds the virtual device,
    // so the device is there before the test body opens anything.
    void SetUp() override {
        sim::ResetWorld();
        sim::InstallVirtualDevice();
        // The process id and the test name keep folders apart when several test processes run at
        // the same time. The folder is emptied first, as an earlier process with the same id may
        // have left one behind.
        folder = fs::temp_directory_path() / ("spapi-test-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The most detailed level, so that lines of any level reach the file that the tests
        // search.
        config.logLevel = Logging::LogLevel::Trace;
        config.logPath = (folder / "media.log").wstring();
        config.workingDir = folder.wstring();
    }
    // Destroys the API first, because running graphs use the simulated device and the logger
    // writes into the folder. The answer is ignored: many tests have destroyed the API already,
    // and then it is only NotInitialized.
    void TearDown() override {
        GlobalDestroy();
        sim::ResetWorld();
        fs::remove_all(folder);
    }

    // The log file is complete once the logger is shut down.
    std::string DestroyAndReadLog() {
        // The expectation makes this fit only for a test whose API is still initialized.
        // TearDown's own GlobalDestroy call does no harm afterwards.
        EXPECT_EQ(GlobalDestroy(), MediaSPErr::NoError);
        return ReadFile(folder / "media.log");
    }

    fs::path folder;
    InitConfig config;
};

TEST_F(SPAPITest, EveryFunctionBeforeInitializeAnswersNotInitializedWithItsLine) {
    // No log file is configured before GlobalInitialize, so the lines are caught in memory
    // instead.
    Testing::LogCapture log;
    // A default frame spec is one that CreateGraph accepts once the API is initialized, so the
    // refusals below do not come from the spec.
    const auto spec = std::make_shared<AudioFrameSpec>();
    struct Case {
        std::function<MediaSPErr()> call;
        std::string line;
    };
    // Pairs each call with the exact line it logs. The line carries the ids that were passed in,
    // so an id put in the wrong place shows up here. The calls are wrapped in functions and run
    // only in the loop below.
    const std::vector<Case> cases = {
        {[] { return StopGraph("g"); }, "SPAPI::StopGraph(). Not initialized. GraphId: g"},
        {[] { return DeleteGraph("g"); }, "SPAPI::DeleteGraph(). Not initialized. GraphId: g"},
        {[] { return ChangeGraphSettings("g", MakeGraphSpec("g")); },
         "SPAPI::ChangeGraphSettings(). Not initialized. GraphId: g"},
        {[] { return ChangeProcessorSettings("g", "p", {}); },
         "SPAPI::ChangeProcessorSettings(). Not initialized. GraphId: g, ProcId: p"},
        {[] { return SuspendProcessor("g", "p"); }, "SPAPI::SuspendProcessor(). Not initialized. GraphId: g, ProcId: p"},
        {[] { return ResumeProcessor("g", "p"); }, "SPAPI::ResumeProcessor(). Not initialized. GraphId: g, ProcId: p"},
        {[&] { return CreateRecording("r", MediaFileFormat::WAV, RecordingMode::Mono, 0, spec, L"x.wav"); },
         "SPAPI::CreateRecording(). Not initialized. RecorderId: r"},
        {[] { return DestroyRecording("r"); }, "SPAPI::DestroyRecording(). Not initialized. RecorderId: r"},
        {[&] {
             return CreateGraph(MakeGraphSpec("g"), spec, MakeMediaSpec(MediaType::AudioGenerator), VolumeOnly(),
                                nullptr);
         },
         "SPAPI::CreateGraph(). Not initialized. GraphId: g"},
        {[] { return LoadASRModel(L"model.qef", false, {}); }, "SPAPI::LoadASRModel(). Not initialized"},
        {[] { return StopASRProcessing("s", true); },
         "SPAPI::StopASRProcessing(). Not initialized. StreamId: s, DiscardResults: true"},
        {[] { return GlobalDestroy(); }, "SPAPI::GlobalDestroy(). Not initialized."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.call(), MediaSPErr::NotInitialized);
        EXPECT_TRUE(log.Has(c.line, spdlog::level::err));
    }
    // StartGraph answers a code together with a message, so it does not fit the table. Its message
    // stays empty here and the explanation goes only to the log.
    const auto [started, message] = StartGraph("g", "s");
    EXPECT_EQ(started, MediaSPErr::NotInitialized);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(log.Has("SPAPI::StartGraph(). Not initialized. GraphId: g, StreamId: s", spdlog::level::err));
}

TEST_F(SPAPITest, SecondInitializeAnswersAlreadyInitializedAndItsHandlerTakesOverFailedChecks) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    ASSERT_EQ(GlobalInitialize(config, [&](const std::string& message, auto...) { first.push_back(message); }),
              MediaSPErr::NoError);
    // The second call is refused and yet its handler is taken over. The two lists show which of
    // the handlers a failed check reaches.
    EXPECT_EQ(GlobalInitialize(config, [&](const std::string& message, const char* condition, const char*,
                                           std::uint64_t line, const char*) {
                  // The source line is reduced to whether it is positive, so the expected text
                  // does not change when this file is edited. The check below gives "arithmetic",
                  // "1 + 1 == 3" and "1", joined by bars.
                  second.push_back(message + "|" + condition + "|" + std::to_string(line > 0));
              }),
              MediaSPErr::AlreadyInitialized);
    // A failed check reports and returns, so the test carries on and can look at what the handlers
    // received.
    NIVRA_ASSERT(1 + 1 == 3, "arithmetic");
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<std::string>{"arithmetic|1 + 1 == 3|1"});

    const std::string log = DestroyAndReadLog();
    EXPECT_NE(log.find("SPAPI::GlobalInitialize(). Already initialized."), std::string::npos);
    EXPECT_NE(log.find("SPAPI::GlobalDestroy(). API destroyed."), std::string::npos);
    EXPECT_EQ(GlobalDestroy(), MediaSPErr::NotInitialized);

    // After Destroy failed checks are only logged.
    NIVRA_ASSERT(false, "after destroy");
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(SPAPITest, CreateGraphChecksItsSpecsAndRefusesGraphsWithNothingToRun) {
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    const auto frame = std::make_shared<AudioFrameSpec>();
    const auto generator = MakeMediaSpec(MediaType::AudioGenerator);

    // Each of these three calls leaves out one required spec and keeps the others valid, so the
    // answer can only be about the missing one.
    EXPECT_EQ(CreateGraph(nullptr, frame, generator, VolumeOnly(), nullptr), MediaSPErr::InvalidArgument);
    EXPECT_EQ(CreateGraph(MakeGraphSpec("g"), nullptr, generator, VolumeOnly(), nullptr), MediaSPErr::InvalidArgument);
    EXPECT_EQ(CreateGraph(MakeGraphSpec("g"), frame, nullptr, VolumeOnly(), nullptr), MediaSPErr::InvalidArgument);
    // Neither processors nor a sink.
    EXPECT_EQ(CreateGraph(MakeGraphSpec("g"), frame, generator, {}, nullptr), MediaSPErr::InvalidArgument);
    // A source kind that has no sink.
    EXPECT_EQ(CreateGraph(MakeGraphSpec("g"), frame, generator, {}, MakeMediaSpec(MediaType::AudioGenerator)),
              MediaSPErr::NotImplemented);

    // Uses the same id as the refused calls above. NoError shows that none of them left a graph
    // registered under it, and the repeat below shows what a taken id answers.
    EXPECT_EQ(CreateGraph(MakeGraphSpec("g"), frame, generator, VolumeOnly(), nullptr), MediaSPErr::NoError);
    EXPECT_EQ(CreateGraph(MakeGraphSpec("g"), frame, generator, VolumeOnly(), nullptr), MediaSPErr::AlreadyCreated);
    EXPECT_EQ(StartGraph("g", "s").first, MediaSPErr::NoError);
    EXPECT_EQ(SuspendProcessor("g", "vol"), MediaSPErr::NoError);
    // The processor id exists in the graph above, but the graph id does not, so NotFound is about
    // the graph.
    EXPECT_EQ(ResumeProcessor("nobody", "vol"), MediaSPErr::NotFound);
    EXPECT_EQ(StopGraph("g"), MediaSPErr::NoError);
    EXPECT_EQ(DeleteGraph("g"), MediaSPErr::NoError);
    // The second delete finds nothing, which shows that the first one really took the graph out.
    EXPECT_EQ(DeleteGraph("g"), MediaSPErr::NotFound);
}

TEST_F(SPAPITest, ASourceFaultAfterStartReachesGraphErrorCallbackWithItsCode) {
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    Events errors;
    const auto frame = std::make_shared<AudioFrameSpec>();
    // The map key is the name under which CreateGraph looks for the error callback. The source is
    // the audio device, as the fault below is made by taking that device away.
    ASSERT_EQ(CreateGraph(MakeGraphSpec("g", {{"GraphErrorCB", errors.Callback()}}), frame,
                          MakeMediaSpec(MediaType::NivraAudioDevice), VolumeOnly(), nullptr),
              MediaSPErr::NoError);
    ASSERT_EQ(StartGraph("g", "s").first, MediaSPErr::NoError);

    // Comes after a successful start, so the fault cannot be reported through StartGraph's answer
    // and has to arrive through the callback, on another thread.
    sim::RemoveVirtualDevice();
    // An assertion rather than an expectation, because First on an empty list would be undefined.
    ASSERT_TRUE(errors.WaitFor(1));
    const auto [graphId, parameters] = errors.First();
    EXPECT_EQ(graphId, "g");
    ASSERT_EQ(parameters.count("MediaSPErr"), 1u);
    EXPECT_EQ(parameters.at("MediaSPErr").type, SPParameterType::Int64);
    // Zero would mean no error. The exact code is left open, so the test does not depend on which
    // fault the simulated device reports.
    EXPECT_NE(parameters.at("MediaSPErr").int64Value, 0);

    const std::string log = DestroyAndReadLog();
    EXPECT_NE(log.find("SPAPI::CreateGraph(). Error in Graph. Error code: "), std::string::npos);
}

TEST_F(SPAPITest, ReportFileHoldsTheHeaderAndEveryGraph) {
    const fs::path report = folder / "sp_graphs_info.log";
    EXPECT_EQ(CollectReportingData(""), MediaSPErr::InvalidArgument);
    // Neither of the two nested folders exists, and the answer shows that the function does not
    // create them for its file.
    EXPECT_EQ(CollectReportingData((folder / "missing" / "deeper").string()), MediaSPErr::InternalError);

    // Before Initialize: the header alone.
    ASSERT_EQ(CollectReportingData(folder.string()), MediaSPErr::NoError);
    const std::string header = ReadFile(report);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the file begins with the header.
    EXPECT_EQ(header.rfind("------ SP graph information (", 0), 0u) << header;
    EXPECT_NE(header.find(" GMT) ------\n\n"), std::string::npos) << header;
    // The header was written without any graph, so this marker must not appear yet. It makes the
    // search after the graph is created meaningful.
    EXPECT_EQ(header.find("Graph Id:"), std::string::npos);

    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    ASSERT_EQ(CreateGraph(MakeGraphSpec("report-graph"), std::make_shared<AudioFrameSpec>(),
                          MakeMediaSpec(MediaType::AudioGenerator), VolumeOnly(), nullptr),
              MediaSPErr::NoError);
    ASSERT_EQ(CollectReportingData(folder.string()), MediaSPErr::NoError);
    // The leading line break in the searched text checks that the graph's entry starts on a line
    // of its own.
    EXPECT_NE(ReadFile(report).find("\nGraph Id: report-graph"), std::string::npos);
}

// Buffers are sized from the frame spec, and frames must start on a sample: specs
// beyond the bounds or of partial samples are refused by both graphs and recordings.
TEST_F(SPAPITest, FrameSpecsBeyondTheBoundsOrOfPartialSamplesAreRefused) {
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    const auto generator = MakeMediaSpec(MediaType::AudioGenerator);
    struct Case {
        AudioFrameSpec spec;
        MediaSPErr answer;
    };
    // Samples per frame and channel are rate times duration over 1000: 22050 Hz gives 220.5 at 10
    // ms and is refused, but 441 at 20 ms and is accepted. Several rows sit right at a limit:
    // 384001 Hz and 51 ms are refused, while 384000 Hz with 50 ms passes, as does 8000 Hz with 1
    // ms, which is 8 samples. The rows with 4294967295 would overflow a 32-bit product of rate and
    // duration.
    const Case cases[] = {
        {{{AudioSampleFormat::Float, 4294967295U, 1}, 10}, MediaSPErr::MemoryAllocationFailed},
        {{{AudioSampleFormat::Float, 384001, 1}, 10}, MediaSPErr::MemoryAllocationFailed},
        {{{AudioSampleFormat::Float, 32000, 1}, 4294967295U}, MediaSPErr::MemoryAllocationFailed},
        {{{AudioSampleFormat::Float, 32000, 1}, 51}, MediaSPErr::MemoryAllocationFailed},
        {{{AudioSampleFormat::Short, 48000, 9}, 10}, MediaSPErr::MemoryAllocationFailed},
        {{{AudioSampleFormat::Float, 22050, 1}, 10}, MediaSPErr::InvalidArgument},  // 220.5 samples
        {{{AudioSampleFormat::Short, 44100, 2}, 15}, MediaSPErr::InvalidArgument},  // 661.5 samples
        {{{AudioSampleFormat::Float, 7999, 1}, 10}, MediaSPErr::InvalidArgument},
        {{{AudioSampleFormat::Float, 32000, 0}, 10}, MediaSPErr::InvalidArgument},
        {{{AudioSampleFormat::Float, 32000, 1}, 0}, MediaSPErr::InvalidArgument},
        {{{AudioSampleFormat::Float, 22050, 1}, 20}, MediaSPErr::NoError},
        {{{AudioSampleFormat::Short, 44100, 2}, 10}, MediaSPErr::NoError},
        {{{AudioSampleFormat::Float, 8000, 1}, 1}, MediaSPErr::NoError},
        {{{AudioSampleFormat::Float, 384000, 2}, 50}, MediaSPErr::NoError},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        // The same spec goes to a graph and to a recording, and both have to give the same answer.
        const auto spec = std::make_shared<AudioFrameSpec>(c.spec);
        EXPECT_EQ(CreateGraph(MakeGraphSpec("g"), spec, generator, VolumeOnly(), nullptr), c.answer);
        EXPECT_EQ(CreateRecording("r", MediaFileFormat::WAV, RecordingMode::Mono, 0, spec,
                                  (folder / "r.wav").wstring()),
                  c.answer);
        // An accepted case is removed again, because the next one uses the same ids and would
        // otherwise get AlreadyCreated.
        if (c.answer == MediaSPErr::NoError) {
            EXPECT_EQ(DeleteGraph("g"), MediaSPErr::NoError);
            EXPECT_EQ(DestroyRecording("r"), MediaSPErr::NoError);
            continue;
        }
        std::ostringstream text;
        text << c.spec;
        // Collected now and searched later, since the log file is complete only after the API is
        // destroyed. The spec is printed with its own stream operator, as the expected line
        // contains it in that form.
        lines.push_back(fmt::format("SPAPI::CreateGraph(). Unsupported frame spec. GraphId: g, FrameSpec: {}, "
                                    "Error: {}",
                                    text.str(), c.answer));
        lines.push_back(fmt::format("SPAPI::CreateRecording(). Unsupported frame spec. RecorderId: r, FrameSpec: {}, "
                                    "Error: {}",
                                    text.str(), c.answer));
    }
    const std::string log = DestroyAndReadLog();
    for (const auto& line : lines) {
        // The prefix in front of the text ties the line to the error level, so the same words
        // logged at another level would not match.
        EXPECT_NE(log.find("[E]: " + line), std::string::npos) << line;
    }
}

// The encoder would replace any other bit rate by the nearest one it has.
TEST_F(SPAPITest, MP3RecordingsTakeOnlyTheEncodersBitRatesForTheirSampleRate) {
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    struct Case {
        std::uint32_t rate;
        std::uint32_t bitRate;
        MediaSPErr answer;
    };
    // Bit rates are in kbit/s, so at 32000 Hz 64 is accepted and 64000 is not. Which values exist
    // depends on the sample rate: 144 passes at 16000 Hz and is refused at 32000 Hz.
    const Case cases[] = {
        {32000, 64000, MediaSPErr::InvalidArgument}, {32000, 0, MediaSPErr::InvalidArgument},
        {32000, 144, MediaSPErr::InvalidArgument},   {48000, 16, MediaSPErr::InvalidArgument},
        {16000, 192, MediaSPErr::InvalidArgument},   {8000, 80, MediaSPErr::InvalidArgument},
        {32000, 64, MediaSPErr::NoError},            {48000, 320, MediaSPErr::NoError},
        {16000, 144, MediaSPErr::NoError},           {8000, 8, MediaSPErr::NoError},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bitRate) + " kbit/s");
        auto spec = std::make_shared<AudioFrameSpec>();
        // Only the sample rate differs from the default spec, so the answers below depend on the
        // pair of sample rate and bit rate.
        spec->sampleSpec.sampleRate = c.rate;
        EXPECT_EQ(CreateRecording("r", MediaFileFormat::MP3, RecordingMode::Mono, c.bitRate, spec,
                                  (folder / "r.mp3").wstring()),
                  c.answer);
        if (c.answer == MediaSPErr::NoError) {
            // Frees the recorder id for the next case. A refused case has registered nothing, so
            // it needs no clean-up.
            EXPECT_EQ(DestroyRecording("r"), MediaSPErr::NoError);
        } else {
            lines.push_back(fmt::format("SPAPI::CreateRecording(). Unsupported MP3 bit rate. RecorderId: r, "
                                        "BitRate: {}, SampleRate: {}",
                                        c.bitRate, c.rate));
        }
    }
    // A WAV file has no bit rate.
    EXPECT_EQ(CreateRecording("w", MediaFileFormat::WAV, RecordingMode::Mono, 64000,
                              std::make_shared<AudioFrameSpec>(), (folder / "w.wav").wstring()),
              MediaSPErr::NoError);
    const std::string log = DestroyAndReadLog();
    for (const auto& line : lines) {
        EXPECT_NE(log.find("[E]: " + line), std::string::npos) << line;
    }
}

// A path is a C string to the file system: one cut short at a NUL would name another
// file, so such paths are refused before anything is opened.
TEST_F(SPAPITest, PathsHoldingANulAreRefused) {
    const fs::path kept = folder / "kept.txt";
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the calls below.
    std::ofstream(kept) << "kept";
    // The NUL is added as a string of length one. Written inside a literal it would end the
    // literal, and the rest would be lost. Cut at the NUL, this path names kept.txt itself, so a
    // call that opened it could be seen in that file.
    const std::string cut = kept.string() + std::string(1, '\0') + "/elsewhere";
    const std::wstring wideCut = kept.wstring() + std::wstring(1, L'\0') + L".wav";

    EXPECT_EQ(CollectReportingData(cut), MediaSPErr::InvalidArgument);
    // A changed copy, so the fixture's config stays usable. The successful initialization below
    // also shows that the refused one did not leave the API half set up.
    InitConfig nulConfig = config;
    nulConfig.logPath = wideCut;
    EXPECT_EQ(GlobalInitialize(nulConfig, nullptr), MediaSPErr::InvalidArgument);

    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    const auto frame = std::make_shared<AudioFrameSpec>();
    EXPECT_EQ(CreateRecording("r", MediaFileFormat::WAV, RecordingMode::Mono, 0, frame, wideCut),
              MediaSPErr::InvalidArgument);
    // The graph parameters that hold file paths. Each gets a spec of its own, so a refusal belongs
    // to the one parameter named in the trace.
    for (const char* name : {"captureRecFilePath", "transformRecFilePath", "pathForDumpHistogram"}) {
        SCOPED_TRACE(name);
        auto spec = MakeGraphSpec("g");
        spec->parameters.emplace(name, SPParameter(wideCut));
        EXPECT_EQ(CreateGraph(spec, frame, MakeMediaSpec(MediaType::AudioGenerator), VolumeOnly(), nullptr),
                  MediaSPErr::InvalidArgument);
        // No graph with this id exists here, as the creation above was refused, and still the
        // answer is about the path rather than NotFound.
        EXPECT_EQ(ChangeGraphSettings("g", spec), MediaSPErr::InvalidArgument);
    }
    ASRProcessingConfig asr;
    asr.asrModelPath = wideCut;
    EXPECT_EQ(LoadASRModel(wideCut, false, {}), MediaSPErr::InvalidArgument);
    EXPECT_EQ(StartASRProcessing("call", frame, frame, L"", L"", asr), MediaSPErr::InvalidArgument);
    // From here the model path is a good string, so the next refusal can only come from the
    // inbound recording's path.
    asr.asrModelPath = L"model.qef";
    EXPECT_EQ(StartASRProcessing("call", frame, frame, wideCut, L"", asr), MediaSPErr::InvalidArgument);

    // Nothing was written or made beside the log.
    EXPECT_EQ(ReadFile(kept), "kept");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared. The log file is there because the API is still initialized.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"kept.txt", "media.log"}));
    const std::string log = DestroyAndReadLog();
    EXPECT_NE(log.find("SPAPI::CreateRecording(). The file path contains a NUL character. RecorderId: r"),
              std::string::npos);
}

TEST_F(SPAPITest, SpeechFunctionsAnswerTheirCodesWithoutASpeechModel) {
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    const auto frame = std::make_shared<AudioFrameSpec>();
    ASRProcessingConfig asr;
    // The folder was just created for this test, so no such model can exist and loading it is
    // bound to fail.
    asr.asrModelPath = (folder / "no-such-model.qef").wstring();

    EXPECT_EQ(LoadASRModel(L"", false, {}), MediaSPErr::InvalidArgument);
    // The processor cannot be made; the preloaded stream stays registered.
    EXPECT_EQ(LoadASRModel(asr.asrModelPath, true, {"alpha", "beta"}), MediaSPErr::InternalError);
    // Both streams need a frame spec. With the inbound one missing the call is refused before it
    // comes to the model.
    EXPECT_EQ(StartASRProcessing("call", nullptr, frame, L"", L"", asr), MediaSPErr::InvalidArgument);
    // An inbound recording that cannot be opened does not stop the start; the
    // processor's failure is the answer and the stream is gone again.
    EXPECT_EQ(StartASRProcessing("call", frame, frame, (folder / "missing" / "in.wav").wstring(), L"", asr),
              MediaSPErr::InternalError);
    // NotFound shows that the failed start took its stream away again, while the next line finds
    // the preload stream still registered although its load answered InternalError too.
    EXPECT_EQ(StopASRProcessing("call", true), MediaSPErr::NotFound);
    EXPECT_EQ(StopASRProcessing(kPreloadStreamId, true), MediaSPErr::NoError);

    const std::string log = DestroyAndReadLog();
    EXPECT_NE(log.find("SPAPI::LoadASRModel(). No ASR model for preload"), std::string::npos);
    // The two words passed to the preload are logged as a count, so the expected length is 2.
    EXPECT_NE(log.find("forceCpuInference: true, customVocabLen: 2"), std::string::npos);
    EXPECT_NE(log.find("SPAPI::StartASRProcessing(). StreamId: call, Inbound: "), std::string::npos);
    // The line must not report success for a file in a folder that does not exist. The line as
    // such was found just above, so this looks only at its result.
    EXPECT_EQ(log.find("StreamId: call, Inbound: " + (folder / "missing" / "in.wav").string() + ", Ret: 'NoError'"),
              std::string::npos);
}

// Opening a recording truncates it: a start that is refused leaves the files alone.
TEST_F(SPAPITest, RefusedSpeechStartLeavesItsRecordingFilesAlone) {
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    ASRProcessingConfig asr;
    asr.asrModelPath = (folder / "no-such-model.qef").wstring();
    // The failure is expected and useful: the preload stream stays registered without a processor,
    // which gives the first case below a stream id that is in use.
    ASSERT_EQ(LoadASRModel(asr.asrModelPath, false, {}), MediaSPErr::InternalError);
    const auto frame = std::make_shared<AudioFrameSpec>();
    auto odd = std::make_shared<AudioFrameSpec>();
    // Only the sample rate is unusual. This spec is passed for the inbound side while the outbound
    // one stays valid.
    odd->sampleSpec.sampleRate = 12345;
    const struct {
        const char* name;
        std::string streamId;
        AudioFrameSpecPtr inbound;
        MediaSPErr answer;
    } cases[] = {
        {"stream id in use", kPreloadStreamId, frame, MediaSPErr::AlreadyCreated},
        {"frame spec the SDK cannot stream", "odd", odd, MediaSPErr::InvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = folder / "in.wav";
        const fs::path out = folder / "out.wav";
        // Both files are written anew for each case, so a case does not depend on what the one
        // before it left behind.
        for (const auto& path : {in, out}) {
            std::ofstream(path) << "an earlier recording";
        }
        EXPECT_EQ(StartASRProcessing(c.streamId, c.inbound, frame, in.wstring(), out.wstring(), asr), c.answer);
        // A recording that had been opened would be empty or hold a new header by now, so the old
        // text shows that the refusal came first.
        EXPECT_EQ(ReadFile(in), "an earlier recording");
        EXPECT_EQ(ReadFile(out), "an earlier recording");
    }
}

// Overlapping preloads replace the preload stream one after the other: none finds
// the stream id taken by another.
TEST_F(SPAPITest, OverlappingPreloadsAreSerialised) {
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    const std::wstring model = (folder / "no-such-model.qef").wstring();
    std::vector<std::thread> workers;
    // One list per worker, all made before the first thread starts. The outer vector does not grow
    // afterwards, so the references stay valid and no lock is needed.
    std::vector<std::vector<MediaSPErr>> answers(8);
    for (auto& answer : answers) {
        workers.emplace_back([&answer, &model] {
            for (int i = 0; i < 10; ++i) {
                answer.push_back(LoadASRModel(model, false, {}));
            }
        });
    }
    // The answers are read only after all workers have ended.
    for (auto& worker : workers) {
        worker.join();
    }
    for (const auto& answer : answers) {
        for (const MediaSPErr code : answer) {
            // InternalError is the normal answer for the missing model. A preload that found the
            // stream id taken would answer something else, such as AlreadyCreated. Eight workers
            // with ten calls each give 80 answers to check.
            EXPECT_EQ(code, MediaSPErr::InternalError);
        }
    }
}

// The preloaded stream runs on the SDK core, so it goes with the core at Destroy
// rather than being closed again by the next session's preload.
TEST_F(SPAPITest, PreloadedStreamEndsWithTheSessionItWasMadeIn) {
    const std::wstring model = (folder / "no-such-model.qef").wstring();
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    EXPECT_EQ(LoadASRModel(model, false, {}), MediaSPErr::InternalError);
    // The second preload in the same session replaces the stream of the first, and that is what
    // writes the line about unloading that is searched for below.
    EXPECT_EQ(LoadASRModel(model, false, {}), MediaSPErr::InternalError);
    EXPECT_NE(DestroyAndReadLog().find("SPAPI::LoadASRModel(). Preloaded ASR models are unloaded"), std::string::npos);

    // A second log file keeps the lines of the two sessions apart. Without it the unloading line
    // of the first session could be found in the check on the second.
    config.logPath = (folder / "second.log").wstring();
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    EXPECT_EQ(LoadASRModel(model, false, {}), MediaSPErr::InternalError);
    // Destroyed by hand, because the fixture's helper reads the first session's file.
    ASSERT_EQ(GlobalDestroy(), MediaSPErr::NoError);
    const std::string log = ReadFile(folder / "second.log");
    EXPECT_NE(log.find("SPAPI::LoadASRModel(). Loading ASR model..."), std::string::npos);
    // The first preload of a new session has no stream to replace. Finding the line here would
    // mean that one had survived the earlier GlobalDestroy.
    EXPECT_EQ(log.find("Preloaded ASR models are unloaded"), std::string::npos);
}

TEST_F(SPAPITest, DestroyWithRunningGraphsLeavesNoThreadBehind) {
    // Made before GlobalInitialize, so the threads it compares with are those from before the API
    // started any of its own.
    const Testing::ThreadWatch threads;
    ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    const auto frame = std::make_shared<AudioFrameSpec>();
    // Two graphs with a source, a processor and a sink each, both left running, so GlobalDestroy
    // has to stop them itself. The name serves as graph id and as stream id.
    for (const std::string id : {"one", "two"}) {
        ASSERT_EQ(CreateGraph(MakeGraphSpec(id), frame, MakeMediaSpec(MediaType::AudioGenerator), VolumeOnly(),
                              MakeMediaSpec(MediaType::NivraAudioDevice)),
                  MediaSPErr::NoError);
        ASSERT_EQ(StartGraph(id, id).first, MediaSPErr::NoError);
    }
    ASSERT_EQ(GlobalDestroy(), MediaSPErr::NoError);
    // Joined before Destroy returned: the processing threads and the sources' timers.
    EXPECT_TRUE(threads.WaitUntilBack(0ms));
}

// Workers read the singletons while the JavaScript thread builds and drops them.
TEST_F(SPAPITest, CallsOnOtherThreadsRaceInitializeAndDestroySafely) {
    // Keeps the workers calling through all rounds, including the moments before the first
    // initialization and between a destroy and the next one.
    std::atomic<bool> stop{false};
    const auto frame = std::make_shared<AudioFrameSpec>();
    ASRProcessingConfig asr;
    asr.asrModelPath = (folder / "no-such-model.qef").wstring();
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        while (!stop.load()) {
            // The answers of the workers are ignored, since they depend on whether the API happens
            // to exist at that moment. The test is about the calls returning at all, without a
            // crash or a deadlock.
            LoadASRModel(asr.asrModelPath, false, {});
        }
    });
    workers.emplace_back([&] {
        while (!stop.load()) {
            // Uses a stream id of its own, so it competes with the preloading worker for the API's
            // shared state but not for a stream. The stop may well find nothing, as a failed start
            // removes its stream.
            StartASRProcessing("race", frame, frame, L"", L"", asr);
            StopASRProcessing("race", true);
        }
    });
    workers.emplace_back([&] {
        while (!stop.load()) {
            // May find the graph, find none, or find no API at all, depending on how far the
            // current round has come.
            StartGraph("g", "s");
            CollectReportingData(folder.string());
        }
    });
    // Many short rounds make it likely that worker calls land inside the building and the
    // dropping, not just between them.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
        // The same id works in each round because GlobalDestroy dropped the graph of the round
        // before.
        ASSERT_EQ(CreateGraph(MakeGraphSpec("g"), frame, MakeMediaSpec(MediaType::AudioGenerator), VolumeOnly(),
                              nullptr),
                  MediaSPErr::NoError);
        // Has to succeed while workers may be in the middle of a call, and the next round
        // initializes again right away.
        ASSERT_EQ(GlobalDestroy(), MediaSPErr::NoError);
    }
    // Set before the joins, as the workers' loops end only when they see it.
    stop.store(true);
    for (auto& worker : workers) {
        worker.join();
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
