/* The kernel driver framework (version 1.15) as far as the drivers of this system call
 * it: driver and device objects, FDO and PDO initialisation, queues and requests with
 * buffered I/O, child lists, query interfaces, locks, memory and file objects. Objects
 * are handles into a user-mode framework (src/Framework.cpp), which also plays the PnP
 * manager and checks the rules a driver must keep (sim/Kmdf.h). */
#pragma once
#include "ntddk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An untyped pointer, so a handle of any of the kinds below converts to it implicitly. The kinds
   themselves point to different undefined structures, which lets the compiler catch a queue passed
   where a device is expected. */
typedef PVOID WDFOBJECT;
typedef struct WDFDRIVER__* WDFDRIVER;
typedef struct WDFDEVICE__* WDFDEVICE;
typedef struct WDFQUEUE__* WDFQUEUE;
typedef struct WDFREQUEST__* WDFREQUEST;
typedef struct WDFFILEOBJECT__* WDFFILEOBJECT;
typedef struct WDFCHILDLIST__* WDFCHILDLIST;
typedef struct WDFMEMORY__* WDFMEMORY;
typedef struct WDFSPINLOCK__* WDFSPINLOCK;
typedef struct WDFWAITLOCK__* WDFWAITLOCK;
/* Incomplete on purpose for drivers: the settings are made through the WdfDeviceInit, WdfFdoInit
   and WdfPdoInit calls, not through fields. */
typedef struct WDFDEVICE_INIT* PWDFDEVICE_INIT;

#define WDF_NO_HANDLE NULL
#define WDF_NO_OBJECT_ATTRIBUTES NULL
#define WDF_NO_EVENT_CALLBACK NULL

/* Zero means WdfFalse, an explicit refusal. A structure that was merely zeroed thus turns its
   options off, which is why the initialisers below write WdfUseDefault afterwards. */
typedef enum _WDF_TRI_STATE { WdfFalse = FALSE, WdfTrue = TRUE, WdfUseDefault = 2 } WDF_TRI_STATE;

/* Object attributes and typed contexts. */
typedef struct _WDF_OBJECT_CONTEXT_TYPE_INFO {
    ULONG Size;
    PCSTR ContextName;
    /* The bytes of the driver's own structure, unlike Size, which is that of this description. */
    size_t ContextSize;
} WDF_OBJECT_CONTEXT_TYPE_INFO;
typedef const WDF_OBJECT_CONTEXT_TYPE_INFO* PCWDF_OBJECT_CONTEXT_TYPE_INFO;

typedef VOID (*PFN_WDF_OBJECT_CONTEXT_CLEANUP)(WDFOBJECT Object);
typedef VOID (*PFN_WDF_OBJECT_CONTEXT_DESTROY)(WDFOBJECT Object);
/* Starts at 1, so a zeroed attributes structure holds no valid level or scope until its
   initialiser has run. */
typedef enum _WDF_EXECUTION_LEVEL { WdfExecutionLevelInheritFromParent = 1 } WDF_EXECUTION_LEVEL;
typedef enum _WDF_SYNCHRONIZATION_SCOPE { WdfSynchronizationScopeInheritFromParent = 1 } WDF_SYNCHRONIZATION_SCOPE;

typedef struct _WDF_OBJECT_ATTRIBUTES {
    ULONG Size;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
    PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
    WDF_EXECUTION_LEVEL ExecutionLevel;
    WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
    WDFOBJECT ParentObject;
    size_t ContextSizeOverride;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
} WDF_OBJECT_ATTRIBUTES, *PWDF_OBJECT_ATTRIBUTES;

/* Clears the whole structure first, so call it before setting any field: a parent, callback or
   context type assigned earlier would be lost. Left as it is, the object inherits execution level
   and synchronisation scope, and has no typed context. */
static inline VOID WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES a) {
    RtlZeroMemory(a, sizeof(*a));
    a->Size = sizeof(*a);
    a->ExecutionLevel = WdfExecutionLevelInheritFromParent;
    a->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}

