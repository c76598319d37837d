// Whole graphs on the simulated machine, assembled as JavaScript would through the
// facade: a microphone playing a file cleaned into the virtual microphone (equal,
// frame for frame, to what the offline cleaner makes of the same file), the virtual
// speaker played on a speaker, a speaker's loopback and one process's audio
// captured, and a sine generator played on a render endpoint.
#include "OfflineCleaner.h"
#include "SPAPI/SPAPI.h"
#include "nc-models/SampleModels.h"

#include <gtest/gtest.h>
#include <sim/Audio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Nivra::MediaSP {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::wstring kMicrophone = L"{0.0.1.00000000}.{e2e-microphone}";
const std::wstring kSpeakers = L"{0.0.0.00000000}.{e2e-speakers}";
const std::wstring kHeadset = L"{0.0.0.00000000}.{e2e-headset}";
constexpr std::size_t kFrameSamples = 320;  // 10 ms of float mono at 32 kHz, the default frame

// Speech-like test material: a tone that comes and goes over low noise.
std::vector<float> NoisyTone(std::size_t samples, std::uint32_t rate) {
    std::vector<float> signal(samples);
    std::uint32_t seed = 11;
    for (std::size_t i = 0; i < samples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = 0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        const double t = static_cast<double>(i) / rate;
        const double envelope = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 2.0 * t);
        signal[i] = noise + static_cast<float>(0.4 * envelope * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    }
    return signal;
}

