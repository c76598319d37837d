/*
 * Runs a stream through a generator and an ordered list of processors, and watches that frames
 * keep coming. Start brings up the processors, then the generator, whose callback leads each frame
 * into frameCB; there the processors run in list order while energy and processing time are
 * recorded. An optional timer compares the clock with the arrival time that frameCB stores and
 * reports a stalled stream through the error callback. Stop takes down the watch, the generator
 * and the processors in that order. The graph has to be owned by a shared_ptr, since both
 * callbacks reach it through weak_from_this.
 */
#include "Graph.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {

namespace {

// One timer id serves every graph: each graph has a timer manager of its own.
const std::string kMonitorTimerId = "StreamCapturabilityMonitor_0";
// How often the watch looks, not how long a stream may stall; that limit is the interval given to
// Start through the spec's parameters.
constexpr std::uint32_t kMonitorPeriodMs = 1000;
// With frames of 10 ms this is one report every 5 seconds.
constexpr std::uint64_t kEnergyReportFrames = 500;
const std::string kNoId;

}  // namespace

// The statistics get the frame duration in microseconds, 10 ms becoming 10000, or 0 without a
// frame spec. The value is read from m_frameSpec because the parameter has been moved from, so
// m_frameSpec must stay declared ahead of m_timeStatistics.
Graph::Graph(std::shared_ptr<GraphSpec> spec, AudioFrameSpecPtr frameSpec, std::shared_ptr<IGenerator> generator,
             ProcessorList processors, ParameterCallback graphErrorCallback)
    : m_spec(std::move(spec)),
      m_frameSpec(std::move(frameSpec)),
      m_generator(std::move(generator)),
      m_processors(std::move(processors)),
      m_timeStatistics(m_frameSpec ? std::uint64_t{m_frameSpec->durationMs} * 1000 : 0),
      m_lastFrameTime(std::chrono::steady_clock::now()),
      m_graphErrorCallback(std::move(graphErrorCallback)) {
    Initialize();
}

// The result of this Stop is dropped: a destructor has nobody to hand it to.
Graph::~Graph() {
    if (m_started.load()) {
        NIVRA_LOG_INFO("Graph::~Graph(). GraphId: {}, StreamId: {}", Id(), m_streamId);
        Stop();
    }
}

// A failure here leaves m_timerManager null. The graph still runs, but
// MonitoringStreamCapturability then sets up no watch.
void Graph::Initialize() {
    try {
        m_timerManager = std::make_shared<Utils::TimerManager>();
    } catch (const std::exception&) {
        NIVRA_LOG_WARN("Graph::Initialize(). Failed to create monitoring timer");
    }
}

// Returns a reference, so the fallback has to be an object that outlives the call, which a
// temporary string would not.
const std::string& Graph::Id() const {
    return m_spec ? m_spec->id : kNoId;
}