/* For a type CTX and accessor GetCtx this defines the constant WDF_CTX_TYPE_INFO and a function
   CTX* GetCtx(WDFOBJECT). The type must be a single identifier, because its name is pasted into
   that of the constant. Both are static, so a source file that expands this has its own pair, and
   the constant has a different address in another file. */
#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, accessor)                                           \
    static const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_##type##_TYPE_INFO = {                             \
        sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #type, sizeof(type)};                                  \
    static inline type* accessor(WDFOBJECT handle) {                                                 \
        return (type*)WdfObjectGetTypedContextWorker(handle, &WDF_##type##_TYPE_INFO);               \
    }
/* Works only where the declaring macro above was expanded earlier in the same source file, since
   the constant is static. */
#define WDF_TYPE_NAME_TO_TYPE_INFO(type) (&WDF_##type##_TYPE_INFO)
/* Runs the full initialiser, so other attributes have to be set after it. The loop makes the two
   steps one statement, which keeps an unbraced if intact; the argument is evaluated twice. */
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(a, type)  \
    do {                                                  \
        WDF_OBJECT_ATTRIBUTES_INIT(a);                    \
        (a)->ContextTypeInfo = WDF_TYPE_NAME_TO_TYPE_INFO(type); \
    } while (0)

/* The accessors made by the macro above come through here and cast the result to the driver's
   type, so use those instead of casting by hand. */
PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo);
/* Adds a further typed context to an object that already exists, beside the one given at its
   creation. */
NTSTATUS WdfObjectAllocateContext(WDFOBJECT Handle, PWDF_OBJECT_ATTRIBUTES ContextAttributes, PVOID* Context);
/* Objects parented to this one go with it, so their handles are dead afterwards too. */
VOID WdfObjectDelete(WDFOBJECT Object);

/* Driver. */
typedef NTSTATUS (*PFN_WDF_DRIVER_DEVICE_ADD)(WDFDRIVER Driver, PWDFDEVICE_INIT DeviceInit);
typedef struct _WDF_DRIVER_CONFIG {
    ULONG Size;
    PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
    ULONG DriverInitFlags;
    ULONG DriverPoolTag;
} WDF_DRIVER_CONFIG, *PWDF_DRIVER_CONFIG;
/* The remaining fields stay zero; a driver that wants init flags or its own pool tag sets them
   after this call and before WdfDriverCreate. */
static inline VOID WDF_DRIVER_CONFIG_INIT(PWDF_DRIVER_CONFIG c, PFN_WDF_DRIVER_DEVICE_ADD add) {
    RtlZeroMemory(c, sizeof(*c));
    c->Size = sizeof(*c);
    c->EvtDriverDeviceAdd = add;
}
/* Comes first in DriverEntry: the other calls need the driver object that this one makes. */
NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                         PWDF_OBJECT_ATTRIBUTES DriverAttributes, PWDF_DRIVER_CONFIG DriverConfig,
                         WDFDRIVER* Driver);

/* Device initialisation. */
VOID WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT DeviceInit, DEVICE_TYPE DeviceType);
VOID WdfDeviceInitSetExclusive(PWDFDEVICE_INIT DeviceInit, BOOLEAN IsExclusive);

typedef VOID (*PFN_WDF_DEVICE_FILE_CREATE)(WDFDEVICE Device, WDFREQUEST Request, WDFFILEOBJECT FileObject);
typedef VOID (*PFN_WDF_FILE_CLOSE)(WDFFILEOBJECT FileObject);
typedef VOID (*PFN_WDF_FILE_CLEANUP)(WDFFILEOBJECT FileObject);
typedef enum _WDF_FILEOBJECT_CLASS { WdfFileObjectWdfCannotUseFsContexts = 6 } WDF_FILEOBJECT_CLASS;
typedef struct _WDF_FILEOBJECT_CONFIG {
    ULONG Size;
    PFN_WDF_DEVICE_FILE_CREATE EvtDeviceFileCreate;
    PFN_WDF_FILE_CLOSE EvtFileClose;
    PFN_WDF_FILE_CLEANUP EvtFileCleanup;
    /* Whether cleanup and close are passed on to the driver below. */
    WDF_TRI_STATE AutoForwardCleanupClose;
    WDF_FILEOBJECT_CLASS FileObjectClass;
} WDF_FILEOBJECT_CONFIG, *PWDF_FILEOBJECT_CONFIG;
/* A callback the driver does not need is passed as WDF_NO_EVENT_CALLBACK. The last two assignments
   are needed because zero would mean WdfFalse for the forwarding, and is not a file object class
   declared here. */
