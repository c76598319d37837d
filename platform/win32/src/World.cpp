// The world file and the control API of the simulated audio machine.
#include "Machine.h"
#include "System.h"

#include <sim/System.h>

#include <sim/DeviceTree.h>
#include <sim/Processes.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim::detail {
// A node of the world's "devnodes" (DeviceTree.cpp).
DevNodeConfig DevNodeFrom(const nlohmann::json& node);
}  // namespace sim::detail

namespace sim {
namespace {

using detail::Machine;

std::wstring Wide(const std::string& text) { return detail::WideFromUtf8(text); }

// The format passed in supplies the defaults, so a node names just what differs from it. A node
// that isn't an object returns it unchanged.
Format FormatFrom(const nlohmann::json& node, Format format) {
    if (!node.is_object()) {
        return format;
    }
    if (node.contains("type")) {
        const auto type = node.at("type").get<std::string>();
        if (type != "float" && type != "pcm") {
            throw std::runtime_error("format type must be \"float\" or \"pcm\"");
        }
        // The type also picks a sample size, 32 bits for float and 16 for pcm, and this must
        // happen before "bits" is read so that an explicit size wins. {"type":"pcm","bits":24}
        // ends as 24-bit pcm, while {"type":"pcm"} alone ends at 16 whatever the incoming size
        // was.
        format.isFloat = type == "float";
        format.bitsPerSample = format.isFloat ? 32 : 16;
    }
    format.bitsPerSample = node.value("bits", format.bitsPerSample);
    // The fallback is the container size just read, not the incoming validBitsPerSample, so a
    // changed "bits" can't leave an old valid count behind. For "bits" 32 without "validBits" the
    // result is 32 valid bits.
    format.validBitsPerSample = node.value("validBits", format.bitsPerSample);
    format.sampleRate = node.value("rate", format.sampleRate);
    format.channels = node.value("channels", format.channels);
    format.extensible = node.value("extensible", format.extensible);
    // A sample must fill whole bytes: "bits" 20 is refused because 20 % 8 is 4, whereas 20-bit
    // audio in a 24-bit container is written as "bits" 24 with "validBits" 20.
    if (format.sampleRate == 0 || format.channels == 0 || format.bitsPerSample % 8 != 0) {
        throw std::runtime_error("format needs a rate, channels and whole bytes per sample");
    }
    return format;
}

// "wav" takes precedence: when it is present the function returns before "generator", "frequency"
// and "amplitude" are looked at. A node that isn't an object, such as the null LoadWorld passes
// for a process without a source, gives the default generator, which is also what "silence"
// selects.
Generator GeneratorFrom(const nlohmann::json& node) {
    Generator generator;
    if (!node.is_object()) {
        return generator;
    }
    if (node.contains("wav")) {
        generator.kind = Generator::Kind::Wav;
        // The path stays as written. Unlike "record", it doesn't go through PathFrom; the base
        // folder is handed over next to the generator when a source is reset.
        generator.wavPath = node.at("wav").get<std::string>();
        generator.loop = node.value("loop", true);
        return generator;
    }
    const auto kind = node.value("generator", std::string("silence"));
    if (kind == "sine") {
        generator.kind = Generator::Kind::Sine;
    } else if (kind != "silence") {
        throw std::runtime_error("unknown generator \"" + kind + "\"");
    }
    generator.frequency = node.value("frequency", generator.frequency);
    generator.amplitude = node.value("amplitude", generator.amplitude);
    return generator;
}

DWORD StateFrom(const std::string& state) {
    if (state == "active") {
        return DEVICE_STATE_ACTIVE;
    }
    if (state == "disabled") {
        return DEVICE_STATE_DISABLED;
    }
    if (state == "notpresent") {
        return DEVICE_STATE_NOTPRESENT;
    }
    if (state == "unplugged") {
        return DEVICE_STATE_UNPLUGGED;
    }
    // An unknown name throws instead of falling back to a state, so a misspelt world fails to load
    // and LoadWorld reports this text.
    throw std::runtime_error("unknown endpoint state \"" + state + "\"");
}

// Only a leading '/' marks a path as absolute. "out/a.wav" with the base folder "/w" becomes
// "/w/out/a.wav". An empty path must stay empty, or it would turn into the folder itself, and
// without a base folder the path is returned as it came.
std::string PathFrom(const std::string& path, const std::string& baseFolder) {
    if (path.empty() || path.front() == '/' || baseFolder.empty()) {
        return path;
    }
    return baseFolder + "/" + path;
}

// The endpoint's properties, parent node, volume, default roles and sessions.
void ReadEndpointExtras(const nlohmann::json& node, EndpointConfig& config) {
    // A missing key leaves the value already in config, which is how the presets of the virtual
    // device survive a node that sets just a few keys.
    if (node.contains("interfaceName")) {
        config.interfaceName = Wide(node.at("interfaceName").get<std::string>());
    }
    if (node.contains("containerId")) {
        config.containerId = detail::GuidFromText(node.at("containerId").get<std::string>());
    }
    if (node.contains("formFactor")) {
        config.formFactor = node.at("formFactor").get<UINT32>();
    }
    config.hasDeviceFormat = node.value("deviceFormat", config.hasDeviceFormat);
    if (node.contains("parent")) {
        config.parentDevice = Wide(node.at("parent").get<std::string>());
    }
    config.volume = node.value("volume", config.volume);
    config.muted = node.value("muted", config.muted);
    // Roles are appended to the list, so those the incoming config already carries stay in it. The
    // same holds for the sessions below.
    for (const auto& role : node.value("defaultRoles", nlohmann::json::array())) {
        const auto name = role.get<std::string>();
        if (name == "console") {
            config.defaultRoles.push_back(eConsole);
        } else if (name == "multimedia") {
            config.defaultRoles.push_back(eMultimedia);
        } else if (name == "communications") {
            config.defaultRoles.push_back(eCommunications);
        } else {
            throw std::runtime_error("unknown role \"" + name + "\"");
        }
    }
    for (const auto& entry : node.value("sessions", nlohmann::json::array())) {
        SessionConfig session;
        // "instanceId" is the one key a session must have, since at() throws without it; the rest
        // fall back to defaults.
        session.instanceId = Wide(entry.at("instanceId").get<std::string>());
        session.processId = entry.value("pid", session.processId);
        const auto state = entry.value("state", std::string("inactive"));
        if (state == "active") {
            session.state = AudioSessionStateActive;
        } else if (state == "expired") {
            // "inactive" has no branch that assigns, because it leaves the state a new
            // SessionConfig starts with. Any other unmatched name throws.
            session.state = AudioSessionStateExpired;
        } else if (state != "inactive") {
            throw std::runtime_error("unknown session state \"" + state + "\"");
        }
        session.displayName = Wide(entry.value("displayName", std::string()));
        session.systemSounds = entry.value("systemSounds", false);
        session.multiProcess = entry.value("multiProcess", false);
        config.sessions.push_back(std::move(session));
    }
}

// Lays the node over the config passed in. Ordinary endpoints start from an empty EndpointConfig,
// while the speaker and microphone of the virtual device start from their presets, so there a node
// may leave out even the id.
EndpointConfig EndpointFrom(const nlohmann::json& node, EndpointConfig config, const std::string& baseFolder) {
    if (node.contains("id")) {
        config.id = Wide(node.at("id").get<std::string>());
    }
    if (node.contains("name")) {
        config.name = Wide(node.at("name").get<std::string>());
    }
    if (node.contains("flow")) {
        const auto flow = node.at("flow").get<std::string>();
        if (flow != "render" && flow != "capture") {
            throw std::runtime_error("flow must be \"render\" or \"capture\"");
        }
        config.flow = flow == "render" ? eRender : eCapture;
    }
    if (node.contains("state")) {
        config.state = StateFrom(node.at("state").get<std::string>());
    }
    config.isDefault = node.value("default", config.isDefault);
    if (node.contains("format")) {
        config.format = FormatFrom(node.at("format"), config.format);
    }
    if (node.contains("source")) {
        config.source = GeneratorFrom(node.at("source"));
    }
    if (node.contains("record")) {
        config.recordPath = PathFrom(node.at("record").get<std::string>(), baseFolder);
    }
    if (node.contains("echoOf")) {
        const auto& echo = node.at("echoOf");
        config.echoOf = Wide(echo.at("endpoint").get<std::string>());
        // These fallbacks are constants, unlike the other keys, which fall back to the incoming
        // config. {"endpoint":"spk"} therefore gives a gain of 0.5 and no delay, whatever a preset
        // held before.
        config.echoGain = echo.value("gain", 0.5f);
        config.echoDelayMs = echo.value("delayMs", 0u);
    }
    if (node.contains("clock")) {
        // This is the endpoint's own clock deviation. The "clock" object at the top of the world
        // is a different one and holds the rate of the whole machine.
        const auto& clock = node.at("clock");
        config.clock.ppm = clock.value("ppm", config.clock.ppm);
        config.clock.jitterMs = clock.value("jitterMs", config.clock.jitterMs);
        config.clock.glitchEvery = clock.value("glitchEvery", config.clock.glitchEvery);
    }
    ReadEndpointExtras(node, config);
    // Checked last because the id may come from the node or from the preset; only the merged
    // result tells whether there is one.
    if (config.id.empty()) {
        throw std::runtime_error("an endpoint needs an id");
    }
    return config;
}

// Returns false in every case, so that a caller can store the reason and leave in one statement. A
// null error means the caller doesn't want the text.
bool Fail(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

// An empty machine at the normal rate; the clock stays paused or running as it was.
void ResetMachine() {
    detail::UnloadDriverPackages();
    auto& machine = Machine::Get();
    {
        // The lock covers just this call and ends with the block; the calls that follow are made
        // without machine.mutex held.
        std::lock_guard lock(machine.mutex);
        machine.ResetLocked();
    }
    detail::VadRemove();
    detail::ResetDeviceTree();
    detail::ResetProcesses();
    machine.SetRate(1.0);
    ResetSystem();
    // An empty object takes the same route as a world that has no keys for this part. LoadWorld
    // calls the function again with the real world afterwards.
    detail::LoadSecurityWorld(nlohmann::json::object(), std::string());
}

// A paused clock stays paused: a test that loads its world after pausing the clock
// decides when the first period is served.
bool LoadWorld(const std::string& text, const std::string& baseFolder, std::string* error) {
    // The reset comes before parsing, so text that isn't valid JSON also costs the previous world:
    // after a failed load the machine is empty, not as it was.
    ResetMachine();
    try {
        const auto world = nlohmann::json::parse(text);
        if (!world.is_object()) {
            return Fail(error, "the world must be a JSON object");
        }
        detail::LoadSystemWorld(world);
        detail::LoadSecurityWorld(world, baseFolder);
        // From here the world is first read into local lists and applied further down. A bad value
        // in the last devnode is thus found before the first endpoint has been added.
        std::vector<EndpointConfig> endpoints;
        for (const auto& node : world.value("endpoints", nlohmann::json::array())) {
            endpoints.push_back(EndpointFrom(node, EndpointConfig{}, baseFolder));
        }
        std::optional<VirtualDeviceConfig> device;
        if (world.contains("virtualDevice")) {
            const auto& node = world.at("virtualDevice");
            device.emplace();
            if (node.contains("interfaces")) {
                // The listed interfaces replace the preset ones instead of joining them, so an
                // empty array leaves the device with none.
                device->interfaces.clear();
                for (const auto& path : node.at("interfaces")) {
                    device->interfaces.push_back(Wide(path.get<std::string>()));
                }
            }
            if (node.contains("speaker")) {
                device->speaker = EndpointFrom(node.at("speaker"), device->speaker, baseFolder);
                // Set after the node is read, so a "flow" written there can't turn the speaker
                // into a capture endpoint. The microphone is handled the same way.
                device->speaker.flow = eRender;
            }
            if (node.contains("microphone")) {
                device->microphone = EndpointFrom(node.at("microphone"), device->microphone, baseFolder);
                device->microphone.flow = eCapture;
            }
            // The number counts microseconds: 2500 means 2.5 ms. The cast fixes the type that
            // value() reads, independent of the count type std::chrono uses.
            device->writeLatency = std::chrono::microseconds(
                node.value("writeLatencyUs", static_cast<std::int64_t>(device->writeLatency.count())));
        }
        std::vector<std::pair<DWORD, Generator>> processes;
        std::vector<ProcessConfig> images;
        for (const auto& node : world.value("processes", nlohmann::json::array())) {
            // Each entry needs a pid and gets a sound source, a silent one if "source" is missing.
            // Only an entry with an "image" also becomes a process for AddProcess below.
            processes.emplace_back(node.at("pid").get<DWORD>(), GeneratorFrom(node.value("source", nlohmann::json())));
            if (node.contains("image")) {
                images.push_back(ProcessConfig{node.at("pid").get<DWORD>(), Wide(node.at("image").get<std::string>()),
                                               node.value("protected", false),
                                               Wide(node.value("commandLine", std::string()))});
            }
        }
        std::vector<DevNodeConfig> devnodes;
        for (const auto& node : world.value("devnodes", nlohmann::json::array())) {
            devnodes.push_back(detail::DevNodeFrom(node));
        }
        // Two chained defaults: without "clock" the inner lookup runs on an empty object and
        // yields 1.0. A "clock" that isn't an object throws and fails the load.
        const double rate = world.value("clock", nlohmann::json::object()).value("rate", 1.0);

        {
            auto& machine = Machine::Get();
            std::lock_guard lock(machine.mutex);
            // Has to precede the calls below, because SetProcessSource passes machine.baseFolder
            // on when it resets a generator. The block ends the lock before AddEndpoint and the
            // others take the same mutex themselves.
            machine.baseFolder = baseFolder;
        }
        for (const auto& endpoint : endpoints) {
            AddEndpoint(endpoint);
        }
        const std::string package = world.value("driverPackage", nlohmann::json::object()).value("inf", "");
        // With a driver package the virtual device isn't installed here; its config goes to the
        // package installation below instead. An empty "inf" counts as no package.
        if (device && package.empty()) {
            InstallVirtualDevice(*device);
        }
        for (const auto& [pid, source] : processes) {
            SetProcessSource(pid, source);
        }
        for (const auto& image : images) {
            AddProcess(image);
        }
        for (const auto& devnode : devnodes) {
            AddDevNode(devnode);
        }
        std::string packageError;
        if (!package.empty() &&
            !detail::InstallWorldDriverPackage(PathFrom(package, baseFolder), device, &packageError)) {
            // Thrown, not returned, so that a failed package takes the same way out as a parse
            // error and everything applied so far is reset.
            throw std::runtime_error(packageError);
        }
        SetClockRate(rate);
        return true;
    } catch (const std::exception& e) {
        // Some of the world may already be in place when an exception arrives, so the machine is
        // emptied again and the caller never gets a half-loaded world.
        ResetMachine();
        return Fail(error, e.what());
    }
}

// Finds the endpoint and runs the action while machine.mutex is held, so an action must stick to
// the Locked functions and not call the public ones, which take the mutex again. The result says
// only that the id was found, not that the action changed something.
template <typename Action>
bool WithEndpoint(const std::wstring& id, Action action) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(id);
    if (!endpoint) {
        return false;
    }
    action(machine, *endpoint);
    return true;
}

// Disconnects every session of the endpoint: its streams fail from now on.
std::size_t DisconnectLocked(Machine& machine, detail::Endpoint& endpoint, AudioSessionDisconnectReason reason) {
    // The list holds weak pointers, so streams their owners have already released are skipped.
    // States are set before the listeners are notified, so a handler that looks at the session
    // finds it expired.
    for (const auto& weak : endpoint.streams) {
        if (auto stream = weak.lock()) {
            stream->invalidated = true;
            stream->running = false;
            stream->session->state = AudioSessionStateExpired;
        }
    }
    return machine.NotifySessionsLocked(endpoint,
                                        [reason](IAudioSessionEvents* h) { h->OnSessionDisconnected(reason); });
}

// Needs machine.mutex held. Setting the state an endpoint already has does nothing and sends no
// notification.
void ChangeStateLocked(Machine& machine, detail::Endpoint& endpoint, DWORD state) {
    if (endpoint.config.state == state) {
        return;
    }
    // Must be stored before the search below: the endpoint is still in machine.endpoints and would
    // otherwise be found as its own successor.
    endpoint.config.state = state;
    const std::wstring id = endpoint.config.id;
    // The lambda carries its own copy of the id, so the pointer given to the client doesn't depend
    // on the endpoint or on this function still running.
    machine.NotifyClientsLocked([id, state](IMMNotificationClient* c) { c->OnDeviceStateChanged(id.c_str(), state); });
    // Becoming active doesn't win back a default role that was lost earlier; SetDefaultEndpoint
    // has to be called for that.
    if (state == DEVICE_STATE_ACTIVE) {
        return;
    }
    // The default moves to the next active endpoint of the flow, or to none.
    std::wstring next;
    for (const auto& other : machine.endpoints) {
        if (other->config.flow == endpoint.config.flow && other->config.state == DEVICE_STATE_ACTIVE) {
            next = other->config.id;
            break;
        }
    }
    // Only roles this endpoint held are moved. If A is the default for console and multimedia and
    // B for communications, unplugging A hands B the first two and leaves the third alone.
    for (ERole role : {eConsole, eMultimedia, eCommunications}) {
        if (machine.defaults[endpoint.config.flow][role] == id) {
            machine.SetDefaultLocked(endpoint.config.flow, role, next);
        }
    }
}

}  // namespace

// Goes further than the reset inside LoadWorld: it also returns to one notification thread and
// resumes a paused clock.
void ResetWorld() {
    detail::NotificationScheduler().SetCount(1);
    ResetMachine();
    Machine::Get().Resume();
}

// An unreadable file returns before LoadWorld is reached, so the current world stays, unlike with
// a file whose content is bad. Relative paths count from the file's folder: "worlds/a.json" gives
// "worlds", and a bare "a.json" gives an empty base, which leaves them unchanged.
bool LoadWorldFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        return Fail(error, "cannot read " + path);
    }
    std::stringstream text;
    text << in.rdbuf();
    return LoadWorld(text.str(), std::filesystem::path(path).parent_path().string(), error);
}

