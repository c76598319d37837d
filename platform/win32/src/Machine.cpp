/*
 * Runs the simulated audio machine in periods of 10 ms. The clock thread calls Tick, which mixes
 * what render streams queued, hands packets to capture, loopback and process streams, and signals
 * their events once the machine's mutex is released. Methods ending in Locked rely on the caller
 * holding that mutex and report changes through tasks on the notification threads, so client
 * callbacks run without it. The clock's own state has a separate mutex, which is released during
 * Tick. Where callbackMutex and the machine's mutex are both held, callbackMutex is taken first.
 * The performance counter is derived from the finished periods, so it stands still while the clock
 * is paused.
 */
#include "Machine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sim::detail {
namespace {

// Appends one period of interleaved float audio, converted to the stream's
// format, as a packet of a capture stream. A full buffer loses its oldest packet
// that is not held, and the packet after the gap is flagged.
void Deliver(Stream& stream, const std::vector<float>& audio, WORD channels, DWORD rate, UINT64 qpc) {
    // Converts channels and rate first and encodes samples afterwards. For 480 stereo frames in 16
    // bits that is 960 samples, 1920 bytes and, at a blockAlign of 4, 480 frames again.
    const auto converted = Convert(audio, channels, rate, stream.format.channels, stream.format.sampleRate);
    Stream::Packet packet;
    packet.data.resize(converted.size() * (stream.format.bitsPerSample / 8u));
    Encode(converted.data(), converted.size(), stream.format, packet.data.data());
    const std::uint64_t frames = packet.data.size() / stream.blockAlign;
    // Returns before any state changes, so a pending gap flag waits for the next packet that has
    // frames.
    if (frames == 0) {
        return;
    }
    // Makes room one packet at a time. Once the queue is empty the new packet is accepted even if
    // it alone exceeds the buffer.
    while (!stream.packets.empty() && stream.PaddingFrames() + frames > stream.bufferFrames) {
        // A held packet is the one at the front and has to stay, so the oldest one that may go is
        // then at index 1.
        const std::size_t victim = stream.packetHeld ? 1 : 0;
        if (victim >= stream.packets.size()) {
            return;
        }
        stream.packets.erase(stream.packets.begin() + static_cast<std::ptrdiff_t>(victim));
        // After the erase, the victim's index names the packet that followed it. With A held, B
        // and C queued, B goes and C is flagged; with only A and B, nothing follows, so the flag
        // is left for the packet being added.
        if (victim < stream.packets.size()) {
            stream.packets[victim].discontinuity = true;
        } else {
            stream.gapBefore = true;
        }
    }
    // Dropped packets were already counted in nextPacketPosition, so the reader sees the loss as a
    // jump in position.
    packet.position = stream.nextPacketPosition;
    packet.qpc = qpc;
    // Reads and clears the mark, so one gap flags one packet.
    packet.discontinuity = std::exchange(stream.gapBefore, false);
    stream.packets.push_back(std::move(packet));
    stream.nextPacketPosition += frames;
}

// A late period of a capture stream: its frames are lost, and the packet after
// them says so.
void Lose(Stream& stream, std::size_t frames, DWORD rate) {
    // Scales the lost frames to the stream's rate: 480 frames at 48000 advance a 16000 stream by
    // 160. The 64-bit product comes before the division, so no fraction is lost early.
    stream.nextPacketPosition += std::uint64_t{frames} * stream.format.sampleRate / rate;
    stream.gapBefore = true;
}

// Mixed audio can exceed full scale, so the result is cut to 1. Empty audio gives 0.
float PeakOf(const std::vector<float>& audio) {
    float peak = 0.0f;
    for (float sample : audio) {
        peak = std::max(peak, std::fabs(sample));
    }
    return std::min(peak, 1.0f);
}

// Repeats each mono sample for all channels of its frame: a, b becomes a, a, b, b for two
// channels.
std::vector<float> Spread(const std::vector<float>& mono, WORD channels) {
    std::vector<float> out(mono.size() * channels);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        std::fill_n(&out[i * channels], channels, mono[i]);
    }
    return out;
}