void WriteFloatWav(const fs::path& path, std::uint32_t rate, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(1);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::vector<float> Floats(const std::vector<BYTE>& bytes) {
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Waits, within a bound, for a condition on the machine that no event announces.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The graph's error callback, waited for by the test.
class GraphErrors {
public:
    ParameterCallback Callback() {
        return [this](const std::string&, const ParameterMap&) {
            std::lock_guard lock(m_mutex);
            ++m_count;
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_count = 0;
};

std::shared_ptr<GraphSpec> Graph(const std::string& id, CallbackMap callbacks = {}) {
    auto spec = std::make_shared<GraphSpec>();
    spec->id = id;
    spec->callbacks = std::move(callbacks);
    return spec;
}

std::shared_ptr<MediaSpec> Media(MediaType type, const std::wstring& id = {}, std::string name = {}) {
    return std::make_shared<MediaSpec>(MediaSpec{std::string(id.begin(), id.end()), std::move(name), type});
}

std::vector<ProcessorSpec> Volume() {
    ProcessorSpec volume;
    volume.id = "vol";
    volume.type = ProcessorType::VOL;
    return {volume};
}

class EndToEndGraphsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("e2e-graphs-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        sim::ResetWorld();
        sim::PauseClock();
        // The graph's own format at both ends of the cleaning graph, so that neither
        // conversion chain changes a sample.
        sim::VirtualDeviceConfig device;
        device.microphone.format = sim::Format{true, 32, 32, 32000, 1, true};
        sim::InstallVirtualDevice(device);
        sim::AddEndpoint(sim::MakeEndpoint(kMicrophone, L"Microphone (USB)", eCapture,
                                           sim::Format{true, 32, 32, 32000, 1, true}));
        // The render endpoints run on clocks of their own, as a real machine's do
        // (the microphone keeps the machine's, so that the cleaned frames line up
        // with the offline cleaner's).
        auto speakers =
            sim::MakeEndpoint(kSpeakers, L"Speakers (Realtek Audio)", eRender, sim::Format{true, 32, 32, 48000, 2, true});
        speakers.clock = sim::EndpointClock{300.0, 1.0, 0};
        sim::AddEndpoint(speakers);
        auto headset =
            sim::MakeEndpoint(kHeadset, L"Headset (USB)", eRender, sim::Format{false, 16, 16, 32000, 1, true});
        headset.clock = sim::EndpointClock{-300.0, 1.0, 0};
        sim::AddEndpoint(headset);

        model = folder / "nc.qef";
        const std::vector<unsigned char> bytes = NIVRA::NcModels::SampleModels::noiseCancellation();
        std::ofstream(model, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        config.logLevel = Logging::LogLevel::Info;
        config.logPath = (folder / "media.log").wstring();
        config.workingDir = folder.wstring();
        config.sdkModels = {{SDKModelType::NC, "nc", model.wstring()}};
        ASSERT_EQ(GlobalInitialize(config, nullptr), MediaSPErr::NoError);
    }
    void TearDown() override {
        GlobalDestroy();
        sim::ResumeClock();
        sim::ResetWorld();
        fs::remove_all(folder);
    }

    // Serves the clock one period at a time until `received` reaches `target` bytes
    // after each, so that no period outruns the graph.
    void Run(unsigned periods, const std::function<std::size_t()>& received, std::size_t bytesPerPeriod) {
        const std::size_t start = received();
        for (unsigned i = 1; i <= periods; ++i) {
            sim::StepClock(1);
            ASSERT_TRUE(Eventually([&] { return received() >= start + i * bytesPerPeriod; })) << "period " << i;
        }
    }

    fs::path folder;
    fs::path model;
    InitConfig config;
};

TEST_F(EndToEndGraphsTest, AMicrophoneCleanedIntoTheVirtualMicrophoneEqualsTheOfflineCleaner) {
    constexpr unsigned kFrames = 150;
    const auto signal = NoisyTone(kFrames * kFrameSamples, 32000);
    WriteFloatWav(folder / "speech.wav", 32000, signal);
    sim::Generator file;
    file.kind = sim::Generator::Kind::Wav;
    file.wavPath = (folder / "speech.wav").string();
    file.loop = false;
    sim::SetEndpointSource(kMicrophone, file);

    ProcessorSpec nc;
    nc.id = "nc";
    nc.type = ProcessorType::NC;
    nc.settings.parameters = {{"ncModel", SPParameter("nc")}, {"noiseSuppressionLevel", SPParameter(100.0F)}};
    ASSERT_EQ(CreateGraph(Graph("clean"), DefaultFrameSpec(), Media(MediaType::SystemAudioDevice, kMicrophone), {nc},
                          Media(MediaType::NivraAudioDevice)),
              MediaSPErr::NoError);
    ASSERT_EQ(StartGraph("clean", "outbound").first, MediaSPErr::NoError);
    Run(kFrames, [] { return sim::VirtualMicrophoneAudio().bytes.size(); }, kFrameSamples * 4);
    ASSERT_EQ(StopGraph("clean"), MediaSPErr::NoError);
    const auto received = Floats(sim::VirtualMicrophoneAudio().bytes);
    ASSERT_EQ(received.size(), kFrames * kFrameSamples);

    NIVRA::Clean::OfflineCleaner cleaner(model, 32000, 100.0F);
    ASSERT_EQ(cleaner.frameSize(), kFrameSamples);
    double energy = 0.0;
    for (unsigned frame = 0; frame < kFrames; ++frame) {
        const std::vector<float> input(signal.begin() + frame * kFrameSamples,
                                       signal.begin() + (frame + 1) * kFrameSamples);
        const auto& expected = cleaner.process(input).frame;
        const std::vector<float> got(received.begin() + frame * kFrameSamples,
                                     received.begin() + (frame + 1) * kFrameSamples);
        ASSERT_EQ(got, expected) << "frame " << frame;
        for (float x : got) {
            energy += static_cast<double>(x) * x;
        }
    }
    EXPECT_GT(energy, 0.0) << "the comparison is not one of silences";
}

// The names of the process's threads, by thread id.
std::map<int, std::string> ThreadNames() {
    std::map<int, std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.emplace(std::stoi(task.path().filename().string()), name);
        }
    }
    return names;
}

TEST_F(EndToEndGraphsTest, EveryThreadARunningGraphStartedIsNamed) {
    std::string processName;
    std::getline(std::ifstream("/proc/self/comm"), processName);
    const auto before = ThreadNames();
    ProcessorSpec nc;
    nc.id = "nc";
    nc.type = ProcessorType::NC;
    nc.settings.parameters = {{"ncModel", SPParameter("nc")}};
    ASSERT_EQ(CreateGraph(Graph("named"), DefaultFrameSpec(), Media(MediaType::SystemAudioDevice, kMicrophone), {nc},
                          Media(MediaType::NivraAudioDevice)),
              MediaSPErr::NoError);
    ASSERT_EQ(StartGraph("named", "outbound").first, MediaSPErr::NoError);
    Run(2, [] { return sim::VirtualMicrophoneAudio().bytes.size(); }, kFrameSamples * 4);
    std::multiset<std::string> started;
    for (const auto& [id, name] : ThreadNames()) {
        if (before.count(id) == 0) {
            started.insert(name);
        }
    }
    ASSERT_EQ(StopGraph("named"), MediaSPErr::NoError);
    EXPECT_EQ(started.count(processName), 0u) << "a thread without a name of its own";
    for (const char* name : {"graph-frames", "device-capture", "capture-events", "com-factory", "peak-meter",
                             "stream-stats"}) {
        EXPECT_GT(started.count(name), 0u) << name;
    }
}

TEST_F(EndToEndGraphsTest, TheVirtualSpeakerPlaysOnASpeaker) {
    ASSERT_EQ(CreateGraph(Graph("inbound"), DefaultFrameSpec(), Media(MediaType::NivraAudioDevice), Volume(),
                          Media(MediaType::SystemAudioDevice, kHeadset)),
              MediaSPErr::NoError);
    ASSERT_EQ(StartGraph("inbound", "inbound").first, MediaSPErr::NoError);
    // A steady level in the virtual speaker's format (16-bit stereo at 48 kHz), 10 ms
    // at a time with each period of the clock, until the headset (16-bit mono at
    // 32 kHz) plays it: a burst could overrun the graph's cache and the endpoint.
    const std::vector<std::int16_t> period(480 * 2, 8192);
    sim::ClearRenderedAudio(kHeadset);
    ASSERT_TRUE(Eventually([&] {
        sim::PlayIntoVirtualSpeaker(period.data(), period.size() * 2);
        sim::StepClock(1);
        const auto bytes = sim::RenderedAudio(kHeadset).bytes;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, bytes.data() + i, 2);
            // Within the resampler's ripple.
            if (std::abs(sample - 8192) <= 80) {
                return true;
            }
        }
        return false;
    })) << "the speaker's level reached the headset";
    ASSERT_EQ(StopGraph("inbound"), MediaSPErr::NoError);
}

