#pragma once
// Control of the simulated audio machine for tests: endpoints, defaults, what
// capture endpoints play, what render endpoints and the virtual microphone
// received, the virtual audio device, the clock and the faults that the system
// handles.
//
// A process starts with the world of the JSON file named by NIVRA_SIM_WORLD, or
// with an empty machine. The world file:
//   { "endpoints": [ { "id": "...", "name": "Speakers (Realtek)", "flow": "render" | "capture",
//                      "state": "active" | "disabled" | "notpresent" | "unplugged",
//                      "default": true,
//                      "format": { "type": "float" | "pcm", "bits": 32, "validBits": 32,
//                                  "rate": 48000, "channels": 2, "extensible": true },
//                      "source": { "generator": "sine" | "silence", "frequency": 440, "amplitude": 0.5 }
//                              | { "wav": "path.wav", "loop": true },
//                      "record": "played.wav",
//                      "clock": { "ppm": 250, "jitterMs": 1, "glitchEvery": 300 },
//                      "defaultRoles": ["console", "multimedia", "communications"],
//                      "interfaceName": "Realtek High Definition Audio",
//                      "containerId": "{8c7ed206-...}", "formFactor": 5, "deviceFormat": true,
//                      "parent": "BTHENUM\\{...}\\7&1a2b3c4d&0&00", "volume": 0.5, "muted": false,
//                      "sessions": [ { "instanceId": "...", "pid": 4242, "state": "active" | "inactive" | "expired",
//                                      "displayName": "", "systemSounds": false, "multiProcess": false } ] } ],
//     "virtualDevice": { "interfaces": ["\\\\?\\ROOT#NivraVad#0000#{...}"],
//                        "speaker": { same keys as an endpoint, flow render },
//                        "microphone": { same keys, flow capture },
//                        "writeLatencyUs": 1000 },
//     "processes": [ { "pid": 4242, "source": { ... }, "image": "C:\\Apps\\App.exe", "protected": false } ],
//     "devnodes": [ see sim/DeviceTree.h ],
//     "driverPackage": { "inf": "path/NivraVUSB.inf" } (see sim/DriverPackage.h),
//     "clock": { "rate": 1.0 } }
// Relative paths are taken from the world file's folder. Missing keys take the
// defaults of the records below.
//
// Threads: every function may be called on any thread. The machine's own threads:
// the clock thread (serves started streams once per period and signals their
// events), the notification thread or threads (endpoint, volume and session
// notifications, activation completions; see SetNotificationThreads) and the I/O
// thread (completes pending writes and late controls of the virtual device).
// Functions that cause notifications queue them and return; WaitForNotifications
// waits until the queued ones have been delivered.
#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Format {
    bool isFloat = true;
    WORD bitsPerSample = 32;
    WORD validBitsPerSample = 32;
    DWORD sampleRate = 48000;
    WORD channels = 2;
    // Extensible layout (WAVE_FORMAT_EXTENSIBLE), as Windows gives mix formats.
    bool extensible = true;
};

// What a capture endpoint (or a process, or the virtual speaker) plays. Every
// channel gets the same signal.
struct Generator {
    enum class Kind { Silence, Sine, Wav, Samples };
    Kind kind = Kind::Silence;
    double frequency = 440.0;
    float amplitude = 0.5f;
    // Wav: a 16-bit or float WAV file; its rate is taken as the endpoint's.
    std::string wavPath;
    // Samples: mono samples at the endpoint's rate.
    std::vector<float> samples;
    // Wav and Samples start again at the end; otherwise silence follows.
    bool loop = true;
};

// An endpoint's own clock against the machine's. A real microphone and speaker
// each run on a crystal of their own: the rate is off by ppm parts per million,
// each period is served up to jitterMs early or late (so packets vary in size
// around one period), and on a capture endpoint every glitchEvery-th period is
// late: its audio is lost, and the next packet is flagged as a discontinuity at
// the device position past it. Zero for all three is a steady clock.
struct EndpointClock {
    double ppm = 0.0;
    double jitterMs = 0.0;
    unsigned glitchEvery = 0;
};

