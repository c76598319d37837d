/* The bus's two children: the virtual audio device, present for the bus's whole life,
 * and the emulated HID device, plugged on request. */
#include <ntstrsafe.h>
#include <wdmguid.h>

#include "Driver.h"
#include "Trace.h"

const WCHAR VbusAudioHardwareId[] = L"NivraVUSB\\NivraVad";
const WCHAR VbusHidHardwareId[] = L"USB\\VID_2F6E&PID_0101";
/* Three ids in one string, separated by zero characters: 71 characters, 142 bytes. */
static const WCHAR HidCompatibleIds[] = L"USB\\Class_03&SubClass_00&Prot_00\0USB\\Class_03&SubClass_00\0USB\\Class_03";
static const WCHAR ContainerId[] = L"{9713b768-a9be-11ea-9c24-b8ca3aa9af73}";
static const WCHAR DeviceDescription[] = L"Nivra Audio";
static const WCHAR DeviceLocation[] = L"Nivra Family Devices";
#define VBUS_LOCALE 0x409

static ULONGLONG WideLength(PCWSTR text) {
    ULONGLONG n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

static VOID InitDescription(PCHILD_DESCRIPTION description, ULONG childId, PCWSTR hardwareId) {
    WDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER_INIT(&description->Header, sizeof(*description));
    description->ChildId = childId;
    description->HardwareIdLength = WideLength(hardwareId);
    description->HardwareId = hardwareId;
}

static VOID InitString(PUNICODE_STRING string, PCWSTR text, USHORT bytes) {
    string->Buffer = (PWCH)text;
    string->Length = bytes;
    string->MaximumLength = bytes;
}

NTSTATUS VbusPlugInChild(WDFDEVICE Device, ULONG ChildId, PCWSTR HardwareId) {
    PDEVICE_CONTEXT context = DeviceGetContext(Device);
    CHILD_DESCRIPTION description;
    NTSTATUS status;

    PAGED_CODE();
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_CHILD, "plug child %u", (unsigned)ChildId);
    WdfWaitLockAcquire(context->ChildLock, NULL);
    if (ChildId == VBUS_HID_CHILD_ID && context->ReportDescriptor == NULL) {
        NTSTATUS built = VbusCreateHidReportDescriptor(context);
        if (!NT_SUCCESS(built))
            TraceEvents(TRACE_LEVEL_ERROR, TRACE_CHILD, "report descriptor not built 0x%08x", (unsigned)built);
    }
    InitDescription(&description, ChildId, HardwareId);
    status = WdfChildListAddOrUpdateChildDescriptionAsPresent(WdfFdoGetDefaultChildList(Device), &description.Header,
                                                              NULL);
    if (status == STATUS_OBJECT_NAME_EXISTS) {
        status = STATUS_INVALID_PARAMETER;
    } else if (NT_SUCCESS(status) && ChildId == VBUS_HID_CHILD_ID) {
        InterlockedIncrement(&context->PluggedHidChildren);
    }
    WdfWaitLockRelease(context->ChildLock);
    if (!NT_SUCCESS(status))
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_CHILD, "plug child %u failed 0x%08x", (unsigned)ChildId, (unsigned)status);
    return status;
}

NTSTATUS VbusUnplugChild(WDFDEVICE Device, ULONG ChildId, PCWSTR HardwareId) {
    PDEVICE_CONTEXT context = DeviceGetContext(Device);
    CHILD_DESCRIPTION description;
    NTSTATUS status;

    PAGED_CODE();
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_CHILD, "unplug child %u", (unsigned)ChildId);
    WdfWaitLockAcquire(context->ChildLock, NULL);
    InitDescription(&description, ChildId, HardwareId);
    status = WdfChildListUpdateChildDescriptionAsMissing(WdfFdoGetDefaultChildList(Device), &description.Header);
    if (status == STATUS_NO_SUCH_DEVICE)
        status = STATUS_INVALID_PARAMETER;
    else if (NT_SUCCESS(status))
        InterlockedDecrement(&context->PluggedHidChildren);
    WdfWaitLockRelease(context->ChildLock);
    if (!NT_SUCCESS(status))
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_CHILD, "unplug child %u failed 0x%08x", (unsigned)ChildId,
                    (unsigned)status);
    return status;
}

NTSTATUS VbusPlugInAudioChild(WDFDEVICE Device) {
    return VbusPlugInChild(Device, VBUS_AUDIO_CHILD_ID, VbusAudioHardwareId);
}

