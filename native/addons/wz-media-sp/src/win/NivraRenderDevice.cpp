/*
 * Writes frames to the virtual device with overlapped requests held in a ring of slots, each
 * owning its bytes and its OVERLAPPED until the request is collected. Write takes the slot at
 * nextWrite, first settling or dropping what is still in it, and moves on only when the new
 * request stays pending. writesMutex guards the ring and the finished flag. Close runs
 * FinishWrites before the base Close, because collecting results needs the open handle and the
 * base class counts calls in progress, not requests left pending after Write returned.
 */
#include "win/NivraRenderDevice.h"

#include "Asserts/Asserts.h"
#include "win/ErrorText.h"

#include <fileapi.h>
#include <ioapiset.h>

namespace Nivra::MediaSP::Win {
namespace {

// The longest the capture thread waits for the driver to take one frame.
constexpr auto kWriteTimeout = std::chrono::milliseconds(3);
// The longest Close lets the driver complete the frames it holds.
constexpr auto kFinishTimeout = std::chrono::milliseconds(500);

}  // namespace

NivraRenderDevice::~NivraRenderDevice() {
    // Must run in this destructor: the slots are members and are gone by the time the base
    // destructor closes the handle. If the device is not open, it returns without touching them.
    FinishWrites();
}

MediaSPErr NivraRenderDevice::Open() {
    BufferSizeErrorCount = 0;
    PendingOperationErrorCount = 0;
    UnableToWriteBytes = 0;
    const MediaSPErr result = OpenDevice(true);
    if (result == MediaSPErr::NoError) {
        // The last Close left no write in flight.
        std::lock_guard lock(writesMutex);
        // Until this is cleared, a Write that already sees the open handle is still refused with
        // NotInitialized.
        finished = false;
        nextWrite = 0;
    }
    return result;
}

MediaSPErr NivraRenderDevice::Close() {
    FinishWrites();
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
    std::unique_lock lock(writesMutex);
    // FinishWrites may have run between BeginIo and the lock. Starting a request now would leave
    // it in a slot that nobody collects before the handle closes.
    if (finished) {
        lock.unlock();
        EndIo();
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): NivraRenderDevice is not initialized.");
        return MediaSPErr::NotInitialized;
    }
    MediaSPErr result = MediaSPErr::NoError;
    // With 16 slots, frames 1 to 16 left pending fill slots 0 to 15 and nextWrite wraps to 0, so
    // frame 17 finds frame 1, the oldest, and waits for that one.
    PendingWrite& write = writes[nextWrite];
    if (write.inFlight && !Settle(current, write, std::chrono::steady_clock::now() + kWriteTimeout)) {
        // Every write is still with the driver: the oldest frame is given up.
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): Failed to write frames to nivra device");
        Drop(current, write);
        result = MediaSPErr::NivraAudioConnectFailed;
    }
    // The request reads the frame until it completes, after this call has returned.
    write.data.assign(buffer.data, buffer.data + buffer.size);
    // The structure still holds the status of the slot's previous request, so it is cleared before
    // reuse.
    write.overlapped = OVERLAPPED{};
    write.overlapped.hEvent = writeCompleted.GetHandle();
    DWORD written = 0;
    // When the request completes at once, the slot stays free and nextWrite does not move; the
    // next frame uses the same slot.
    if (WriteFile(current, write.data.data(), static_cast<DWORD>(write.data.size()), &written, &write.overlapped)) {
        lock.unlock();
        EndIo();
        return result;
    }
    const DWORD error = GetLastError();
    if (written != buffer.size) {
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): Unable to write all buffer. BufferSize: {}, Written: {}, HRESULT: {}",
                        buffer.size, written, Win32ErrorTextFrom(error));
        ++BufferSizeErrorCount;
    }
    if (error == ERROR_IO_PENDING) {
        // Pending is the ordinary outcome of an overlapped write and the call still succeeds, so
        // this counts frames the driver completes later, not lost ones. Bytes such a frame fails
        // to deliver are added when it is collected.
        ++PendingOperationErrorCount;
        write.inFlight = true;
        nextWrite = (nextWrite + 1) % writes.size();
    } else {
        NIVRA_LOG_TRACE("NivraRenderDevice::Write(): Unable to write buffer in to Nivra device. HRESULT: {}",
                        Win32ErrorTextFrom(error));
        UnableToWriteBytes += buffer.size - written;
        result = MediaSPErr::NivraAudioConnectFailed;
    }
    lock.unlock();
    EndIo();
    return result;
}