// An audio session of an endpoint, as the session manager lists it.
struct SessionConfig {
    std::wstring instanceId;
    DWORD processId = 0;
    AudioSessionState state = AudioSessionStateInactive;
    std::wstring displayName;
    // The session of the system sounds.
    bool systemSounds = false;
    // A session that spans several processes: processId is the one that made it.
    bool multiProcess = false;
};

struct EndpointConfig {
    std::wstring id;
    std::wstring name;
    EDataFlow flow = eRender;
    DWORD state = DEVICE_STATE_ACTIVE;
    Format format;
    Generator source;
    // Render endpoints: a WAV file that receives what was played as it is played
    // (complete after FlushRecordings, ResetWorld and at exit), besides the memory
    // copy of the last kRecordingSeconds.
    std::string recordPath;
    // Default endpoint of its flow for every role.
    bool isDefault = false;
    // Capture endpoints: the acoustic path from a render endpoint, which adds what
    // that endpoint played echoDelayMs earlier (in whole 10 ms periods, at most
    // 500 ms), scaled by echoGain, to what the capture endpoint's source makes.
    std::wstring echoOf;
    float echoGain = 0.0f;
    unsigned echoDelayMs = 0;
    EndpointClock clock;
    // The name of the adapter (PKEY_DeviceInterface_FriendlyName); absent when empty.
    std::wstring interfaceName;
    // PKEY_Device_ContainerId and PKEY_AudioEndpoint_FormFactor; absent when unset.
    std::optional<GUID> containerId;
    std::optional<UINT32> formFactor;
    // PKEY_AudioEngine_DeviceFormat (the format above) is present.
    bool hasDeviceFormat = true;
    // The endpoint's device node is "SWD\MMDEVAPI\" and its id, of the enumerator
    // "SWD", a phantom while the endpoint is not present or unplugged; this is the
    // instance id of its parent node (none when empty).
    std::wstring parentDevice;
    // Master volume (0 to 1) and mute of the endpoint.
    float volume = 1.0f;
    bool muted = false;
    // Default for only these roles (isDefault makes it the default for all).
    std::vector<ERole> defaultRoles;
    // The audio sessions that other processes hold on the endpoint.
    std::vector<SessionConfig> sessions;
};

inline EndpointConfig MakeEndpoint(std::wstring id, std::wstring name, EDataFlow flow, Format format = {}) {
    EndpointConfig endpoint;
    endpoint.id = std::move(id);
    endpoint.name = std::move(name);
    endpoint.flow = flow;
    endpoint.format = format;
    return endpoint;
}

// What render endpoints and the virtual microphone received is kept in memory
// for this long (the latest part); a record file named in the world has all of it.
constexpr unsigned kRecordingSeconds = 60;

struct Recording {
    Format format;
    std::vector<BYTE> bytes;
};

// How long a write of the virtual device pends unless the world says otherwise.
constexpr std::chrono::microseconds kVirtualDeviceWriteLatency{1000};

// The virtual audio device: its interfaces (of class
// {BC22EC85-7A0E-4672-B89C-1948BB6D01BF}) and its two endpoints, named with
// "Nivra Audio". Reads of an opened interface return what is played into the
// speaker (by the speaker's source and by render streams of the speaker endpoint);
// writes go to the microphone's recording.
struct VirtualDeviceConfig {
    std::vector<std::wstring> interfaces{L"\\\\?\\ROOT#NivraVad#0000#{bc22ec85-7a0e-4672-b89c-1948bb6d01bf}"};
    EndpointConfig speaker = MakeEndpoint(L"{0.0.0.00000000}.{4e495652-0000-0000-0000-00000000a001}",
                                          L"Speakers (Nivra Audio)", eRender, Format{false, 16, 16, 48000, 2, true});
    EndpointConfig microphone = MakeEndpoint(L"{0.0.1.00000000}.{4e495652-0000-0000-0000-00000000a002}",
                                             L"Microphone (Nivra Audio)", eCapture,
                                             Format{false, 16, 16, 48000, 1, true});
    // How long a write stays pending before the I/O thread completes it, as a
    // driver completes an overlapped write later; zero completes it at once.
    std::chrono::microseconds writeLatency{kVirtualDeviceWriteLatency};
};