NTSTATUS VbusEvtChildListCreateDevice(WDFCHILDLIST ChildList, PWDF_CHILD_IDENTIFICATION_DESCRIPTION_HEADER Description,
                                      PWDFDEVICE_INIT ChildInit) {
    PCHILD_DESCRIPTION child = (PCHILD_DESCRIPTION)Description;
    PAGED_CODE();
    return VbusCreatePdo(WdfChildListGetDevice(ChildList), ChildInit, child->HardwareId, child->ChildId);
}

static VOID InterfaceNothing(PVOID Context) {
    UNREFERENCED_PARAMETER(Context);
}

static BOOLEAN TranslateBusAddress(PVOID Context, PHYSICAL_ADDRESS BusAddress, ULONG Length, PULONG AddressSpace,
                                   PPHYSICAL_ADDRESS TranslatedAddress) {
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(BusAddress);
    UNREFERENCED_PARAMETER(Length);
    UNREFERENCED_PARAMETER(AddressSpace);
    UNREFERENCED_PARAMETER(TranslatedAddress);
    return FALSE;
}

static PDMA_ADAPTER GetDmaAdapter(PVOID Context, struct _DEVICE_DESCRIPTION* DeviceDescriptor,
                                  PULONG NumberOfMapRegisters) {
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(DeviceDescriptor);
    UNREFERENCED_PARAMETER(NumberOfMapRegisters);
    return NULL;
}

static ULONG BusData(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length) {
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(DataType);
    UNREFERENCED_PARAMETER(Buffer);
    UNREFERENCED_PARAMETER(Offset);
    UNREFERENCED_PARAMETER(Length);
    return 0;
}

NTSTATUS VbusCreatePdo(WDFDEVICE Device, PWDFDEVICE_INIT ChildInit, PCWSTR HardwareId, ULONG ChildId) {
    UNICODE_STRING hardwareId, compatibleIds, containerId, description, location, instanceId;
    WCHAR instanceBuffer[8];
    WDF_IO_QUEUE_CONFIG queueConfig;
    WDF_DEVICE_PNP_CAPABILITIES pnp;
    WDF_DEVICE_POWER_CAPABILITIES power;
    WDF_QUERY_INTERFACE_CONFIG query;
    BUS_INTERFACE_STANDARD bus;
    WDFDEVICE child;
    WDFQUEUE queue;
    NTSTATUS status;

    UNREFERENCED_PARAMETER(Device);
    PAGED_CODE();
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_CHILD, "creating child %u", (unsigned)ChildId);

    WdfPdoInitAllowForwardingRequestToParent(ChildInit);
    WdfDeviceInitSetDeviceType(ChildInit, ChildId == VBUS_AUDIO_CHILD_ID ? FILE_DEVICE_SOUND : FILE_DEVICE_BUS_EXTENDER);
    InitString(&hardwareId, HardwareId, (USHORT)(WideLength(HardwareId) * sizeof(WCHAR)));
    if (!NT_SUCCESS(status = WdfPdoInitAssignDeviceID(ChildInit, &hardwareId)) ||
        !NT_SUCCESS(status = WdfPdoInitAddHardwareID(ChildInit, &hardwareId)))
        return status;
    if (ChildId == VBUS_AUDIO_CHILD_ID)
        compatibleIds = hardwareId;
    else
        InitString(&compatibleIds, HidCompatibleIds, (USHORT)sizeof(HidCompatibleIds));
    if (!NT_SUCCESS(status = WdfPdoInitAddCompatibleID(ChildInit, &compatibleIds)))
        return status;
    instanceId.Buffer = instanceBuffer;
    instanceId.Length = 0;
    instanceId.MaximumLength = (USHORT)sizeof(instanceBuffer);
    if (!NT_SUCCESS(status = RtlUnicodeStringPrintf(&instanceId, L"%02d", (int)ChildId)) ||
        !NT_SUCCESS(status = WdfPdoInitAssignInstanceID(ChildInit, &instanceId)))
        return status;
    InitString(&containerId, ContainerId, (USHORT)(sizeof(ContainerId) - sizeof(WCHAR)));
    if (!NT_SUCCESS(status = WdfPdoInitAssignContainerID(ChildInit, &containerId)))
        return status;
    InitString(&description, DeviceDescription, (USHORT)(sizeof(DeviceDescription) - sizeof(WCHAR)));
    InitString(&location, DeviceLocation, (USHORT)(sizeof(DeviceLocation) - sizeof(WCHAR)));
    if (!NT_SUCCESS(status = WdfPdoInitAddDeviceText(ChildInit, &description, &location, VBUS_LOCALE)))
        return status;
    WdfPdoInitSetDefaultLocale(ChildInit, VBUS_LOCALE);

    if (!NT_SUCCESS(status = WdfDeviceCreate(&ChildInit, WDF_NO_OBJECT_ATTRIBUTES, &child))) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_CHILD, "WdfDeviceCreate of child %u failed 0x%08x", (unsigned)ChildId,
                    (unsigned)status);
        return status;
    }
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
    queueConfig.EvtIoInternalDeviceControl = VbusPdoEvtIoInternalDeviceControl;
    if (!NT_SUCCESS(status = WdfIoQueueCreate(child, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue))) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_CHILD, "queue of child %u failed 0x%08x", (unsigned)ChildId,
                    (unsigned)status);
        return status;
    }

    WDF_DEVICE_PNP_CAPABILITIES_INIT(&pnp);
    pnp.EjectSupported = WdfTrue;
    pnp.Removable = WdfTrue;
    pnp.SurpriseRemovalOK = WdfTrue;
    pnp.Address = ChildId;
    pnp.UINumber = ChildId;
    WdfDeviceSetPnpCapabilities(child, &pnp);

    WDF_DEVICE_POWER_CAPABILITIES_INIT(&power);
    power.DeviceD1 = WdfTrue;
    power.WakeFromD1 = WdfTrue;
    power.DeviceState[PowerSystemWorking] = PowerDeviceD1;
    power.DeviceState[PowerSystemSleeping1] = PowerDeviceD1;
    power.DeviceState[PowerSystemSleeping2] = PowerDeviceD2;
    power.DeviceState[PowerSystemSleeping3] = PowerDeviceD2;
    power.DeviceState[PowerSystemHibernate] = PowerDeviceD3;
    power.DeviceState[PowerSystemShutdown] = PowerDeviceD3;
    power.DeviceWake = PowerDeviceD1;
    WdfDeviceSetPowerCapabilities(child, &power);

    RtlZeroMemory(&bus, sizeof(bus));
    bus.Size = sizeof(bus);
    bus.Version = 1;
    bus.Context = child;
    bus.InterfaceReference = InterfaceNothing;
    bus.InterfaceDereference = InterfaceNothing;
    bus.TranslateBusAddress = TranslateBusAddress;
    bus.GetDmaAdapter = GetDmaAdapter;
    bus.SetBusData = BusData;
    bus.GetBusData = BusData;
    WDF_QUERY_INTERFACE_CONFIG_INIT(&query, (PINTERFACE)&bus, &GUID_BUS_INTERFACE_STANDARD,
                                    VbusEvtDeviceProcessQueryInterfaceRequest);
    status = WdfDeviceAddQueryInterface(child, &query);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_CHILD, "child %u created 0x%08x", (unsigned)ChildId, (unsigned)status);
    return status;
}