// True means the slot is free again, not that the frame arrived: a request that failed also
// returns true, with its missing bytes counted. For a 960-byte frame of which 480 were
// transferred, 480 are added.
bool NivraRenderDevice::Settle(HANDLE current, PendingWrite& write, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        DWORD transferred = 0;
        if (GetOverlappedResult(current, &write.overlapped, &transferred, FALSE)) {
            write.inFlight = false;
            UnableToWriteBytes += write.data.size() - transferred;
            return true;
        }
        if (const DWORD error = GetLastError(); error != ERROR_IO_INCOMPLETE) {
            NIVRA_LOG_TRACE("NivraRenderDevice::Write(): Unable to write buffer in to Nivra device. HRESULT: {}",
                            Win32ErrorTextFrom(error));
            write.inFlight = false;
            UnableToWriteBytes += write.data.size() - transferred;
            return true;
        }
        // Rounded up, so 0.4 ms left becomes a wait of 1 ms and not an early give-up. The deadline
        // is absolute, so wakes caused by other writes do not extend it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Any write's completion sets the event; each wake looks at this write again.
        writeCompleted.Wait(static_cast<DWORD>(left.count()));
    }
}

void NivraRenderDevice::Drop(HANDLE current, PendingWrite& write) {
    // The driver may finish the write before the cancel takes effect, so the loss is worked out
    // from the bytes transferred and the cancel's result is ignored.
    CancelAsyncWrite(&write.overlapped);
    DWORD transferred = 0;
    GetOverlappedResult(current, &write.overlapped, &transferred, TRUE);
    write.inFlight = false;
    UnableToWriteBytes += write.data.size() - transferred;
}

void NivraRenderDevice::FinishWrites() {
    HANDLE current = INVALID_HANDLE_VALUE;
    std::lock_guard lock(writesMutex);
    // Set before the check below, so it holds even when the device is not open.
    finished = true;
    if (!BeginIo(current)) {
        return;
    }
    // One deadline covers all slots, so 16 stuck writes share 500 ms and do not take 500 ms each.
    // Once it has passed, Settle still looks at each remaining write once, and those already
    // completed are collected, not cancelled.
    const auto deadline = std::chrono::steady_clock::now() + kFinishTimeout;
    // Oldest first, so what reaches the microphone keeps its order.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // With nextWrite at 3 the order is 3 to 15, then 0 to 2. Slots that are not in flight are
        // skipped.
        PendingWrite& write = writes[(nextWrite + i) % writes.size()];
        if (write.inFlight && !Settle(current, write, deadline)) {
            Drop(current, write);
        }
    }
    EndIo();
}

MediaSPErr NivraRenderDevice::CancelAsyncWrite(OVERLAPPED* overlapped) {
    if (handle == INVALID_HANDLE_VALUE) {
        return MediaSPErr::NotImplemented;
    }
    // Given one OVERLAPPED, this cancels that request alone and leaves the other slots' writes
    // running. A request that has already completed cannot be found, which gives InternalError.
    if (!CancelIoEx(handle, overlapped)) {
        NIVRA_LOG_TRACE("NivraRenderDevice::CancelAsyncWrite(): Unable to cancel write. HRESULT: {}",
                        Win32ErrorTextFrom(GetLastError()));
        return MediaSPErr::InternalError;
    }
    return MediaSPErr::NoError;
}

}  // namespace Nivra::MediaSP::Win
