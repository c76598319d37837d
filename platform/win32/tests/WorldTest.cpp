// The world file: the machine of NIVRA_SIM_WORLD is there at the first call,
// malformed worlds are refused with a reason, and loading one leaves the clock
// paused or running as it was.
#include <mmdeviceapi.h>
#include <objbase.h>
#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Must stay above kWorldSet: constants in one source file are initialised in the order of their
// definition, and the lambda below uses this path.
const std::filesystem::path kWorld = std::filesystem::temp_directory_path() / "nivra-sim-world-test.json";

// Set before main, so that the machine's first use finds it.
const bool kWorldSet = [] {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the environment variable points to it.
    std::ofstream(kWorld) << R"json({
      "endpoints": [
        { "id": "mic-1", "name": "Microphone (Desk)", "flow": "capture",
          "format": { "type": "pcm", "rate": 16000, "channels": 1 },
          "source": { "generator": "sine", "frequency": 1000, "amplitude": 0.5 } },
        { "id": "spk-1", "name": "Speakers (Desk)", "flow": "render", "state": "disabled" },
        { "id": "spk-2", "name": "Headphones", "flow": "render", "default": true } ],
      "virtualDevice": { "speaker": { "format": { "type": "float", "rate": 48000, "channels": 2 } } },
      "clock": { "rate": 2.0 }
    })json";
    return setenv("NIVRA_SIM_WORLD", kWorld.c_str(), 1) == 0;
}();

// Returns the ids, not the display names, of the active endpoints of one flow, in the order in
// which the collection lists them.
std::vector<std::wstring> Names(EDataFlow flow) {
    IMMDeviceEnumerator* enumerator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                               reinterpret_cast<void**>(&enumerator)),
              S_OK);
    IMMDeviceCollection* collection = nullptr;
    enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &collection);
    UINT count = 0;
    collection->GetCount(&count);
    std::vector<std::wstring> ids;
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* device = nullptr;
        collection->Item(i, &device);
        LPWSTR id = nullptr;
        device->GetId(&id);
        // The id string is allocated by GetId for the caller, so it is copied first and then freed
        // with CoTaskMemFree.
        ids.emplace_back(id);
        CoTaskMemFree(id);
        device->Release();
    }
    collection->Release();
    enumerator->Release();
    return ids;
}

TEST(WorldTest, TheEnvironmentsWorldIsLoadedAtFirstUse) {
    ASSERT_TRUE(kWorldSet);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The world file gives no ids for the virtual device, so the expected ones come from a default
    // configuration.
    const sim::VirtualDeviceConfig defaults;
    EXPECT_EQ(Names(eCapture), (std::vector<std::wstring>{L"mic-1", defaults.microphone.id}));
    // spk-1 is missing because it is disabled and Names asks for active endpoints only.
    EXPECT_EQ(Names(eRender), (std::vector<std::wstring>{L"spk-2", defaults.speaker.id}));

    IMMDeviceEnumerator* enumerator = nullptr;
    CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                     reinterpret_cast<void**>(&enumerator));
    IMMDevice* device = nullptr;
    // spk-2 is the render endpoint that the world file marks as default.
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
    LPWSTR id = nullptr;
    device->GetId(&id);
    EXPECT_EQ(std::wstring(id), L"spk-2");
    CoTaskMemFree(id);
    device->Release();
    enumerator->Release();
    CoUninitialize();
}

TEST(WorldTest, MalformedWorldsAreRefusedWithAReason) {
    // Each pair holds a world and a fragment that its error message must contain, so a refusal for
    // a different reason fails the test too.
    const std::pair<const char*, const char*> cases[] = {
        {"[1, 2]", "JSON object"},
        {R"({"endpoints": [{"name": "x"}]})", "needs an id"},
        {R"({"endpoints": [{"id": "a", "flow": "sideways"}]})", "flow"},
        {R"({"endpoints": [{"id": "a", "source": {"generator": "noise"}}]})", "noise"},
        {"{", "parse"},
    };
    for (const auto& [json, reason] : cases) {
        SCOPED_TRACE(json);
        std::string error;
        EXPECT_FALSE(sim::LoadWorldJson(json, &error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(sim::LoadWorldFile("/nonexistent/world.json", &error));
    std::filesystem::remove(kWorld);
}

TEST(WorldTest, ALoadedWorldKeepsAPausedClockPaused) {
    sim::PauseClock();
    // A period every 10 microseconds, were the clock running.
    ASSERT_TRUE(sim::LoadWorldJson(R"({"endpoints": [], "clock": {"rate": 1000}})"));
    // Periods are counted relative to this value, as the counter need not start at 0.
    const auto before = sim::ClockPeriods();
    // Checking after each step catches a period that the clock served by itself: the difference
    // would then run ahead of i.
    for (unsigned i = 1; i <= 20; ++i) {
        sim::StepClock(1);
        ASSERT_EQ(sim::ClockPeriods() - before, i) << "only stepped periods are served";
    }
    sim::ResetWorld();
}

}  // namespace
