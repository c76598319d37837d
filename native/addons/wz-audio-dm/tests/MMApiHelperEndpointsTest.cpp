// The Core Audio helper's endpoint lists over a simulated machine: which
// endpoints are listed, and the record of each (bus, format, container, form
// factor, virtual flag), and the failure of one endpoint in an enumeration.
#include "win/MMApiHelper.h"

#include "LogCapture.h"
#include "SimulatedMachine.h"

#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::LogCapture;

// Checks how endpoints become device records: the helper enumerates one data flow, reads each
// endpoint's properties and fills a map keyed by id. The eleven endpoints differ in state, bus,
// name and format so that each filter and each property rule has an endpoint that passes and one
// that does not. Parents link endpoints to the devnodes, which supply the bus. The helper also
// remembers good records between calls, so the order of listings and injected faults within a test
// affects the result.
constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "mic-usb", "name": "Microphone (USB Audio)", "flow": "capture", "parent": "USB\\VID_046D&PID_0A44\\1",
      "format": { "type": "pcm", "bits": 16, "rate": 44100, "channels": 1 }, "muted": true },
    { "id": "mic-disabled", "name": "Microphone (Realtek)", "flow": "capture", "state": "disabled",
      "parent": "HDAUDIO\\FUNC_01&VEN_10EC\\1" },
    { "id": "mic-nivra", "name": "Microphone (Nivra Audio)", "flow": "capture", "state": "disabled" },
    { "id": "mic-nivra-gone", "name": "Line (Nivra Audio)", "flow": "capture", "state": "unplugged" },
    { "id": "mic-bt", "name": "Headset Microphone (Buds)", "flow": "capture", "parent": "BTHHFENUM\\{0000111e}\\7&1",
      "containerId": "{8c7ed206-3f8a-4827-b3ab-ae9e1faefc6c}", "formFactor": 5 },
    { "id": "spk-hd", "name": "Speakers (Realtek)", "flow": "render", "parent": "HDAUDIO\\FUNC_01&VEN_10EC\\1",
      "deviceFormat": false, "interfaceName": "Realtek High Definition Audio" },
    { "id": "spk-bt", "name": "Headphones (Buds)", "flow": "render", "parent": "BTHENUM\\{0000110b}\\7&2",
      "containerId": "{01234567-89ab-cdef-0123-456789abcdef}", "formFactor": 3 },
    { "id": "spk-usb", "name": "Headset Earphone (USB)", "flow": "render", "parent": "USB\\VID_046D&PID_0A44\\1",
      "containerId": "{01234567-89ab-cdef-0123-456789abcdef}", "formFactor": 5 },
    { "id": "spk-lower", "name": "Speakers (nivra audio)", "flow": "render" },
    { "id": "zz-nivra", "name": "Speakers 2 Nivra Audio", "flow": "render" },
    { "id": "aa-nivra", "name": "Speakers (Nivra Audio)", "flow": "render", "state": "disabled" }
  ],
  "devnodes": [
    { "instanceId": "USB\\VID_046D&PID_0A44\\1", "enumerator": "USB" },
    { "instanceId": "HDAUDIO\\FUNC_01&VEN_10EC\\1", "enumerator": "HDAUDIO" },
    { "instanceId": "BTHHFENUM\\{0000111e}\\7&1", "enumerator": "BTHHFENUM" },
    { "instanceId": "BTHENUM\\{0000110b}\\7&2", "enumerator": "BTHENUM" }
  ]
})json";

class MMApiHelperEndpoints : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
    }

    // One helper serves a whole test, and with it the records it remembers; the next test starts
    // with a new one.
    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
};

TEST_F(MMApiHelperEndpoints, ListsActiveEndpointsAndVirtualOnesInAnyPresentState) {
    DeviceMap microphones;
    ASSERT_TRUE(helper->GetMicrophoneDevices(microphones));
    std::vector<std::string> ids;
    for (const auto& [id, info] : microphones) {
        ids.push_back(id);
    }
    // Two of the five capture endpoints are missing: mic-disabled is disabled and not virtual, and
    // mic-nivra-gone is virtual but unplugged. The comparison also fixes the order, which is by id
    // and not the order of the world, where mic-usb comes first.
    EXPECT_EQ(ids, (std::vector<std::string>{"mic-bt", "mic-nivra", "mic-usb"}));
    const auto& nivra = *microphones.at("mic-nivra");
    EXPECT_TRUE(nivra.isNivra);
    EXPECT_EQ(nivra.deviceState, DeviceState::Disabled);
    // This endpoint has no parent in the world, so there is no devnode to take a bus from.
    EXPECT_EQ(nivra.bus, "");
}

