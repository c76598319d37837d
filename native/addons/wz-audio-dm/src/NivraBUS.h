#pragma once
// Owns the handles of the virtual bus interface and of the virtual audio device
// interface, and sends the device's two I/O controls. Each control completes or
// is cancelled before its call returns: a driver that does not answer within the
// I/O timeout has its request cancelled and the control fails.
//
// Threads: the JavaScript thread only; no lock of its own.
#include "INivraBUS.h"

#include <windows.h>

#include <chrono>
#include <cstdint>

namespace Nivra::AudioDM {

// {F34174D6-60D6-11EB-9C33-B8CA3AA9AF73}
constexpr GUID GUID_DEVINTERFACE_NIVRA_VBUS{0xF34174D6, 0x60D6, 0x11EB, {0x9C, 0x33, 0xB8, 0xCA, 0x3A, 0xA9, 0xAF, 0x73}};
// {BC22EC85-7A0E-4672-B89C-1948BB6D01BF}
constexpr GUID GUID_DEVINTERFACE_NIVRA_VAD{0xBC22EC85, 0x7A0E, 0x4672, {0xB8, 0x9C, 0x19, 0x48, 0xBB, 0x6D, 0x01, 0xBF}};

constexpr DWORD IOCTL_NIVRA_VAD_SET_PRESENCE = 0x23800C;
constexpr DWORD IOCTL_NIVRA_VAD_SET_VOLUME_CONTROL_MODE = 0x23801C;

// The low bits name the endpoints, the flag switches presence or the mode on.
constexpr std::uint32_t kNivraSpeakerBit = 0x1;
constexpr std::uint32_t kNivraMicrophoneBit = 0x2;
constexpr std::uint32_t kNivraBothBits = kNivraSpeakerBit | kNivraMicrophoneBit;
constexpr std::uint32_t kNivraOnFlag = 0x8;

// The virtual device answers at once; a request still open after this long has a
// driver that hangs, and is given up.
constexpr std::chrono::milliseconds kNivraIoControlTimeout{5000};

class NivraBUS : public INivraBUS {
public:
    explicit NivraBUS(std::chrono::milliseconds ioControlTimeout = kNivraIoControlTimeout);
    ~NivraBUS() override = default;

    AudioDMErr Initialize() override;
    void Uninitialize() override;
    AudioDMErr SetNivraAudioDevicePresence(AudioDeviceType type, bool present) override;
    AudioDMErr SetNivraAudioDeviceVolumeControlMode(AudioDeviceType type, bool on) override;

    AudioDMErr CreateBUSDevice();
    AudioDMErr CreateAudioDevice();
    AudioDMErr SetVadPresence(std::uint32_t deviceBits, bool present);
    AudioDMErr SetVolumeControlMode(std::uint32_t deviceBits, bool on);

private:
    // The system error code of the failure; 0 on success.
    DWORD SendIoControl(DWORD code, std::uint32_t input);

    HANDLE busHandle = INVALID_HANDLE_VALUE;
    HANDLE audioDeviceHandle = INVALID_HANDLE_VALUE;
    std::chrono::milliseconds ioControlTimeout;
};

}  // namespace Nivra::AudioDM