static inline VOID WDF_FILEOBJECT_CONFIG_INIT(PWDF_FILEOBJECT_CONFIG c, PFN_WDF_DEVICE_FILE_CREATE create,
                                              PFN_WDF_FILE_CLOSE close, PFN_WDF_FILE_CLEANUP cleanup) {
    RtlZeroMemory(c, sizeof(*c));
    c->Size = sizeof(*c);
    c->EvtDeviceFileCreate = create;
    c->EvtFileClose = close;
    c->EvtFileCleanup = cleanup;
    c->AutoForwardCleanupClose = WdfUseDefault;
    c->FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
}
/* Has to run before WdfDeviceCreate, which consumes the initialisation structure. A context type
   in the attributes gives the file objects a context of their own, the place for state that
   belongs to one open handle. */
VOID WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT DeviceInit, PWDF_FILEOBJECT_CONFIG FileObjectConfig,
                                      PWDF_OBJECT_ATTRIBUTES FileObjectAttributes);
WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT FileObject);

/* Child lists. */
typedef struct _WDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER {
    /* The size of the whole description that starts with this header, not of the header alone. */
    ULONG IdentificationDescriptionSize;
} WDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER, *PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER;
typedef struct _WDF_CHILD_ADDRESS_DESCRIPTION_HEADER {
    ULONG AddressDescriptionSize;
} WDF_CHILD_ADDRESS_DESCRIPTION_HEADER, *PWDF_CHILD_ADDRESS_DESCRIPTION_HEADER;
/* The header must be the first member of the driver's description, and size that of the whole
   description. With a 4-byte header followed by a ULONG serial number, size is 8 and both are
   cleared. Fill in the identifying fields afterwards, or they are erased. */
static inline VOID WDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER_INIT(
    PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER h, ULONG size) {
    RtlZeroMemory(h, size);
    h->IdentificationDescriptionSize = size;
}
typedef NTSTATUS (*PFN_WDF_CHILD_LIST_CREATE_DEVICE)(WDFCHILDLIST ChildList,
                                                     PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER Description,
                                                     PWDFDEVICE_INIT ChildInit);
typedef struct _WDF_CHILD_LIST_CONFIG {
    ULONG Size;
    ULONG IdentificationDescriptionSize;
    ULONG AddressDescriptionSize;
    PFN_WDF_CHILD_LIST_CREATE_DEVICE EvtChildListCreateDevice;
} WDF_CHILD_LIST_CONFIG, *PWDF_CHILD_LIST_CONFIG;
/* Here idSize must be the same size that the descriptions pass to their header initialiser. The
   address size stays zero, meaning that children are told apart and described by their
   identification alone. */
static inline VOID WDF_CHILD_LIST_CONFIG_INIT(PWDF_CHILD_LIST_CONFIG c, ULONG idSize,
                                              PFN_WDF_CHILD_LIST_CREATE_DEVICE create) {
    RtlZeroMemory(c, sizeof(*c));
    c->Size = sizeof(*c);
    c->IdentificationDescriptionSize = idSize;
    c->EvtChildListCreateDevice = create;
}
/* Another step for the time before WdfDeviceCreate. The device then owns the list, and
   WdfFdoGetDefaultChildList fetches it. */
VOID WdfFdoInitSetDefaultChildListConfig(PWDFDEVICE_INIT DeviceInit, PWDF_CHILD_LIST_CONFIG Config,
                                         PWDF_OBJECT_ATTRIBUTES DefaultChildListAttributes);
WDFCHILDLIST WdfFdoGetDefaultChildList(WDFDEVICE Fdo);
/* Leads from the list back to the parent device, which a create callback needs because it is
   handed the list and not the device. */