TEST_F(MMApiHelperEndpoints, RecordsCarryTheEndpointsProperties) {
    DeviceMap microphones;
    DeviceMap speakers;
    ASSERT_TRUE(helper->GetMicrophoneDevices(microphones));
    ASSERT_TRUE(helper->GetSpeakerDevices(speakers));
    // The container id and form factor are expected only on the two Bluetooth buses. spk-usb has
    // the same container id as spk-bt and form factor 5 in the world, yet its record shows an
    // empty id and Unspecified. The id loses its braces. Only mic-usb has a format of its own,
    // 44100 Hz and one channel; the others are expected at 48000 Hz and two channels, including
    // spk-hd, whose deviceFormat is false.
    const struct {
        const DeviceMap& map;
        const char* id;
        const char* bus;
        const char* containerId;
        AudioFormFactor formFactor;
        std::uint32_t rate;
        unsigned channels;
    } cases[] = {
        {microphones, "mic-usb", "USB", "", AudioFormFactor::Unspecified, 44100, 1},
        {microphones, "mic-bt", "BTHHFENUM", "8c7ed206-3f8a-4827-b3ab-ae9e1faefc6c", AudioFormFactor::Headset, 48000,
         2},
        {speakers, "spk-hd", "HDAUDIO", "", AudioFormFactor::Unspecified, 48000, 2},
        {speakers, "spk-bt", "BTHENUM", "01234567-89ab-cdef-0123-456789abcdef", AudioFormFactor::Headphones, 48000,
         2},
        {speakers, "spk-usb", "USB", "", AudioFormFactor::Unspecified, 48000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The count is asserted first because at() throws for a missing id.
        ASSERT_EQ(c.map.count(c.id), 1u);
        const auto& info = *c.map.at(c.id);
        EXPECT_EQ(info.bus, c.bus);
        EXPECT_EQ(info.containerId, c.containerId);
        EXPECT_EQ(info.formFactor, c.formFactor);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channelCount, c.channels);
        // Stays Invalid even for mic-usb, whose world format is 16-bit PCM: the record takes only
        // rate and channels from it.
        EXPECT_EQ(info.pcmFormat, PcmFormat::Invalid);
        EXPECT_EQ(info.description, info.name);
        EXPECT_EQ(info.deviceState, DeviceState::Active);
        EXPECT_FALSE(info.isDefault);
    }
    EXPECT_TRUE(microphones.at("mic-usb")->isMuted);
    EXPECT_FALSE(speakers.at("spk-hd")->isMuted);
    EXPECT_EQ(speakers.at("spk-hd")->interfaceName, "Realtek High Definition Audio");
    EXPECT_EQ(speakers.at("spk-bt")->interfaceName, "");
}

TEST_F(MMApiHelperEndpoints, VirtualEndpointsAreRecognisedByTheCaseSensitiveName) {
    DeviceMap speakers;
    ASSERT_TRUE(helper->GetSpeakerDevices(speakers));
    // The words may stand anywhere in the name: "Speakers 2 Nivra Audio" counts without the
    // brackets, while "nivra audio" in small letters does not.
    EXPECT_TRUE(speakers.at("zz-nivra")->isNivra);
    EXPECT_TRUE(speakers.at("aa-nivra")->isNivra);
    EXPECT_FALSE(speakers.at("spk-lower")->isNivra);

    DeviceInfo first;
    ASSERT_TRUE(helper->GetNivraDevice(AudioDeviceType::Speaker, first));
    // Two virtual speakers exist. The one with the lower id is returned, although it is disabled,
    // comes last in the world and zz-nivra is active.
    EXPECT_EQ(first.id, "aa-nivra");
    // The first value tells whether the id was found, the second whether that endpoint is virtual,
    // so a plain speaker and an unknown id can be told apart.
    EXPECT_EQ(helper->IsNivraDevice(AudioDeviceType::Speaker, "zz-nivra"), std::make_pair(true, true));
    EXPECT_EQ(helper->IsNivraDevice(AudioDeviceType::Speaker, "spk-lower"), std::make_pair(true, false));
    EXPECT_EQ(helper->IsNivraDevice(AudioDeviceType::Speaker, "unknown"), std::make_pair(false, false));
}

