// A graph's processing thread beside the offline cleaner, on the same audio, frame by
// frame: a source hands each 10 ms frame to the graph's Capturer, whose thread runs
// the processors and the Renderer into the virtual-microphone sink (the graph's
// float frames become the virtual microphone's 16-bit ones); the cleaner of
// nivra-clean takes the same frames. Each iteration is one frame; its time is the
// CPU time that frame cost the thread that processed it (the graph's thread from the
// going back to its wait after one frame to the end of the next, wake-up included;
// the cleaner's caller for one call), so figures hold on a loaded machine.
//
// BM_GraphSplit runs the noise-cancelling road with a marker before and after the
// noise canceller and reports where each frame's time goes: "wakeUs" from going back
// to the wait to the chain's start (the wake-up, the capturer and the graph's own
// work), "chainUs" the noise canceller, "sinkUs" the renderer and the sink (the
// markers cost a little on top of the other figures).
//
//   bench_graph --benchmark_filter=16000   (rates 16000, 32000, 48000)
//   valgrind --tool=callgrind bench_graph --benchmark_filter=Cleaner/48000 ...
#include <benchmark/benchmark.h>
#include <sim/Audio.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "Capturer.h"
#include "Graph.h"
#include "OfflineCleaner.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "Renderer.h"
#include "processors/NoiseCanceller.h"
#include "processors/VolumeProcessor.h"
#include "vms/NivraMediaSDK.h"
#include "win/NivraRenderDevice.h"
#include "win/NivraSinkDevice.h"

namespace {

namespace fs = std::filesystem;
using namespace Nivra::MediaSP;

constexpr std::size_t kFramesOfAudio = 500;

// Without the addon's logger its lines reach the console; only faults are shown.
const bool kQuiet = (spdlog::set_level(spdlog::level::warn), true);

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Five seconds of speech-like audio: a tone that comes and goes over noise.
std::vector<float> NoisyTone(std::uint32_t rate) {
    std::vector<float> signal(kFramesOfAudio * rate / 100);
    std::uint32_t seed = 11;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = 0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        const double t = static_cast<double>(i) / rate;
        const double envelope = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 2.0 * t);
        signal[i] = noise + static_cast<float>(0.4 * envelope * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    }
    return signal;
}

fs::path Model() { return NIVRA_TRAINED_NC_CONTAINER; }

// Plays the source's own capture thread: Deliver hands one buffer to the Capturer.
class BenchSource : public ISourceMedia {
public:
    MediaSPErr Start(const FrameCallback& callback) override {
        m_callback = callback;
        return MediaSPErr::NoError;
    }
    MediaSPErr Stop() override {
        m_callback = nullptr;
        return MediaSPErr::NoError;
    }
    std::uint8_t EnableClippingDetection(ClippingCallback) override { return 0; }
    void Print(std::ostream&) override {}
    void Deliver(const float* samples, std::size_t count) {
        m_callback(MediaFrameBuffer{count * sizeof(float), reinterpret_cast<std::uint8_t*>(const_cast<float*>(samples))});
    }

private:
    FrameCallback m_callback;
};

// The virtual-microphone sink; on the graph's thread it notes that thread's CPU time
// at the end of each frame and again once it has told the benchmark, so that a
// frame's cost is the time from the one note to the other, without the telling.
class TimedSink : public ISinkMedia {
public:
    explicit TimedSink(std::shared_ptr<ISinkMedia> sink) : m_sink(std::move(sink)) {}
    bool IsPushMode() override { return true; }
    MediaSPErr Start(const RequestFrameCallback& request) override { return m_sink->Start(request); }
    MediaSPErr Stop() override { return m_sink->Stop(); }
    void Print(std::ostream& os) override { m_sink->Print(os); }
    MediaSPErr ProcessFrame(const MediaFrameBuffer& frame) override {
        const MediaSPErr result = m_sink->ProcessFrame(frame);
        m_end.store(ThreadCpuTime().count());
        m_frames.fetch_add(1);
        m_frames.notify_one();
        m_resume.store(ThreadCpuTime().count());
        m_resumed.fetch_add(1);
        return result;
    }
    // The frames done so far, once the graph's thread has gone back to its work.
    std::uint64_t Resumed(std::chrono::nanoseconds& resume) {
        const std::uint64_t frames = m_frames.load();
        while (m_resumed.load() < frames) {
        }
        resume = std::chrono::nanoseconds(m_resume.load());
        return frames;
    }
    // Waits for the frame after `frames`; answers the graph thread's CPU time at its end.
    std::chrono::nanoseconds WaitBeyond(std::uint64_t frames) {
        m_frames.wait(frames);
        return std::chrono::nanoseconds(m_end.load());
    }

private:
    std::shared_ptr<ISinkMedia> m_sink;
    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<std::uint64_t> m_resumed{0};
    std::atomic<std::int64_t> m_end{0};
    std::atomic<std::int64_t> m_resume{0};
};

// Notes the thread's CPU time when a frame passes it, and passes the frame on.
class Marker : public IProcessor {
public:
    MediaSPErr Start(const std::string&) override { return MediaSPErr::NoError; }
    MediaSPErr ProcessFrame(const MediaFrameBuffer&, const ResultCallback&) override {
        m_at.store(ThreadCpuTime().count());
        return MediaSPErr::NoError;
    }
    MediaSPErr Stop() override { return MediaSPErr::NoError; }
    MediaSPErr Suspend() override { return MediaSPErr::NoError; }
    MediaSPErr Resume() override { return MediaSPErr::NoError; }
    void ChangeSettings(const ProcessorSettings&) override {}
    void Print(std::ostream&) override {}
    std::int64_t At() const { return m_at.load(); }

private:
    std::atomic<std::int64_t> m_at{0};
};

