#include "NivraBUS.h"

#include "Logging/Logging.h"

#include <cfgmgr32.h>
#include <fileapi.h>
#include <handleapi.h>
#include <ioapiset.h>
#include <synchapi.h>

#include <string>
#include <vector>

namespace Nivra::AudioDM {

namespace {

std::uint32_t DeviceBitsOf(AudioDeviceType type) {
    return IsMicrophone(type) ? kNivraMicrophoneBit : kNivraSpeakerBit;
}

// The first present interface of the class, or an empty path.
std::string LocateInterface(const GUID& interfaceClass) {
    GUID classGuid = interfaceClass;
    ULONG length = 0;
    if (CM_Get_Device_Interface_List_SizeA(&length, &classGuid, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
            CR_SUCCESS ||
        length < 2) {
        return {};
    }
    std::vector<char> list(length, '\0');
    if (CM_Get_Device_Interface_ListA(&classGuid, nullptr, list.data(), length,
                                      CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS) {
        return {};
    }
    return std::string(list.data());
}

// The path's handle, opened for overlapped I/O; INVALID_HANDLE_VALUE on failure.
HANDLE OpenInterface(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

void CloseIfOpen(HANDLE& handle) {
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
}

}  // namespace

NivraBUS::NivraBUS(std::chrono::milliseconds ioControlTimeout) : ioControlTimeout(ioControlTimeout) {}

AudioDMErr NivraBUS::CreateBUSDevice() {
    const std::string path = LocateInterface(GUID_DEVINTERFACE_NIVRA_VBUS);
    if (path.empty()) {
        NIVRA_LOG_ERROR("NivraBUS::CreateBUSDevice: Could not find devise path.");
        return AudioDMErr::DeviceError;
    }
    busHandle = OpenInterface(path);
    if (busHandle == INVALID_HANDLE_VALUE) {
        NIVRA_LOG_ERROR("NivraBUS::CreateBUSDevice: Failed to open the device. Error: {}", GetLastError());
        return AudioDMErr::DeviceError;
    }
    return AudioDMErr::NoError;
}

AudioDMErr NivraBUS::CreateAudioDevice() {
    const std::string path = LocateInterface(GUID_DEVINTERFACE_NIVRA_VAD);
    if (path.empty()) {
        NIVRA_LOG_ERROR("NivraBUS::CreateAudioDevice: Could not find device path.");
        return AudioDMErr::DeviceError;
    }
    audioDeviceHandle = OpenInterface(path);
    if (audioDeviceHandle == INVALID_HANDLE_VALUE) {
        NIVRA_LOG_ERROR("NivraBUS::CreateAudioDevice: Failed to open the device. Error: {}", GetLastError());
        return AudioDMErr::DeviceError;
    }
    return AudioDMErr::NoError;
}

AudioDMErr NivraBUS::Initialize() {
    AudioDMErr result = CreateBUSDevice();
    if (result == AudioDMErr::NoError) {
        result = CreateAudioDevice();
    }
    if (result != AudioDMErr::NoError) {
        Uninitialize();
    }
    return result;
}

void NivraBUS::Uninitialize() {
    if (audioDeviceHandle != INVALID_HANDLE_VALUE) {
        SetVadPresence(kNivraBothBits, false);
        CloseIfOpen(audioDeviceHandle);
    }
    // The driver unplugs its emulated device once its last bus handle closes.
    CloseIfOpen(busHandle);
}

AudioDMErr NivraBUS::SetNivraAudioDevicePresence(AudioDeviceType type, bool present) {
    return SetVadPresence(DeviceBitsOf(type), present);
}

AudioDMErr NivraBUS::SetNivraAudioDeviceVolumeControlMode(AudioDeviceType type, bool on) {
    return SetVolumeControlMode(DeviceBitsOf(type), on);
}

AudioDMErr NivraBUS::SetVadPresence(std::uint32_t deviceBits, bool present) {
    if (audioDeviceHandle == INVALID_HANDLE_VALUE) {
        NIVRA_LOG_ERROR("NivraBUS::SetVadPresence: Nivra Device is not available.");
        return AudioDMErr::NivraDeviceNotAvailable;
    }
    if (deviceBits > kNivraBothBits) {
        NIVRA_LOG_ERROR("NivraBUS::SetVadPresence: Argument error.");
        return AudioDMErr::InvalidArgument;
    }
    const DWORD error = SendIoControl(IOCTL_NIVRA_VAD_SET_PRESENCE, present ? deviceBits | kNivraOnFlag : deviceBits);
    if (error != 0) {
        NIVRA_LOG_ERROR("NivraBUS::SetVadPresence: DeviceIoControl failed. Error: {}", error);
        return present ? AudioDMErr::SetPresenceOnFailed : AudioDMErr::SetPresenceOffFailed;
    }
    return AudioDMErr::NoError;
}

AudioDMErr NivraBUS::SetVolumeControlMode(std::uint32_t deviceBits, bool on) {
    if (audioDeviceHandle == INVALID_HANDLE_VALUE) {
        NIVRA_LOG_ERROR("NivraBUS::SetVolumeControlMode: Nivra Device is not available.");
        return AudioDMErr::NivraDeviceNotAvailable;
    }
    if (deviceBits > kNivraBothBits) {
        NIVRA_LOG_ERROR("NivraBUS::SetVolumeControlMode: Argument error.");
        return AudioDMErr::InvalidArgument;
    }
    const DWORD error =
        SendIoControl(IOCTL_NIVRA_VAD_SET_VOLUME_CONTROL_MODE, on ? deviceBits | kNivraOnFlag : deviceBits);
    if (error != 0) {
        NIVRA_LOG_ERROR("NivraBUS::SetVolumeControlMode: DeviceIoControl failed. Error: {}", error);
        return AudioDMErr::SetVolumeControlModeFailed;
    }
    return AudioDMErr::NoError;
}

DWORD NivraBUS::SendIoControl(DWORD code, std::uint32_t input) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) {
        return GetLastError();
    }
    DWORD error = 0;
    DWORD transferred = 0;
    if (!DeviceIoControl(audioDeviceHandle, code, &input, sizeof(input), nullptr, 0, &transferred, &overlapped)) {
        error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            error = 0;
            const auto waitMs = static_cast<DWORD>(ioControlTimeout.count());
            if (WaitForSingleObject(overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
                // The request must end before its OVERLAPPED goes: cancel it and wait
                // for the cancellation to complete.
                CancelIoEx(audioDeviceHandle, &overlapped);
                error = WAIT_TIMEOUT;
            }
            if (!GetOverlappedResult(audioDeviceHandle, &overlapped, &transferred, TRUE) && error == 0) {
                error = GetLastError();
            }
        }
    }
    CloseHandle(overlapped.hEvent);
    return error;
}

}  // namespace Nivra::AudioDM
