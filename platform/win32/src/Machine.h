#pragma once
// The simulated audio machine's state: endpoints, streams and sessions, guarded by
// one mutex, and the clock thread that serves started streams.
#include "Internal.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <sim/Audio.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <set>

namespace sim::detail {

// Signal source state: where a generator is in its waveform or its samples.
struct GeneratorState {
    Generator generator;
    std::shared_ptr<const std::vector<float>> samples;
    double phase = 0.0;
    std::size_t position = 0;

    void Reset(const Generator& next, const std::string& baseFolder);
    // Mono samples at the given rate.
    void Produce(float* out, std::size_t count, DWORD rate);
};

struct Session;
struct Stream;

// The longest echo path a capture endpoint can have, in 10 ms periods.
constexpr std::size_t kMaxEchoPeriods = 50;

// What an endpoint received: the last kRecordingSeconds in memory, and all of it
// in the WAV file the world names, written as it comes, so a long run costs
// bounded memory.
class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts anew in this format; an empty path keeps memory only.
    void Open(const Format& format, const std::string& path);
    void Append(const BYTE* data, std::size_t bytes);
    // The bytes in memory, oldest first.
    std::vector<BYTE> Bytes() const;
    // Forgets the memory copy; the file keeps what it has.
    void Clear();
    // Makes the file a complete WAV file of what it has so far.
    void Flush();
    void Close();

private:
    std::vector<BYTE> ring;
    std::size_t limit = 0;
    std::size_t head = 0;
    Format format;
    std::FILE* file = nullptr;
    std::uint64_t fileBytes = 0;
};

// An endpoint's own clock: its time, the moment it last served a period (with
// its jitter) and the periods served.
struct EndpointClockState {
    double seconds = 0.0;
    double servedAt = 0.0;
    std::uint64_t periods = 0;
    std::uint32_t seed = 1;

    // Advances one machine period; answers the moments the period spans.
    std::pair<double, double> Advance(const EndpointClock& clock);
    // Frames at a rate between two moments of this clock.
    static std::size_t FramesBetween(double from, double to, DWORD rate);
};

struct Endpoint {
    EndpointConfig config;
    GeneratorState source;
    bool invalidated = false;
    bool exclusive = false;
    bool accessDenied = false;
    bool stalled = false;
    bool packetsSilent = false;
    bool isVirtualSpeaker = false;
    HRESULT activationFault = S_OK;
    std::optional<float> peakOverride;
    float lastPeak = 0.0f;
    Recorder rendered;
    std::vector<std::weak_ptr<Stream>> streams;
    EndpointClockState clock;
    // Render endpoints: interleaved float of what was played last, in the
    // endpoint's format, oldest first, for the echo paths of capture endpoints.
    std::deque<float> played;
    // The sessions of other processes, in creation order, and the handlers of
    // their creation (each held from registration to unregistration).
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<IAudioSessionNotification*> sessionNotifications;
    // Volume callbacks with the volume object each was registered on.
    std::vector<std::pair<const void*, IAudioEndpointVolumeCallback*>> volumeCallbacks;
};

struct Session {
    AudioSessionState state = AudioSessionStateInactive;
    std::vector<IAudioSessionEvents*> handlers;
    // Sessions of other processes (the world's): how the session manager lists them.
    SessionConfig config;
};

struct Stream {
    std::shared_ptr<Endpoint> endpoint;
    bool processLoopback = false;
    DWORD targetProcess = 0;
    // Process loopback: the target's tree only, or every other process.
    bool includeTargetTree = true;
    bool initialized = false;
    bool running = false;
    bool invalidated = false;
    bool loopback = false;
    DWORD flags = 0;
    REFERENCE_TIME bufferDuration = 0;
    REFERENCE_TIME periodicity = 0;
    Format format;
    UINT32 blockAlign = 0;
    UINT32 bufferFrames = 0;
    UINT32 periodFrames = 0;
    HANDLE event = nullptr;
    UINT64 position = 0;
    // Capture: packets of one period each (of the endpoint's clock, so their size
    // varies); the front one may be held by GetBuffer. A packet's device position
    // counts the frames of packets lost before it, so the packet after a gap,
    // flagged as a discontinuity, reports how many frames were lost.
    struct Packet {
        std::vector<BYTE> data;
        UINT64 position = 0;
        // The performance counter at the packet's first frame.
        UINT64 qpc = 0;
        bool discontinuity = false;
    };
    std::deque<Packet> packets;
    UINT64 nextPacketPosition = 0;
    // The next packet follows lost frames.
    bool gapBefore = false;
    bool packetHeld = false;
    // Render: the frames written and not yet played, and the buffer GetBuffer hands out.
    std::deque<BYTE> queued;
    std::uint64_t underrunFrames = 0;
    std::vector<BYTE> scratch;
    UINT32 requestedFrames = 0;
    bool renderHeld = false;
    std::shared_ptr<Session> session = std::make_shared<Session>();

    bool IsCapture() const;
    UINT32 PaddingFrames() const;
};

class Machine {
public:
    static Machine& Get();

