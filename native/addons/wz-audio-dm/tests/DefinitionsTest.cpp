// The device manager's records: the bus map, the record conversion and equality,
// the printers of logs and reports, and volume rounding.
#include "Definitions/Definitions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Nivra::AudioDM;

template <typename T>
std::string Print(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(Definitions, SystemBusNamesMapInAnyCase) {
    const struct {
        const char* name;
        AudioDeviceBus bus;
    } cases[] = {
        {"USB", AudioDeviceBus::USB},           {"usb", AudioDeviceBus::USB},
        {"Usb", AudioDeviceBus::USB},           {"BTHHFENUM", AudioDeviceBus::BluetoothHF},
        {"BTHENUM", AudioDeviceBus::Bluetooth}, {"HDAUDIO", AudioDeviceBus::HDAudio},
        {"IntelAudio", AudioDeviceBus::BuiltIn}, {"ACP", AudioDeviceBus::BuiltIn},
        {"PCI", AudioDeviceBus::Pci},           {"SWD", AudioDeviceBus::Other},
        {"", AudioDeviceBus::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemBus2AudioDeviceBus(c.name), c.bus);
    }
}

TEST(Definitions, OnlyADisabledDeviceIsDisabledForTheApplication) {
    DeviceInfo info;
    info.id = "id";
    info.bus = "BTHENUM";
    info.sampleRate = 44100;
    info.channelCount = 1;
    info.isNivra = true;
    for (auto [state, disabled] : {std::pair{DeviceState::Inactive, false}, std::pair{DeviceState::Active, false},
                                   std::pair{DeviceState::Disabled, true}}) {
        info.deviceState = state;
        AudioDeviceInfo out;
        ToAudioDeviceInfo(info, out);
        EXPECT_EQ(out.isDisabled, disabled);
        EXPECT_EQ(out.bus, AudioDeviceBus::Bluetooth);
        EXPECT_EQ(out.fmt.sampleRate, 44100u);
        EXPECT_EQ(out.fmt.channelCount, 1);
        EXPECT_TRUE(out.isNivra);
    }
}

TEST(Definitions, RecordsDifferingInOneFlagOrTheStateAreNotEqual) {
    const DeviceInfo base;
    DeviceInfo virtualOne = base;
    virtualOne.isNivra = true;
    DeviceInfo active = base;
    active.deviceState = DeviceState::Active;
    EXPECT_EQ(base, DeviceInfo{});
    EXPECT_NE(base, virtualOne);
    EXPECT_NE(base, active);
}

TEST(Definitions, ADefaultRecordPrintsItsDefaults) {
    DeviceInfo info;
    info.id = "{0.0.1}.{x}";
    info.name = "Mic";
    EXPECT_EQ(Print(info),
              "{ idx: {0.0.1}.{x}, containerId: , name: 'Mic', interfaceName: '', desc: '', bus: '', modelId: '', "
              "manufacturer: '', channelCount: 2, sampleRate: 48000, pcmFormat: 'Invalid', formFactor: '', "
              "isMuted: No, isDefault: No, deviceState: Inactive }");
}

TEST(Definitions, TheApplicationRecordAndItsListPrint) {
    AudioDeviceInfo info;
    info.id = "a";
    info.name = "Headset (BT)";
    info.bus = AudioDeviceBus::BluetoothHF;
    info.fmt = AudioDeviceFormat{16000, PcmFormat::s16le, 1};
    info.containerId = "c";
    info.formFactor = AudioFormFactor::Headset;
    info.isMuted = true;
    EXPECT_EQ(Print(std::vector<AudioDeviceInfo>{info}),
              "count: 1\n{Id: 'a', Name: 'Headset (BT)', InterfaceName: '', Description: '', Bus: 'BluetoothHF', "
              "Format: {SampleRate: '16000', PCMFormat: 's16le', ChannelCount: 1}, ContainerId: 'c', "
              "FormFactor: 'Headset', IsMuted: 1, IsDefault: 0, IsNivra: 0, IsDisabled: 0}");
    EXPECT_EQ(Print(static_cast<PcmFormat>(14)), "");
    EXPECT_EQ(Print(static_cast<AudioFormFactor>(3)), "");
}

TEST(Definitions, AMapPrintsItsEntriesInKeyOrder) {
    DeviceMap devices;
    for (const char* id : {"b", "a"}) {
        auto info = std::make_shared<DeviceInfo>();
        info->id = id;
        devices[id] = info;
    }
    const std::string text = Print(devices);
    EXPECT_EQ(text.rfind("count: 2\n{ idx: a,", 0), 0u);
    EXPECT_NE(text.find(" }\n{ idx: b,"), std::string::npos);
}

TEST(Definitions, VolumesRoundToThreeDecimalsHalfAwayFromZero) {
    const struct {
        float value;
        float rounded;
    } cases[] = {{0.12345f, 0.123f}, {0.9996f, 1.0f}, {0.5235f, 0.524f}, {0.52349f, 0.523f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RoundToDecimals(c.value, 3), c.rounded);
    }
}

}  // namespace
