#include "win/NivraRenderDevice.h"

#include "Asserts/Asserts.h"
#include "win/ErrorText.h"

#include <fileapi.h>
#include <ioapiset.h>

namespace Nivra::MediaSP::Win {
namespace {

// The longest the capture thread waits for the driver to take one frame.
constexpr DWORD kWriteTimeoutMs = 3;

}  // namespace

MediaSPErr NivraRenderDevice::Open() {
    BufferSizeErrorCount = 0;
    PendingOperationErrorCount = 0;
    UnableToWriteBytes = 0;
    return OpenDevice(true);
}

MediaSPErr NivraRenderDevice::Close() {
    const MediaSPErr result = NivraDeviceBase::Close();
    NIVRA_LOG_INFO("NivraRenderDevice::Close(): Statistics: {}",
                   fmt::format("\n NivraRenderDevice: \n  BufferSizeErrorCount: {}\n  PendingOperationErrorCount: "
                               "{}\n  UnableToWriteBytes: {}",
                               BufferSizeErrorCount.load(), PendingOperationErrorCount.load(),
                               UnableToWriteBytes.load()));
    return result;
}

MediaSP::AudioSampleSpec NivraRenderDevice::AudioSampleSpec() {
    if (auto spec = AudioSampleSpecOf("Nivra Audio", eCapture)) {
        NIVRA_LOG_INFO("NivraRenderDevice::AudioSampleSpec(). format: {}, rate: {}, channels: {}",
                       static_cast<unsigned>(spec->format), spec->sampleRate, static_cast<unsigned>(spec->channels));
        return *spec;
    }
    NIVRA_ASSERT(false, std::string("NivraRenderDevice::AudioSampleSpec(): Unable to get AudioSampleSpec."));
    return MediaSP::AudioSampleSpec{AudioSampleFormat::Short, 48000, 1};
}

MediaSPErr NivraRenderDevice::Write(const MediaFrameBuffer& buffer) {
    HANDLE current = INVALID_HANDLE_VALUE;
    if (!BeginIo(current)) {
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): NivraRenderDevice is not initialized.");
        return MediaSPErr::NotInitialized;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeCompleted.GetHandle();
    DWORD written = 0;
    if (WriteFile(current, buffer.data, static_cast<DWORD>(buffer.size), &written, &overlapped)) {
        EndIo();
        return MediaSPErr::NoError;
    }
    const DWORD error = GetLastError();
    if (written != buffer.size) {
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): Unable to write all buffer. BufferSize: {}, Written: {}, HRESULT: {}",
                        buffer.size, written, Win32ErrorTextFrom(error));
        ++BufferSizeErrorCount;
    }
    if (error == ERROR_IO_PENDING) {
        ++PendingOperationErrorCount;
        if (writeCompleted.Wait(kWriteTimeoutMs)) {
            EndIo();
            return MediaSPErr::NoError;
        }
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): Failed to write frames to nivra device");
        CancelAsyncWrite(&overlapped);
        // The request uses this frame and this OVERLAPPED until it has completed.
        DWORD transferred = 0;
        GetOverlappedResult(current, &overlapped, &transferred, TRUE);
    } else {
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): Unable to write buffer in to Nivra device. HRESULT: {}",
                        Win32ErrorTextFrom(error));
    }
    EndIo();
    UnableToWriteBytes += buffer.size - written;
    return MediaSPErr::NivraAudioConnectFailed;
}

MediaSPErr NivraRenderDevice::CancelAsyncWrite(OVERLAPPED* overlapped) {
    if (handle == INVALID_HANDLE_VALUE) {
        return MediaSPErr::NotImplemented;
    }
    if (!CancelIoEx(handle, overlapped)) {
        NIVRA_LOG_TRACE("NivraRenderDevice::CancelAsyncWrite(): Unable to cancel write. HRESULT: {}",
                        Win32ErrorTextFrom(GetLastError()));
        return MediaSPErr::InternalError;
    }
    return MediaSPErr::NoError;
}

}  // namespace Nivra::MediaSP::Win
