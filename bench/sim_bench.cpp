// The simulated machine under many streams: graphs that each write 10 ms frames
// into the virtual microphone and wait for them, as the virtual-device sink does,
// while the machine's clock serves a capture stream per graph that signals its
// event every period. The time of one write shows what each graph pays for the
// others.
#include <benchmark/benchmark.h>

#include <audioclient.h>
#include <cfgmgr32.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <sim/Audio.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring FirstInterface() {
    GUID cls = sim::kVirtualAudioDeviceInterfaceClass;
    ULONG length = 0;
    CM_Get_Device_Interface_List_SizeW(&length, &cls, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    std::wstring list(length, L'\0');
    CM_Get_Device_Interface_ListW(&cls, nullptr, list.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    return list.c_str();
}

// A microphone stream whose events a thread of its own waits for and drains.
class CaptureLoad {
public:
    explicit CaptureLoad(int streams) {
        for (int i = 0; i < streams; ++i) {
            threads.emplace_back([this] { Run(); });
        }
    }
    ~CaptureLoad() {
        stop = true;
        for (auto& thread : threads) {
            thread.join();
        }
    }

private:
    void Run() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IMMDeviceEnumerator* enumerator = nullptr;
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                         reinterpret_cast<void**>(&enumerator));
        IMMDevice* device = nullptr;
        enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device);
        IAudioClient* client = nullptr;
        device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
        WAVEFORMATEX* mix = nullptr;
        client->GetMixFormat(&mix);
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 500000, 0, mix, nullptr);
        CoTaskMemFree(mix);
        HANDLE event = CreateEventExA(nullptr, nullptr, 0, EVENT_MODIFY_STATE | SYNCHRONIZE);
        client->SetEventHandle(event);
        IAudioCaptureClient* capture = nullptr;
        client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture));
        client->Start();
        while (!stop) {
            WaitForSingleObject(event, 50);
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            while (capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr) == S_OK) {
                capture->ReleaseBuffer(frames);
            }
        }
        client->Stop();
        capture->Release();
        client->Release();
        CloseHandle(event);
        device->Release();
        enumerator->Release();
        CoUninitialize();
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

void BM_VirtualMicrophoneWrite(benchmark::State& state) {
    static CaptureLoad* load = nullptr;
    if (state.thread_index() == 0) {
        sim::ResetWorld();
        auto microphone = sim::MakeEndpoint(L"bench-mic", L"Microphone", eCapture,
                                            sim::Format{false, 16, 16, 48000, 1, true});
        microphone.source.kind = sim::Generator::Kind::Sine;
        sim::AddEndpoint(microphone);
        sim::VirtualDeviceConfig device;
        device.writeLatency = std::chrono::microseconds(200);
        sim::InstallVirtualDevice(device);
        load = new CaptureLoad(state.threads());
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE event = CreateEventExA(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, EVENT_MODIFY_STATE | SYNCHRONIZE);
    const std::vector<BYTE> frame(960 * 2, 0x11);
    for (auto _ : state) {
        // Opened once every thread is in the loop, so after the first one made the world.
        if (file == INVALID_HANDLE_VALUE) {
            file = CreateFileW(FirstInterface().c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        DWORD written = 0;
        if (!WriteFile(file, frame.data(), static_cast<DWORD>(frame.size()), &written, &overlapped)) {
            GetOverlappedResult(file, &overlapped, &written, TRUE);
        }
        benchmark::DoNotOptimize(written);
    }
    CloseHandle(event);
    CloseHandle(file);
    if (state.thread_index() == 0) {
        delete load;
        load = nullptr;
        sim::ResetWorld();
    }
}
BENCHMARK(BM_VirtualMicrophoneWrite)->ThreadRange(1, 16)->UseRealTime();

}  // namespace
