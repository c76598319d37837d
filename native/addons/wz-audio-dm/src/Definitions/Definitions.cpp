#include "Definitions/Definitions.h"

#include "Logging/Logging.h"

#include <cmath>

namespace Nivra::AudioDM {
namespace {

// Filled when the library loads; only read afterwards, from any thread.
const std::map<std::string, AudioDeviceBus> kBusNames{
    {"acp", AudioDeviceBus::BuiltIn},         {"acpi", AudioDeviceBus::BuiltIn},
    {"builtin", AudioDeviceBus::BuiltIn},     {"intelaudio", AudioDeviceBus::BuiltIn},
    {"usb", AudioDeviceBus::USB},             {"bluetooth", AudioDeviceBus::Bluetooth},
    {"bthenum", AudioDeviceBus::Bluetooth},   {"pci", AudioDeviceBus::Pci},
    {"virtual", AudioDeviceBus::Virtual},     {"isa", AudioDeviceBus::Isa},
    {"firewire", AudioDeviceBus::Firewire},   {"aggregate", AudioDeviceBus::Aggregate},
    {"airplay", AudioDeviceBus::AirPlay},     {"displayport", AudioDeviceBus::DisplayPort},
    {"ble", AudioDeviceBus::BLE},             {"hdmi", AudioDeviceBus::HDMI},
    {"avb", AudioDeviceBus::AVB},             {"thunderbolt", AudioDeviceBus::Thunderbolt},
    {"hdaudio", AudioDeviceBus::HDAudio},     {"bthhfenum", AudioDeviceBus::BluetoothHF},
};

const char* const kPcmFormatNames[] = {"Invalid", "u8",    "u8aLow", "u8uLow", "s16le",    "s16be",   "f32le",
                                       "f32be",   "s32le", "s32be",  "s24le",  "s24be",    "s24_32le", "s24_32be"};

const char* const kBusDisplayNames[] = {"BuiltIn",     "USB",         "Bluetooth", "Pci",       "Virtual",
                                        "Isa",         "Firewire",    "Aggregate", "AirPlay",   "DisplayPort",
                                        "BLE",         "HDMI",        "AVB",       "Thunderbolt", "HDAudio",
                                        "BluetoothHF", "Other"};

std::ostream& PrintBus(std::ostream& out, AudioDeviceBus bus) {
    const auto value = static_cast<std::size_t>(bus);
    if (value < std::size(kBusDisplayNames)) {
        out << '\'' << kBusDisplayNames[value] << '\'';
    }
    return out;
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

const char* StateName(DeviceState state) {
    switch (state) {
        case DeviceState::Active:
            return "Active";
        case DeviceState::Disabled:
            return "Disabled";
        case DeviceState::Inactive:
            return "Inactive";
    }
    return "";
}

}  // namespace

bool IsMicrophone(AudioDeviceType type) { return type == AudioDeviceType::Microphone; }

bool operator==(const DeviceInfo& a, const DeviceInfo& b) {
    return a.id == b.id && a.containerId == b.containerId && a.name == b.name && a.interfaceName == b.interfaceName &&
           a.description == b.description && a.bus == b.bus && a.modelId == b.modelId &&
           a.manufacturer == b.manufacturer && a.channelCount == b.channelCount && a.pcmFormat == b.pcmFormat &&
           a.sampleRate == b.sampleRate && a.formFactor == b.formFactor && a.isMuted == b.isMuted &&
           a.isDefault == b.isDefault && a.isNivra == b.isNivra && a.deviceState == b.deviceState;
}

bool operator!=(const DeviceInfo& a, const DeviceInfo& b) { return !(a == b); }

AudioDeviceBus SystemBus2AudioDeviceBus(const std::string& systemBus) {
    std::string lower = systemBus;
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (auto found = kBusNames.find(lower); found != kBusNames.end()) {
        return found->second;
    }
    NIVRA_LOG_DEBUG("SystemBus2AudioDeviceBus() Unknown bus type: {}", lower);
    return AudioDeviceBus::Other;
}

void ToAudioDeviceInfo(const DeviceInfo& from, AudioDeviceInfo& to) {
    to.id = from.id;
    to.containerId = from.containerId;
    to.name = from.name;
    to.interfaceName = from.interfaceName;
    to.description = from.description;
    to.modelId = from.modelId;
    to.manufacturer = from.manufacturer;
    to.bus = SystemBus2AudioDeviceBus(from.bus);
    to.fmt = AudioDeviceFormat{from.sampleRate, from.pcmFormat, from.channelCount};
    to.formFactor = from.formFactor;
    to.isMuted = from.isMuted;
    to.isDefault = from.isDefault;
    to.isNivra = from.isNivra;
    to.isDisabled = from.deviceState == DeviceState::Disabled;
}

float RoundToDecimals(float value, int decimals) {
    const float p = std::pow(10.0f, static_cast<float>(decimals));
    return std::roundf(value * p) / p;
}

std::ostream& operator<<(std::ostream& out, PcmFormat format) {
    const auto value = static_cast<std::size_t>(format);
    if (value < std::size(kPcmFormatNames)) {
        out << '\'' << kPcmFormatNames[value] << '\'';
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, AudioFormFactor formFactor) {
    switch (formFactor) {
        case AudioFormFactor::Headphones:
            return out << "'Headphones'";
        case AudioFormFactor::Headset:
            return out << "'Headset'";
        case AudioFormFactor::Unspecified:
            return out << "''";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const AudioDeviceFormat& format) {
    return out << "{SampleRate: '" << format.sampleRate << "', PCMFormat: " << format.pcmFormat
               << ", ChannelCount: " << static_cast<unsigned>(format.channelCount) << "}";
}

std::ostream& operator<<(std::ostream& out, const AudioDeviceInfo& info) {
    out << "{Id: '" << info.id << "', Name: '" << info.name << "', InterfaceName: '" << info.interfaceName
        << "', Description: '" << info.description << "', Bus: ";
    PrintBus(out, info.bus);
    return out << ", Format: " << info.fmt << ", ContainerId: '" << info.containerId
               << "', FormFactor: " << info.formFactor << ", IsMuted: " << info.isMuted
               << ", IsDefault: " << info.isDefault << ", IsNivra: " << info.isNivra
               << ", IsDisabled: " << info.isDisabled << "}";
}

std::ostream& operator<<(std::ostream& out, const std::vector<AudioDeviceInfo>& infos) {
    out << "count: " << infos.size();
    for (const auto& info : infos) {
        out << "\n" << info;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const DeviceInfo& info) {
    return out << "{ idx: " << info.id << ", containerId: " << info.containerId << ", name: '" << info.name
               << "', interfaceName: '" << info.interfaceName << "', desc: '" << info.description << "', bus: '"
               << info.bus << "', modelId: '" << info.modelId << "', manufacturer: '" << info.manufacturer
               << "', channelCount: " << static_cast<unsigned>(info.channelCount)
               << ", sampleRate: " << info.sampleRate << ", pcmFormat: " << info.pcmFormat
               << ", formFactor: " << info.formFactor << ", isMuted: " << YesNo(info.isMuted)
               << ", isDefault: " << YesNo(info.isDefault) << ", deviceState: " << StateName(info.deviceState)
               << " }";
}

std::ostream& operator<<(std::ostream& out, const DeviceMap& devices) {
    out << "count: " << devices.size();
    for (const auto& [id, info] : devices) {
        out << "\n";
        if (info) {
            out << *info;
        }
    }
    return out;
}

}  // namespace Nivra::AudioDM