enum class Road { Volume, NoiseCanceller, Split };

void RunGraph(benchmark::State& state, Road road) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto signal = NoisyTone(rate);
    const std::size_t frameSamples = rate / 100;

    sim::ResetWorld();
    sim::PauseClock();
    sim::VirtualDeviceConfig device;
    device.microphone.format = sim::Format{false, 16, 16, rate, 1, true};
    // The driver takes each frame at once: its own thread's completions are not the
    // graph's cost.
    device.writeLatency = std::chrono::microseconds(0);
    sim::InstallVirtualDevice(device);

    auto frameSpec = std::make_shared<AudioFrameSpec>(AudioFrameSpec{{AudioSampleFormat::Float, rate, 1}, 10});
    auto media = std::make_shared<NivraMediaSDK>();
    std::shared_ptr<IProcessor> processor;
    if (road != Road::Volume) {
        if (media->Initialize(6, Model().parent_path().wstring() + L"/",
                              {{SDKModelType::NC, "nc", Model().filename().wstring()}},
                              fs::temp_directory_path().wstring()) != MediaSPErr::NoError) {
            state.SkipWithError("the model does not load");
            return;
        }
        processor = std::make_shared<NoiseCanceller>(
            "nc", false, ProcessorSettings{{{"ncModel", SPParameter("nc")}}, {}}, frameSpec, media,
            std::make_shared<Nivra::Utils::AsyncInvoke<std::string, 1>>("stream-stats"));
    } else {
        processor = std::make_shared<VolumeProcessor>(
            "vol", false, ProcessorSettings{{{"volumeFactor", SPParameter(0.5F)}}, {}}, frameSpec);
    }
    auto source = std::make_shared<BenchSource>();
    const auto before = std::make_shared<Marker>();
    const auto after = std::make_shared<Marker>();
    ProcessorList processors{{"p", processor}};
    if (road == Road::Split) {
        processors = {{"before", before}, {"p", processor}, {"after", after}};
    }
    auto sink = std::make_shared<TimedSink>(
        std::make_shared<Win::NivraSinkDevice>(std::make_unique<Win::NivraRenderDevice>(), frameSpec));
    processors.emplace_back("Renderer_bench", std::make_shared<Renderer>(sink, frameSpec->FrameSize(), 10));
    auto graph = std::make_shared<Graph>(std::make_shared<GraphSpec>(GraphSpec{"bench", {}, {}}), frameSpec,
                                         std::make_shared<Capturer>(source, frameSpec->FrameSize(), 10),
                                         processors, nullptr);
    if (graph->Start("bench").first != MediaSPErr::NoError) {
        state.SkipWithError("the graph does not start");
        return;
    }
    // The first frame ends a wait that began at Start: it is not counted.
    source->Deliver(&signal[0], frameSamples);
    sink->WaitBeyond(0);
    std::size_t next = 1;
    std::chrono::duration<double, std::micro> wake{0}, chain{0}, rest{0};
    for (auto _ : state) {
        std::chrono::nanoseconds resume{0};
        const std::uint64_t frames = sink->Resumed(resume);
        source->Deliver(&signal[(next++ % kFramesOfAudio) * frameSamples], frameSamples);
        const auto end = sink->WaitBeyond(frames);
        state.SetIterationTime(std::chrono::duration<double>(end - resume).count());
        if (road == Road::Split) {
            wake += std::chrono::nanoseconds(before->At()) - resume;
            chain += std::chrono::nanoseconds(after->At() - before->At());
            rest += end - std::chrono::nanoseconds(after->At());
        }
    }
    if (road == Road::Split) {
        const auto frames = static_cast<double>(state.iterations());
        state.counters["wakeUs"] = wake.count() / frames;
        state.counters["chainUs"] = chain.count() / frames;
        state.counters["sinkUs"] = rest.count() / frames;
    }
    graph->Stop();
    graph.reset();
    media->Finalize();
    sim::ResumeClock();
    sim::ResetWorld();
    state.counters["rate"] = rate;
}

void BM_GraphNoiseCanceller(benchmark::State& state) { RunGraph(state, Road::NoiseCanceller); }
void BM_GraphVolume(benchmark::State& state) { RunGraph(state, Road::Volume); }
void BM_GraphSplit(benchmark::State& state) { RunGraph(state, Road::Split); }

void BM_OfflineCleaner(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto signal = NoisyTone(rate);
    const std::size_t frameSamples = rate / 100;
    NIVRA::Clean::OfflineCleaner cleaner(Model(), static_cast<std::int32_t>(rate), 100.0F);
    std::vector<float> frame(frameSamples);
    std::size_t next = 0;
    for (auto _ : state) {
        const float* samples = &signal[(next++ % kFramesOfAudio) * frameSamples];
        std::copy_n(samples, frameSamples, frame.begin());
        const auto start = ThreadCpuTime();
        benchmark::DoNotOptimize(cleaner.process(frame));
        state.SetIterationTime(std::chrono::duration<double>(ThreadCpuTime() - start).count());
    }
    state.counters["rate"] = rate;
}

void Rates(benchmark::internal::Benchmark* b) {
    b->Arg(16000)->Arg(32000)->Arg(48000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
}

BENCHMARK(BM_OfflineCleaner)->Apply(Rates);
BENCHMARK(BM_GraphNoiseCanceller)->Apply(Rates);
BENCHMARK(BM_GraphVolume)->Apply(Rates);
BENCHMARK(BM_GraphSplit)->Apply(Rates);

}  // namespace