// A process stream has no endpoint and depends on its own flags alone; an endpoint's stream also
// needs its endpoint valid and active.
bool Serving(const Stream& stream) {
    return stream.running && !stream.invalidated &&
           (!stream.endpoint || (!stream.endpoint->invalidated && stream.endpoint->config.state == DEVICE_STATE_ACTIVE));
}

}  // namespace

NotificationThreads::NotificationThreads() : threads{new Scheduler("notifications")} {}

void NotificationThreads::Post(std::function<void()> task) {
    Scheduler* thread = nullptr;
    {
        std::lock_guard lock(mutex);
        // Takes the threads in turn: with three active, tasks go to 0, 1, 2, 0. The modulo needs
        // active to be at least 1, which SetCount ensures.
        thread = threads[next++ % active];
    }
    thread->Post(std::move(task));
}

std::vector<Scheduler*> NotificationThreads::All() {
    // Returns a copy, so callers can wait on the threads without holding the mutex that Post
    // needs.
    std::lock_guard lock(mutex);
    return threads;
}

void NotificationThreads::Drain() {
    // Includes threads that SetCount made inactive, since they may still have tasks from before.
    for (Scheduler* thread : All()) {
        thread->Drain();
    }
}

DWORD NotificationThreads::ThreadId() { return All().front()->ThreadId(); }

void NotificationThreads::SetCount(unsigned count) {
    std::lock_guard lock(mutex);
    count = std::max(count, 1u);
    while (threads.size() < count) {
        threads.push_back(new Scheduler("notifications"));
    }
    // Lowering the count only stops new tasks from going to the surplus threads; they stay in the
    // list and finish what they have.
    active = count;
}

NotificationThreads& NotificationScheduler() {
    static NotificationThreads& threads = *new NotificationThreads;
    return threads;
}

namespace {
// Set while this thread loads the world, which itself uses the machine.
thread_local bool loadingWorld = false;
}  // namespace

Machine& Machine::Get() {
    // Never destroyed: the addons' own statics and the threads they let go may still
    // use the machine while the process exits, in an order of their own. At exit the
    // clock stops and the recordings are written, as a machine that ends would.
    static Machine& machine = *new Machine;
    // Constructed after the machine pointer is set, and destroyed at exit, where it closes the
    // machine that itself is never deleted.
    static const struct Closer {
        ~Closer() { machine.Close(); }
    } closer;
    static std::once_flag world;
    // The loading thread comes back here while it builds the world and must skip call_once, which
    // would otherwise wait for itself. Other threads do wait in call_once until the load has
    // ended.
    if (!loadingWorld) {
        std::call_once(world, [] {
            const char* path = std::getenv("NIVRA_SIM_WORLD");
            if (path == nullptr || *path == '\0') {
                return;
            }
            loadingWorld = true;
            std::string error;
            // A failed load is printed and not tried again; the process goes on with the machine
            // as the loader left it.
            if (!LoadWorldFile(path, &error)) {
                std::fprintf(stderr, "NIVRA_SIM_WORLD: %s\n", error.c_str());
            }
            loadingWorld = false;
        });
    }
    return machine;
}

void EnsureWorld() { Machine::Get(); }

Machine::Machine() {
    TouchHandles();
    NotificationScheduler();
    // Started last, because the thread begins at once to use the members and the tables set up
    // before it.
    clock = std::thread([this] { ClockLoop(); });
}

Machine::~Machine() { Close(); }

// May run more than once: the join is skipped when the thread has already been joined, and the
// remaining steps are then repeated on closed recordings.
void Machine::Close() {
    {
        std::lock_guard lock(clockMutex);
        // Set under clockMutex, so the clock cannot check the flag and then fall asleep just after
        // missing the wake-up.
        stopClock = true;
    }
    clockWake.notify_all();
    if (clock.joinable()) {
        // Joined before the machine's mutex is taken, since a Tick under way needs that mutex to
        // finish. After the join no period appends to the recordings closed below.
        clock.join();
    }
    {
        std::lock_guard lock(mutex);
        for (const auto& endpoint : endpoints) {
            endpoint->rendered.Close();
        }
    }
    // The virtual device outlives the machine too: its microphone recording is
    // completed here, as the device's end would have done.
    VadFlushMicrophone();
}