bool LoadWorldJson(const std::string& json, std::string* error) { return LoadWorld(json, std::string(), error); }

void FlushRecordings() {
    {
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        for (const auto& endpoint : machine.endpoints) {
            endpoint->rendered.Flush();
        }
    }
    // Called after the block has released machine.mutex. All Vad calls here are made without that
    // lock; keep it so, since holding it would add a lock order that doesn't exist now.
    detail::VadFlushMicrophone();
}

void AddEndpoint(const EndpointConfig& endpoint) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    machine.AddEndpointLocked(endpoint, false);
}

// Streams are cut off first, then the state change moves the default roles, and the removal is
// announced last. The endpoint isn't erased here but stays in the list as not present, so its id
// can still be found.
bool RemoveEndpoint(const std::wstring& id) {
    return WithEndpoint(id, [&](Machine& machine, detail::Endpoint& endpoint) {
        DisconnectLocked(machine, endpoint, DisconnectReasonDeviceRemoval);
        ChangeStateLocked(machine, endpoint, DEVICE_STATE_NOTPRESENT);
        machine.NotifyClientsLocked([id](IMMNotificationClient* c) { c->OnDeviceRemoved(id.c_str()); });
    });
}

bool SetEndpointState(const std::wstring& id, DWORD state) {
    return WithEndpoint(id, [&](Machine& machine, detail::Endpoint& endpoint) {
        // Leaving the active state fails the running streams for good: going back to active
        // doesn't clear their invalidated flag here, so a client has to open new ones.
        if (state != DEVICE_STATE_ACTIVE) {
            DisconnectLocked(machine, endpoint, DisconnectReasonDeviceRemoval);
        }
        ChangeStateLocked(machine, endpoint, state);
    });
}

