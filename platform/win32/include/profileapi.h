#pragma once
// The performance counter. On the simulated machine it runs on the machine's
// clock: it advances with the periods the clock serves (10 ms each), so a stepped
// or fast clock moves it as it moves the audio, and a paused one holds it.
#include <windows.h>

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

extern "C" {
NIVRA_WINAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
// Ten million counts a second.
NIVRA_WINAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
}
