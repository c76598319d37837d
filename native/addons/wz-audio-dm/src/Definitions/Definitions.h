#pragma once
// The records, codes and small helpers that every part of the device manager
// shares: plain values, held by shared pointer where a component keeps them.
//
// Threads: values only; the bus-name table is filled before main and only read.
#include "GuidUtils/win/GuidUtils.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Nivra::Utils {

// A sample format as the device manager takes it from JavaScript: format 0 is
// 16-bit integer, 1 is 32-bit float; channels 1 to 255.
struct AudioSampleSpec {
    std::uint8_t format = 1;
    std::uint32_t sampleRate = 48000;
    std::uint8_t channels = 1;
};

}  // namespace Nivra::Utils

namespace Nivra::AudioDM {

// 0 microphone (capture), 1 speaker (render); components take any other value
// for a speaker.
enum class AudioDeviceType : std::uint8_t { Microphone = 0, Speaker = 1 };

bool IsMicrophone(AudioDeviceType type);

// The result code of the addon's operations; the numbers are part of the
// JavaScript interface.
enum class AudioDMErr : std::uint8_t {
    NoError = 0,
    InternalError = 1,
    NotInitialized = 3,
    InvalidArgument = 4,
    AlreadyInitialized = 5,
    DeviceError = 6,
    SetPresenceOnFailed = 8,
    SetPresenceOffFailed = 9,
    NivraDeviceNotAvailable = 10,
    InitializationFailed = 11,
    SetDefaultDeviceFailed = 14,
    ChangeMuteStateFailed = 15,
    SetDeviceVolumeFailed = 17,
    SetVolumeControlModeFailed = 18,
};

struct AudioDMConfig {
    std::uint8_t logLevel = 0;
    std::wstring logPath;
    std::uint32_t startStreamEventsDelayThreshold = 0;
    std::uint32_t endStreamEventsDelayThreshold = 0;
};

enum class PcmFormat : std::uint8_t {
    Invalid = 0,
    u8 = 1,
    u8aLow = 2,
    u8uLow = 3,
    s16le = 4,
    s16be = 5,
    f32le = 6,
    f32be = 7,
    s32le = 8,
    s32be = 9,
    s24le = 10,
    s24be = 11,
    s24_32le = 12,
    s24_32be = 13,
};

enum class AudioFormFactor : std::uint8_t { Headphones = 0, Headset = 1, Unspecified = 2 };

enum class DeviceState : std::uint32_t { Inactive = 0, Active = 1, Disabled = 2 };

struct AudioDeviceFormat {
    std::uint32_t sampleRate = 48000;
    PcmFormat pcmFormat = PcmFormat::Invalid;
    std::uint8_t channelCount = 2;
};

// The cached record of one endpoint, keyed by id.
struct DeviceInfo {
    std::string id;
    std::string containerId;
    std::string name;
    std::string interfaceName;
    std::string description;
    std::string bus;
    std::string modelId;
    std::string manufacturer;
    std::uint32_t sampleRate = 48000;
    PcmFormat pcmFormat = PcmFormat::Invalid;
    std::uint8_t channelCount = 2;
    AudioFormFactor formFactor = AudioFormFactor::Unspecified;
    bool isMuted = false;
    bool isDefault = false;
    bool isNivra = false;
    DeviceState deviceState = DeviceState::Inactive;
};

// Every field takes part.
bool operator==(const DeviceInfo& a, const DeviceInfo& b);
bool operator!=(const DeviceInfo& a, const DeviceInfo& b);

// Endpoints by id, in byte-wise order of the ids.
using DeviceMap = std::map<std::string, std::shared_ptr<DeviceInfo>>;

// The bus of an endpoint as the application sees it.
enum class AudioDeviceBus : std::uint8_t {
    BuiltIn = 0,
    USB = 1,
    Bluetooth = 2,
    Pci = 3,
    Virtual = 4,
    Isa = 5,
    Firewire = 6,
    Aggregate = 7,
    AirPlay = 8,
    DisplayPort = 9,
    BLE = 10,
    HDMI = 11,
    AVB = 12,
    Thunderbolt = 13,
    HDAudio = 14,
    BluetoothHF = 15,
    Other = 16,
};

// The record handed to the device-list callback.
struct AudioDeviceInfo {
    std::string id;
    std::string containerId;
    std::string name;
    std::string interfaceName;
    std::string description;
    std::string modelId;
    std::string manufacturer;
    AudioDeviceBus bus = AudioDeviceBus::Other;
    AudioDeviceFormat fmt;
    AudioFormFactor formFactor = AudioFormFactor::Unspecified;
    bool isMuted = false;
    bool isDefault = false;
    bool isNivra = false;
    bool isDisabled = false;
};

// One audio session of an endpoint; index is its key everywhere.
struct StreamInfo {
    std::string index;
    std::string deviceIndex;
    std::uint32_t clientIndex = 0;
    std::uint32_t clientPid = 0;
    std::string actualPids;
    std::string clientAppName;
    std::string clientAppId;
    bool active = false;
    std::string iconPath;
};

// One client in a call.
struct ClientAppInfo {
    std::uint32_t pid = 0;
    std::string actualPids;
    std::string appName;
    std::string appId;
    std::string deviceId;
    std::string appIcon;
};

// The system's bus name (any case) as an AudioDeviceBus; Other for an unknown or
// empty name, with a debug line.
AudioDeviceBus SystemBus2AudioDeviceBus(const std::string& systemBus);

void ToAudioDeviceInfo(const DeviceInfo& from, AudioDeviceInfo& to);

// roundf(value * 10^decimals) / 10^decimals in single precision.
float RoundToDecimals(float value, int decimals);

using Utils::GetAppContextGUID;
using Utils::GUIDToString;

std::ostream& operator<<(std::ostream& out, PcmFormat format);
std::ostream& operator<<(std::ostream& out, AudioFormFactor formFactor);
std::ostream& operator<<(std::ostream& out, const AudioDeviceFormat& format);
std::ostream& operator<<(std::ostream& out, const AudioDeviceInfo& info);
std::ostream& operator<<(std::ostream& out, const std::vector<AudioDeviceInfo>& infos);
std::ostream& operator<<(std::ostream& out, const DeviceInfo& info);
std::ostream& operator<<(std::ostream& out, const DeviceMap& devices);

}  // namespace Nivra::AudioDM