bool SetDefaultEndpoint(EDataFlow flow, const std::wstring& id) {
    return WithEndpoint(id, [&](Machine& machine, detail::Endpoint& endpoint) {
        // An endpoint of the other flow is left alone, yet the result is still true because the id
        // exists.
        if (endpoint.config.flow != flow) {
            return;
        }
        for (ERole role : {eConsole, eMultimedia, eCommunications}) {
            machine.SetDefaultLocked(flow, role, id);
        }
    });
}

bool SetDefaultEndpointForRole(EDataFlow flow, ERole role, const std::wstring& id) {
    // The role is used as an index into machine.defaults, so a value past the last role is turned
    // away before the lookup.
    if (role >= ERole_enum_count) {
        return false;
    }
    return WithEndpoint(id, [&](Machine& machine, detail::Endpoint& endpoint) {
        if (endpoint.config.flow == flow) {
            machine.SetDefaultLocked(flow, role, id);
        }
    });
}

std::wstring DefaultEndpoint(EDataFlow flow, ERole role) {
    // eAll lies above eCapture and has no row in the table, so it gives an empty id, the same
    // answer as for a role without a default.
    if (flow > eCapture || role >= ERole_enum_count) {
        return {};
    }
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    return machine.defaults[flow][role];
}

bool SetEndpointSource(const std::wstring& id, const Generator& source) {
    return WithEndpoint(id, [&](Machine& machine, detail::Endpoint& endpoint) {
        // The stored config and the live source are changed together under the lock, so that they
        // keep describing the same sound.
        endpoint.config.source = source;
        endpoint.source.Reset(source, machine.baseFolder);
    });
}