WDFDEVICE WdfChildListGetDevice(WDFCHILDLIST ChildList);
/* STATUS_OBJECT_NAME_EXISTS when a present child has the same description. */
NTSTATUS WdfChildListAddOrUpdateChildDescriptionAsPresent(
    WDFCHILDLIST ChildList, PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER IdentificationDescription,
    PWDF_CHILD_ADDRESS_DESCRIPTION_HEADER AddressDescription);
/* STATUS_NO_SUCH_DEVICE when no present child has the description. */
NTSTATUS WdfChildListUpdateChildDescriptionAsMissing(
    WDFCHILDLIST ChildList, PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER IdentificationDescription);

/* PDO initialisation. */
VOID WdfPdoInitAllowForwardingRequestToParent(PWDFDEVICE_INIT DeviceInit);
/* The identity calls from here on act on the initialisation structure, so they belong in the
   child's create callback before WdfDeviceCreate. Lengths in the strings are bytes, not
   characters. */
NTSTATUS WdfPdoInitAssignDeviceID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING DeviceID);
NTSTATUS WdfPdoInitAddHardwareID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING HardwareID);
/* A string of several ids separated by zero characters adds each of them. */
NTSTATUS WdfPdoInitAddCompatibleID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING CompatibleID);
/* Tells apart children that have the same device ID, so two present at once need different
   instance strings. */
NTSTATUS WdfPdoInitAssignInstanceID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING InstanceID);
NTSTATUS WdfPdoInitAssignContainerID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING ContainerID);
/* May be called once per language; the default locale set below picks the text for a language that
   has none. */
NTSTATUS WdfPdoInitAddDeviceText(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING DeviceDescription,
                                 PCUNICODE_STRING DeviceLocation, ULONG LocaleId);
VOID WdfPdoInitSetDefaultLocale(PWDFDEVICE_INIT DeviceInit, ULONG LocaleId);

/* Device objects. */
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes, WDFDEVICE* Device);
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE Device, const GUID* InterfaceClassGUID,
                                        PCUNICODE_STRING ReferenceString);
typedef struct _PNP_BUS_INFORMATION {
    GUID BusTypeGuid;
    INTERFACE_TYPE LegacyBusType;
    ULONG BusNumber;
} PNP_BUS_INFORMATION, *PPNP_BUS_INFORMATION;
VOID WdfDeviceSetBusInformationForChildren(WDFDEVICE Device, PPNP_BUS_INFORMATION BusInformation);

typedef struct _WDF_DEVICE_PNP_CAPABILITIES {
    ULONG Size;
    WDF_TRI_STATE LockSupported, EjectSupported, Removable, DockDevice, UniqueID, SilentInstall,
        SurpriseRemovalOK, HardwareDisabled, NoDisplayInUI;
    /* These two are plain numbers and not tri-states; all bits set means that no value was given. */
    ULONG Address;
    ULONG UINumber;
} WDF_DEVICE_PNP_CAPABILITIES, *PWDF_DEVICE_PNP_CAPABILITIES;
/* The nine options are set to WdfUseDefault since zero would deny them. Address and UINumber get
   0xFFFFFFFF because 0 is a usable number for both. Set what the device really supports after this
   call. */
static inline VOID WDF_DEVICE_PNP_CAPABILITIES_INIT(PWDF_DEVICE_PNP_CAPABILITIES c) {
    RtlZeroMemory(c, sizeof(*c));
    c->Size = sizeof(*c);
    c->LockSupported = c->EjectSupported = c->Removable = c->DockDevice = c->UniqueID = c->SilentInstall =
        c->SurpriseRemovalOK = c->HardwareDisabled = c->NoDisplayInUI = WdfUseDefault;
    c->Address = c->UINumber = (ULONG)-1;
}
VOID WdfDeviceSetPnpCapabilities(WDFDEVICE Device, PWDF_DEVICE_PNP_CAPABILITIES PnpCapabilities);