std::shared_ptr<Endpoint> Machine::FindLocked(const std::wstring& id) {
    auto found = std::find_if(endpoints.begin(), endpoints.end(), [&](const auto& e) { return e->config.id == id; });
    return found == endpoints.end() ? nullptr : *found;
}

void Machine::NotifyClientsLocked(std::function<void(IMMNotificationClient*)> call) {
    for (auto* client : clients) {
        // The reference taken here keeps the client alive until the posted task has called it,
        // even if it is removed from the list meanwhile.
        client->AddRef();
        NotificationScheduler().Post([client, call] {
            call(client);
            client->Release();
        });
    }
}

void Machine::NotifySessionLocked(const std::shared_ptr<Session>& session,
                                  std::function<void(IAudioSessionEvents*)> call) {
    for (auto* handler : session->handlers) {
        handler->AddRef();
        NotificationScheduler().Post([this, session, handler, call] {
            // Checks at delivery time whether the handler is still registered, so a notification
            // queued before an unregistration is dropped rather than delivered after it. The
            // captured session pointer keeps the handler list alive for this check.
            if (BeginSessionCallback(*session, handler)) {
                call(handler);
                EndSessionCallback(handler);
            }
            handler->Release();
        });
    }
}

bool Machine::BeginSessionCallback(const Session& session, IAudioSessionEvents* handler) {
    // Held over both the check and the entry in runningCallbacks. Otherwise an unregistration
    // could slip in between, see no running callback and return just before the call begins.
    std::lock_guard gate(callbackMutex);
    {
        std::lock_guard lock(mutex);
        if (std::find(session.handlers.begin(), session.handlers.end(), handler) == session.handlers.end()) {
            return false;
        }
    }
    // The list has one entry per running call, so a handler that runs on two notification threads
    // appears twice.
    runningCallbacks.push_back(handler);
    return true;
}

void Machine::EndSessionCallback(IAudioSessionEvents* handler) {
    {
        std::lock_guard gate(callbackMutex);
        // Removes one entry only; another call of the same handler may still be running, and
        // UnregisterSessionHandler must go on waiting for it.
        runningCallbacks.erase(std::find(runningCallbacks.begin(), runningCallbacks.end(), handler));
    }
    callbackReturned.notify_all();
}

