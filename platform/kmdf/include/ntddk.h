/* Kernel types, status codes and run-time helpers that drivers of this system use, in
 * user mode. Wide characters are 16 bits: driver sources are compiled with
 * -fshort-wchar, so that L"" literals are UTF-16 as device strings must be. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "sal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void VOID;
typedef void* PVOID;
typedef uint8_t UCHAR, *PUCHAR, BOOLEAN, *PBOOLEAN;
typedef char CHAR, *PCHAR;
typedef uint16_t USHORT, *PUSHORT;
typedef int16_t SHORT;
/* Fixed at 32 bits, since a plain long is 64 bits wide on many hosts and would change the layout
   of structures shared with a device or caller. */
typedef uint32_t ULONG, *PULONG;
typedef int32_t LONG, *PLONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG, ULONG64;
typedef size_t SIZE_T, *PSIZE_T, ULONG_PTR;
typedef LONG NTSTATUS;
#ifdef __cplusplus
/* In C++ this is a type distinct from wchar_t, so u"" literals match it without a cast. Both
   variants are 16 bits wide under the flag named above, which lets C and C++ sources exchange
   these pointers. */
typedef char16_t WCHAR;
#else
typedef wchar_t WCHAR;
#endif
typedef WCHAR *PWCHAR, *PWCH, *PWSTR;
typedef const WCHAR *PCWSTR, *PCWCH;
typedef const char* PCSTR;

#define TRUE 1
#define FALSE 0

typedef struct _GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID, *LPGUID;
typedef const GUID* LPCGUID;
/* The constant is static, so a source file that expands this has its own copy. Compare GUIDs by
   content, not by address. */
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    static const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

typedef struct _UNICODE_STRING {
    USHORT Length;        /* bytes, without a terminating zero */
    USHORT MaximumLength; /* bytes */
    PWCH Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;
/* Takes an array or literal, not a pointer, because sizeof must see the whole text. For L"ab" the
   size is 6 bytes, giving Length 4 and MaximumLength 6. The cast drops const: the buffer is still
   the literal and must not be written. */
#define RTL_CONSTANT_STRING(s) {(USHORT)(sizeof(s) - sizeof((s)[0])), (USHORT)sizeof(s), (PWCH)(s)}
#define DECLARE_CONST_UNICODE_STRING(name, text) static const UNICODE_STRING name = RTL_CONSTANT_STRING(text)

/* Tests the sign bit. STATUS_PENDING and STATUS_OBJECT_NAME_EXISTS therefore count as success, and
   a caller that cares must compare for them, while warnings from 0x80000000 up count as failure. */
#define NT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_PENDING ((NTSTATUS)0x00000103L)
#define STATUS_OBJECT_NAME_EXISTS ((NTSTATUS)0x40000000L)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001L)
#define STATUS_NOT_IMPLEMENTED ((NTSTATUS)0xC0000002L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_NO_SUCH_DEVICE ((NTSTATUS)0xC000000EL)
#define STATUS_INVALID_DEVICE_REQUEST ((NTSTATUS)0xC0000010L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009AL)
#define STATUS_DEVICE_DATA_ERROR ((NTSTATUS)0xC000009CL)
#define STATUS_DEVICE_NOT_CONNECTED ((NTSTATUS)0xC000009DL)
#define STATUS_CANCELLED ((NTSTATUS)0xC0000120L)
#define STATUS_INVALID_BUFFER_SIZE ((NTSTATUS)0xC0000206L)
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBL)

/* Device types and I/O control codes. */
typedef ULONG DEVICE_TYPE;
#define FILE_DEVICE_BUS_EXTENDER 0x0000002A
#define FILE_DEVICE_SOUND 0x0000001D
#define FILE_DEVICE_UNKNOWN 0x00000022
/* Shares its value with the unknown type, so two codes of these types differ only if their
   function, method or access does. */
#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN
#define METHOD_BUFFERED 0
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
/* Packs the device type from bit 16, the access from bit 14, the function from bit 2 and the
   method in the low two bits. Type 0x22, function 0x800, METHOD_BUFFERED and FILE_ANY_ACCESS give
   0x222000. */
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))

