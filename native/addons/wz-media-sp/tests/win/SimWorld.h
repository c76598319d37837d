#pragma once
// A small simulated machine for the endpoint tests: COM on the test thread, a
// 48 kHz stereo float speaker, a 16 kHz mono 16-bit microphone playing a tone, and
// the virtual audio device with its two "Nivra Audio" endpoints. Speaker and
// microphone run on clocks of their own, as on a real machine: 500 ppm apart, with
// jittered periods (packets of varying size), and the microphone has a late period
// (a discontinuity) every half second.
#include <objbase.h>
#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

namespace Nivra::MediaSP::Win::Testing {

inline const std::wstring kSpeakers = L"{0.0.0.00000000}.{test-speakers}";
inline const std::wstring kMicrophone = L"{0.0.1.00000000}.{test-microphone}";
inline constexpr sim::EndpointClock kSpeakersClock{250.0, 1.0, 0};
inline constexpr sim::EndpointClock kMicrophoneClock{-250.0, 1.0, 50};

class SimWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        sim::ResetWorld();
        sim::ClearApiFailures();
        auto speakers =
            sim::MakeEndpoint(kSpeakers, L"Speakers (Realtek Audio)", eRender, sim::Format{true, 32, 32, 48000, 2, true});
        speakers.clock = kSpeakersClock;
        sim::AddEndpoint(speakers);
        auto microphone =
            sim::MakeEndpoint(kMicrophone, L"Microphone (USB)", eCapture, sim::Format{false, 16, 16, 16000, 1, true});
        microphone.source.kind = sim::Generator::Kind::Sine;
        microphone.clock = kMicrophoneClock;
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