// Format and bytes are taken under one lock and so belong together. An unknown id gives an empty
// recording, not an error.
Recording RenderedAudio(const std::wstring& id) {
    Recording recording;
    WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) {
        recording.format = endpoint.config.format;
        recording.bytes = endpoint.rendered.Bytes();
    });
    return recording;
}

std::vector<StreamInfo> EndpointStreams(const std::wstring& id) {
    std::vector<StreamInfo> streams;
    WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) {
        for (const auto& weak : endpoint.streams) {
            if (auto stream = weak.lock(); stream && stream->initialized) {
                // The values are positional and must follow the field order of StreamInfo. A
                // capture stream reports 0 for padding, without PaddingFrames being asked.
                streams.push_back(StreamInfo{stream->flags, stream->bufferDuration, stream->periodicity,
                                             stream->bufferFrames, stream->format, stream->running,
                                             stream->IsCapture() ? 0 : stream->PaddingFrames(),
                                             stream->underrunFrames});
            }
        }
    });
    return streams;
}

std::vector<ProcessStreamInfo> ProcessStreams(DWORD processId) {
    std::vector<ProcessStreamInfo> streams;
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    for (const auto& weak : machine.processStreams) {
        // Matches the target process itself. A stream that targets process 10 with its tree isn't
        // listed when asking for a child process 20.
        if (auto stream = weak.lock(); stream && stream->initialized && stream->targetProcess == processId) {
            // Padding and underruns are left out here and keep the defaults of StreamInfo.
            streams.push_back(ProcessStreamInfo{StreamInfo{stream->flags, stream->bufferDuration, stream->periodicity,
                                                           stream->bufferFrames, stream->format, stream->running},
                                                stream->includeTargetTree});
        }
    }
    return streams;
}

