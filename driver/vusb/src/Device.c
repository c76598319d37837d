/* The bus device: its creation, file objects and the user I/O controls of its interface. */
#include "Driver.h"
#include "Trace.h"

const GUID GUID_DEVINTERFACE_NIVRA_VBUS = NIVRA_VBUS_GUID_INIT;

static NTSTATUS CreateManualQueue(WDFDEVICE device, WDFQUEUE* queue, PCSTR name) {
    WDF_IO_QUEUE_CONFIG config;
    NTSTATUS status;
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, queue);
    if (!NT_SUCCESS(status))
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_DRIVER, "creating %s failed 0x%08x", name, (unsigned)status);
    return status;
}

NTSTATUS VbusEvtDeviceAdd(WDFDRIVER Driver, PWDFDEVICE_INIT DeviceInit) {
    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_CHILD_LIST_CONFIG listConfig;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_IO_QUEUE_CONFIG queueConfig;
    PNP_BUS_INFORMATION busInformation;
    WDFDEVICE device;
    WDFQUEUE queue;
    PDEVICE_CONTEXT context;
    NTSTATUS status;

    UNREFERENCED_PARAMETER(Driver);
    PAGED_CODE();
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_DRIVER, "device add %p", (void*)DeviceInit);

    WdfDeviceInitSetDeviceType(DeviceInit, FILE_DEVICE_BUS_EXTENDER);
    WdfDeviceInitSetExclusive(DeviceInit, FALSE);
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, VbusEvtDeviceFileCreate, VbusEvtFileClose, WDF_NO_EVENT_CALLBACK);
    WdfDeviceInitSetFileObjectConfig(DeviceInit, &fileConfig, WDF_NO_OBJECT_ATTRIBUTES);
    WDF_CHILD_LIST_CONFIG_INIT(&listConfig, sizeof(CHILD_DESCRIPTION), VbusEvtChildListCreateDevice);
    WdfFdoInitSetDefaultChildListConfig(DeviceInit, &listConfig, WDF_NO_OBJECT_ATTRIBUTES);

    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DEVICE_CONTEXT);
    attributes.EvtCleanupCallback = VbusEvtDeviceContextCleanup;
    status = WdfDeviceCreate(&DeviceInit, &attributes, &device);
    if (!NT_SUCCESS(status)) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_DRIVER, "WdfDeviceCreate failed 0x%08x", (unsigned)status);
        return status;
    }
    context = DeviceGetContext(device);
    context->Device = device;

    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
    queueConfig.EvtIoRead = VbusEvtIoRead;
    queueConfig.EvtIoWrite = VbusEvtIoWrite;
    queueConfig.EvtIoDeviceControl = VbusEvtIoDeviceControl;
    queueConfig.EvtIoInternalDeviceControl = VbusEvtIoInternalDeviceControl;
    status = WdfIoQueueCreate(device, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue);
    if (!NT_SUCCESS(status)) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_DRIVER, "creating the default queue failed 0x%08x", (unsigned)status);
        return status;
    }
    if (!NT_SUCCESS(status = CreateManualQueue(device, &context->PendingSetReportQueue, "PendingSetReportQueue")) ||
        !NT_SUCCESS(status = CreateManualQueue(device, &context->PendingInterruptInQueue, "PendingInterruptInQueue")) ||
        !NT_SUCCESS(status = CreateManualQueue(device, &context->PendingGetReportQueue, "PendingGetReportQueue")) ||
        !NT_SUCCESS(status = CreateManualQueue(device, &context->PendingHidRequestQueue, "PendingHidRequestQueue")) ||
        !NT_SUCCESS(status = CreateManualQueue(device, &context->PendingExchangeQueue, "PendingExchangeQueue")))
        return status;

    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    status = WdfSpinLockCreate(&attributes, &context->ExchangeLock);
    if (NT_SUCCESS(status))
        status = WdfWaitLockCreate(&attributes, &context->ChildLock);
    if (!NT_SUCCESS(status)) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_DRIVER, "creating the locks failed 0x%08x", (unsigned)status);
        return status;
    }

    status = WdfDeviceCreateDeviceInterface(device, &GUID_DEVINTERFACE_NIVRA_VBUS, NULL);
    if (!NT_SUCCESS(status)) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_DRIVER, "WdfDeviceCreateDeviceInterface failed 0x%08x", (unsigned)status);
        return status;
    }
    RtlCopyMemory(context->ConfigurationDescriptor, VbusConfigurationDescriptor, CONFIGURATION_DESCRIPTOR_BYTES);

    busInformation.BusTypeGuid = GUID_DEVINTERFACE_NIVRA_VBUS;
    busInformation.LegacyBusType = PNPBus;
    busInformation.BusNumber = 0;
    WdfDeviceSetBusInformationForChildren(device, &busInformation);
    return VbusPlugInAudioChild(device);
}

VOID VbusEvtDeviceContextCleanup(WDFOBJECT Device) {
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_DRIVER, "bus device cleanup %p", Device);
}

