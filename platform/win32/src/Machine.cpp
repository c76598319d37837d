#include "Machine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sim::detail {
namespace {

// Appends one period of interleaved float audio, converted to the stream's
// format, as a packet of a capture stream. A full buffer loses its oldest packet
// that is not held, and the next packet read reports the gap.
void Deliver(Stream& stream, const std::vector<float>& audio, WORD channels, DWORD rate) {
    const auto converted = Convert(audio, channels, rate, stream.format.channels, stream.format.sampleRate);
    std::vector<BYTE> packet(converted.size() * (stream.format.bitsPerSample / 8u));
    Encode(converted.data(), converted.size(), stream.format, packet.data());
    const std::uint64_t frames = packet.size() / stream.blockAlign;
    while (!stream.packets.empty() && stream.PaddingFrames() + frames > stream.bufferFrames) {
        const std::size_t victim = stream.packetHeld ? 1 : 0;
        if (victim >= stream.packets.size()) {
            return;
        }
        stream.packets.erase(stream.packets.begin() + static_cast<std::ptrdiff_t>(victim));
        stream.packetPositions.erase(stream.packetPositions.begin() + static_cast<std::ptrdiff_t>(victim));
        stream.discontinuity = true;
    }
    stream.packets.push_back(std::move(packet));
    stream.packetPositions.push_back(stream.nextPacketPosition);
    stream.nextPacketPosition += frames;
}

float PeakOf(const std::vector<float>& audio) {
    float peak = 0.0f;
    for (float sample : audio) {
        peak = std::max(peak, std::fabs(sample));
    }
    return std::min(peak, 1.0f);
}

std::vector<float> Spread(const std::vector<float>& mono, WORD channels) {
    std::vector<float> out(mono.size() * channels);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        std::fill_n(&out[i * channels], channels, mono[i]);
    }
    return out;
}

bool Serving(const Stream& stream) {
    return stream.running && !stream.invalidated &&
           (!stream.endpoint || (!stream.endpoint->invalidated && stream.endpoint->config.state == DEVICE_STATE_ACTIVE));
}

}  // namespace

Scheduler& NotificationScheduler() {
    static Scheduler& scheduler = *new Scheduler("notifications");
    return scheduler;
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
    static const struct Closer {
        ~Closer() { machine.Close(); }
    } closer;
    static std::once_flag world;
    if (!loadingWorld) {
        std::call_once(world, [] {
            const char* path = std::getenv("NIVRA_SIM_WORLD");
            if (path == nullptr || *path == '\0') {
                return;
            }
            loadingWorld = true;
            std::string error;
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
    clock = std::thread([this] { ClockLoop(); });
}

Machine::~Machine() { Close(); }

void Machine::Close() {
    {
        std::lock_guard lock(clockMutex);
        stopClock = true;
    }
    clockWake.notify_all();
    if (clock.joinable()) {
        clock.join();
    }
    std::lock_guard lock(mutex);
    for (const auto& endpoint : endpoints) {
        if (!endpoint->config.recordPath.empty()) {
            WriteWav(endpoint->config.recordPath, endpoint->config.format, endpoint->rendered);
        }
    }
}

std::shared_ptr<Endpoint> Machine::FindLocked(const std::wstring& id) {
    auto found = std::find_if(endpoints.begin(), endpoints.end(), [&](const auto& e) { return e->config.id == id; });
    return found == endpoints.end() ? nullptr : *found;
}

void Machine::NotifyClientsLocked(std::function<void(IMMNotificationClient*)> call) {
    for (auto* client : clients) {
        client->AddRef();
        NotificationScheduler().Post([client, call] {
            call(client);
            client->Release();
        });
    }
}

void Machine::NotifySessionLocked(Session& session, std::function<void(IAudioSessionEvents*)> call) {
    for (auto* handler : session.handlers) {
        handler->AddRef();
        NotificationScheduler().Post([handler, call] {
            call(handler);
            handler->Release();
        });
    }
}

std::size_t Machine::NotifySessionsLocked(Endpoint& endpoint, std::function<void(IAudioSessionEvents*)> call) {
    std::size_t count = 0;
    for (const auto& weak : endpoint.streams) {
        if (auto stream = weak.lock()) {
            NotifySessionLocked(*stream->session, call);
            ++count;
        }
    }
    return count;
}

void Machine::AddEndpointLocked(const EndpointConfig& config, bool virtualSpeaker) {
    auto endpoint = FindLocked(config.id);
    if (!endpoint) {
        endpoint = std::make_shared<Endpoint>();
        endpoints.push_back(endpoint);
    }
    endpoint->config = config;
    endpoint->isVirtualSpeaker = virtualSpeaker;
    endpoint->invalidated = false;
    endpoint->source.Reset(config.source, baseFolder);
    const std::wstring id = config.id;
    NotifyClientsLocked([id](IMMNotificationClient* c) { c->OnDeviceAdded(id.c_str()); });
    const bool active = config.state == DEVICE_STATE_ACTIVE;
    auto current = FindLocked(defaults[config.flow]);
    if (config.isDefault || (active && (!current || current->config.state != DEVICE_STATE_ACTIVE))) {
        defaults[config.flow] = id;
        const EDataFlow flow = config.flow;
        NotifyClientsLocked([flow, id](IMMNotificationClient* c) {
            for (ERole role : {eConsole, eMultimedia, eCommunications}) {
                c->OnDefaultDeviceChanged(flow, role, id.c_str());
            }
        });
    }
}

void Machine::ResetLocked() {
    for (const auto& endpoint : endpoints) {
        if (!endpoint->config.recordPath.empty()) {
            WriteWav(endpoint->config.recordPath, endpoint->config.format, endpoint->rendered);
        }
        endpoint->config.state = DEVICE_STATE_NOTPRESENT;
        endpoint->invalidated = true;
    }
    if (!virtualMicrophoneRecordPath.empty()) {
        WriteWav(virtualMicrophoneRecordPath, virtualMicrophoneFormat, VadMicrophoneBytes());
    }
    endpoints.clear();
    defaults[0].clear();
    defaults[1].clear();
    processes.clear();
    processStreams.clear();
    virtualEndpoints.clear();
    virtualMicrophoneRecordPath.clear();
    baseFolder.clear();
}

void Machine::SetRate(double value) {
    {
        std::lock_guard lock(clockMutex);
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
    const std::uint64_t target = periods + count;
    if (paused) {
        stepsWanted += count;
        clockWake.notify_all();
    }
    clockDone.wait(lock, [&] { return stopClock || periods >= target; });
}

std::uint64_t Machine::Periods() {
    std::lock_guard lock(clockMutex);
    return periods;
}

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
                lock.unlock();
                Tick();
                lock.lock();
                ++periods;
                clockDone.notify_all();
            }
            next = SteadyClock::now();
            continue;
        }
        next += std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(0.01 / rate));
        if (clockWake.wait_until(lock, next, [&] { return stopClock || paused; })) {
            continue;
        }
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
    clockDone.notify_all();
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
    const std::size_t delay = std::min<std::size_t>(config.echoDelayMs / 10, kMaxEchoPeriods);
    if ((*render)->playedPeriods.size() <= delay) {
        return;
    }
    const Format& from = (*render)->config.format;
    const auto echo = Convert((*render)->playedPeriods[delay], from.channels, from.sampleRate, config.format.channels,
                              config.format.sampleRate);
    for (std::size_t i = 0; i < std::min(echo.size(), audio.size()); ++i) {
        audio[i] += config.echoGain * echo[i];
    }
}