HRESULT Machine::RegisterSessionHandler(Session& session, IAudioSessionEvents* handler) {
    if (handler == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(mutex);
    auto& handlers = session.handlers;
    // A handler is registered at most once per session, so one unregistration removes it
    // completely. The reference added below is the one that unregistering gives back.
    if (std::find(handlers.begin(), handlers.end(), handler) != handlers.end()) {
        return E_INVALIDARG;
    }
    handler->AddRef();
    handlers.push_back(handler);
    return S_OK;
}

HRESULT Machine::UnregisterSessionHandler(Session& session, IAudioSessionEvents* handler) {
    std::unique_lock gate(callbackMutex);
    {
        // The machine's mutex is held only for the erase. Kept during the wait, it would block a
        // running callback that calls into the machine, and the wait would not end.
        std::lock_guard lock(mutex);
        auto found = std::find(session.handlers.begin(), session.handlers.end(), handler);
        if (found == session.handlers.end()) {
            return E_NOTFOUND;
        }
        session.handlers.erase(found);
    }
    // Called from inside the handler's own callback this waits for ever, as it
    // does on Windows.
    callbackReturned.wait(gate, [&] {
        return std::find(runningCallbacks.begin(), runningCallbacks.end(), handler) == runningCallbacks.end();
    });
    // Released first because this Release may be the last one and run the client's destructor,
    // which is free to use the machine.
    gate.unlock();
    handler->Release();
    return S_OK;
}

// Goes by streams, not by sessions: a session with two living streams is notified twice and
// counted twice. The result is the number of living streams, whether or not their sessions have
// handlers.
std::size_t Machine::NotifySessionsLocked(Endpoint& endpoint, std::function<void(IAudioSessionEvents*)> call) {
    std::size_t count = 0;
    for (const auto& weak : endpoint.streams) {
        if (auto stream = weak.lock()) {
            NotifySessionLocked(stream->session, call);
            ++count;
        }
    }
    return count;
}

void Machine::AddEndpointLocked(const EndpointConfig& config, bool virtualSpeaker) {
    auto endpoint = FindLocked(config.id);
    // An id that is already known is reconfigured in place, so existing streams keep pointing at
    // the same endpoint and its clock runs on.
    if (!endpoint) {
        endpoint = std::make_shared<Endpoint>();
        endpoints.push_back(endpoint);
        // The seed comes from the id, so an endpoint repeats its own jitter sequence while
        // different endpoints differ. Setting the lowest bit rules out a seed of zero.
        endpoint->clock.seed = static_cast<std::uint32_t>(std::hash<std::wstring>{}(config.id)) | 1u;
        endpoint->rendered.Open(config.format, config.recordPath);
    } else if (endpoint->config.recordPath != config.recordPath || !SameFormat(endpoint->config.format, config.format)) {
        // Reopened only when the path or format changes; otherwise the recording continues across
        // the reconfiguration.
        endpoint->rendered.Open(config.format, config.recordPath);
    }
    endpoint->config = config;
    endpoint->isVirtualSpeaker = virtualSpeaker;
    endpoint->invalidated = false;
    endpoint->source.Reset(config.source, baseFolder);
    endpoint->sessions.clear();
    for (const auto& sessionConfig : config.sessions) {
        auto session = std::make_shared<Session>();
        session->config = sessionConfig;
        session->state = sessionConfig.state;
        endpoint->sessions.push_back(std::move(session));
    }
    // Copied for the task, which runs after the caller's config may be gone.
    const std::wstring id = config.id;
    // Posted ahead of any default change, so with a single notification thread clients hear of the
    // device before it becomes the default.
    NotifyClientsLocked([id](IMMNotificationClient* c) { c->OnDeviceAdded(id.c_str()); });
    const bool active = config.state == DEVICE_STATE_ACTIVE;
    for (ERole role : {eConsole, eMultimedia, eCommunications}) {
        auto current = FindLocked(defaults[config.flow][role]);
        const bool named = config.isDefault || std::find(config.defaultRoles.begin(), config.defaultRoles.end(),
                                                         role) != config.defaultRoles.end();
        // An endpoint named for a role takes it even when it is not active. An active one that is
        // not named takes only roles whose current default is missing or inactive, so the first
        // active microphone becomes the default and a second leaves it alone.
        if (named || (active && (!current || current->config.state != DEVICE_STATE_ACTIVE))) {
            SetDefaultLocked(config.flow, role, id);
        }
    }
}

void Machine::SetDefaultLocked(EDataFlow flow, ERole role, const std::wstring& id) {
    // Setting the same default again sends no notification.
    if (defaults[flow][role] == id) {
        return;
    }
    defaults[flow][role] = id;
    NotifyClientsLocked([flow, role, id](IMMNotificationClient* c) {
        c->OnDefaultDeviceChanged(flow, role, id.empty() ? nullptr : id.c_str());
    });
}

void Machine::NotifyVolumeLocked(Endpoint& endpoint, const GUID& context) {
    // The values are copied now because the callback runs later, when the endpoint may have
    // changed or be gone.
    const UINT channels = endpoint.config.format.channels;
    const float level = endpoint.config.volume;
    const BOOL muted = endpoint.config.muted ? TRUE : FALSE;
    for (const auto& [owner, callback] : endpoint.volumeCallbacks) {
        callback->AddRef();
        NotificationScheduler().Post([callback, context, channels, level, muted] {
            // The record ends in as many channel levels as the endpoint has.
            std::vector<BYTE> storage(sizeof(AUDIO_VOLUME_NOTIFICATION_DATA) + channels * sizeof(float));
            auto* data = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(storage.data());
            data->guidEventContext = context;
            data->bMuted = muted;
            data->fMasterVolume = level;
            data->nChannels = channels;
            // The levels start at the structure's trailing array and run past its declared length
            // into the extra bytes allocated for them. The record lives only during OnNotify, so a
            // client has to copy what it keeps.
            auto* levels =
                reinterpret_cast<float*>(storage.data() + offsetof(AUDIO_VOLUME_NOTIFICATION_DATA, afChannelVolumes));
            std::fill_n(levels, channels, level);
            callback->OnNotify(data);
            callback->Release();
        });
    }
}

void Machine::ResetLocked() {
    // Endpoints are marked before the list is cleared because streams may still refer to them;
    // Serving then sees them as invalid. No notification is posted here, and registered clients
    // stay registered.
    for (const auto& endpoint : endpoints) {
        endpoint->rendered.Close();
        endpoint->config.state = DEVICE_STATE_NOTPRESENT;
        endpoint->invalidated = true;
    }
    endpoints.clear();
    for (auto& flow : defaults) {
        for (auto& id : flow) {
            id.clear();
        }
    }
    processes.clear();
    processStreams.clear();
    virtualEndpoints.clear();
    silentProcesses.clear();
    audioServiceStopped = false;
    baseFolder.clear();
}

void Machine::SetRate(double value) {
    {
        std::lock_guard lock(clockMutex);
        // Zero, negative and NaN rates all fail the comparison and become 1. The period the clock
        // is already waiting for keeps its due time; the new rate applies from the next one.
        rate = value > 0.0 ? value : 1.0;
    }
    clockWake.notify_all();
}

void Machine::Pause() {
    std::unique_lock lock(clockMutex);
    paused = true;
    clockWake.notify_all();
    // A free-running period already under way finishes first, so that the periods
    // counted from here on are only the stepped ones.
    if (GetCurrentThreadId() != clockThreadId) {
        clockDone.wait(lock, [&] { return stopClock || !freeTick; });
    }
}

void Machine::Resume() {
    {
        std::lock_guard lock(clockMutex);
        paused = false;
    }
    clockWake.notify_all();
}

void Machine::Step(unsigned count) {
    std::unique_lock lock(clockMutex);
    // The count starts from finished periods, read under the lock. While the clock runs freely,
    // Step requests nothing and just waits until that many more have passed.
    const std::uint64_t target = periods + count;
    if (paused) {
        stepsWanted += count;
        clockWake.notify_all();
    }
    // Returns early when the machine closes. It must not be called on the clock thread, which
    // would be waiting for periods that only it can finish.
    clockDone.wait(lock, [&] { return stopClock || periods >= target; });
}

std::uint64_t Machine::Periods() { return periods.load(); }

void Machine::ClockLoop() {
    clockThreadId = GetCurrentThreadId();
    using SteadyClock = std::chrono::steady_clock;
    auto next = SteadyClock::now();
    std::unique_lock lock(clockMutex);
    while (!stopClock) {
        if (paused) {
            clockWake.wait(lock, [&] { return stopClock || !paused || stepsWanted > 0; });
            if (stopClock) {
                break;
            }
            if (paused && stepsWanted > 0) {
                --stepsWanted;
                // Tick runs without clockMutex, so Pause, SetRate and Resume do not have to wait
                // for a whole period just to get the lock.
                lock.unlock();
                Tick();
                lock.lock();
                // Counted after Tick has returned, so a caller of Step that sees the target
                // reached also finds the packets delivered and the events signalled.
                ++periods;
                clockDone.notify_all();
            }
            // Starts the timetable afresh, so the time spent paused is not made up in a burst
            // after Resume.
            next = SteadyClock::now();
            continue;
        }
        // Adds to the previous due time, not to the current time, so wake-up delays do not add up.
        // At rate 4 a period lasts 2.5 ms of real time.
        next += std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(0.01 / rate));
        // True only when a stop or pause arrives before the due time; the loop then starts over
        // and handles it without a tick.
        if (clockWake.wait_until(lock, next, [&] { return stopClock || paused; })) {
            continue;
        }
        // Marks a free-running period during the time the lock is released, which is what Pause
        // waits to see end.
        freeTick = true;
        lock.unlock();
        Tick();
        lock.lock();
        freeTick = false;
        ++periods;
        clockDone.notify_all();
        // A clock held up for long (a debugger, a loaded machine) does not race to
        // catch up.
        if (SteadyClock::now() - next > std::chrono::milliseconds(100)) {
            next = SteadyClock::now();
        }
    }
    // Wakes threads in Pause and Step, whose conditions also accept stopClock; without it they
    // would wait for periods that no longer come.
    clockDone.notify_all();
}