void ClearRenderedAudio(const std::wstring& id) {
    WithEndpoint(id, [](Machine&, detail::Endpoint& endpoint) { endpoint.rendered.Clear(); });
}

// Sets a flag on the endpoint that can be taken back with false. It touches neither the streams'
// own invalidated flags nor the endpoint state, and notifies nobody.
bool InvalidateEndpoint(const std::wstring& id, bool invalidated) {
    return WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) { endpoint.invalidated = invalidated; });
}

bool SetExclusiveMode(const std::wstring& id, bool taken) {
    return WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) { endpoint.exclusive = taken; });
}

bool SetAccessDenied(const std::wstring& id, bool denied) {
    return WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) { endpoint.accessDenied = denied; });
}

bool FailActivation(const std::wstring& id, HRESULT result) {
    return WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) { endpoint.activationFault = result; });
}

bool MarkPacketsSilent(const std::wstring& id, bool silent) {
    return WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) { endpoint.packetsSilent = silent; });
}

bool StallEndpoint(const std::wstring& id, bool stalled) {
    return WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) { endpoint.stalled = stalled; });
}

// An empty optional removes the override again, which differs from a peak of 0.
bool SetPeakValue(const std::wstring& id, std::optional<float> peak) {
    return WithEndpoint(id, [&](Machine&, detail::Endpoint& endpoint) { endpoint.peakOverride = peak; });
}