// A microphone played on a speaker, both on steady clocks: after the first sound
// the tone goes on without a gap of even two samples, past the half second in which
// the renderer only watches its level.
TEST_F(EndToEndGraphsTest, AMicrophoneOnASpeakerPlaysWithoutAGap) {
    const std::wstring steady = L"{0.0.0.00000000}.{e2e-steady}";
    sim::AddEndpoint(sim::MakeEndpoint(steady, L"Speakers (Steady)", eRender, sim::Format{true, 32, 32, 32000, 1, true}));
    sim::Generator tone;
    tone.kind = sim::Generator::Kind::Sine;
    tone.amplitude = 0.25f;
    tone.frequency = 500.0;
    sim::SetEndpointSource(kMicrophone, tone);
    ASSERT_EQ(CreateGraph(Graph("road"), DefaultFrameSpec(), Media(MediaType::SystemAudioDevice, kMicrophone),
                          Volume(), Media(MediaType::SystemAudioDevice, steady)),
              MediaSPErr::NoError);
    ASSERT_EQ(StartGraph("road", "road").first, MediaSPErr::NoError);
    const auto padding = [&] {
        const auto streams = sim::EndpointStreams(steady);
        return streams.empty() ? UINT32{0} : streams.front().paddingFrames;
    };
    // One period at a time, each served only once the graph has written its frame:
    // the endpoint plays a period and the frame captured in it refills the buffer.
    for (unsigned period = 0; period < 150; ++period) {
        const UINT32 before = padding();
        sim::StepClock(1);
        ASSERT_TRUE(Eventually([&] { return padding() >= std::max<UINT32>(before, kFrameSamples); }))
            << "period " << period;
    }
    ASSERT_EQ(StopGraph("road"), MediaSPErr::NoError);
    const auto played = Floats(sim::RenderedAudio(steady).bytes);
    const auto first = std::find_if(played.begin(), played.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(first, played.end()) << "the tone was played";
    std::size_t longest = 0;
    std::size_t run = 0;
    for (auto it = first; it != played.end(); ++it) {
        run = *it == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 1u) << "a gap of " << longest << " samples after the first sound";
    EXPECT_GT(static_cast<std::size_t>(played.end() - first), 100u * kFrameSamples);
}

TEST_F(EndToEndGraphsTest, ASpeakersLoopbackAndOneProcessAreCaptured) {
    sim::Generator tone;
    tone.kind = sim::Generator::Kind::Sine;
    tone.amplitude = 0.25f;
    tone.frequency = 500.0;
    sim::SetEndpointSource(kSpeakers, tone);
    sim::Generator process = tone;
    process.amplitude = 0.5f;
    sim::SetProcessSource(4242, process);

    // Both captures end in the headset, whose 16-bit samples show each level.
    const auto peakOf = [](const std::vector<BYTE>& bytes, std::size_t from) {
        int peak = 0;
        for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, bytes.data() + i, 2);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        return peak;
    };
    struct Case {
        const char* graph;
        std::shared_ptr<MediaSpec> source;
        float amplitude;
    };
    const Case cases[] = {
        {"loopback", Media(MediaType::DeviceLoopbackCapture, kSpeakers), 0.25f},
        {"process", Media(MediaType::ProcessLoopbackCapture, L"4242", "includeProcess"), 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.graph);
        ASSERT_EQ(CreateGraph(Graph(c.graph), DefaultFrameSpec(), c.source, Volume(),
                              Media(MediaType::SystemAudioDevice, kHeadset)),
                  MediaSPErr::NoError);
        ASSERT_EQ(StartGraph(c.graph, c.graph).first, MediaSPErr::NoError);
        sim::ClearRenderedAudio(kHeadset);
        const int expected = static_cast<int>(c.amplitude * 32767.0f);
        ASSERT_TRUE(Eventually([&] {
            sim::StepClock(1);
            return std::abs(peakOf(sim::RenderedAudio(kHeadset).bytes, 0) - expected) < expected / 20;
        }));
        ASSERT_EQ(StopGraph(c.graph), MediaSPErr::NoError);
        ASSERT_EQ(DeleteGraph(c.graph), MediaSPErr::NoError);
    }
}

