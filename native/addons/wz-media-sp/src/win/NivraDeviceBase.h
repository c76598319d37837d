#pragma once
// File access to the virtual audio device's interface (class
// GUID_DEVINTERFACE_NIVRA_VAD), and the formats of its "Nivra Audio" endpoints.
//
// Threads: Open and Close run on the owner's control thread; the device's I/O
// (a read or a write) runs on one I/O thread and may overlap Close: Close cancels
// the request in flight and closes the handle only after it has returned, and no
// request starts once Close has begun, so an I/O call never reaches a handle
// value that was closed and perhaps handed out again. AudioSampleSpecOf runs its
// COM calls on the device's own factory thread and may be called on any thread.
#include "Definitions/Definitions.h"
#include "NonCopyable.h"
#include "win/ComObjectFactory.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Nivra::MediaSP::Win {

// {BC22EC85-7A0E-4672-B89C-1948BB6D01BF}
constexpr GUID GUID_DEVINTERFACE_NIVRA_VAD{0xBC22EC85, 0x7A0E, 0x4672,
                                           {0xB8, 0x9C, 0x19, 0x48, 0xBB, 0x6D, 0x01, 0xBF}};

class NivraDeviceBase : Utils::NonCopyable, Utils::NonMovable {
public:
    NivraDeviceBase();
    virtual ~NivraDeviceBase();

    virtual MediaSPErr Open() = 0;
    virtual MediaSPErr Close();
    virtual MediaSP::AudioSampleSpec AudioSampleSpec() = 0;

protected:
    MediaSPErr OpenDevice(bool overlapped);
    std::pair<std::wstring, bool> GetNivraDeviceID();
    std::optional<MediaSP::AudioSampleSpec> AudioSampleSpecOf(const std::string& nameSubstring, EDataFlow flow);

    // Starts one I/O request on the open handle: false (nothing started) once the
    // device is closed or closing. Every true is matched by one EndIo.
    bool BeginIo(HANDLE& current);
    void EndIo();

    std::shared_ptr<ComObjectFactory> comObjectFactory;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::atomic<bool> opened{false};

private:
    MediaSPErr CloseHandleOnly();

    std::mutex ioMutex;
    std::condition_variable ioDone;
    unsigned ioInFlight = 0;
};

}  // namespace Nivra::MediaSP::Win