void SetAudioServiceRunning(bool running) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    // The machine stores the opposite sense, hence the negation. The switch applies to the whole
    // machine, not to one endpoint.
    machine.audioServiceStopped = !running;
}

// The endpoint keeps its state and its default roles; only its current streams are lost. A count
// of 0 may also mean that the id is unknown.
std::size_t DisconnectSessions(const std::wstring& id, AudioSessionDisconnectReason reason) {
    std::size_t count = 0;
    WithEndpoint(id, [&](Machine& machine, detail::Endpoint& endpoint) {
        count = DisconnectLocked(machine, endpoint, reason);
    });
    return count;
}

std::size_t ChangeSessionState(const std::wstring& id, AudioSessionState state) {
    std::size_t count = 0;
    WithEndpoint(id, [&](Machine& machine, detail::Endpoint& endpoint) {
        for (const auto& weak : endpoint.streams) {
            if (auto stream = weak.lock()) {
                // Only the session state changes here. The streams keep running and stay valid, in
                // contrast to DisconnectLocked.
                stream->session->state = state;
            }
        }
        count = machine.NotifySessionsLocked(endpoint, [state](IAudioSessionEvents* h) { h->OnStateChanged(state); });
    });
    return count;
}

void InstallVirtualDevice(const VirtualDeviceConfig& device) {
    // The device is set up before its endpoints are added, so a client that reacts to a new
    // endpoint finds the device behind it already installed.
    detail::VadInstall(device.interfaces, device.writeLatency, device.microphone.format, device.microphone.recordPath);
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto speaker = device.speaker;
    // Forced again on the copies, because a caller can pass a config that never went through
    // LoadWorld.
    speaker.flow = eRender;
    auto microphone = device.microphone;
    microphone.flow = eCapture;
    for (auto* endpoint : {&speaker, &microphone}) {
        if (endpoint->interfaceName.empty()) {
            endpoint->interfaceName = L"Nivra Audio";
        }
    }
    machine.AddEndpointLocked(speaker, true);
    machine.AddEndpointLocked(microphone, false);
    // The ids are kept for RemoveVirtualDevice, and the format for VirtualMicrophoneAudio, which
    // labels the recorded bytes with it. Setting them under the same lock as the endpoints keeps
    // them in step.
    machine.virtualEndpoints = {speaker.id, microphone.id};
    machine.virtualMicrophoneFormat = microphone.format;
}