std::pair<double, double> EndpointClockState::Advance(const EndpointClock& clock) {
    // The span begins where the previous one ended, so consecutive periods neither overlap nor
    // leave a hole.
    const double from = servedAt;
    // Only the drift accumulates: 100 ppm makes each period 10.001 ms long. Jitter is added to the
    // result below and never to this sum.
    seconds += 0.01 * (1.0 + clock.ppm * 1e-6);
    double jitter = 0.0;
    if (clock.jitterMs > 0.0) {
        // A small generator of its own per endpoint, so runs repeat.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits give a value from 0 up to but not including 1, which the next line
        // maps to the range from minus to plus the jitter, capped at 4 ms and turned into seconds.
        const double unit = static_cast<double>(seed >> 8) / 16777216.0;
        jitter = (2.0 * unit - 1.0) * std::min(clock.jitterMs, 4.0) * 1e-3;
    }
    // Time does not run backwards: a jitter that would place the end before the start gives an
    // empty span.
    servedAt = std::max(from, seconds + jitter);
    ++periods;
    return {from, servedAt};
}

std::size_t EndpointClockState::FramesBetween(double from, double to, DWORD rate) {
    // Rounds both end points instead of the difference, so rounding errors do not add up. At 11025
    // Hz a period is 110.25 frames; four of them together give 441, where rounding each alone
    // would give 440.
    const auto at = [rate](double t) { return static_cast<std::uint64_t>(std::llround(t * rate)); };
    return static_cast<std::size_t>(at(to) - at(from));
}