std::pair<MediaSPErr, std::string> Graph::Start(const std::string& streamId) {
    if (m_started.load()) {
        NIVRA_LOG_WARN("Graph::Start(). Already started. Id: {}, StreamId: {}, PrevStreamId: {}", Id(), streamId,
                       m_streamId);
        return {MediaSPErr::AlreadyStarted, {}};
    }
    if (!m_spec) {
        NIVRA_LOG_ERROR("Graph::Start(). No frame spec. StreamId: {}", streamId);
        return {MediaSPErr::InvalidArgument, {}};
    }
    if (!m_generator) {
        NIVRA_LOG_ERROR("Graph::Start(). No Generator specified. Id: {}, StreamId: {}", Id(), streamId);
        return {MediaSPErr::InvalidArgument, {}};
    }
    // Set ahead of the first processor because the log lines on the way use it; each failing path
    // below clears it again.
    m_streamId = streamId;
    // A start that fails stops what it started, so that a later start can succeed.
    for (std::size_t index = 0; index < m_processors.size(); ++index) {
        const auto& [processorId, processor] = m_processors[index];
        const auto result = processor->Start(streamId);
        if (result != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("Graph::Start(). Processor.Start returned {}, Id: {}, StreamId: {}, ProcId: {}", result,
                            Id(), streamId, processorId);
            // The processor that failed is not among those stopped: a failure at index 2 stops 0
            // and 1.
            StopStartedProcessors(index);
            m_streamId.clear();
            return {result, {}};
        }
    }
    // Counters and statistics are cleared before the generator starts, because from then on
    // frameCB may be changing them.
    m_timeStatistics.Reset();
    m_frameCounter = 0;
    m_inputEnergySum = m_inputEnergyMax = m_outputEnergySum = m_outputEnergyMax = 0.0;
    m_processorFailures = 0;

    // The graph owns the generator and the generator is handed this callback, so a strong pointer
    // in it could keep both alive for good. A frame that comes after the graph has gone is
    // dropped; during a frame, self keeps the graph alive.
    auto [result, message] = m_generator->Start(streamId, [weakSelf = weak_from_this()](const MediaFrameBuffer& frame) {
        if (const auto self = weakSelf.lock()) {
            self->frameCB(frame);
        }
    });
    // This result goes through StopChain, which also calls the generator's Stop, and is the one
    // failure whose message reaches the caller. Other generator failures stop the processors only.
    if (result == MediaSPErr::HPThreadInternalError) {
        NIVRA_LOG_INFO("Graph::Start(): Unable to create HP thread, rollback changes");
        StopChain();
        m_streamId.clear();
        return {result, std::move(message)};
    }
    if (result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("Graph::Start(). Generator. Start returned {}. Id: {}, StreamId: {}", result, Id(), streamId);
        StopStartedProcessors(m_processors.size());
        m_streamId.clear();
        return {result, {}};
    }
    // In milliseconds; 0 means that the stream is not watched.
    const auto interval = ToUInt32Clamped(GetFloatParameter(m_spec->parameters, "streamAvailabilityCheckInterval", 0));
    if (interval != 0) {
        MonitoringStreamCapturability(interval);
    }
    NIVRA_LOG_INFO("Graph::Start(). Id: {}, StreamId: {}", Id(), streamId);
    // Set last, so frames and timer ticks can arrive while it is still false; frameCB does not
    // look at it.
    m_started.store(true);
    return {MediaSPErr::NoError, {}};
}

// When StopChain fails, the graph stays marked as started and keeps its stream id: Start goes on
// answering AlreadyStarted, and Stop may be called again.
MediaSPErr Graph::Stop() {
    if (!m_started.load()) {
        NIVRA_LOG_INFO("Graph::Stop(). Not started. Id: {}, StreamId: {}", Id(), m_streamId);
        return MediaSPErr::NotStarted;
    }
    const auto result = StopChain();
    if (result != MediaSPErr::NoError) {
        return result;
    }
    m_streamId.clear();
    m_started.store(false);
    return MediaSPErr::NoError;
}

// Undoes the first count processors of a failed Start. Errors are logged and not returned, since
// the caller already has the start's own failure to report.
void Graph::StopStartedProcessors(std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        const auto& [processorId, processor] = m_processors[index];
        // Every started processor is stopped, whatever an earlier one answered.
        if (const auto result = processor->Stop(); result != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("Graph::Start(). Processor.Stop returned {} while undoing the start. Id: {}, StreamId: {}, "
                            "ProcId: {}",
                            result, Id(), m_streamId, processorId);
        }
    }
}

// Stop and a timer tick may both try to end the watch. The exchange lets exactly one of them see
// true, so the timer is destroyed once and only that caller goes on to act. m_timerManager needs
// no check, as m_watching is set only after it was found to be present.
bool Graph::EndWatch() {
    if (!m_watching.exchange(false)) {
        return false;
    }
    m_timerManager->DestroyTimer(kMonitorTimerId);
    return true;
}