// The device-interface class of the virtual audio device.
constexpr GUID kVirtualAudioDeviceInterfaceClass{0xBC22EC85, 0x7A0E, 0x4672,
                                                 {0xB8, 0x9C, 0x19, 0x48, 0xBB, 0x6D, 0x01, 0xBF}};

// A write latency that never ends: writes pend until they are cancelled.
constexpr std::chrono::microseconds kWritePendsForever = std::chrono::microseconds::max();
// A write that reports pending but has completed before WriteFile returns, so a
// caller's wait on it succeeds however loaded the machine is.
constexpr std::chrono::microseconds kWritePendsCompleted = std::chrono::microseconds::min();

// World. ResetWorld gives an empty machine; streams and objects still held keep
// working on endpoints that are then gone (their calls fail as for a removed
// device), and a paused clock runs again. Load* reset first but leave a paused
// clock paused; false with a reason on a malformed world.
NIVRA_WINAPI void ResetWorld();
NIVRA_WINAPI bool LoadWorldFile(const std::string& path, std::string* error = nullptr);
NIVRA_WINAPI bool LoadWorldJson(const std::string& json, std::string* error = nullptr);
NIVRA_WINAPI void FlushRecordings();

// Endpoints. The calls that take an id answer false for an unknown one.
NIVRA_WINAPI void AddEndpoint(const EndpointConfig& endpoint);
// The endpoint becomes not present: its streams fail with
// AUDCLNT_E_DEVICE_INVALIDATED and its sessions are disconnected with
// DisconnectReasonDeviceRemoval.
NIVRA_WINAPI bool RemoveEndpoint(const std::wstring& id);
NIVRA_WINAPI bool SetEndpointState(const std::wstring& id, DWORD state);
// Makes the endpoint the default of its flow for every role, or for one.
NIVRA_WINAPI bool SetDefaultEndpoint(EDataFlow flow, const std::wstring& id);
NIVRA_WINAPI bool SetDefaultEndpointForRole(EDataFlow flow, ERole role, const std::wstring& id);
// The default of the flow for the role; empty when there is none.
NIVRA_WINAPI std::wstring DefaultEndpoint(EDataFlow flow, ERole role);

// Master volume and mute. A change made here is another application's: its
// notifications carry GUID_NULL as their context.
struct EndpointVolumeState {
    float level = 1.0f;
    bool muted = false;
    // Callbacks registered on the endpoint's volume objects right now.
    std::size_t callbacks = 0;
};
NIVRA_WINAPI bool SetEndpointVolume(const std::wstring& id, float level, bool muted);
NIVRA_WINAPI std::optional<EndpointVolumeState> EndpointVolume(const std::wstring& id);

// Sessions of other processes. AddSession notifies the endpoint's session
// notification handlers (OnSessionCreated); SetSessionState and
// SetSessionDisplayName the session's event handlers. False for an unknown
// endpoint or session.
NIVRA_WINAPI bool AddSession(const std::wstring& endpointId, const SessionConfig& session);
NIVRA_WINAPI bool SetSessionState(const std::wstring& endpointId, const std::wstring& instanceId,
                                  AudioSessionState state);
NIVRA_WINAPI bool SetSessionDisplayName(const std::wstring& endpointId, const std::wstring& instanceId,
                                        const std::wstring& name);
// Handlers registered right now: session notifications of the endpoint, events of
// its sessions.
NIVRA_WINAPI std::size_t SessionNotificationHandlers(const std::wstring& endpointId);
NIVRA_WINAPI std::size_t SessionEventHandlers(const std::wstring& endpointId, const std::wstring& instanceId);

