// Display configuration, screen metrics and the shell's taskbar and notification
// state of the simulated machine.
#include "Internal.h"
#include "System.h"

#include <sim/Faults.h>
#include <sim/System.h>
#include <shellapi.h>
#include <winuser.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// QueryDisplayConfig stamps this id on each path and mode, and DisplayConfigGetDeviceInfo rejects
// a request that carries another one.
constexpr LUID kAdapter{0x1234, 0};
// Display i has source id i and target id 256 + i, so the third display is source 2 and target
// 258.
constexpr UINT32 kFirstTarget = 256;

// Shared by the Win32 entry points, which read it, and the sim setters, which replace it. Both
// sides hold the mutex for the whole access.
struct Screen {
    std::mutex mutex;
    std::vector<sim::Display> displays;
    std::optional<RECT> taskbar;
    // Holds either a QUNS_ value or a negative HRESULT; the sign alone tells
    // SHQueryUserNotificationState which one it is.
    int notificationState = QUNS_ACCEPTS_NOTIFICATIONS;
};

Screen& State() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    // Allocated once and not deleted, so calls made while static objects are being destroyed at
    // exit still find a live mutex.
    static Screen& screen = *new Screen;
    return screen;
}

// The room counts UTF-16 units including the terminator and must be at least 1, or room - 1 would
// wrap. Longer text is cut: a room of 64 keeps 63 units.
void CopyName(char16_t* out, std::size_t room, const std::wstring& text) {
    const std::u16string units = sim::detail::ToUtf16(text);
    const std::size_t count = std::min(units.size(), room - 1);
    std::memcpy(out, units.data(), count * sizeof(char16_t));
    out[count] = u'\0';
}

}  // namespace

extern "C" {

// The first display counts as the primary one. With no displays, or for an index other than these
// two, the answer is 0.
int WINAPI GetSystemMetrics(int index) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.displays.empty()) {
        return 0;
    }
    if (index == SM_CXSCREEN) {
        return static_cast<int>(state.displays.front().width);
    }
    if (index == SM_CYSCREEN) {
        return static_cast<int>(state.displays.front().height);
    }
    return 0;
}

LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount) {
    // An injected failure comes before the argument checks, and its code is taken from the
    // thread's last error.
    if (sim::ApiShouldFail("GetDisplayConfigBufferSizes")) {
        return static_cast<LONG>(GetLastError());
    }
    // Either flag is enough, and both give the same counts, because each display is reported as
    // one path with a source and a target mode. Three displays need 3 paths and 6 modes.
    if ((flags & (QDC_ONLY_ACTIVE_PATHS | QDC_ALL_PATHS)) == 0 || pathCount == nullptr || modeCount == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    *pathCount = static_cast<UINT32>(state.displays.size());
    *modeCount = static_cast<UINT32>(state.displays.size() * 2);
    return ERROR_SUCCESS;
}

LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths, UINT32* modeCount,
                               DISPLAYCONFIG_MODE_INFO* modes, DISPLAYCONFIG_TOPOLOGY_ID*) {
    if (sim::ApiShouldFail("QueryDisplayConfig")) {
        return static_cast<LONG>(GetLastError());
    }
    if ((flags & (QDC_ONLY_ACTIVE_PATHS | QDC_ALL_PATHS)) == 0 || pathCount == nullptr || modeCount == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const auto count = static_cast<UINT32>(state.displays.size());
    // The counts carry the caller's capacity in and the used size out. Displays may have changed
    // since the sizes were asked for, so a caller must be ready to ask again. Null arrays pass
    // only when there is nothing to write.
    if (*pathCount < count || *modeCount < count * 2 || (count > 0 && (paths == nullptr || modes == nullptr))) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    for (UINT32 i = 0; i < count; ++i) {
        const auto& display = state.displays[i];
        DISPLAYCONFIG_PATH_INFO path{};
        path.sourceInfo.adapterId = kAdapter;
        path.sourceInfo.id = i;
        // Modes are interleaved: display 1 has its source mode at index 2 and its target mode at
        // 3. These indices must match the slots written below.
        path.sourceInfo.modeInfoIdx = 2 * i;
        path.targetInfo.adapterId = kAdapter;
        path.targetInfo.id = kFirstTarget + i;
        path.targetInfo.modeInfoIdx = 2 * i + 1;
        // A fraction, 60/1 Hz; the target mode's vSyncFreq repeats it and has to agree.
        path.targetInfo.refreshRate = {60, 1};
        path.targetInfo.targetAvailable = TRUE;
        path.flags = 1;
        paths[i] = path;

        DISPLAYCONFIG_MODE_INFO source{};
        source.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
        source.id = i;
        source.adapterId = kAdapter;
        source.sourceMode.width = display.width;
        source.sourceMode.height = display.height;
        modes[2 * i] = source;

        DISPLAYCONFIG_MODE_INFO target{};
        target.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
        target.id = kFirstTarget + i;
        target.adapterId = kAdapter;
        target.targetMode.targetVideoSignalInfo.activeSize = {display.width, display.height};
        target.targetMode.targetVideoSignalInfo.totalSize = {display.width, display.height};
        target.targetMode.targetVideoSignalInfo.vSyncFreq = {60, 1};
        modes[2 * i + 1] = target;
    }
    *pathCount = count;
    *modeCount = count * 2;
    return ERROR_SUCCESS;
}

LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request) {
    if (sim::ApiShouldFail("DisplayConfigGetDeviceInfo")) {
        return static_cast<LONG>(GetLastError());
    }
    // The size must be that of the full structure, since the header pointer is cast to it further
    // down and written beyond the header.
    if (request == nullptr || request->type != DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME ||
        request->size != sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) || request->adapterId.LowPart != kAdapter.LowPart ||
        request->adapterId.HighPart != kAdapter.HighPart) {
        return ERROR_INVALID_PARAMETER;
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // The subtraction is unsigned, so an id below 256 wraps to a huge index; the next line
    // therefore tests the id itself as well.
    const UINT32 index = request->id - kFirstTarget;
    if (request->id < kFirstTarget || index >= state.displays.size()) {
        return ERROR_INVALID_PARAMETER;
    }
    auto* name = reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(request);
    const auto& display = state.displays[index];
    // 64 and 128 are the lengths of the structure's two name arrays, in UTF-16 units.
    CopyName(name->monitorFriendlyDeviceName, 64, display.friendlyName);
    CopyName(name->monitorDevicePath, 128, display.devicePath);
    return ERROR_SUCCESS;
}

UINT_PTR WINAPI SHAppBarMessage(DWORD message, PAPPBARDATA data) {
    if (message != ABM_GETTASKBARPOS || data == nullptr || data->cbSize != sizeof(APPBARDATA)) {
        return 0;
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Without a taskbar the call reports failure and leaves the caller's data as it was.
    if (!state.taskbar) {
        return 0;
    }
    data->rc = *state.taskbar;
    return TRUE;
}

HRESULT WINAPI SHQueryUserNotificationState(QUERY_USER_NOTIFICATION_STATE* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // A negative state is returned as the call's own HRESULT, and the result is not written.
    if (state.notificationState < 0) {
        return state.notificationState;
    }
    *result = static_cast<QUERY_USER_NOTIFICATION_STATE>(state.notificationState);
    return S_OK;
}
}

namespace sim {

void SetDisplays(const std::vector<Display>& displays) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.displays = displays;
}

// An empty optional removes the taskbar, which makes ABM_GETTASKBARPOS return 0.
void SetTaskbar(std::optional<RECT> rectangle) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.taskbar = rectangle;
}

void SetNotificationState(int stateOrFailure) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.notificationState = stateOrFailure;
}

namespace detail {
// Has to restore the same defaults as the initialisers in Screen; a field added there needs its
// reset here.
void ResetScreen() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.displays.clear();
    state.taskbar.reset();
    state.notificationState = QUNS_ACCEPTS_NOTIFICATIONS;
}
}  // namespace detail

}  // namespace sim