// The watch goes first, or the silence of a generator being stopped could be reported as a stalled
// stream. The generator follows, ahead of the processors its frames are passed to. The first error
// ends the sequence, and the closing statistics are then not printed.
MediaSPErr Graph::StopChain() {
    EndWatch();
    const auto generatorResult = m_generator->Stop();
    if (generatorResult != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("Graph::Stop(). Generator.Stop returned {}. Id: {}, StreamId: {}", generatorResult, Id(),
                        m_streamId);
        return generatorResult;
    }
    for (const auto& [processorId, processor] : m_processors) {
        const auto result = processor->Stop();
        if (result != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("Graph::Stop(). Processor.Stop returned {}. Id: {}, StreamId: {}, ProcId: {}", result,
                            Id(), m_streamId, processorId);
            return result;
        }
    }
    // The frames since the last periodic report: after 1234 frames the sums were last cleared at
    // 1000, so they cover 234.
    PrintFrameEnergyStats(m_frameCounter % kEnergyReportFrames);
    if (m_processorFailures > 0) {
        NIVRA_LOG_ERROR("Graph::Stop(). Processor failures: {}. Id: {}, StreamId: {}", m_processorFailures, Id(),
                        m_streamId);
    }
    NIVRA_LOG_INFO("Graph::Stop(). Id: {}, StreamId: {}, TimeStats: {}", Id(), m_streamId,
                   m_timeStatistics.GetStatistics());
    return MediaSPErr::NoError;
}

// The mean of the squared samples: 0.5 and -0.5 give 0.25. Samples are not scaled, so a Short of
// 16384 counts as 268435456 and figures of the two formats cannot be compared. Another format, or
// a buffer shorter than one sample, gives 0.
double Graph::ComputeFrameEnergy(const MediaFrameBuffer& frame, AudioSampleFormat format) {
    if (frame.size == 0 || frame.data == nullptr) {
        return 0.0;
    }
    double sum = 0.0;
    std::uint64_t count = 0;
    // Samples are copied out one by one: a processor's output need not be aligned.
    if (format == AudioSampleFormat::Float) {
        count = frame.size / sizeof(float);
        for (std::uint64_t i = 0; i < count; ++i) {
            float sample;
            std::memcpy(&sample, frame.data + i * sizeof(float), sizeof(float));
            sum += static_cast<double>(sample) * static_cast<double>(sample);
        }
    } else if (format == AudioSampleFormat::Short) {
        count = frame.size / sizeof(std::int16_t);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, frame.data + i * sizeof(std::int16_t), sizeof(std::int16_t));
            sum += static_cast<double>(sample) * static_cast<double>(sample);
        }
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

// Replacing bad samples comes first, because a single NaN would turn the energy sum into NaN until
// it is next cleared. The counter passed along is still the number of frames finished before this
// one.
void Graph::frameCB(const MediaFrameBuffer& frame) {
    m_nonFiniteSamples.Replace(frame, m_frameSpec, m_frameCounter, Id(), m_streamId);
    // Taken on arrival, before the processors run, so the watch measures gaps in the input and not
    // the time spent processing.
    m_lastFrameTime.store(std::chrono::steady_clock::now());
    // Used for the output as well, so the output energy is meaningful only while processors keep
    // the sample format.
    const auto format = m_frameSpec ? m_frameSpec->sampleSpec.format : AudioSampleFormat::Unknown;
    const auto inputEnergy = ComputeFrameEnergy(frame, format);
    m_inputEnergySum += inputEnergy;
    m_inputEnergyMax = std::max(m_inputEnergyMax, inputEnergy);

    m_timeStatistics.StartMeasurement();
    MediaFrameBuffer current = frame;
    // The only way to replace current: a processor that returns without calling it passes on the
    // frame it was given. Only pointer and size are taken, so the output's memory has to stay
    // valid until the later processors and the energy sum below have read it.
    const IProcessor::ResultCallback takeOutput = [&current](const MediaFrameBuffer& output) { current = output; };
    for (const auto& [processorId, processor] : m_processors) {
        // A processor that throws is treated as one that failed: the frame it was
        // given goes on to the next one.
        try {
            const auto result = processor->ProcessFrame(current, takeOutput);
            if (result != MediaSPErr::NoError) {
                NIVRA_LOG_ERROR("Graph::frameCB(). ProcessFrame returned {}, Id: {}, StreamId: {}, ProcId: {}", result,
                                Id(), m_streamId, processorId);
            }
        } catch (const std::exception& e) {
            // Counts exceptions only; an error result is logged above without being added.
            ++m_processorFailures;
            NIVRA_LOG_ERROR("Graph::frameCB(). ProcessFrame threw: {}, Id: {}, StreamId: {}, ProcId: {}", e.what(),
                            Id(), m_streamId, processorId);
        } catch (...) {
            ++m_processorFailures;
            NIVRA_LOG_ERROR("Graph::frameCB(). ProcessFrame threw an unknown exception, Id: {}, StreamId: {}, "
                            "ProcId: {}",
                            Id(), m_streamId, processorId);
        }
    }
    // Reached after a throwing processor too, since both handlers let the loop go on, so each
    // measurement that was started is also ended.
    const auto duration = m_timeStatistics.StopMeasurement();

    const auto outputEnergy = ComputeFrameEnergy(current, format);
    m_outputEnergySum += outputEnergy;
    m_outputEnergyMax = std::max(m_outputEnergyMax, outputEnergy);

    // Keeps a handler's standard exception away from the generator's callback and lets the frame
    // still be counted below.
    try {
        durationSignal.Emit(duration);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("Graph::frameCB(). Duration handler threw: {}, Id: {}, StreamId: {}", e.what(), Id(),
                        m_streamId);
    }

    ++m_frameCounter;
    // The sums are cleared together with the report, so each line covers its own 500 frames, while
    // the counter runs on until the next Start.
    if (m_frameCounter % kEnergyReportFrames == 0) {
        PrintFrameEnergyStats(kEnergyReportFrames);
        m_inputEnergySum = m_inputEnergyMax = m_outputEnergySum = m_outputEnergyMax = 0.0;
    }
}