// The calls that the audio policy-configuration object served, oldest first:
// "SetDefaultEndpoint" (argument: the role) and "SetEndpointVisibility"
// (argument: the visibility), whether or not they succeeded. A visible endpoint
// that was disabled becomes active, an invisible active one disabled.
struct PolicyCall {
    std::string method;
    std::wstring id;
    int argument = 0;
};
NIVRA_WINAPI std::vector<PolicyCall> PolicyCalls();
NIVRA_WINAPI void ClearPolicyCalls();
NIVRA_WINAPI bool SetEndpointSource(const std::wstring& id, const Generator& source);
NIVRA_WINAPI Recording RenderedAudio(const std::wstring& id);
NIVRA_WINAPI void ClearRenderedAudio(const std::wstring& id);

// How a stream of an endpoint was initialised (shared mode is the only one the
// machine accepts), and whether it runs now.
struct StreamInfo {
    DWORD flags = 0;
    REFERENCE_TIME bufferDuration = 0;
    REFERENCE_TIME periodicity = 0;
    UINT32 bufferFrames = 0;
    Format format;
    bool running = false;
    // Render streams: the frames written and not yet played, and the frames the
    // endpoint wanted to play while running and found missing (underruns).
    UINT32 paddingFrames = 0;
    std::uint64_t underrunFrames = 0;
};
// The initialised streams of the endpoint that are still held, oldest first.
NIVRA_WINAPI std::vector<StreamInfo> EndpointStreams(const std::wstring& id);

// Faults of one endpoint. Invalidated: every stream call and activation answers
// AUDCLNT_E_DEVICE_INVALIDATED, the endpoint stays listed. Exclusive: Initialize
// answers AUDCLNT_E_DEVICE_IN_USE. Access denied: Activate and Initialize answer
// E_ACCESSDENIED, except that a capture endpoint still activates its audio client
// (as a microphone denied by the privacy setting does). Activation failure:
// Activate answers the code (S_OK clears it).
// Stalled: the clock serves none of its streams and signals none of their events.
// Peak: the meter answers this value instead of the measured one.
NIVRA_WINAPI bool InvalidateEndpoint(const std::wstring& id, bool invalidated = true);
NIVRA_WINAPI bool SetExclusiveMode(const std::wstring& id, bool taken);
NIVRA_WINAPI bool SetAccessDenied(const std::wstring& id, bool denied);
NIVRA_WINAPI bool FailActivation(const std::wstring& id, HRESULT result);
NIVRA_WINAPI bool StallEndpoint(const std::wstring& id, bool stalled);
// Packets that capture streams of the endpoint read from now on carry
// AUDCLNT_BUFFERFLAGS_SILENT; their data stays what the source played.
NIVRA_WINAPI bool MarkPacketsSilent(const std::wstring& id, bool silent);
NIVRA_WINAPI bool SetPeakValue(const std::wstring& id, std::optional<float> peak);
// The audio service. While it is stopped every activation and every call of a
// stream answers AUDCLNT_E_SERVICE_NOT_RUNNING; the sessions hear of it only
// through DisconnectSessions with DisconnectReasonServerShutdown, which a test
// sends when it wants (late, or never).
NIVRA_WINAPI void SetAudioServiceRunning(bool running);
// Queues OnSessionDisconnected (or OnStateChanged) to every handler registered with
// a session of the endpoint; answers how many sessions there are.
NIVRA_WINAPI std::size_t DisconnectSessions(const std::wstring& id, AudioSessionDisconnectReason reason);
NIVRA_WINAPI std::size_t ChangeSessionState(const std::wstring& id, AudioSessionState state);

// The virtual audio device. Removing it makes pending and later reads fail with
// ERROR_INVALID_HANDLE and takes its interfaces and endpoints away.
NIVRA_WINAPI void InstallVirtualDevice(const VirtualDeviceConfig& device = {});
NIVRA_WINAPI void RemoveVirtualDevice();
// An empty block completes one read (a blocked one, or the next) with no bytes.
NIVRA_WINAPI void PlayIntoVirtualSpeaker(const void* data, std::size_t bytes);
NIVRA_WINAPI Recording VirtualMicrophoneAudio();
NIVRA_WINAPI void SetVirtualMicrophoneWriteLatency(std::chrono::microseconds latency);
// Reads blocked in the device right now, for tests that wait for a reader to block.
NIVRA_WINAPI std::size_t PendingVirtualDeviceReads();