void Machine::Tick() {
    std::vector<HANDLE> events;
    std::vector<std::vector<BYTE>> speakerFeeds;
    {
        std::lock_guard lock(mutex);
        for (const auto& endpoint : endpoints) {
            const Format& format = endpoint->config.format;
            if (endpoint->config.state != DEVICE_STATE_ACTIVE || endpoint->stalled || endpoint->invalidated) {
                continue;
            }
            const std::size_t frames = format.sampleRate / 100;
            std::vector<float> mono(frames);
            endpoint->source.Produce(mono.data(), frames, format.sampleRate);
            std::vector<float> audio = Spread(mono, format.channels);
            std::vector<std::shared_ptr<Stream>> streams;
            for (const auto& weak : endpoint->streams) {
                if (auto stream = weak.lock(); stream && Serving(*stream)) {
                    streams.push_back(std::move(stream));
                }
            }
            if (endpoint->config.flow == eRender) {
                for (const auto& stream : streams) {
                    if (stream->loopback) {
                        continue;
                    }
                    const std::size_t bytes = std::min<std::size_t>(
                        stream->queued.size(), std::size_t{stream->periodFrames} * stream->blockAlign);
                    const std::vector<BYTE> played(stream->queued.begin(),
                                                   stream->queued.begin() + static_cast<std::ptrdiff_t>(bytes));
                    stream->queued.erase(stream->queued.begin(),
                                         stream->queued.begin() + static_cast<std::ptrdiff_t>(bytes));
                    std::vector<float> decoded(bytes / (stream->format.bitsPerSample / 8u));
                    Decode(played.data(), decoded.size(), stream->format, decoded.data());
                    const auto converted = Convert(decoded, stream->format.channels, stream->format.sampleRate,
                                                   format.channels, format.sampleRate);
                    for (std::size_t i = 0; i < std::min(converted.size(), audio.size()); ++i) {
                        audio[i] += converted[i];
                    }
                    stream->position += bytes / stream->blockAlign;
                }
                endpoint->playedPeriods.push_front(audio);
                if (endpoint->playedPeriods.size() > kMaxEchoPeriods + 1) {
                    endpoint->playedPeriods.pop_back();
                }
                std::vector<BYTE> encoded(audio.size() * (format.bitsPerSample / 8u));
                Encode(audio.data(), audio.size(), format, encoded.data());
                endpoint->rendered.insert(endpoint->rendered.end(), encoded.begin(), encoded.end());
                if (endpoint->isVirtualSpeaker) {
                    speakerFeeds.push_back(std::move(encoded));
                }
                for (const auto& stream : streams) {
                    if (stream->loopback) {
                        Deliver(*stream, audio, format.channels, format.sampleRate);
                    }
                }
            } else {
                AddEcho(*endpoint, audio);
                for (const auto& stream : streams) {
                    Deliver(*stream, audio, format.channels, format.sampleRate);
                }
            }
            endpoint->lastPeak = PeakOf(audio);
            endpoint->lastPeriod = std::move(audio);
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
            std::vector<float> mono(stream->periodFrames);
            if (stream->includeTargetTree) {
                processes[stream->targetProcess].Produce(mono.data(), mono.size(), stream->format.sampleRate);
            } else {
                std::vector<float> other(stream->periodFrames);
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
                    stream->format.sampleRate);
            if (stream->event != nullptr) {
                events.push_back(stream->event);
            }
        }
        processStreams.erase(std::remove_if(processStreams.begin(), processStreams.end(),
                                            [](const auto& weak) { return weak.expired(); }),
                             processStreams.end());
    }
    for (const auto& feed : speakerFeeds) {
        VadFeedSpeaker(feed.data(), feed.size());
    }
    for (HANDLE event : events) {
        SetEvent(event);
    }
}

}  // namespace sim::detail