void Graph::PrintFrameEnergyStats(std::uint64_t frames) {
    // With no frame since the previous line the averages are shown as 0.
    const double divisor = frames == 0 ? 1.0 : static_cast<double>(frames);
    // B is the input and A the output, each as average and, in brackets, highest frame energy; C
    // is the number of frames since the start. A steady Float level of 0.5 has energy 0.25 and
    // prints as 2500.0000(2500.0000).
    NIVRA_LOG_INFO("Graph::EnergyStats(). Id: {}: B: {:.4f}({:.4f}), A: {:.4f}({:.4f}), C: {}", Id(),
                   m_inputEnergySum / divisor * 10000, m_inputEnergyMax * 10000, m_outputEnergySum / divisor * 10000,
                   m_outputEnergyMax * 10000, m_frameCounter);
}

namespace {

// Several processors may share an id, and the action runs on each of them even after one has
// failed. The last error wins: NoError, an error, NoError answers the error. Without a match the
// result is NoError too, so callers have to look at the match count first.
template <typename Action>
std::pair<std::size_t, MediaSPErr> ForEachMatch(const ProcessorList& processors, const std::string& processorId,
                                                Action&& action) {
    std::size_t matches = 0;
    MediaSPErr result = MediaSPErr::NoError;
    for (const auto& [id, processor] : processors) {
        if (id != processorId) {
            continue;
        }
        ++matches;
        const auto answer = action(*processor);
        if (answer != MediaSPErr::NoError) {
            result = answer;
        }
    }
    return {matches, result};
}

}  // namespace

