// The audio policy-configuration object: served by CoCreateInstance under its
// class, a raw table whose two used slots set a role's default and an endpoint's
// visibility, and whose other slots answer E_NOTIMPL.
#include <mmdeviceapi.h>
#include <objbase.h>
#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

namespace {

constexpr CLSID kClass{0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};
constexpr IID kInterface{0xF8679F50, 0x850A, 0x41CF, {0x9C, 0x72, 0x43, 0x0F, 0x29, 0x02, 0x90, 0xC8}};

using Slot = HRESULT (*)(void*);
using SetDefaultSlot = HRESULT (*)(void*, LPCWSTR, ERole);
using SetVisibilitySlot = HRESULT (*)(void*, LPCWSTR, BOOL);

// Each test starts with two render endpoints and one disabled capture endpoint. The object is
// driven through its raw table, so every call passes the object pointer explicitly as the first
// argument.
class PolicyConfig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        sim::ResetWorld();
        sim::AddEndpoint(sim::MakeEndpoint(L"spk-a", L"Speakers", eRender));
        sim::AddEndpoint(sim::MakeEndpoint(L"spk-b", L"Headphones", eRender));
        auto disabled = sim::MakeEndpoint(L"mic", L"Microphone (Nivra Audio)", eCapture);
        disabled.state = DEVICE_STATE_DISABLED;
        sim::AddEndpoint(disabled);
        // Emptying the record here lets the tests count just the calls they make themselves.
        sim::ClearPolicyCalls();
        ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kInterface, &object), S_OK);
        // A COM object begins with a pointer to its function table, so one dereference yields the
        // slots. Slots 0 to 2 are QueryInterface, AddRef and Release.
        table = *static_cast<void* const* const*>(object);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp. The object is then still null and
        // the table unset, so slot 2 may be called only behind this check.
        if (object != nullptr) {
            reinterpret_cast<unsigned long (*)(void*)>(table[2])(object);
        }
        sim::ClearApiFailures();
        sim::ResetWorld();
        sim::WaitForNotifications();
        CoUninitialize();
    }

    void* object = nullptr;
    void* const* table = nullptr;
};

TEST_F(PolicyConfig, UnusedSlotsAnswerNotImplemented) {
    for (int slot = 3; slot <= 12; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(reinterpret_cast<Slot>(table[slot])(object), E_NOTIMPL);
    }
    // Refused slots leave no entry in the call record.
    EXPECT_TRUE(sim::PolicyCalls().empty());
}

TEST_F(PolicyConfig, SlotThirteenSetsTheDefaultOfOneRole) {
    const auto setDefault = reinterpret_cast<SetDefaultSlot>(table[13]);
    ASSERT_EQ(setDefault(object, L"spk-b", eCommunications), S_OK);
    EXPECT_EQ(sim::DefaultEndpoint(eRender, eCommunications), L"spk-b");
    // Only the named role moves; the multimedia role stays with the first speaker.
    EXPECT_EQ(sim::DefaultEndpoint(eRender, eMultimedia), L"spk-a");
    EXPECT_EQ(setDefault(object, L"unknown", eMultimedia), E_NOTFOUND);
    // A known but disabled endpoint is refused just like an unknown id.
    EXPECT_EQ(setDefault(object, L"mic", eMultimedia), E_NOTFOUND);
    const auto calls = sim::PolicyCalls();
    // The two refused calls are recorded as well: spk-b, unknown and mic make three.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "SetDefaultEndpoint");
    EXPECT_EQ(calls[0].argument, eCommunications);
}

TEST_F(PolicyConfig, SlotFourteenShowsAndHidesAnEndpoint) {
    const auto setVisibility = reinterpret_cast<SetVisibilitySlot>(table[14]);
    ASSERT_EQ(setVisibility(object, L"mic", TRUE), S_OK);
    sim::WaitForNotifications();
    EXPECT_EQ(sim::DefaultEndpoint(eCapture, eMultimedia), L"");
    ASSERT_EQ(setVisibility(object, L"spk-a", FALSE), S_OK);
    // The hidden default hands its roles on.
    EXPECT_EQ(sim::DefaultEndpoint(eRender, eConsole), L"spk-b");
    sim::FailComCall("IPolicyConfig::SetEndpointVisibility", E_ACCESSDENIED);
    EXPECT_EQ(setVisibility(object, L"spk-a", TRUE), E_ACCESSDENIED);
    // Two successful calls and the injected failure make three, so a call is recorded even when it
    // is made to fail.
    EXPECT_EQ(sim::PolicyCalls().size(), 3u);
}

TEST_F(PolicyConfig, OnlyItsOwnInterfaceIsServed) {
    void* other = nullptr;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator), &other),
              E_NOINTERFACE);
    EXPECT_EQ(reinterpret_cast<HRESULT (*)(void*, REFIID, void**)>(table[0])(object, IID_IUnknown, &other), S_OK);
    // Asking for IUnknown yields the same pointer and adds a reference. That reference is released
    // below, while the first one stays for TearDown.
    EXPECT_EQ(other, object);
    reinterpret_cast<unsigned long (*)(void*)>(table[2])(other);
}

}  // namespace