void RemoveVirtualDevice() {
    std::vector<std::wstring> ids;
    {
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        // The ids are taken out under the lock and used after it, since RemoveEndpoint locks the
        // mutex itself. Clearing the list means a second call finds no endpoints left to remove.
        ids = machine.virtualEndpoints;
        machine.virtualEndpoints.clear();
    }
    detail::VadRemove();
    for (const auto& id : ids) {
        RemoveEndpoint(id);
    }
}

void PlayIntoVirtualSpeaker(const void* data, std::size_t bytes) {
    detail::VadFeedSpeaker(static_cast<const BYTE*>(data), bytes);
}

Recording VirtualMicrophoneAudio() {
    Recording recording;
    {
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        recording.format = machine.virtualMicrophoneFormat;
    }
    recording.bytes = detail::VadMicrophoneBytes();
    return recording;
}

void SetVirtualMicrophoneWriteLatency(std::chrono::microseconds latency) { detail::VadSetWriteLatency(latency); }

std::size_t PendingVirtualDeviceReads() { return detail::VadPendingReads(); }

void SetProcessSource(DWORD processId, const Generator& source) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    // The index operator creates the entry, so a source can be set for a process id that was never
    // passed to AddProcess.
    machine.processes[processId].Reset(source, machine.baseFolder);
}

void MarkProcessPacketsSilent(DWORD processId, bool silent) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    if (silent) {
        // The mark lives in its own set, apart from the sources, so it can be made before a
        // process has one, and SetProcessSource doesn't remove it.
        machine.silentProcesses.insert(processId);
    } else {
        machine.silentProcesses.erase(processId);
    }
}

void SetClockRate(double rate) { Machine::Get().SetRate(rate); }
void PauseClock() { Machine::Get().Pause(); }
void ResumeClock() { Machine::Get().Resume(); }
void StepClock(unsigned periods) { Machine::Get().Step(periods); }
std::uint64_t ClockPeriods() { return Machine::Get().Periods(); }

void WaitForNotifications() { detail::NotificationScheduler().Drain(); }
void SetNotificationThreads(unsigned count) { detail::NotificationScheduler().SetCount(count); }
DWORD NotificationThreadId() {
    auto& scheduler = detail::NotificationScheduler();
    // An id of 0 means the thread hasn't reported itself yet, so the call yields until it has and
    // never returns 0 from this loop's first check. ClockThreadId below waits in the same way.
    while (scheduler.ThreadId() == 0) {
        std::this_thread::yield();
    }
    return scheduler.ThreadId();
}
DWORD ClockThreadId() {
    auto& machine = Machine::Get();
    while (machine.ClockThread() == 0) {
        std::this_thread::yield();
    }
    return machine.ClockThread();
}

}  // namespace sim