// The action answers NoError for each processor, so the only failure reported here is an unknown
// id.
MediaSPErr Graph::ChangeProcessorSettings(const std::string& processorId, const ProcessorSettings& settings) {
    const auto [matches, result] = ForEachMatch(m_processors, processorId, [&](IProcessor& processor) {
        processor.ChangeSettings(settings);
        return MediaSPErr::NoError;
    });
    if (matches == 0) {
        NIVRA_LOG_ERROR("Graph::ChangeProcessorSettings(). Wrong ProcId. Id: {}, StreamId: {}, ProcId: {}", Id(),
                        m_streamId, processorId);
        return MediaSPErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("Graph::ChangeProcessorSettings(). Changed settings for {} processor(s). Id: {}, StreamId: {}, "
                   "ProcId: {}",
                   matches, Id(), m_streamId, processorId);
    return result;
}

// Neither this call nor frameCB takes a lock, so a processor suspended while frames are flowing
// has to cope with Suspend during its own ProcessFrame. The same goes for Resume and
// ChangeSettings.
MediaSPErr Graph::SuspendProcessor(const std::string& processorId) {
    const auto [matches, result] =
        ForEachMatch(m_processors, processorId, [](IProcessor& processor) { return processor.Suspend(); });
    if (matches == 0) {
        NIVRA_LOG_ERROR("Graph::SuspendProcessor(). Wrong ProcId. Id: {}, StreamId: {}, ProcId: {}", Id(), m_streamId,
                        processorId);
        return MediaSPErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("Graph::SuspendProcessor(). Suspended {} processor(s). Id: {}, StreamId: {}, ProcId: {}, "
                   "RetVal: {}",
                   matches, Id(), m_streamId, processorId, result);
    return result;
}

// An error from one processor does not undo the others: those that resumed stay resumed, and the
// caller gets the last error.
MediaSPErr Graph::ResumeProcessor(const std::string& processorId) {
    const auto [matches, result] =
        ForEachMatch(m_processors, processorId, [](IProcessor& processor) { return processor.Resume(); });
    if (matches == 0) {
        NIVRA_LOG_ERROR("Graph::ResumeProcessor(). Wrong ProcId. Id: {}, StreamId: {}, ProcId: {}", Id(), m_streamId,
                        processorId);
        return MediaSPErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("Graph::ResumeProcessor(). Resumed {} processor(s). Id: {}, StreamId: {}, ProcId: {}, RetVal: {}",
                   matches, Id(), m_streamId, processorId, result);
    return result;
}

void Graph::MonitoringStreamCapturability(std::uint32_t intervalMs) {
    if (!m_timerManager) {
        NIVRA_LOG_WARN("Graph::MonitoringStreamCapturability(). No timer manager. Id: {}", Id());
        return;
    }
    // Starts the count afresh; otherwise the first tick could measure from the graph's
    // construction or from a frame of an earlier run.
    m_lastFrameTime.store(std::chrono::steady_clock::now());
    // Set before the timer exists, so that even its first tick finds the watch on.
    m_watching.store(true);
    // The timer manager belongs to the graph, hence the weak pointer here as well.
    const auto created = m_timerManager->CreateTimer(
        kMonitorTimerId, kMonitorPeriodMs, [weakSelf = weak_from_this(), intervalMs](const std::string&) {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - self->m_lastFrameTime.load())
                                     .count();
            // Looked at once per period, so a report can come up to about a second late: with an
            // interval of 2500 and no frame at all, the ticks near 1000 and 2000 pass and the one
            // near 3000 reports.
            if (elapsed > static_cast<std::int64_t>(intervalMs)) {
                self->NotifyStreamCaptureError();
            }
        });
    if (created != Utils::TimerResult::Ok) {
        // Without a timer there is nothing for EndWatch to destroy later.
        m_watching.store(false);
    }
    NIVRA_LOG_INFO("Graph::MonitoringStreamCapturability(). Id: {}, checkInterval: {}ms", Id(), intervalMs);
}

void Graph::NotifyStreamCaptureError() {
    // Reported once per start: the watch ends with its first report. A tick that
    // finds the watch ended by Stop reports nothing.
    if (!EndWatch()) {
        return;
    }
    // Runs inside the timer's tick, and so does the error callback. The graph is not stopped:
    // frames that come back are processed as before, but the watch returns only with the next
    // Start.
    NIVRA_LOG_ERROR("Graph::NotifyStreamCaptureError(). Id: {}", Id());
    if (m_graphErrorCallback) {
        ParameterMap parameters;
        parameters.emplace("MediaSPErr", SPParameter(static_cast<std::int64_t>(MediaSPErr::GraphStreamNotCapturable)));
        m_graphErrorCallback(Id(), parameters);
    }
}

// The generator is checked because a graph can be built without one; only Start refuses it. Once
// the graph has stopped, the stream id is printed empty.
void Graph::Print(std::ostream& os) {
    os << "\nStream Id: " << m_streamId << "\nIsStarted: " << (m_started.load() ? "yes" : "no");
    if (m_generator) {
        os << "\nGenerator\n";
        m_generator->Print(os);
    }
    for (const auto& [processorId, processor] : m_processors) {
        os << "\nProcessorId: " << processorId;
        processor->Print(os);
    }
    os << "\nTime Statistics " << m_timeStatistics.GetStatistics() << "\n" << std::string(62, '-') << "\n";
}

}  // namespace Nivra::MediaSP