typedef struct _WDF_DEVICE_POWER_CAPABILITIES {
    ULONG Size;
    WDF_TRI_STATE DeviceD1, DeviceD2, WakeFromD0, WakeFromD1, WakeFromD2, WakeFromD3;
    /* Indexed by SYSTEM_POWER_STATE and holding the device state for that system state, so
       DeviceState[PowerSystemWorking] is entry 1 of 7. */
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    DEVICE_POWER_STATE DeviceWake;
    SYSTEM_POWER_STATE SystemWake;
    ULONG D1Latency, D2Latency, D3Latency;
    DEVICE_POWER_STATE IdealDxStateForSx;
} WDF_DEVICE_POWER_CAPABILITIES, *PWDF_DEVICE_POWER_CAPABILITIES;
/* Marks the states as not specified with the Maximum values, because zero is
   PowerDeviceUnspecified, a value of its own. The latencies stay zero. */
static inline VOID WDF_DEVICE_POWER_CAPABILITIES_INIT(PWDF_DEVICE_POWER_CAPABILITIES c) {
    ULONG i;
    RtlZeroMemory(c, sizeof(*c));
    c->Size = sizeof(*c);
    c->DeviceD1 = c->DeviceD2 = c->WakeFromD0 = c->WakeFromD1 = c->WakeFromD2 = c->WakeFromD3 = WdfUseDefault;
    /* Covers indices 0 to 6, the entry for PowerSystemUnspecified included. */
    for (i = 0; i < PowerSystemMaximum; ++i)
        c->DeviceState[i] = PowerDeviceMaximum;
    c->DeviceWake = PowerDeviceMaximum;
    c->SystemWake = PowerSystemMaximum;
    c->IdealDxStateForSx = PowerDeviceMaximum;
}
VOID WdfDeviceSetPowerCapabilities(WDFDEVICE Device, PWDF_DEVICE_POWER_CAPABILITIES PowerCapabilities);

/* Query interfaces. */
typedef NTSTATUS (*PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE_REQUEST)(WDFDEVICE Device, LPGUID InterfaceType,
                                                                   PINTERFACE ExposedInterface,
                                                                   PVOID ExposedInterfaceSpecificData);
typedef struct _WDF_QUERY_INTERFACE_CONFIG {
    ULONG Size;
    PINTERFACE Interface;
    const GUID* InterfaceType;
    BOOLEAN SendQueryToParentStack;
    PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE_REQUEST EvtDeviceProcessQueryInterfaceRequest;
    BOOLEAN ImportInterface;
} WDF_QUERY_INTERFACE_CONFIG, *PWDF_QUERY_INTERFACE_CONFIG;
/* Leaves SendQueryToParentStack and ImportInterface FALSE, so the device answers with its own
   interface. The process callback may be null when the interface needs no adjusting for the query. */
static inline VOID WDF_QUERY_INTERFACE_CONFIG_INIT(PWDF_QUERY_INTERFACE_CONFIG c, PINTERFACE i, const GUID* type,
                                                   PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE_REQUEST process) {
    RtlZeroMemory(c, sizeof(*c));
    c->Size = sizeof(*c);
    c->Interface = i;
    c->InterfaceType = type;
    c->EvtDeviceProcessQueryInterfaceRequest = process;
}
/* The interface is copied (its Size bytes). */
NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE Device, PWDF_QUERY_INTERFACE_CONFIG InterfaceConfig);

/* Queues. */
typedef enum _WDF_IO_QUEUE_DISPATCH_TYPE {
    /* A sequential queue holds back the next request until the last one is completed or handed on.
       A parallel queue may call the handlers concurrently, so they must lock shared state. A
       manual queue calls no I/O handler: its requests wait until the driver retrieves them. */
    WdfIoQueueDispatchSequential = 1,
    WdfIoQueueDispatchParallel,
    WdfIoQueueDispatchManual
} WDF_IO_QUEUE_DISPATCH_TYPE;
typedef VOID (*PFN_WDF_IO_QUEUE_IO_READ)(WDFQUEUE Queue, WDFREQUEST Request, size_t Length);
typedef VOID (*PFN_WDF_IO_QUEUE_IO_WRITE)(WDFQUEUE Queue, WDFREQUEST Request, size_t Length);
/* The output length comes before the input length. Both are size_t, so a handler that names them
   the wrong way round still compiles. */