TEST_F(MMApiHelperEndpoints, DeviceTypesByIdAndTheUnknownId) {
    // Starts with the opposite of the expected type, so that a call which wrote nothing would
    // show.
    AudioDeviceType type = AudioDeviceType::Speaker;
    ASSERT_TRUE(helper->GetDeviceTypeById("mic-usb", type));
    EXPECT_EQ(type, AudioDeviceType::Microphone);
    ASSERT_TRUE(helper->GetDeviceTypeById("spk-hd", type));
    EXPECT_EQ(type, AudioDeviceType::Speaker);
    type = AudioDeviceType::Microphone;
    EXPECT_FALSE(helper->GetDeviceTypeById("unknown", type));
    // A failed lookup leaves the caller's value as it was.
    EXPECT_EQ(type, AudioDeviceType::Microphone);
}

TEST_F(MMApiHelperEndpoints, AMachineWithoutMicrophonesGivesAnEmptyList) {
    sim::ResetWorld();
    DeviceMap microphones;
    // No endpoints is a valid answer, so the result is true and only the map is empty.
    EXPECT_TRUE(helper->GetMicrophoneDevices(microphones));
    EXPECT_TRUE(microphones.empty());
}

TEST_F(MMApiHelperEndpoints, OneFailingEndpointFailsTheWholeEnumerationWithAnUnsignedCode) {
    LogCapture log;
    // The suffix picks the item at index 1, so just one of the render endpoints fails, and still
    // no list is returned.
    sim::FailComCall("IMMDeviceCollection::Item:1", AUDCLNT_E_DEVICE_INVALIDATED);
    DeviceMap speakers;
    auto kept = std::make_shared<DeviceInfo>();
    speakers["kept"] = kept;
    EXPECT_FALSE(helper->GetSpeakerDevices(speakers));
    // The caller's map is left alone on failure: the entry put in beforehand is still the only
    // one.
    EXPECT_EQ(speakers.size(), 1u);
    // An HRESULT is a signed type and failure codes are negative; the log has to show the code as
    // plain hexadecimal.
    EXPECT_TRUE(log.Has("MMApiHelper::GetDevices: getting endpoint failed. hr: 0x88890004, device type: 1.",
                        spdlog::level::err));
}