VOID VbusPdoEvtIoInternalDeviceControl(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                                       size_t InputBufferLength, ULONG IoControlCode) {
    WDF_REQUEST_FORWARD_OPTIONS options;
    NTSTATUS status;
    UNREFERENCED_PARAMETER(OutputBufferLength);
    UNREFERENCED_PARAMETER(InputBufferLength);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_CHILD, "internal control 0x%x to the bus", (unsigned)IoControlCode);
    WDF_REQUEST_FORWARD_OPTIONS_INIT(&options);
    status = WdfRequestForwardToParentDeviceIoQueue(
        Request, WdfDeviceGetDefaultQueue(WdfPdoGetParent(WdfIoQueueGetDevice(Queue))), &options);
    if (!NT_SUCCESS(status))
        WdfRequestComplete(Request, status);
}

NTSTATUS VbusEvtDeviceProcessQueryInterfaceRequest(WDFDEVICE Device, LPGUID InterfaceType,
                                                   PINTERFACE ExposedInterface, PVOID ExposedInterfaceSpecificData) {
    UNREFERENCED_PARAMETER(Device);
    UNREFERENCED_PARAMETER(ExposedInterface);
    UNREFERENCED_PARAMETER(ExposedInterfaceSpecificData);
    if (RtlEqualMemory(InterfaceType, &GUID_BUS_INTERFACE_STANDARD, sizeof(GUID)))
        TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_CHILD, "query for the standard bus interface");
    else if (RtlEqualMemory(InterfaceType, &USB_BUS_INTERFACE_USBDI_GUID, sizeof(GUID)))
        TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_CHILD, "query for the USBDI bus interface");
    return STATUS_SUCCESS;
}