typedef VOID (*PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL)(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                                                   size_t InputBufferLength, ULONG IoControlCode);
/* The same signature, so one function can serve both kinds; the handler field it is stored in
   decides which requests it gets. */
typedef PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL PFN_WDF_IO_QUEUE_IO_INTERNAL_DEVICE_CONTROL;
typedef struct _WDF_IO_QUEUE_CONFIG {
    ULONG Size;
    WDF_IO_QUEUE_DISPATCH_TYPE DispatchType;
    WDF_TRI_STATE PowerManaged;
    /* Cleared by the initialiser: reads and writes of no bytes then do not reach the handlers
       unless the driver sets this. */
    BOOLEAN AllowZeroLengthRequests;
    BOOLEAN DefaultQueue;
    PFN_WDF_IO_QUEUE_IO_READ EvtIoRead;
    PFN_WDF_IO_QUEUE_IO_WRITE EvtIoWrite;
    PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoDeviceControl;
    PFN_WDF_IO_QUEUE_IO_INTERNAL_DEVICE_CONTROL EvtIoInternalDeviceControl;
    struct {
        ULONG NumberOfPresentedRequests;
    } Settings;
} WDF_IO_QUEUE_CONFIG, *PWDF_IO_QUEUE_CONFIG;
/* The handlers are left null and are assigned afterwards. The limit on presented requests becomes
   the largest ULONG, so a parallel queue is not throttled in practice. */
static inline VOID WDF_IO_QUEUE_CONFIG_INIT(PWDF_IO_QUEUE_CONFIG c, WDF_IO_QUEUE_DISPATCH_TYPE type) {
    RtlZeroMemory(c, sizeof(*c));
    c->Size = sizeof(*c);
    c->DispatchType = type;
    c->PowerManaged = WdfUseDefault;
    c->Settings.NumberOfPresentedRequests = (ULONG)-1;
}
static inline VOID WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(PWDF_IO_QUEUE_CONFIG c, WDF_IO_QUEUE_DISPATCH_TYPE type) {
    /* Must come before the next line, because it clears the structure and would reset
       DefaultQueue. */
    WDF_IO_QUEUE_CONFIG_INIT(c, type);
    c->DefaultQueue = TRUE;
}
NTSTATUS WdfIoQueueCreate(WDFDEVICE Device, PWDF_IO_QUEUE_CONFIG Config, PWDF_OBJECT_ATTRIBUTES QueueAttributes,
                          WDFQUEUE* Queue);
WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE Queue);
/* The queue that was created with DefaultQueue set. */
WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE Device);
WDFDEVICE WdfPdoGetParent(WDFDEVICE Device);
/* The oldest request of a manual queue; STATUS_NO_MORE_ENTRIES when it is empty. */
NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE Queue, WDFREQUEST* OutRequest);
/* The sign bit is set, so NT_SUCCESS is false and a loop that drains a queue ends on it. It
   signals an empty queue, not a fault. */
#define STATUS_NO_MORE_ENTRIES ((NTSTATUS)0x8000001AL)

/* Requests. Buffered I/O: one system buffer holds the input and receives the output; only
 * the completed information goes back to the caller. */
typedef enum _WDF_REQUEST_TYPE {
    /* The values have gaps because they are the platform's major function codes for these
       requests. */
    WdfRequestTypeCreate = 0x0,
    WdfRequestTypeRead = 0x3,
    WdfRequestTypeWrite = 0x4,
    WdfRequestTypeDeviceControl = 0xE,
    WdfRequestTypeDeviceControlInternal = 0xF
} WDF_REQUEST_TYPE;
typedef struct _WDF_REQUEST_PARAMETERS {
    USHORT Size;
    UCHAR MinorFunction;
    WDF_REQUEST_TYPE Type;
    /* Type decides which member is meaningful. The two overlay each other: on a request of the
       internal kind, Arg1 occupies the storage of OutputBufferLength, so reading the wrong member
       turns a pointer into a length. */
    union {
        struct {
            size_t OutputBufferLength;
            size_t InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            PVOID Arg1;
            PVOID Arg2;
            ULONG IoControlCode;
            PVOID Arg4;
        } Others;
    } Parameters;
} WDF_REQUEST_PARAMETERS, *PWDF_REQUEST_PARAMETERS;
/* Size has to be in place before WdfRequestGetParameters fills in the rest. */
static inline VOID WDF_REQUEST_PARAMETERS_INIT(PWDF_REQUEST_PARAMETERS p) {
    RtlZeroMemory(p, sizeof(*p));
    p->Size = sizeof(*p);
}
VOID WdfRequestGetParameters(WDFREQUEST Request, PWDF_REQUEST_PARAMETERS Parameters);
NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredLength, PVOID* Buffer,
                                       size_t* Length);
