/*
 * Finds the virtual device's interface path, opens it as a file and governs the lifetime of that
 * handle. The opened flag is claimed and given up by atomic exchange, while ioMutex guards the
 * handle value together with the number of requests using it. Derived classes wrap each request in
 * BeginIo and EndIo; Close first clears the flag so that none can begin, then cancels and waits
 * until the count is zero before it closes the handle. Separately, the format of a named audio
 * endpoint is looked up through the COM factory.
 */
#include "win/NivraDeviceBase.h"

#include "win/AudioSampleSpecFrom.h"
#include "win/ErrorText.h"

#include <cfgmgr32.h>
#include <fileapi.h>
#include <ioapiset.h>

#include <chrono>

namespace Nivra::MediaSP::Win {
namespace {

// How often Close cancels again while a request is still in flight: a request that
// began just before the first cancel may reach the device just after it.
constexpr auto kCancelRetry = std::chrono::milliseconds(5);

}  // namespace

NivraDeviceBase::NivraDeviceBase() : comObjectFactory(ComObjectFactory::Create()) {
    NIVRA_LOG_INFO("NivraDeviceBase::NivraDeviceBase(): Nivra device base created.");
}

NivraDeviceBase::~NivraDeviceBase() {
    if (handle != INVALID_HANDLE_VALUE) {
        // Virtual calls no longer reach a derived class here, so the base Close is named outright.
        // After a completed Close the handle is INVALID_HANDLE_VALUE and this is skipped.
        NivraDeviceBase::Close();
    }
}

std::pair<std::wstring, bool> NivraDeviceBase::GetNivraDeviceID() {
    GUID interfaceClass = GUID_DEVINTERFACE_NIVRA_VAD;
    ULONG length = 0;
    CONFIGRET status = CM_Get_Device_Interface_List_SizeW(&length, &interfaceClass, nullptr,
                                                          CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    // The length counts characters, including the empty string that ends the list. With no device
    // present it is 1, just that terminator, so 2 is the least that can hold a path.
    if (status != CR_SUCCESS || length < 2) {
        NIVRA_LOG_ERROR("Unable to fetch nivra device interface size. Status: {}", status);
        return {std::wstring(), false};
    }
    std::wstring list(length, L'\0');
    status = CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, list.data(), length,
                                           CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    if (status != CR_SUCCESS) {
        NIVRA_LOG_ERROR("Unable to fetch nivra device interface. Status: {}", status);
        return {list, false};
    }
    // The string holds the whole list, with a null after each path, so its size is not the length
    // of one path. A caller that takes c_str() gets the first path, because reading stops at the
    // first null.
    return {list, true};
}

MediaSPErr NivraDeviceBase::OpenDevice(bool overlapped) {
    // The exchange lets just one caller through; a second Open leaves the existing handle alone.
    // Each failure below puts the flag back to false, or a later Open would be refused.
    if (opened.exchange(true)) {
        NIVRA_LOG_WARN("Nivra device already opened.");
        return MediaSPErr::AlreadyInitialized;
    }
    const auto [path, found] = GetNivraDeviceID();
    if (!found) {
        NIVRA_LOG_ERROR("Unable to get nivra device ID.");
        opened = false;
        return MediaSPErr::NivraAudioConnectFailed;
    }
    // The list's first path is the one opened.
    HANDLE opening = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (opening == INVALID_HANDLE_VALUE) {
        NIVRA_LOG_ERROR("Unable to open Nivra device. HRESULT: {}", Win32ErrorTextFrom(GetLastError()));
        opened = false;
        return MediaSPErr::NivraAudioConnectFailed;
    }
    {
        std::lock_guard lock(ioMutex);
        handle = opening;
    }
    NIVRA_LOG_INFO("Nivra device opened. Mode: {}", overlapped ? 1 : 0);
    return MediaSPErr::NoError;
}

bool NivraDeviceBase::BeginIo(HANDLE& current) {
    std::lock_guard lock(ioMutex);
    // Both tests are needed: OpenDevice sets the flag before it has a handle, and Close clears the
    // flag while the handle is still open.
    if (!opened || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    current = handle;
    // Counted under the same lock as the test, so Close either sees this request in the count or
    // has already made the test fail.
    ++ioInFlight;
    return true;
}

void NivraDeviceBase::EndIo() {
    {
        std::lock_guard lock(ioMutex);
        --ioInFlight;
    }
    // Notified after the lock is released, so a woken Close can take the mutex at once.
    ioDone.notify_all();
}

MediaSPErr NivraDeviceBase::Close() {
    // The flag falls before CloseHandleOnly takes ioMutex. From then on BeginIo fails, so the
    // count can only go down and the wait for zero can end. Of two overlapping Close calls, one
    // gets NotOpened and does not touch the handle.
    if (!opened.exchange(false)) {
        NIVRA_LOG_ERROR("NivraDeviceBase::Close(): Nivra device is not opened.");
        return MediaSPErr::NotOpened;
    }
    return CloseHandleOnly();
}

MediaSPErr NivraDeviceBase::CloseHandleOnly() {
    std::unique_lock lock(ioMutex);
    // Nothing to cancel (ERROR_NOT_FOUND) is the usual case, not a fault.
    if (!CancelIoEx(handle, nullptr)) {
        if (const DWORD error = GetLastError(); error != ERROR_NOT_FOUND) {
            NIVRA_LOG_WARN("NivraDeviceBase::Close(): Unable to Cancel IO. HRESULT: {}", Win32ErrorTextFrom(error));
        }
    }
    while (ioInFlight > 0) {
        // The wait releases ioMutex while it sleeps, which EndIo needs in order to lower the
        // count. When 5 ms pass with a request still counted, the cancel is repeated.
        if (!ioDone.wait_for(lock, kCancelRetry, [&] { return ioInFlight == 0; })) {
            CancelIoEx(handle, nullptr);
        }
    }
    if (!CloseHandle(handle)) {
        NIVRA_LOG_ERROR("NivraDeviceBase::Close(): Unable to close Nivra device. HRESULT: {}",
                        Win32ErrorTextFrom(GetLastError()));
        return MediaSPErr::InternalError;
    }
    // Marks the handle as gone, so BeginIo refuses and the destructor does not close it a second
    // time.
    handle = INVALID_HANDLE_VALUE;
    NIVRA_LOG_INFO("NivraDeviceBase::Close(): Nivra device closed.");
    return MediaSPErr::NoError;
}

std::optional<MediaSP::AudioSampleSpec> NivraDeviceBase::AudioSampleSpecOf(const std::string& nameSubstring,
                                                                           EDataFlow flow) {
    // The constructor does not check what Create returned, so a missing factory shows up here and
    // yields no format.
    if (!comObjectFactory) {
        NIVRA_LOG_ERROR("NivraDeviceBase::AudioSampleSpecOf(). Unable to get Device Enumerator.");
        return std::nullopt;
    }
    auto enumerator = comObjectFactory->GetDeviceEnumerator();
    if (!enumerator) {
        NIVRA_LOG_ERROR("NivraDeviceBase::AudioSampleSpecOf(). Unable to get Device Enumerator.");
        return std::nullopt;
    }
    const auto devices = comObjectFactory->CollectDeviceList(enumerator.get(), flow);
    if (devices.empty()) {
        NIVRA_LOG_ERROR("NivraDeviceBase::AudioSampleSpecOf(). No devices found.");
        return std::nullopt;
    }
    const DeviceRecord* match = nullptr;
    for (const auto& device : devices) {
        // A substring is enough, because the name may carry more text than the part searched for.
        // With several matches the first in the list wins.
        if (std::get<1>(device).find(nameSubstring) != std::string::npos) {
            match = &device;
            break;
        }
    }
    if (match == nullptr) {
        NIVRA_LOG_ERROR("NivraDeviceBase::AudioSampleSpecOf(). Nivra Microphone device not found.");
        return std::nullopt;
    }
    auto client = comObjectFactory->AudioClientFrom(std::get<2>(*match));
    if (!client) {
        NIVRA_LOG_ERROR("NivraDeviceBase::AudioSampleSpecOf(). Unable to get AudioClient.");
        return std::nullopt;
    }
    auto format = comObjectFactory->WaveFormatexFor(client.get());
    if (!format) {
        NIVRA_LOG_ERROR("NivraDeviceBase::AudioSampleSpecOf(). Unable to get WaveFormatEx.");
        return std::nullopt;
    }
    return AudioSampleSpecFrom(format);
}

}  // namespace Nivra::MediaSP::Win