VOID VbusEvtDeviceFileCreate(WDFDEVICE Device, WDFREQUEST Request, WDFFILEOBJECT FileObject) {
    PDEVICE_CONTEXT context = DeviceGetContext(Device);
    LONG count = InterlockedIncrement(&context->OpenHandleCount);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_DRIVER, "file %p opened, %d open", (void*)FileObject, (int)count);
    WdfRequestComplete(Request, STATUS_SUCCESS);
}

VOID VbusEvtFileClose(WDFFILEOBJECT FileObject) {
    WDFDEVICE device = WdfFileObjectGetDevice(FileObject);
    PDEVICE_CONTEXT context = DeviceGetContext(device);
    LONG count = InterlockedDecrement(&context->OpenHandleCount);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_DRIVER, "file %p closed, %d open", (void*)FileObject, (int)count);
    /* The HID child lives only while a handle of the interface is open. */
    if (count == 0 && InterlockedExchangeAdd(&context->PluggedHidChildren, 0) != 0)
        VbusUnplugChild(device, VBUS_HID_CHILD_ID, VbusHidHardwareId);
}

VOID VbusEvtIoRead(WDFQUEUE Queue, WDFREQUEST Request, size_t Length) {
    UNREFERENCED_PARAMETER(Queue);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_READ_WRITE, "read of %u bytes refused", (unsigned)Length);
    WdfRequestComplete(Request, STATUS_INVALID_DEVICE_REQUEST);
}

VOID VbusEvtIoWrite(WDFQUEUE Queue, WDFREQUEST Request, size_t Length) {
    UNREFERENCED_PARAMETER(Queue);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_READ_WRITE, "write of %u bytes refused", (unsigned)Length);
    WdfRequestComplete(Request, STATUS_INVALID_DEVICE_REQUEST);
}

static NTSTATUS Echo(WDFREQUEST request, size_t outputLength, ULONG_PTR* information) {
    PVOID input;
    size_t inputLength;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &input, &inputLength);
    if (!NT_SUCCESS(status))
        return status;
    /* One system buffer holds the input; never report more than the caller can take. */
    *information = min(inputLength, outputLength);
    return STATUS_SUCCESS;
}

static NTSTATUS GetReportDescriptor(PDEVICE_CONTEXT context, WDFREQUEST request, ULONG_PTR* information) {
    PVOID output;
    size_t outputLength;
    NTSTATUS status;
    if (context->ReportDescriptorLength == 0)
        return STATUS_SUCCESS;
    status = WdfRequestRetrieveOutputBuffer(request, context->ReportDescriptorLength, &output, &outputLength);
    if (!NT_SUCCESS(status))
        return status;
    RtlCopyMemory(output, context->ReportDescriptor, context->ReportDescriptorLength);
    *information = context->ReportDescriptorLength;
    return STATUS_SUCCESS;
}

static NTSTATUS GetStatus(PDEVICE_CONTEXT context, WDFREQUEST request, ULONG_PTR* information) {
    PUCHAR output;
    size_t outputLength;
    ULONG words[4];
    ULONG i;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(BUS_STATUS), (PVOID*)&output, &outputLength);
    if (!NT_SUCCESS(status))
        return status;
    words[0] = 1;
    words[1] = (ULONG)InterlockedExchangeAdd(&context->PluggedHidChildren, 0);
    words[2] = context->ReportDescriptorLength;
    words[3] = 0;
    for (i = 0; i < 16; ++i)
        output[i] = (UCHAR)(words[i / 4] >> (8 * (i % 4)));
    *information = sizeof(BUS_STATUS);
    return STATUS_SUCCESS;
}

VOID VbusEvtIoDeviceControl(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                            size_t InputBufferLength, ULONG IoControlCode) {
    WDFDEVICE device = WdfIoQueueGetDevice(Queue);
    PDEVICE_CONTEXT context = DeviceGetContext(device);
    ULONG_PTR information = 0;
    NTSTATUS status;

    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_DRIVER, "control 0x%x in %u out %u", (unsigned)IoControlCode,
                (unsigned)InputBufferLength, (unsigned)OutputBufferLength);
    switch (IoControlCode) {
    case IOCTL_VBUS_ECHO:
        status = Echo(Request, OutputBufferLength, &information);
        break;
    case IOCTL_VBUS_PLUG_HID:
        status = VbusPlugInChild(device, VBUS_HID_CHILD_ID, VbusHidHardwareId);
        break;
    case IOCTL_VBUS_UNPLUG_HID:
        status = VbusUnplugChild(device, VBUS_HID_CHILD_ID, VbusHidHardwareId);
        break;
    case IOCTL_VBUS_EXCHANGE_REPORT:
        status = VbusExchangeReport(context, Queue, Request);
        if (status == STATUS_PENDING)
            return;
        break;
    case IOCTL_VBUS_GET_REPORT_DESCRIPTOR:
        status = GetReportDescriptor(context, Request, &information);
        break;
    case IOCTL_VBUS_GET_STATUS:
        status = GetStatus(context, Request, &information);
        break;
    default:
        status = STATUS_INVALID_PARAMETER;
        break;
    }
    if (!NT_SUCCESS(status))
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_DRIVER, "control 0x%x failed 0x%08x", (unsigned)IoControlCode,
                    (unsigned)status);
    WdfRequestCompleteWithInformation(Request, status, information);
}
