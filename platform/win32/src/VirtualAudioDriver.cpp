// The virtual audio device's function driver: the I/O controls of its interface.
// Its PCM reads and writes are served with the machine's other files (Handles.cpp);
// both come through the same handles.
#include "Machine.h"

#include <sim/DeviceInterfaces.h>

namespace sim::detail {
namespace {

// Bits of the 32-bit input that both controls take. The first two choose endpoints and may be
// combined; kOnBit says what happens to those chosen. 0x9 switches the speaker on, 0x3 switches
// both off.
constexpr std::uint32_t kSpeakerBit = 0x1;
constexpr std::uint32_t kMicrophoneBit = 0x2;
constexpr std::uint32_t kOnBit = 0x8;

// One state for the whole process, kept apart from the driver object so that the functions at the
// end of the file work without one. The mutex guards every field. It is not recursive, so code
// that holds it must not call a helper that locks it again.
struct DriverState {
    std::mutex mutex;
    // A log in the order in which controls finish, not in which they were issued; cancelled ones
    // are in it with ERROR_OPERATION_ABORTED.
    std::vector<VirtualDeviceControl> controls;
    // How long the driver takes to complete a control; 0 completes it at once.
    std::chrono::milliseconds controlLatency{0};
    // Controls that are still under way, by request.
    struct Pending {
        std::uint32_t code;
        std::vector<std::uint8_t> input;
        std::size_t outputLength;
        InterfaceDriver::Completion done;
    };
    std::map<std::uint64_t, Pending> pending;
    // Indexed by EDataFlow, where eRender is 0 and eCapture is 1.
    bool volumeControlMode[2] = {false, false};
    // The state each endpoint had when its presence was switched off.
    std::map<std::wstring, DWORD> statesWhileAbsent;
};

DriverState& State() {
    // Never deleted, so work on other threads can still use it while static objects are destroyed
    // at exit.
    static DriverState& state = *new DriverState;
    return state;
}

// The ids of the virtual speaker and microphone, in that order (empty when the
// device is not installed).
std::vector<std::wstring> VirtualEndpoints() {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    return machine.virtualEndpoints;
}

// Gives a copy taken under the lock, or nothing for an unknown id. The state can change as soon as
// the lock is released.
std::optional<DWORD> StateOf(const std::wstring& id) {
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    auto endpoint = machine.FindLocked(id);
    return endpoint ? std::optional<DWORD>(endpoint->config.state) : std::nullopt;
}

// Loads or unloads an endpoint as the driver does: a device that goes away and
// comes back, with its state changes and its removal or arrival notified.
void SetPresent(const std::wstring& id, bool present) {
    const auto current = StateOf(id);
    if (!current) {
        return;
    }
    auto& state = State();
    if (!present) {
        // A second switch-off must end here. Going on would store NOTPRESENT over the remembered
        // state, and the endpoint could not come back as it was.
        if (*current == DEVICE_STATE_NOTPRESENT) {
            return;
        }
        {
            std::lock_guard lock(state.mutex);
            state.statesWhileAbsent[id] = *current;
        }
        // Called after the block above has released the driver's mutex, so that lock is not held
        // while the endpoint is removed and its clients are told.
        RemoveEndpoint(id);
        return;
    }
    if (*current != DEVICE_STATE_NOTPRESENT) {
        return;
    }
    // Used when no state was remembered, for example for an endpoint that was absent from the
    // start. One that was disabled when switched off comes back disabled.
    DWORD restored = DEVICE_STATE_ACTIVE;
    {
        std::lock_guard lock(state.mutex);
        if (auto it = state.statesWhileAbsent.find(id); it != state.statesWhileAbsent.end()) {
            restored = it->second;
            state.statesWhileAbsent.erase(it);
        }
    }
    // The state is restored before the arrival is announced, so a client that reacts to
    // OnDeviceAdded finds the endpoint in its new state. The machine's mutex is taken only
    // afterwards, for the Locked call.
    SetEndpointState(id, restored);
    auto& machine = Machine::Get();
    std::lock_guard lock(machine.mutex);
    machine.NotifyClientsLocked([id](IMMNotificationClient* c) { c->OnDeviceAdded(id.c_str()); });
}

class VirtualAudioDriver : public InterfaceDriver {
public:
    std::uint32_t Open(const std::wstring&, std::uint64_t& file) override {
        // Every open gets file number 0. The controls ignore the file, so all handles act on the
        // same state and Close has nothing to release.
        file = 0;
        return ERROR_SUCCESS;
    }
    void Close(std::uint64_t) override {}

    // A control that has not completed yet ends cancelled, its work undone.
    void Cancel(std::uint64_t, std::uint64_t request) override {
        auto& state = State();
        Completion done;
        {
            std::lock_guard lock(state.mutex);
            auto found = state.pending.find(request);
            // Not pending means already completed, already cancelled or never delayed; its
            // completion is not this call's to make.
            if (found == state.pending.end()) {
                return;
            }
            auto& control = found->second;
            // Logged before the erase, because control refers into the map entry that the erase
            // destroys. The input has not been served at this point, so no endpoint or mode has
            // changed.
            state.controls.push_back({control.code, control.input, control.outputLength, ERROR_OPERATION_ABORTED});
            done = std::move(control.done);
            state.pending.erase(found);
        }
        // Runs outside the lock, so a completion that calls back into the driver does not
        // deadlock.
        done(ERROR_OPERATION_ABORTED, {});
    }

