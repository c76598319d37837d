/* The bus driver's objects: the bus device's context, the context of a HID-stack request
 * handed to user mode, the children's identification, and the entry points of each
 * source file. */
#pragma once
#include <ntddk.h>
#include <usb.h>
#include <wdf.h>

#include "VbusPublic.h"

#define CONFIGURATION_DESCRIPTOR_BYTES 34
#define REPORT_DESCRIPTOR_BYTES 37
#define VBUS_AUDIO_CHILD_ID 1
#define VBUS_HID_CHILD_ID 2
#define VBUS_INTERFACES 4

typedef struct _DEVICE_CONTEXT {
    WDFDEVICE Device;
    UCHAR ConfigurationDescriptor[CONFIGURATION_DESCRIPTOR_BYTES];
    LONG PluggedHidChildren;
    WDFMEMORY ReportDescriptorMemory;
    PUCHAR ReportDescriptor;
    ULONG ReportDescriptorLength;
    UCHAR Configured;
    WDFQUEUE PendingHidRequestQueue;
    WDFQUEUE PendingSetReportQueue;
    WDFQUEUE PendingInterruptInQueue;
    WDFQUEUE PendingGetReportQueue;
    WDFQUEUE PendingExchangeQueue;
    ULONG AlternateSetting[VBUS_INTERFACES];
    LONG OpenHandleCount;
    /* Serialises the check-then-park steps of the report exchange. */
    WDFSPINLOCK ExchangeLock;
    /* Plug, unplug and the last close change the child list and the count together. */
    WDFWAITLOCK ChildLock;
} DEVICE_CONTEXT, *PDEVICE_CONTEXT;
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEVICE_CONTEXT, DeviceGetContext)

typedef struct _REQUEST_CONTEXT {
    PURB Urb;
    PUCHAR TransferBuffer;
    ULONG TransferBufferLength;
} REQUEST_CONTEXT, *PREQUEST_CONTEXT;
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(REQUEST_CONTEXT, RequestGetContext)

/* The identification description of a child, 24 bytes. */
typedef struct _CHILD_DESCRIPTION {
    WDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER Header;
    ULONG ChildId;
    ULONGLONG HardwareIdLength;
    PCWSTR HardwareId;
} CHILD_DESCRIPTION, *PCHILD_DESCRIPTION;

extern const WCHAR VbusAudioHardwareId[];
extern const WCHAR VbusHidHardwareId[];
extern const GUID GUID_DEVINTERFACE_NIVRA_VBUS;
extern const UCHAR VbusConfigurationDescriptor[CONFIGURATION_DESCRIPTOR_BYTES];

/* Driver.c */
NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
VOID VbusEvtDriverContextCleanup(WDFOBJECT DriverObject);

/* Device.c */
NTSTATUS VbusEvtDeviceAdd(WDFDRIVER Driver, PWDFDEVICE_INIT DeviceInit);
VOID VbusEvtDeviceContextCleanup(WDFOBJECT Device);
VOID VbusEvtDeviceFileCreate(WDFDEVICE Device, WDFREQUEST Request, WDFFILEOBJECT FileObject);
VOID VbusEvtFileClose(WDFFILEOBJECT FileObject);
VOID VbusEvtIoRead(WDFQUEUE Queue, WDFREQUEST Request, size_t Length);
VOID VbusEvtIoWrite(WDFQUEUE Queue, WDFREQUEST Request, size_t Length);
VOID VbusEvtIoDeviceControl(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                            size_t InputBufferLength, ULONG IoControlCode);

/* Child.c */
NTSTATUS VbusPlugInChild(WDFDEVICE Device, ULONG ChildId, PCWSTR HardwareId);
NTSTATUS VbusUnplugChild(WDFDEVICE Device, ULONG ChildId, PCWSTR HardwareId);
NTSTATUS VbusPlugInAudioChild(WDFDEVICE Device);
NTSTATUS VbusEvtChildListCreateDevice(WDFCHILDLIST ChildList, PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER Description,
                                      PWDFDEVICE_INIT ChildInit);
NTSTATUS VbusCreatePdo(WDFDEVICE Device, PWDFDEVICE_INIT ChildInit, PCWSTR HardwareId, ULONG ChildId);
VOID VbusPdoEvtIoInternalDeviceControl(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                                       size_t InputBufferLength, ULONG IoControlCode);
NTSTATUS VbusEvtDeviceProcessQueryInterfaceRequest(WDFDEVICE Device, LPGUID InterfaceType,
                                                   PINTERFACE ExposedInterface, PVOID ExposedInterfaceSpecificData);

/* Usb.c */
VOID VbusEvtIoInternalDeviceControl(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                                    size_t InputBufferLength, ULONG IoControlCode);
NTSTATUS VbusCreateHidReportDescriptor(PDEVICE_CONTEXT Context);
NTSTATUS VbusExchangeReport(PDEVICE_CONTEXT Context, WDFQUEUE Queue, WDFREQUEST Request);
PCSTR VbusUrbFunctionName(USHORT Function);
