/* Bounded string formatting of the kernel run time. */
#pragma once
#include "ntddk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Formats into the string's buffer (MaximumLength bytes) and sets Length. The format
 * takes %d and %u with an optional zero-padded width, and %%; anything else fails with
 * STATUS_INVALID_PARAMETER, a result that does not fit with STATUS_BUFFER_OVERFLOW. */
NTSTATUS RtlUnicodeStringPrintf(PUNICODE_STRING DestinationString, PCWSTR Format, ...);
#define STATUS_BUFFER_OVERFLOW ((NTSTATUS)0x80000005L)
/* Characters before the terminating zero, at most MaxCount; STATUS_INVALID_PARAMETER
 * without one. */
NTSTATUS RtlStringCchLengthW(PCWSTR String, size_t MaxCount, size_t* Length);

#ifdef __cplusplus
}
#endif
