#pragma once
// A small simulated machine for the endpoint tests: COM on the test thread, a
// 48 kHz stereo float speaker, a 16 kHz mono 16-bit microphone playing a tone, and
// the virtual audio device with its two "Nivra Audio" endpoints.
#include <objbase.h>
#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

namespace Nivra::MediaSP::Win::Testing {

inline const std::wstring kSpeakers = L"{0.0.0.00000000}.{test-speakers}";
inline const std::wstring kMicrophone = L"{0.0.1.00000000}.{test-microphone}";

class SimWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        sim::ResetWorld();
        sim::ClearApiFailures();
        sim::AddEndpoint(sim::MakeEndpoint(kSpeakers, L"Speakers (Realtek Audio)", eRender,
                                           sim::Format{true, 32, 32, 48000, 2, true}));
        auto microphone =
            sim::MakeEndpoint(kMicrophone, L"Microphone (USB)", eCapture, sim::Format{false, 16, 16, 16000, 1, true});
        microphone.source.kind = sim::Generator::Kind::Sine;
        sim::AddEndpoint(microphone);
        sim::InstallVirtualDevice(virtualDevice);
    }
    void TearDown() override {
        sim::ResumeClock();
        sim::ClearApiFailures();
        sim::ResetWorld();
        CoUninitialize();
    }

    sim::VirtualDeviceConfig virtualDevice;
};

}  // namespace Nivra::MediaSP::Win::Testing