typedef enum _INTERFACE_TYPE { InterfaceTypeUndefined = -1, Internal = 0, PNPBus = 15 } INTERFACE_TYPE;

typedef enum _DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
    /* Also the "not specified" mark that the power capability initialiser in wdf.h writes. */
    PowerDeviceMaximum
} DEVICE_POWER_STATE;
typedef enum _SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown,
    /* The number of values before it, 7, which sizes the table in wdf.h that is indexed by system
       state. */
    PowerSystemMaximum
} SYSTEM_POWER_STATE;

/* Pool allocation of the run time. */
typedef enum _POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 } POOL_TYPE;

/* The standard bus interface a bus driver hands to its children's drivers. */
typedef VOID (*PINTERFACE_REFERENCE)(PVOID Context);
typedef VOID (*PINTERFACE_DEREFERENCE)(PVOID Context);
/* The common head of a query interface. BUS_INTERFACE_STANDARD begins with the same five fields in
   the same order, so a pointer to it can be passed as a PINTERFACE, with Size giving the length of
   the full structure. Changing the order here breaks that. */
typedef struct _INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
} INTERFACE, *PINTERFACE;
typedef struct _PHYSICAL_ADDRESS {
    LONGLONG QuadPart;
} PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;
typedef struct _DMA_ADAPTER DMA_ADAPTER, *PDMA_ADAPTER;
struct _DEVICE_DESCRIPTION;
typedef BOOLEAN (*PTRANSLATE_BUS_ADDRESS)(PVOID Context, PHYSICAL_ADDRESS BusAddress, ULONG Length,
                                          PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress);
typedef PDMA_ADAPTER (*PGET_DMA_ADAPTER)(PVOID Context, struct _DEVICE_DESCRIPTION* DeviceDescriptor,
                                         PULONG NumberOfMapRegisters);
typedef ULONG (*PGET_SET_DEVICE_DATA)(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length);
typedef struct _BUS_INTERFACE_STANDARD {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PTRANSLATE_BUS_ADDRESS TranslateBusAddress;
    PGET_DMA_ADAPTER GetDmaAdapter;
    PGET_SET_DEVICE_DATA SetBusData;
    PGET_SET_DEVICE_DATA GetBusData;
} BUS_INTERFACE_STANDARD, *PBUS_INTERFACE_STANDARD;

/* Atomic counters. */
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
/* Returns the value from before the addition, whereas the increment and decrement return the new
   one. */
LONG InterlockedExchangeAdd(LONG volatile* value, LONG add);

/* The two ranges must not overlap, as for memcpy. */
#define RtlCopyMemory(d, s, n) memcpy((d), (s), (n))
#define RtlZeroMemory(d, n) memset((d), 0, (n))
/* True when the bytes are equal, the reverse of what a bare memcmp result suggests. */
#define RtlEqualMemory(a, b, n) (memcmp((a), (b), (n)) == 0)
#define RtlCompareMemory(a, b, n) rtlCompareMemory((a), (b), (n))
/* Gives the number of leading bytes that match, so equality means a result of n, not zero. */
SIZE_T rtlCompareMemory(const VOID* a, const VOID* b, SIZE_T n);

#define PAGED_CODE() ((void)0)
#define UNREFERENCED_PARAMETER(p) ((void)(p))
#define FIELD_OFFSET(type, field) offsetof(type, field)
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#ifndef __cplusplus
/* Evaluates the chosen argument twice, so pass nothing with side effects. Limited to C because
   macros of these names would break std::min and std::max. */
#define min(a, b) (((a) < (b)) ? (a) : (b))
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif

/* Incomplete types: a driver can hold and pass on the pointers but not look inside. */
typedef struct _DRIVER_OBJECT DRIVER_OBJECT, *PDRIVER_OBJECT;
typedef struct _DEVICE_OBJECT DEVICE_OBJECT, *PDEVICE_OBJECT;
typedef struct _IRP IRP, *PIRP;

#ifdef __cplusplus
}
#endif
