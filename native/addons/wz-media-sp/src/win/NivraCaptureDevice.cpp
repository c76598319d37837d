/*
 * Reads from the virtual audio device with blocking synchronous requests into one reused buffer
 * and hands out views of it. Read brackets its request with the base class's BeginIo and EndIo,
 * which is what lets Close cancel it and wait for it to return. A failed read is sorted by its
 * Win32 error into a disconnect or a general read error, each with its own counter; Open zeroes
 * both counters and Close logs them.
 */
#include "win/NivraCaptureDevice.h"

#include "Asserts/Asserts.h"
#include "win/ErrorText.h"

#include <fileapi.h>

#include <algorithm>

namespace Nivra::MediaSP::Win {
namespace {

// The most one Read can return. In the fallback format below, at 4 bytes a frame, that is 4096
// frames, or about 85 ms at 48000 Hz.
constexpr std::size_t kReadBytes = 16384;

}  // namespace

NivraCaptureDevice::NivraCaptureDevice() : readBuffer(kReadBytes, 0) {}

MediaSPErr NivraCaptureDevice::Open() {
    DisconnectErrorCount = 0;
    ReadErrorCount = 0;
    // A handle opened without the overlapped flag makes ReadFile block until the driver answers,
    // so Read needs no OVERLAPPED and bytesRead is final when the call returns.
    return OpenDevice(false);
}

MediaSPErr NivraCaptureDevice::Close() {
    const MediaSPErr result = NivraDeviceBase::Close();
    NIVRA_LOG_INFO("NivraCaptureDevice::Close(): Statistics: {}",
                   fmt::format("\nNivraCaptureDevice\n  DisconnectErrorCount: {}\n  ReadErrorCount: {}",
                               DisconnectErrorCount.load(), ReadErrorCount.load()));
    return result;
}

MediaSP::AudioSampleSpec NivraCaptureDevice::AudioSampleSpec() {
    // The direction is the applications' view: they play into a render endpoint, and this class
    // reads that sound back, hence eRender in a capture device.
    if (auto spec = AudioSampleSpecOf("Nivra Audio", eRender)) {
        NIVRA_LOG_INFO("NivraCaptureDevice::AudioSampleSpec(). format: {}, rate: {}, channels: {}",
                       static_cast<unsigned>(spec->format), spec->sampleRate, static_cast<unsigned>(spec->channels));
        return *spec;
    }
    NIVRA_ASSERT(false, std::string("NivraCaptureDevice::AudioSampleSpec(). Unable to get AudioSampleSpec."));
    return MediaSP::AudioSampleSpec{AudioSampleFormat::Short, 48000, 2};
}

std::pair<MediaFrameBuffer, MediaSPErr> NivraCaptureDevice::Read() {
    HANDLE current = INVALID_HANDLE_VALUE;
    if (!BeginIo(current)) {
        NIVRA_LOG_TRACE("NivraCaptureDevice::Read(): NivraCaptureDevice is not opened.");
        return {MediaFrameBuffer{}, MediaSPErr::NotOpened};
    }
    // Clears the previous read's sound, so bytes beyond bytesRead are zeros and not old audio.
    std::fill(readBuffer.begin(), readBuffer.end(), 0);
    DWORD bytesRead = 0;
    const BOOL ok = ReadFile(current, readBuffer.data(), static_cast<DWORD>(readBuffer.size()), &bytesRead, nullptr);
    // The error is fetched before EndIo, whose own calls could overwrite the thread's last-error
    // value.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    EndIo();
    if (ok) {
        return {MediaFrameBuffer{bytesRead, readBuffer.data()}, MediaSPErr::NoError};
    }
    if (error == ERROR_INVALID_HANDLE) {
        NIVRA_LOG_ERROR("NivraCaptureDevice::Read(): Nivra capture device disconnected.");
        ++DisconnectErrorCount;
        return {MediaFrameBuffer{}, MediaSPErr::NivraAudioConnectFailed};
    }
    // A read that Close cancelled also ends here, with ERROR_OPERATION_ABORTED, so a stop during a
    // blocked read adds one to this count.
    ++ReadErrorCount;
    NIVRA_LOG_WARN("NivraCaptureDevice::Read(): Nivra capture device read error. HRESULT: {}",
                   Win32ErrorTextFrom(error));
    return {MediaFrameBuffer{}, MediaSPErr::InternalError};
}

}  // namespace Nivra::MediaSP::Win
