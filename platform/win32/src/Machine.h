#pragma once
// The simulated audio machine's state: endpoints, streams and sessions, guarded by
// one mutex, and the clock thread that serves started streams.
#include "Internal.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <sim/Audio.h>

#include <deque>
#include <memory>
#include <optional>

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
    std::vector<BYTE> rendered;
    std::vector<std::weak_ptr<Stream>> streams;
    // Interleaved float of the last period this endpoint played (render) or
    // captured (capture), in its own format.
    std::vector<float> lastPeriod;
    // Render endpoints: the periods last played, newest first, for the echo paths
    // of capture endpoints.
    std::deque<std::vector<float>> playedPeriods;
};

struct Session {
    AudioSessionState state = AudioSessionStateInactive;
    std::vector<IAudioSessionEvents*> handlers;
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
    // Capture: packets of one period each; the front one may be held by GetBuffer.
    std::deque<std::vector<BYTE>> packets;
    // Device position of each packet; a dropped packet's frames still count, so
    // the packet after a gap reports how many frames were lost.
    std::deque<UINT64> packetPositions;
    UINT64 nextPacketPosition = 0;
    bool packetHeld = false;
    bool discontinuity = false;
    // Render: the frames written and not yet played, and the buffer GetBuffer hands out.
    std::deque<BYTE> queued;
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
    std::wstring defaults[2];
    std::vector<IMMNotificationClient*> clients;
    std::map<DWORD, GeneratorState> processes;
    std::vector<std::weak_ptr<Stream>> processStreams;
    std::string baseFolder;
    std::vector<std::wstring> virtualEndpoints;
    Format virtualMicrophoneFormat;
    std::string virtualMicrophoneRecordPath;

    std::shared_ptr<Endpoint> FindLocked(const std::wstring& id);
    // Queues a call to every registered endpoint-notification client.
    void NotifyClientsLocked(std::function<void(IMMNotificationClient*)> call);
    // Queues a call to every handler of the sessions of the endpoint; answers the
    // number of sessions.
    std::size_t NotifySessionsLocked(Endpoint& endpoint, std::function<void(IAudioSessionEvents*)> call);
    void NotifySessionLocked(Session& session, std::function<void(IAudioSessionEvents*)> call);
    void AddEndpointLocked(const EndpointConfig& config, bool virtualSpeaker);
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

    std::mutex clockMutex;
    std::condition_variable clockWake;
    std::condition_variable clockDone;
    double rate = 1.0;
    bool paused = false;
    // A period of the free-running clock is being played (outside the lock).
    bool freeTick = false;
    bool stopClock = false;
    std::uint64_t stepsWanted = 0;
    std::uint64_t periods = 0;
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
void WriteWav(const std::string& path, const Format& format, const std::vector<BYTE>& bytes);

// Audio clients (Audio.cpp).
IAudioClient* NewAudioClient(std::shared_ptr<Endpoint> endpoint);
IAudioClient* NewProcessLoopbackClient(DWORD targetProcess, bool includeTargetTree);

}  // namespace sim::detail
