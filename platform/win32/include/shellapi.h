#pragma once
// Shell calls of the simulated machine: the taskbar's position and the user's
// notification state, both set by the world.
#include <windows.h>
#include <windef.h>

constexpr DWORD ABM_GETSTATE = 0x00000004;
constexpr DWORD ABM_GETTASKBARPOS = 0x00000005;

struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};
static_assert(sizeof(APPBARDATA) == 48);
using PAPPBARDATA = APPBARDATA*;

enum QUERY_USER_NOTIFICATION_STATE : int {
    QUNS_NOT_PRESENT = 1,
    QUNS_BUSY = 2,
    QUNS_RUNNING_D3D_FULL_SCREEN = 3,
    QUNS_PRESENTATION_MODE = 4,
    QUNS_ACCEPTS_NOTIFICATIONS = 5,
    QUNS_QUIET_TIME = 6,
    QUNS_APP = 7,
};

extern "C" {
// ABM_GETTASKBARPOS fills rc and uEdge and answers TRUE, or 0 when the machine has
// no taskbar or cbSize is wrong; other messages answer 0.
NIVRA_WINAPI UINT_PTR WINAPI SHAppBarMessage(DWORD message, PAPPBARDATA data);
NIVRA_WINAPI HRESULT WINAPI SHQueryUserNotificationState(QUERY_USER_NOTIFICATION_STATE* state);
}