TEST_F(EndToEndGraphsTest, ASineGeneratorPlaysOnARenderEndpoint) {
    sim::ResumeClock();
    sim::ClearRenderedAudio(kSpeakers);
    ASSERT_EQ(CreateGraph(Graph("tone"), DefaultFrameSpec(), Media(MediaType::AudioGenerator), Volume(),
                          Media(MediaType::SystemAudioDevice, kSpeakers)),
              MediaSPErr::NoError);
    ASSERT_EQ(StartGraph("tone", "tone").first, MediaSPErr::NoError);
    // A quarter of a second of 48 kHz stereo float.
    ASSERT_TRUE(Eventually([] { return sim::RenderedAudio(kSpeakers).bytes.size() >= 12000u * 8u; }));
    ASSERT_EQ(StopGraph("tone"), MediaSPErr::NoError);
    const auto played = Floats(sim::RenderedAudio(kSpeakers).bytes);
    // The tone's peak is 0.9, and its 330 Hz puts 48000 / 660 samples between sign
    // changes. The generator's timer and the endpoint's clock are not locked, so the
    // endpoint may drop or wait a little between frames: the median spacing is taken.
    float peak = 0.0f;
    std::vector<std::size_t> spacings;
    std::size_t previous = 0;
    for (std::size_t i = 2; i < played.size(); i += 2) {
        peak = std::max(peak, std::abs(played[i]));
        if ((played[i - 2] < 0.0f) != (played[i] < 0.0f) && played[i - 2] != 0.0f) {
            if (previous != 0) {
                spacings.push_back(i / 2 - previous);
            }
            previous = i / 2;
        }
    }
    EXPECT_NEAR(peak, 0.9f, 0.02f);
    ASSERT_GT(spacings.size(), 100u);
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    EXPECT_NEAR(static_cast<double>(spacings[spacings.size() / 2]), 48000.0 / 660.0, 1.0);
}

TEST_F(EndToEndGraphsTest, ASpeakerRemovedUnderARunningGraphReachesItsErrorCallback) {
    GraphErrors errors;
    sim::ResumeClock();
    ASSERT_EQ(CreateGraph(Graph("tone", {{"GraphErrorCB", errors.Callback()}}), DefaultFrameSpec(),
                          Media(MediaType::AudioGenerator), Volume(), Media(MediaType::SystemAudioDevice, kSpeakers)),
              MediaSPErr::NoError);
    ASSERT_EQ(StartGraph("tone", "tone").first, MediaSPErr::NoError);
    ASSERT_TRUE(Eventually([] { return !sim::RenderedAudio(kSpeakers).bytes.empty(); }));
    sim::RemoveEndpoint(kSpeakers);
    ASSERT_TRUE(errors.WaitFor(1));
    StopGraph("tone");
}

}  // namespace
}  // namespace Nivra::MediaSP