TEST_F(MMApiHelperEndpoints, AnEndpointWhoseRecordFailsIsLeftOutAndTheRestListed) {
    // The order of the cases matters, since all share one helper. The first four list nothing, so
    // no record is remembered and zero stays correct. If a case that lists endpoints ran before
    // them, the remembered records would be returned instead.
    const struct {
        const char* method;
        std::size_t listed;
    } cases[] = {
        {"IMMDevice::GetId", 0},
        {"IMMDevice::GetState", 0},
        {"IMMDevice::OpenPropertyStore", 0},
        {"IPropertyStore::GetValue", 0},
        // Without a data flow the virtual flag stays clear and the disabled
        // virtual microphone is dropped; the active ones stay.
        {"IMMEndpoint::GetDataFlow", 2},
        // Mute unreadable: listed as not muted.
        {"IMMDevice::Activate", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        sim::FailComCall(c.method, E_FAIL);
        DeviceMap microphones;
        EXPECT_TRUE(helper->GetMicrophoneDevices(microphones));
        EXPECT_EQ(microphones.size(), c.listed);
        if (microphones.count("mic-usb") != 0) {
            // mic-usb is muted in the world, so true is expected unless Activate is the failing
            // call. The first four cases list nothing and skip this check.
            EXPECT_EQ(microphones.at("mic-usb")->isMuted, std::string(c.method) != "IMMDevice::Activate");
        }
        sim::ClearApiFailures();
    }
}

// A read of an endpoint that fails for a moment keeps the endpoint listed with its
// last good record; an endpoint that Windows no longer lists, or lists as inactive,
// goes all the same.
TEST_F(MMApiHelperEndpoints, AnEndpointWhoseReadFailsKeepsItsLastGoodRecord) {
    DeviceMap good;
    ASSERT_TRUE(helper->GetMicrophoneDevices(good));
    ASSERT_EQ(good.size(), 3u);
    // Compares the records by value, not by pointer. With equal sizes, finding each good id in the
    // other map also rules out extra entries.
    const auto same = [&](const DeviceMap& listed) {
        if (listed.size() != good.size()) {
            return false;
        }
        for (const auto& [id, info] : good) {
            if (listed.count(id) == 0 || *listed.at(id) != *info) {
                return false;
            }
        }
        return true;
    };
    // Each of these faults hits all three microphones, so the full list can only come from the
    // records of the listing above.
    for (const char* method : {"IMMDevice::GetState", "IMMDevice::OpenPropertyStore", "IPropertyStore::GetValue",
                               "IMMEndpoint::GetDataFlow"}) {
        SCOPED_TRACE(method);
        LogCapture log;
        sim::FailComCall(method, E_FAIL);
        DeviceMap microphones;
        EXPECT_TRUE(helper->GetMicrophoneDevices(microphones));
        EXPECT_TRUE(same(microphones));
        EXPECT_TRUE(log.Has("MMApiHelper::GetDevicesByType: Reading the device failed, its last record is kept. "
                            "deviceId: mic-usb",
                            spdlog::level::warn));
        sim::ClearApiFailures();
    }

    // Gone or no longer listable while reads fail: not kept.
    ASSERT_TRUE(sim::RemoveEndpoint(L"mic-bt"));
    // mic-bt is now removed and mic-usb disabled. The next listing succeeds without them, and that
    // is what makes the helper forget their records.
    ASSERT_TRUE(sim::SetEndpointState(L"mic-usb", DEVICE_STATE_DISABLED));
    DeviceMap microphones;
    ASSERT_TRUE(helper->GetMicrophoneDevices(microphones));
    EXPECT_EQ(microphones.size(), 1u);
    // Reads fail from here on while both endpoints come back as active. With their old records
    // forgotten there is nothing to fall back on, so only mic-nivra, which was listed throughout,
    // remains.
    sim::FailComCall("IMMDevice::OpenPropertyStore", E_FAIL);
    sim::EndpointConfig returned;
    returned.id = L"mic-bt";
    returned.name = L"Headset Microphone (Buds)";
    returned.flow = eCapture;
    sim::AddEndpoint(returned);
    ASSERT_TRUE(sim::SetEndpointState(L"mic-usb", DEVICE_STATE_ACTIVE));
    // Emptied so that mic-nivra in the result comes from this call and not from the one before.
    microphones.clear();
    ASSERT_TRUE(helper->GetMicrophoneDevices(microphones));
    EXPECT_EQ(microphones.size(), 1u);
    EXPECT_EQ(microphones.count("mic-nivra"), 1u);
}

TEST_F(MMApiHelperEndpoints, AFailedEnumerationLogsItsCodeUnsigned) {
    LogCapture log;
    sim::FailComCall("IMMDeviceEnumerator::EnumAudioEndpoints", E_OUTOFMEMORY);
    DeviceMap microphones;
    EXPECT_FALSE(helper->GetMicrophoneDevices(microphones));
    EXPECT_TRUE(log.Has("MMApiHelper::GetDevices: EnumAudioEndpoints failed. hr: 0x8007000e, device type: 0.",
                        spdlog::level::err));
    // The enumeration fault is still set, but the enumerator has to be created first, so this
    // failure is the one that gets logged.
    sim::FailComCall("CoCreateInstance", REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(helper->GetMicrophoneDevices(microphones));
    EXPECT_TRUE(log.Has("MMApiHelper::GetDeviceEnumerator: CoCreateInstance failed.", spdlog::level::err));
}

TEST_F(MMApiHelperEndpoints, ABusReadFailureLeavesTheBusEmpty) {
    // Only the device node lookup fails, so the endpoints stay listed with a gap in the record.
    // mic-bt loses its container id as well, although the world gives it one.
    sim::FailApi("CM_Get_DevNode_PropertyW", 0);
    DeviceMap microphones;
    ASSERT_TRUE(helper->GetMicrophoneDevices(microphones));
    EXPECT_EQ(microphones.at("mic-usb")->bus, "");
    EXPECT_EQ(microphones.at("mic-bt")->containerId, "");
}

}  // namespace
