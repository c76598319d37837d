/* Software tracing: trace points go to the framework's trace sink, which tests read
 * (sim/Kmdf.h). Levels as the event tracing of the platform numbers them. */
#pragma once
#include "ntddk.h"

#define TRACE_LEVEL_NONE 0
#define TRACE_LEVEL_CRITICAL 1
#define TRACE_LEVEL_ERROR 2
#define TRACE_LEVEL_WARNING 3
#define TRACE_LEVEL_INFORMATION 4
#define TRACE_LEVEL_VERBOSE 5

#ifdef __cplusplus
extern "C" {
#endif

/* printf-style format of narrow characters. */
VOID WppTrace(ULONG Level, ULONG Flags, PCSTR Function, PCSTR Format, ...);
VOID WppInitTracing(const GUID* Provider, PDRIVER_OBJECT DriverObject);
VOID WppCleanup(PDRIVER_OBJECT DriverObject);

#ifdef __cplusplus
}
#endif
