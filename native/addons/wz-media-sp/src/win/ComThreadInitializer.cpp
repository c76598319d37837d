/*
 * Pairs one CoInitializeEx with one CoUninitialize by remembering the success and the thread it
 * happened on.
 */
#include "win/ComThreadInitializer.h"

#include "win/ErrorText.h"

#include <objbase.h>

namespace Nivra::MediaSP::Win {

MediaSPErr ComThreadInitializer::Initialize() {
    if (initialised) {
        NIVRA_LOG_WARN("ComThreadInitializer already initialized.");
        return MediaSPErr::AlreadyInitialized;
    }
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE means the thread already had COM; it still adds a count that Release must balance. A
    // failure adds none, so the flag stays false and Release will not uninitialise.
    if (hr != S_OK && hr != S_FALSE) {
        NIVRA_LOG_ERROR("COM library initialization failed. HRESULT: {}", ErrorMessageOf(hr));
        return MediaSPErr::InternalError;
    }
    initialised = true;
    threadId = GetCurrentThreadId();
    return MediaSPErr::NoError;
}

MediaSPErr ComThreadInitializer::Release() {
    if (!initialised) {
        NIVRA_LOG_WARN("ComThreadInitializer in not initialized.");
        return MediaSPErr::NotInitialized;
    }
    // CoUninitialize would lower the count of the calling thread, not that of the initialised one.
    if (GetCurrentThreadId() != threadId) {
        NIVRA_LOG_ERROR("ComThreadInitializer was released on a different thread.");
        return MediaSPErr::InternalError;
    }
    CoUninitialize();
    initialised = false;
    return MediaSPErr::NoError;
}

}  // namespace Nivra::MediaSP::Win
