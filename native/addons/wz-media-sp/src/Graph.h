#pragma once
// One audio stream: frames come from the generator (the Capturer), pass through the
// processors in spec order and end in the last one, the Renderer. The graph starts
// and stops the chain, measures each frame's energy before and after the chain and
// the chain's duration, controls processors by id, and watches for a stalled capture.
//
// Threads: construction, Start, Stop, the processor-control calls, Print and usually
// the destructor run on the JavaScript thread, one at a time. The frame callback
// runs on the generator's processing thread, the stall watch on the graph's own timer
// thread; both hold only weak references. The processor list never changes after
// construction; the frame figures are written by the processing thread, and Start
// and Stop touch them only while the generator is stopped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "Definitions/Definitions.h"
#include "IGenerator.h"
#include "IProcessor.h"
#include "NonCopyable.h"
#include "NonFiniteSampleGuard.h"
#include "Signals/WzSignal.h"
#include "TimeStatistics.h"
#include "TimerUtils/TimerManager.h"

namespace Nivra::MediaSP {

class Graph : public std::enable_shared_from_this<Graph>, Utils::NonCopyable, Utils::NonMovable {
public:
    using Duration = std::chrono::duration<std::uint64_t, std::nano>;

    // Emitted on the processing thread once per frame with the time the chain took.
    Utils::WzSignal<void(Duration)> durationSignal;

    Graph(std::shared_ptr<GraphSpec> spec, AudioFrameSpecPtr frameSpec, std::shared_ptr<IGenerator> generator,
          ProcessorList processors, ParameterCallback graphErrorCallback);
    virtual ~Graph();

    std::pair<MediaSPErr, std::string> Start(const std::string& streamId);
    MediaSPErr Stop();
    bool IsStarted() const { return m_started.load(); }
    MediaSPErr ChangeProcessorSettings(const std::string& processorId, const ProcessorSettings& settings);
    MediaSPErr SuspendProcessor(const std::string& processorId);
    MediaSPErr ResumeProcessor(const std::string& processorId);
    void Print(std::ostream& os);

    // Mean square of the buffer's samples, all channels together; 16-bit samples are
    // not scaled. 0 for an empty buffer or another format.
    static double ComputeFrameEnergy(const MediaFrameBuffer& frame, AudioSampleFormat format);

private:
    void Initialize();
    // Steps shared by Stop and the rollback of a start without processing thread:
    // the watch, the generator, the processors, the figures.
    MediaSPErr StopChain();
    // Undoes a failed start: stops the first `count` processors, which had started.
    void StopStartedProcessors(std::size_t count);
    // Ends the stalled-capture watch when it runs; true when this call ended it.
    bool EndWatch();
    void frameCB(const MediaFrameBuffer& frame);
    void MonitoringStreamCapturability(std::uint32_t intervalMs);
    void NotifyStreamCaptureError();
    // Logs the energy figures of the last `frames` frames.
    void PrintFrameEnergyStats(std::uint64_t frames);
    const std::string& Id() const;

    const std::shared_ptr<GraphSpec> m_spec;
    const AudioFrameSpecPtr m_frameSpec;
    const std::shared_ptr<IGenerator> m_generator;
    const ProcessorList m_processors;
    std::string m_streamId;
    std::atomic<bool> m_started{false};
    std::shared_ptr<Utils::TimerManager> m_timerManager;
    // The watch's timer exists: set by a start that made it, cleared by whichever of
    // Stop and the first report ends it, so that no timer is destroyed twice.
    std::atomic<bool> m_watching{false};
    TimeStatistics m_timeStatistics;
    std::uint64_t m_frameCounter = 0;
    double m_inputEnergySum = 0.0;
    double m_inputEnergyMax = 0.0;
    double m_outputEnergySum = 0.0;
    double m_outputEnergyMax = 0.0;
    std::atomic<std::chrono::steady_clock::time_point> m_lastFrameTime;
    const ParameterCallback m_graphErrorCallback;
    // Calls of a processor's ProcessFrame that threw; the frame went on regardless.
    std::uint64_t m_processorFailures = 0;
    NonFiniteSampleGuard m_nonFiniteSamples;
};

}  // namespace Nivra::MediaSP