// The two I/O controls of the virtual audio device's interface (a 4-byte input of
// device bits: 0x1 speaker, 0x2 microphone, 0x8 on; no output). Presence on makes
// the named endpoints present again (in the state they had), off makes them not
// present, with the endpoint notifications of a device that comes and goes.
constexpr DWORD kVirtualDeviceSetPresence = 0x23800C;
constexpr DWORD kVirtualDeviceSetVolumeControlMode = 0x23801C;
// Every I/O control its driver received since the device was installed, oldest
// first, with the error it answered (0 when accepted).
struct VirtualDeviceControl {
    DWORD code = 0;
    std::vector<BYTE> input;
    std::size_t outputLength = 0;
    DWORD error = 0;
};
NIVRA_WINAPI std::vector<VirtualDeviceControl> VirtualDeviceControls();
// The driver completes each control this long after it arrives (on the I/O
// thread), and does its work only then; a control cancelled before that answers
// ERROR_OPERATION_ABORTED and changes nothing. 0, the default of every newly
// installed device, completes controls at once.
NIVRA_WINAPI void SetVirtualDeviceControlLatency(std::chrono::milliseconds latency);
// The volume-control mode of the virtual speaker (eRender) or microphone (eCapture).
NIVRA_WINAPI bool VirtualDeviceVolumeControlMode(EDataFlow flow);

// Processes whose audio a process-loopback stream captures. A stream that
// includes the target's tree captures that process; one that excludes it
// captures the sum of every other process.
NIVRA_WINAPI void SetProcessSource(DWORD processId, const Generator& source);
// Packets that process-loopback streams of that target read from now on carry
// AUDCLNT_BUFFERFLAGS_SILENT; their data stays what the processes played.
NIVRA_WINAPI void MarkProcessPacketsSilent(DWORD processId, bool silent);

struct ProcessStreamInfo {
    StreamInfo stream;
    bool includeTargetTree = true;
};
// The initialised process-loopback streams of that target that are still held,
// oldest first.
NIVRA_WINAPI std::vector<ProcessStreamInfo> ProcessStreams(DWORD processId);

// Clock: one period is 10 ms of audio. Rate 2 serves periods twice as fast as real
// time. While paused, StepClock serves that many periods on the clock thread and
// returns when they are done.
NIVRA_WINAPI void SetClockRate(double rate);
NIVRA_WINAPI void PauseClock();
NIVRA_WINAPI void ResumeClock();
NIVRA_WINAPI void StepClock(unsigned periods);
NIVRA_WINAPI std::uint64_t ClockPeriods();

// Bookkeeping of the simulated COM objects.
NIVRA_WINAPI long LiveComObjects();
// Called on the final Release of every simulated object, on the releasing thread,
// with the object's interface name (for example "IAudioClient").
NIVRA_WINAPI void SetReleaseObserver(std::function<void(const char* name, DWORD threadId)> observer);
// Calls of simulated objects made on threads without COM initialised.
NIVRA_WINAPI std::uint64_t CallsWithoutCom();
// Waits until the notifications queued so far have been delivered.
NIVRA_WINAPI void WaitForNotifications();
// Notifications (device, default, volume and session ones, and activation
// completions) arrive on this many threads, each on the next one in turn, so that
// they run at once and out of order, as on Windows; 1 (the default, and after
// ResetWorld) delivers them in order on one thread.
NIVRA_WINAPI void SetNotificationThreads(unsigned count);
// The (first) notification thread.
NIVRA_WINAPI DWORD NotificationThreadId();
NIVRA_WINAPI DWORD ClockThreadId();

}  // namespace sim