    void Control(std::uint64_t, std::uint64_t request, std::uint32_t code, std::vector<std::uint8_t> input,
                 std::size_t outputLength, Completion done) override {
        auto& state = State();
        std::chrono::milliseconds latency{0};
        {
            std::lock_guard lock(state.mutex);
            // Copied once, so both tests below agree even if another thread changes the latency in
            // between.
            latency = state.controlLatency;
            if (latency.count() > 0) {
                // Stored before the timer is posted, so CompleteLate cannot run ahead of its
                // entry. Input and completion are moved away only in this case; the direct path
                // below still needs them.
                state.pending.emplace(request, DriverState::Pending{code, std::move(input), outputLength,
                                                                    std::move(done)});
            }
        }
        if (latency.count() > 0) {
            // The driver answers later, on the I/O thread, unless cancelled first.
            IoScheduler().Post([request] { CompleteLate(request); }, latency);
            return;
        }
        Complete(code, input, outputLength, std::move(done));
    }

private:
    static void Complete(std::uint32_t code, const std::vector<std::uint8_t>& input, std::size_t outputLength,
                         const Completion& done) {
        // Runs without the lock, since Serve takes the same mutex for the volume mode. The control
        // is logged before done is called, so whoever waits for the completion already finds it in
        // the log.
        const DWORD error = Serve(code, input, outputLength);
        {
            auto& state = State();
            std::lock_guard lock(state.mutex);
            state.controls.push_back({code, input, outputLength, error});
        }
        done(error, {});
    }

    static void CompleteLate(std::uint64_t request) {
        auto& state = State();
        DriverState::Pending control;
        {
            std::lock_guard lock(state.mutex);
            auto found = state.pending.find(request);
            // Cancel and this method both take the entry out under the lock. Whichever comes first
            // calls the completion and the other finds nothing, so it is called once.
            if (found == state.pending.end()) {
                return;
            }
            control = std::move(found->second);
            state.pending.erase(found);
        }
        Complete(control.code, control.input, control.outputLength, control.done);
    }

    // Checks the code first, then the sizes, then the bits, and changes nothing before all three
    // have passed. The error returned therefore tells how far a request got.
    static DWORD Serve(std::uint32_t code, const std::vector<std::uint8_t>& input, std::size_t outputLength) {
        if (code != kVirtualDeviceSetPresence && code != kVirtualDeviceSetVolumeControlMode) {
            return ERROR_INVALID_FUNCTION;
        }
        if (input.size() != sizeof(std::uint32_t) || outputLength != 0) {
            return ERROR_INVALID_PARAMETER;
        }
        // The input is little-endian whatever the host's byte order: 09 00 00 00 gives 0x9.
        const std::uint32_t bits = static_cast<std::uint32_t>(input[0]) | static_cast<std::uint32_t>(input[1]) << 8 |
                                   static_cast<std::uint32_t>(input[2]) << 16 |
                                   static_cast<std::uint32_t>(input[3]) << 24;
        // Refuses unknown bits, such as 0x4, and requests that choose no endpoint, such as 0x8
        // alone.
        if ((bits & ~(kSpeakerBit | kMicrophoneBit | kOnBit)) != 0 || (bits & (kSpeakerBit | kMicrophoneBit)) == 0) {
            return ERROR_INVALID_PARAMETER;
        }
        const bool on = (bits & kOnBit) != 0;
        if (code == kVirtualDeviceSetVolumeControlMode) {
            auto& state = State();
            std::lock_guard lock(state.mutex);
            if (bits & kSpeakerBit) {
                state.volumeControlMode[eRender] = on;
            }
            if (bits & kMicrophoneBit) {
                state.volumeControlMode[eCapture] = on;
            }
            return ERROR_SUCCESS;
        }
        const auto endpoints = VirtualEndpoints();
        // Presence needs the installed device, with the speaker at index 0 and the microphone at
        // 1. The volume mode above is only a flag and can be set without it.
        if (endpoints.size() != 2) {
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        if (bits & kSpeakerBit) {
            SetPresent(endpoints[0], on);
        }
        if (bits & kMicrophoneBit) {
            SetPresent(endpoints[1], on);
        }
        return ERROR_SUCCESS;
    }
};

}  // namespace

// The log, latency, modes and remembered states live outside the driver object, so they are
// cleared here for each new driver; otherwise it would start with those of the one before.
std::shared_ptr<InterfaceDriver> NewVirtualAudioDriver() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.controls.clear();
    state.controlLatency = std::chrono::milliseconds(0);
    state.volumeControlMode[0] = state.volumeControlMode[1] = false;
    state.statesWhileAbsent.clear();
    return std::make_shared<VirtualAudioDriver>();
}

}  // namespace sim::detail

namespace sim {

// Returns a copy, so the caller can go through it while further controls are being logged.
std::vector<VirtualDeviceControl> VirtualDeviceControls() {
    auto& state = detail::State();
    std::lock_guard lock(state.mutex);
    return state.controls;
}

// Applies to controls that arrive from now on; those already waiting keep the delay they were
// posted with.
void SetVirtualDeviceControlLatency(std::chrono::milliseconds latency) {
    auto& state = detail::State();
    std::lock_guard lock(state.mutex);
    state.controlLatency = latency;
}

bool VirtualDeviceVolumeControlMode(EDataFlow flow) {
    auto& state = detail::State();
    std::lock_guard lock(state.mutex);
    // The flow is checked before it is used as an index: eAll is 2 and would read past the two
    // entries, so it gives false.
    return flow == eRender || flow == eCapture ? state.volumeControlMode[flow] : false;
}

}  // namespace sim