/* With buffered I/O this can be the same memory as the input buffer. Read or copy the input a
   handler still needs before writing output, or it is overwritten. The minimum length lets the
   call refuse a short buffer, so a handler that passes the size of its structure needs no separate
   check. */
NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize, PVOID* Buffer,
                                        size_t* Length);
/* Ends the driver's ownership: neither the request nor buffers retrieved from it may be touched
   afterwards. */
VOID WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status);
/* For output, the information is the number of bytes returned. Completing with 12 on a 64-byte
   output buffer hands 12 bytes back, and with 0 none, even if the buffer was filled. */
VOID WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information);
/* Stores the count without completing; a later WdfRequestComplete then reports it. */
VOID WdfRequestSetInformation(WDFREQUEST Request, ULONG_PTR Information);
/* On success the request belongs to the destination queue and the caller must leave it alone. On
   failure the caller still owns it and has to complete it. */
NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST Request, WDFQUEUE DestinationQueue);
typedef enum _WDF_REQUEST_FORWARD_OPTIONS_FLAGS {
    WDF_REQUEST_FORWARD_OPTION_SEND_AND_FORGET = 0x00000001
} WDF_REQUEST_FORWARD_OPTIONS_FLAGS;
typedef struct _WDF_REQUEST_FORWARD_OPTIONS {
    ULONG Size;
    ULONG Flags;
} WDF_REQUEST_FORWARD_OPTIONS, *PWDF_REQUEST_FORWARD_OPTIONS;
/* Send-and-forget is the one option declared: the child's driver gives the request away and is not
   told of its completion. */
static inline VOID WDF_REQUEST_FORWARD_OPTIONS_INIT(PWDF_REQUEST_FORWARD_OPTIONS o) {
    RtlZeroMemory(o, sizeof(*o));
    o->Size = sizeof(*o);
    o->Flags = WDF_REQUEST_FORWARD_OPTION_SEND_AND_FORGET;
}
/* Works only for a child whose initialisation called WdfPdoInitAllowForwardingRequestToParent. As
   with forwarding to an own queue, a failure leaves the request with the caller, who must complete
   it. */
NTSTATUS WdfRequestForwardToParentDeviceIoQueue(WDFREQUEST Request, WDFQUEUE ParentDeviceQueue,
                                                PWDF_REQUEST_FORWARD_OPTIONS ForwardOptions);

/* Memory. */
NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES Attributes, POOL_TYPE PoolType, ULONG PoolTag, size_t BufferSize,
                         WDFMEMORY* Memory, PVOID* Buffer);

/* Locks. */
NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES SpinLockAttributes, WDFSPINLOCK* SpinLock);
/* Not recursive: a thread that takes the lock again before releasing it deadlocks. Keep the
   guarded section short and do not block in it, for example on a wait lock. */
VOID WdfSpinLockAcquire(WDFSPINLOCK SpinLock);
VOID WdfSpinLockRelease(WDFSPINLOCK SpinLock);
NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES LockAttributes, WDFWAITLOCK* Lock);
/* A null Timeout waits without limit. The holder may block, unlike under a spin lock, but must
   release the lock on every path out. */
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK Lock, LONGLONG* Timeout);
VOID WdfWaitLockRelease(WDFWAITLOCK Lock);

#ifdef __cplusplus
}
#endif