    std::mutex mutex;
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    // The default endpoint of each flow, per role.
    std::wstring defaults[2][ERole_enum_count];
    std::vector<IMMNotificationClient*> clients;
    std::map<DWORD, GeneratorState> processes;
    std::vector<std::weak_ptr<Stream>> processStreams;
    std::string baseFolder;
    std::vector<std::wstring> virtualEndpoints;
    Format virtualMicrophoneFormat;
    // Process-loopback streams of these targets read packets flagged silent.
    std::set<DWORD> silentProcesses;
    bool audioServiceStopped = false;

    std::shared_ptr<Endpoint> FindLocked(const std::wstring& id);
    // Queues a call to every registered endpoint-notification client.
    void NotifyClientsLocked(std::function<void(IMMNotificationClient*)> call);
    // Queues a call to every handler of the sessions of the endpoint; answers the
    // number of sessions.
    std::size_t NotifySessionsLocked(Endpoint& endpoint, std::function<void(IAudioSessionEvents*)> call);
    void NotifySessionLocked(const std::shared_ptr<Session>& session, std::function<void(IAudioSessionEvents*)> call);
    // Registers (and holds) the handler: E_POINTER for none, E_INVALIDARG for one
    // registered already.
    HRESULT RegisterSessionHandler(Session& session, IAudioSessionEvents* handler);
    // Unregisters the handler; once it has returned no callback of that handler
    // runs or will run, as with the audio service: it waits for one under way on
    // another thread. Answers E_NOTFOUND for a handler that is not registered.
    HRESULT UnregisterSessionHandler(Session& session, IAudioSessionEvents* handler);
    void AddEndpointLocked(const EndpointConfig& config, bool virtualSpeaker);
    // Makes the id (empty for none) the default of the flow for the role, and
    // notifies the clients when that changes it.
    void SetDefaultLocked(EDataFlow flow, ERole role, const std::wstring& id);
    // Queues the volume notification of the endpoint's current state.
    void NotifyVolumeLocked(Endpoint& endpoint, const GUID& context);
    void ResetLocked();

    // Clock.
    void SetRate(double rate);
    void Pause();
    void Resume();
    void Step(unsigned periods);
    std::uint64_t Periods();
    DWORD ClockThread() const { return clockThreadId.load(); }

    ~Machine();
    // Stops the clock and writes the recordings; the machine stays usable.
    void Close();

private:
    Machine();
    void ClockLoop();
    void Tick();
    // Adds a capture endpoint's echo path to the period it captures; under mutex.
    void AddEcho(const Endpoint& capture, std::vector<float>& audio) const;

    // Starts a queued session callback unless its handler was unregistered
    // meanwhile; every true is matched by one EndSessionCallback.
    bool BeginSessionCallback(const Session& session, IAudioSessionEvents* handler);
    void EndSessionCallback(IAudioSessionEvents* handler);

    // Guards the session callbacks under way; taken before mutex, never after.
    std::mutex callbackMutex;
    std::condition_variable callbackReturned;
    std::vector<IAudioSessionEvents*> runningCallbacks;

    std::mutex clockMutex;
    std::condition_variable clockWake;
    std::condition_variable clockDone;
    double rate = 1.0;
    bool paused = false;
    // A period of the free-running clock is being played (outside the lock).
    bool freeTick = false;
    bool stopClock = false;
    std::uint64_t stepsWanted = 0;
    // Read without the clock lock by the performance counter.
    std::atomic<std::uint64_t> periods{0};
    std::atomic<DWORD> clockThreadId{0};
    std::thread clock;
};

// Format helpers (Formats.cpp).
std::optional<Format> FormatFromWave(const WAVEFORMATEX* wave);
WAVEFORMATEXTENSIBLE WaveFromFormat(const Format& format);
bool SameFormat(const Format& a, const Format& b);
UINT32 BlockAlignOf(const Format& format);
void Encode(const float* in, std::size_t samples, const Format& format, BYTE* out);
void Decode(const BYTE* in, std::size_t samples, const Format& format, float* out);
// Interleaved float from one channel count and rate to another (channels through
// mono when they differ, rate by nearest sample).
std::vector<float> Convert(const std::vector<float>& in, WORD fromChannels, DWORD fromRate, WORD toChannels,
                           DWORD toRate);
std::shared_ptr<const std::vector<float>> ReadWavMono(const std::string& path);

// Endpoint volume objects (EndpointVolume.cpp) and session managers
// (AudioSessions.cpp) of an endpoint.
IAudioEndpointVolume* NewEndpointVolume(std::shared_ptr<Endpoint> endpoint);
IAudioSessionManager2* NewSessionManager(std::shared_ptr<Endpoint> endpoint);
// The policy-configuration object (PolicyConfig.cpp), for CoCreateInstance.
bool IsPolicyConfigClass(REFCLSID clsid);
HRESULT CreatePolicyConfig(REFIID iid, void** object);

// Audio clients (Audio.cpp).
IAudioClient* NewAudioClient(std::shared_ptr<Endpoint> endpoint);
IAudioClient* NewProcessLoopbackClient(DWORD targetProcess, bool includeTargetTree);

}  // namespace sim::detail