void Machine::AddEcho(const Endpoint& capture, std::vector<float>& audio) const {
    const auto& config = capture.config;
    if (config.echoOf.empty() || config.echoGain == 0.0f) {
        return;
    }
    const auto render = std::find_if(endpoints.begin(), endpoints.end(),
                                     [&](const auto& endpoint) { return endpoint->config.id == config.echoOf; });
    if (render == endpoints.end()) {
        return;
    }
    // What the speaker played the delay before the end of what it played last,
    // as long as this period at the speaker's rate.
    const Format& from = (*render)->config.format;
    const auto& played = (*render)->played;
    const std::size_t playedFrames = played.size() / from.channels;
    // Counts the delay in whole periods: 25 ms becomes 2 periods, or 960 frames at 48000. The cap
    // matches the history that Tick keeps.
    const std::size_t delay =
        std::min<std::size_t>(config.echoDelayMs / 10, kMaxEchoPeriods) * (from.sampleRate / 100);
    // The same duration at the speaker's rate: 160 frames of a 16000 microphone need 480 frames of
    // a 48000 speaker.
    const std::size_t frames =
        static_cast<std::size_t>(std::uint64_t{audio.size() / config.format.channels} * from.sampleRate /
                                 config.format.sampleRate);
    // There is no echo until the speaker has played long enough to cover the delay and this
    // period.
    if (playedFrames < delay + frames || frames == 0) {
        return;
    }
    // With 2400 frames played, a delay of 960 and 480 frames wanted, the segment starts at frame
    // 960 and ends at 1440, which is 960 before the end. The factor turns frames into interleaved
    // samples.
    const std::size_t start = (playedFrames - delay - frames) * from.channels;
    const std::vector<float> segment(played.begin() + static_cast<std::ptrdiff_t>(start),
                                     played.begin() + static_cast<std::ptrdiff_t>(start + frames * from.channels));
    const auto echo = Convert(segment, from.channels, from.sampleRate, config.format.channels, config.format.sampleRate);
    // Rate conversion may round to a different length, so only the common part is mixed.
    for (std::size_t i = 0; i < std::min(echo.size(), audio.size()); ++i) {
        audio[i] += config.echoGain * echo[i];
    }
}

void Machine::Tick() {
    // The performance counter when this period began, in 100-ns units.
    const UINT64 qpc = periods.load() * 100000;
    std::vector<HANDLE> events;
    std::vector<std::vector<BYTE>> speakerFeeds;
    {
        std::lock_guard lock(mutex);
        for (const auto& endpoint : endpoints) {
            const Format& format = endpoint->config.format;
            // A skipped endpoint does not advance its clock or source either, so it resumes where
            // it stopped instead of jumping ahead.
            if (endpoint->config.state != DEVICE_STATE_ACTIVE || endpoint->stalled || endpoint->invalidated) {
                continue;
            }
            const auto [from, to] = endpoint->clock.Advance(endpoint->config.clock);
            const std::size_t frames = EndpointClockState::FramesBetween(from, to, format.sampleRate);
            const unsigned glitchEvery = endpoint->config.clock.glitchEvery;
            // Advance has already counted this period, so with glitchEvery at 50 the 50th, 100th
            // and so on are late, not the first.
            const bool late = endpoint->config.flow == eCapture && glitchEvery != 0 &&
                              endpoint->clock.periods % glitchEvery == 0;
            std::vector<float> mono(frames);
            endpoint->source.Produce(mono.data(), frames, format.sampleRate);
            std::vector<float> audio = Spread(mono, format.channels);
            std::vector<std::shared_ptr<Stream>> streams;
            for (const auto& weak : endpoint->streams) {
                // The locked pointers keep the streams alive until the end of this endpoint's
                // period.
                if (auto stream = weak.lock(); stream && Serving(*stream)) {
                    streams.push_back(std::move(stream));
                }
            }
            if (endpoint->config.flow == eRender) {
                for (const auto& stream : streams) {
                    if (stream->loopback) {
                        continue;
                    }
                    // A stream at another rate gets its own frame count from the same time span,
                    // so it keeps pace with the endpoint, jitter included.
                    const std::size_t wanted =
                        stream->format.sampleRate == format.sampleRate
                            ? frames
                            : EndpointClockState::FramesBetween(from, to, stream->format.sampleRate);
                    const std::size_t bytes =
                        std::min<std::size_t>(stream->queued.size(), wanted * stream->blockAlign);
                    // With 480 frames wanted and 400 queued, 80 count as underrun, and the
                    // position further down moves by 400, since it counts only frames really
                    // played.
                    stream->underrunFrames += wanted - bytes / stream->blockAlign;
                    const std::vector<BYTE> played(stream->queued.begin(),
                                                   stream->queued.begin() + static_cast<std::ptrdiff_t>(bytes));
                    stream->queued.erase(stream->queued.begin(),
                                         stream->queued.begin() + static_cast<std::ptrdiff_t>(bytes));
                    std::vector<float> decoded(bytes / (stream->format.bitsPerSample / 8u));
                    Decode(played.data(), decoded.size(), stream->format, decoded.data());
                    const auto converted = Convert(decoded, stream->format.channels, stream->format.sampleRate,
                                                   format.channels, format.sampleRate);
                    for (std::size_t i = 0; i < std::min(converted.size(), audio.size()); ++i) {
                        // Streams are added onto the endpoint's own source and onto each other.
                        audio[i] += converted[i];
                    }
                    stream->position += bytes / stream->blockAlign;
                }
                endpoint->played.insert(endpoint->played.end(), audio.begin(), audio.end());
                // Holds the longest echo delay, the period itself and one more period to spare, so
                // AddEcho still finds its segment when jitter makes a period longer.
                const std::size_t keep = (kMaxEchoPeriods + 2) * (format.sampleRate / 100) * format.channels;
                if (endpoint->played.size() > keep) {
                    endpoint->played.erase(endpoint->played.begin(),
                                           endpoint->played.end() - static_cast<std::ptrdiff_t>(keep));
                }
                std::vector<BYTE> encoded(audio.size() * (format.bitsPerSample / 8u));
                Encode(audio.data(), audio.size(), format, encoded.data());
                endpoint->rendered.Append(encoded.data(), encoded.size());
                if (endpoint->isVirtualSpeaker) {
                    // Moved only after the recording has taken its copy; the virtual device is fed
                    // once the mutex is released.
                    speakerFeeds.push_back(std::move(encoded));
                }
                // An idle speaker (nothing plays into it: no started stream, a
                // silent source) runs no engine: its loopback streams get neither
                // packets nor events.
                const bool idle = endpoint->source.generator.kind == Generator::Kind::Silence &&
                                  std::none_of(streams.begin(), streams.end(),
                                               [](const auto& stream) { return !stream->loopback; });
                // A second pass, because loopback streams must get the finished mix, whatever
                // their place in the list.
                for (const auto& stream : streams) {
                    if (stream->loopback && !idle) {
                        Deliver(*stream, audio, format.channels, format.sampleRate, qpc);
                    }
                }
                if (idle) {
                    std::erase_if(streams, [](const auto& stream) { return stream->loopback; });
                }
            } else {
                AddEcho(*endpoint, audio);
                // A late period loses one period's frames; what the jitter added
                // to it follows the gap.
                const std::size_t lost = late ? std::min<std::size_t>(frames, format.sampleRate / 100) : 0;
                // Cuts the lost frames off the front, after the echo was mixed over the full
                // period so that it stays aligned. With 528 frames at 48000, 480 are lost and 48
                // delivered.
                const std::vector<float> delivered(audio.begin() + static_cast<std::ptrdiff_t>(lost * format.channels),
                                                   audio.end());
                for (const auto& stream : streams) {
                    if (lost != 0) {
                        // Comes before Deliver, so that the packet from the rest of this period
                        // carries the gap flag and the advanced position.
                        Lose(*stream, lost, format.sampleRate);
                    }
                    if (!delivered.empty()) {
                        Deliver(*stream, delivered, format.channels, format.sampleRate, qpc);
                    }
                }
            }
            endpoint->lastPeak = PeakOf(audio);
            // Streams of a late period are not signalled; a client waiting on its event wakes with
            // a later period. The peak above is still updated.
            if (late) {
                continue;
            }
            for (const auto& stream : streams) {
                if (stream->event != nullptr) {
                    events.push_back(stream->event);
                }
            }
        }
        for (const auto& weak : processStreams) {
            auto stream = weak.lock();
            if (!stream || !Serving(*stream)) {
                continue;
            }
            // Process streams have no endpoint clock, so they get exactly periodFrames each time,
            // free of drift and jitter.
            std::vector<float> mono(stream->periodFrames);
            if (stream->includeTargetTree) {
                // An unknown process id gets a default entry through the index operator, so the
                // stream still receives a packet.
                processes[stream->targetProcess].Produce(mono.data(), mono.size(), stream->format.sampleRate);
            } else {
                std::vector<float> other(stream->periodFrames);
                // The excluding mode mixes all known processes except the target; with no others
                // the packet stays silent.
                for (auto& [pid, source] : processes) {
                    if (pid == stream->targetProcess) {
                        continue;
                    }
                    source.Produce(other.data(), other.size(), stream->format.sampleRate);
                    for (std::size_t i = 0; i < mono.size(); ++i) {
                        mono[i] += other[i];
                    }
                }
            }
            Deliver(*stream, Spread(mono, stream->format.channels), stream->format.channels,
                    stream->format.sampleRate, qpc);
            if (stream->event != nullptr) {
                events.push_back(stream->event);
            }
        }
        // Entries of destroyed streams are removed here, after the loop that walks the list.
        processStreams.erase(std::remove_if(processStreams.begin(), processStreams.end(),
                                            [](const auto& weak) { return weak.expired(); }),
                             processStreams.end());
    }
    // Done without the mutex: waiters registered on an event run on the signalling thread and may
    // call back into the machine, which would lock the mutex a second time.
    for (const auto& feed : speakerFeeds) {
        VadFeedSpeaker(feed.data(), feed.size());
    }
    for (HANDLE event : events) {
        SetEvent(event);
    }
}

}  // namespace sim::detail

extern "C" {

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) {
        return FALSE;
    }
    // Three finished periods read 300000, or 30 ms. The value does not move within a period, and
    // because it goes through Get, the first call can load the world.
    count->QuadPart = static_cast<LONGLONG>(sim::detail::Machine::Get().Periods() * 100000);
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        return FALSE;
    }
    // Has to agree with the 100000 counts per period used in Tick and in the counter: 100000 /
    // 10000000 is 0.01 s.
    frequency->QuadPart = 10000000;
    return TRUE;
}
}
