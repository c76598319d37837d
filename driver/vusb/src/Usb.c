/* The emulated USB HID device: descriptors, the internal I/O controls and URBs that the
 * HID stack sends the child, the HID class requests, and the report exchange with user
 * mode. */
#include "Driver.h"
#include "Trace.h"

#define USB_REQUEST_TYPE_CLASS 1
#define USB_REQUEST_GET_STATUS 0x00
#define USB_REQUEST_CLEAR_FEATURE 0x01
#define USB_REQUEST_SET_FEATURE 0x03
#define USB_REQUEST_GET_DESCRIPTOR 0x06
#define HID_GET_REPORT 0x01
#define HID_SET_REPORT 0x09
#define HID_SET_IDLE 0x0A
#define HID_INTERFACE 3
#define RECORD_BYTES 40
#define POOL_TAG 0x73557A57 /* 'WzUs' */

static const UCHAR DeviceDescriptor[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 16,
                                           (UCHAR)(VBUS_VENDOR_ID & 0xFF), (UCHAR)(VBUS_VENDOR_ID >> 8),
                                           0x01, 0x01, 0x01, 0x01, 1, 2, 0, 1};

const UCHAR VbusConfigurationDescriptor[CONFIGURATION_DESCRIPTOR_BYTES] = {
    0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x03, 0x80, 0x32,  /* configuration */
    0x09, 0x04, 0x03, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00,  /* interface 3, HID */
    0x09, 0x21, 0x00, 0x01, 0x00, 0x01, 0x22, 0x00, 0x00,  /* HID, report length written at the first plug */
    0x07, 0x05, 0x83, 0x03, 0x24, 0x00, 0x08};             /* interrupt IN endpoint 3 */
#define HID_DESCRIPTOR_OFFSET 18
#define HID_REPORT_LENGTH_OFFSET 25

static const UCHAR ReportDescriptor[REPORT_DESCRIPTOR_BYTES] = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x71, 0x09, 0xE9, 0x15, 0x00, 0x25, 0x01, 0x35, 0x00, 0x45, 0x01, 0x65,
    0x00, 0x55, 0x00, 0x75, 0x01, 0x95, 0x01, 0x81, 0x06, 0x09, 0xEA, 0x81, 0x06, 0x95, 0x06, 0x81, 0x03, 0xC0};

static const UCHAR LanguageDescriptor[4] = {0x04, 0x03, 0x09, 0x04};
/* Strings 1 to 3: the first character holds the descriptor type in its high byte. */
static const WCHAR Manufacturer[] = L"\x0300Nivra";
static const WCHAR Product[] = L"\x0300Nivra Audio";
static const WCHAR Configuration[] = L"\x0300Nivra Audio";
static PCWSTR const Strings[] = {NULL, Manufacturer, Product, Configuration};

typedef struct _INTERFACE_ENTRY {
    UCHAR Class, SubClass, Protocol;
    USBD_PIPE_INFORMATION Pipe;
} INTERFACE_ENTRY;
static const INTERFACE_ENTRY Interfaces[VBUS_INTERFACES] = {
    {1, 1, 0, {0, 0, 0, UsbdPipeTypeControl, NULL, 0, 0}},
    {1, 2, 0, {100, 0x01, 1, UsbdPipeTypeIsochronous, (USBD_PIPE_HANDLE)1, 0x01000000, 0}},
    {1, 2, 0, {100, 0x84, 1, UsbdPipeTypeIsochronous, (USBD_PIPE_HANDLE)0x84, 0x01000000, 0}},
    {3, 0, 0, {8, 0x83, 8, UsbdPipeTypeInterrupt, (USBD_PIPE_HANDLE)0x83, 0x01000000, 0x24}},
};

PCSTR VbusUrbFunctionName(USHORT Function) {
    static PCSTR const names[] = {
        "URB_FUNCTION_SELECT_CONFIGURATION", "URB_FUNCTION_SELECT_INTERFACE", "URB_FUNCTION_ABORT_PIPE",
        "URB_FUNCTION_TAKE_FRAME_LENGTH_CONTROL", "URB_FUNCTION_RELEASE_FRAME_LENGTH_CONTROL",
        "URB_FUNCTION_GET_FRAME_LENGTH", "URB_FUNCTION_SET_FRAME_LENGTH", "URB_FUNCTION_GET_CURRENT_FRAME_NUMBER",
        "URB_FUNCTION_CONTROL_TRANSFER", "URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER", "URB_FUNCTION_ISOCH_TRANSFER",
        "URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE", "URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE",
        "URB_FUNCTION_SET_FEATURE_TO_DEVICE", "URB_FUNCTION_SET_FEATURE_TO_INTERFACE",
        "URB_FUNCTION_SET_FEATURE_TO_ENDPOINT", "URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE",
        "URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE", "URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT",
        "URB_FUNCTION_GET_STATUS_FROM_DEVICE", "URB_FUNCTION_GET_STATUS_FROM_INTERFACE",
        "URB_FUNCTION_GET_STATUS_FROM_ENDPOINT", "URB_FUNCTION_RESERVED_0X0016", "URB_FUNCTION_VENDOR_DEVICE",
        "URB_FUNCTION_VENDOR_INTERFACE", "URB_FUNCTION_VENDOR_ENDPOINT", "URB_FUNCTION_CLASS_DEVICE",
        "URB_FUNCTION_CLASS_INTERFACE", "URB_FUNCTION_CLASS_ENDPOINT", "URB_FUNCTION_RESERVE_0X001D",
        "URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL", "URB_FUNCTION_CLASS_OTHER", "URB_FUNCTION_VENDOR_OTHER",
        "URB_FUNCTION_GET_STATUS_FROM_OTHER", "URB_FUNCTION_CLEAR_FEATURE_TO_OTHER",
        "URB_FUNCTION_SET_FEATURE_TO_OTHER", "URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT",
        "URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT", "URB_FUNCTION_GET_CONFIGURATION", "URB_FUNCTION_GET_INTERFACE",
        "URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE", "URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE",
        "URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR"};
    if (Function < ARRAYSIZE(names))
        return names[Function];
    if (Function == URB_FUNCTION_SYNC_RESET_PIPE)
        return "URB_FUNCTION_SYNC_RESET_PIPE";
    if (Function == URB_FUNCTION_SYNC_CLEAR_STALL)
        return "URB_FUNCTION_SYNC_CLEAR_STALL";
    if (Function == URB_FUNCTION_CONTROL_TRANSFER_EX)
        return "URB_FUNCTION_CONTROL_TRANSFER_EX";
    return "URB FN???";
}

NTSTATUS VbusCreateHidReportDescriptor(PDEVICE_CONTEXT Context) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDFMEMORY memory;
    PVOID buffer;
    NTSTATUS status;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = Context->Device;
    status = WdfMemoryCreate(&attributes, PagedPool, POOL_TAG, REPORT_DESCRIPTOR_BYTES, &memory, &buffer);
    if (!NT_SUCCESS(status))
        return status;
    RtlCopyMemory(buffer, ReportDescriptor, REPORT_DESCRIPTOR_BYTES);
    Context->ReportDescriptorMemory = memory;
    Context->ReportDescriptor = (PUCHAR)buffer;
    Context->ReportDescriptorLength = REPORT_DESCRIPTOR_BYTES;
    Context->ConfigurationDescriptor[HID_REPORT_LENGTH_OFFSET] = REPORT_DESCRIPTOR_BYTES;
    Context->ConfigurationDescriptor[HID_REPORT_LENGTH_OFFSET + 1] = 0;
    return STATUS_SUCCESS;
}

/* Copies min(length, size) bytes and gives the count as the request's information. */
static VOID CopyOut(WDFREQUEST request, PVOID buffer, ULONG length, const VOID* data, ULONG size) {
    ULONG n = min(length, size);
    if (n != 0 && buffer != NULL)
        RtlCopyMemory(buffer, data, n);
    WdfRequestSetInformation(request, n);
}

/* Fills count interface records from first, each within the URB's end. */
static NTSTATUS FillPipeInformation(PDEVICE_CONTEXT context, PUSBD_INTERFACE_INFORMATION first, ULONG count,
                                    PUCHAR urbEnd) {
    PUCHAR at = (PUCHAR)first;
    ULONG i;
    for (i = 0; i < count; ++i) {
        PUSBD_INTERFACE_INFORMATION record = (PUSBD_INTERFACE_INFORMATION)at;
        ULONG n, a;
        if (at + sizeof(USBD_INTERFACE_INFORMATION) > urbEnd || record->Length < sizeof(USBD_INTERFACE_INFORMATION) ||
            at + record->Length > urbEnd)
            return STATUS_INVALID_PARAMETER;
        n = record->InterfaceNumber;
        a = record->AlternateSetting;
        if (n >= VBUS_INTERFACES)
            return STATUS_INVALID_PARAMETER;
        record->InterfaceHandle = (USBD_INTERFACE_HANDLE)(ULONG_PTR)n;
        record->Class = Interfaces[n].Class;
        record->SubClass = Interfaces[n].SubClass;
        record->Protocol = Interfaces[n].Protocol;
        context->AlternateSetting[n] = a;
        if (n == HID_INTERFACE || ((n == 1 || n == 2) && a != 0))
            record->NumberOfPipes = 1;
        if (record->NumberOfPipes != 0) {
            record->Pipes[0] = Interfaces[n].Pipe;
            record->Pipes[0].MaximumPacketSize = (USHORT)(record->Pipes[0].MaximumPacketSize * a);
        }
        at += record->Length;
    }
    return STATUS_SUCCESS;
}

static NTSTATUS SelectConfiguration(PDEVICE_CONTEXT context, PURB urb) {
    struct _URB_SELECT_CONFIGURATION* select = &urb->UrbSelectConfiguration;
    PUCHAR end = (PUCHAR)urb + urb->UrbHeader.Length;
    NTSTATUS status = STATUS_SUCCESS;
    if (select->ConfigurationDescriptor == NULL) {
        context->Configured = 0;
    } else {
        if ((PUCHAR)&select->Interface > end)
            return STATUS_INVALID_PARAMETER;
        select->ConfigurationHandle = (USBD_CONFIGURATION_HANDLE)1;
        context->Configured = 1;
        status = FillPipeInformation(context, &select->Interface, select->ConfigurationDescriptor->bNumInterfaces, end);
    }
    urb->UrbHeader.Status = NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_INVALID_PARAMETER;
    return status;
}

static NTSTATUS SelectInterface(PDEVICE_CONTEXT context, PURB urb) {
    NTSTATUS status = FillPipeInformation(context, &urb->UrbSelectInterface.Interface, 1,
                                          (PUCHAR)urb + urb->UrbHeader.Length);
    urb->UrbHeader.Status = NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_INVALID_PARAMETER;
    return status;
}

static NTSTATUS GetDescriptorFromDevice(PDEVICE_CONTEXT context, WDFREQUEST request, UCHAR type, UCHAR index,
                                        PVOID buffer, ULONG length, PURB urb) {
    urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    WdfRequestSetInformation(request, 0);
    switch (type) {
    case 1:
        CopyOut(request, buffer, length, DeviceDescriptor, sizeof(DeviceDescriptor));
        break;
    case 2:
        CopyOut(request, buffer, length, context->ConfigurationDescriptor, CONFIGURATION_DESCRIPTOR_BYTES);
        break;
    case 3:
        if (index == 0) {
            CopyOut(request, buffer, length, LanguageDescriptor, sizeof(LanguageDescriptor));
        } else if (index < ARRAYSIZE(Strings)) {
            UCHAR descriptor[64];
            PCWSTR text = Strings[index];
            ULONG characters = 0, i;
            while (text[characters] != 0)
                ++characters;
            descriptor[0] = (UCHAR)(characters * 2);
            descriptor[1] = 3;
            for (i = 1; i < characters && 2 * i + 1 < sizeof(descriptor); ++i) {
                descriptor[2 * i] = (UCHAR)(text[i] & 0xFF);
                descriptor[2 * i + 1] = (UCHAR)(text[i] >> 8);
            }
            CopyOut(request, buffer, length, descriptor, descriptor[0]);
        } else {
            /* No string beyond the table. */
            urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
            return STATUS_INVALID_PARAMETER;
        }
        break;
    default:
        break;
    }
    return STATUS_SUCCESS;
}

static NTSTATUS GetDescriptorFromInterface(PDEVICE_CONTEXT context, WDFREQUEST request, UCHAR type, PVOID buffer,
                                           ULONG length, PURB urb) {
    urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    WdfRequestSetInformation(request, 0);
    if (type == 0x21)
        CopyOut(request, buffer, length, context->ConfigurationDescriptor + HID_DESCRIPTOR_OFFSET, 9);
    else if (type == 0x22 && context->ReportDescriptor != NULL)
        CopyOut(request, buffer, length, context->ReportDescriptor, context->ReportDescriptorLength);
    return STATUS_SUCCESS;
}

/* Writes kind, report id and transfer length into a waiting exchange request's record. */
static NTSTATUS AnswerExchange(WDFREQUEST exchange, USHORT kind, UCHAR reportId, ULONG transferLength,
                               PUCHAR* record) {
    size_t length;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(exchange, RECORD_BYTES, (PVOID*)record, &length);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(exchange, status);
        return status;
    }
    (*record)[0] = (UCHAR)kind;
    (*record)[1] = 0;
    (*record)[2] = reportId;
    (*record)[3] = 0;
    (*record)[4] = (UCHAR)(transferLength & 0xFF);
    (*record)[5] = (UCHAR)((transferLength >> 8) & 0xFF);
    return STATUS_SUCCESS;
}

static VOID Remember(WDFREQUEST request, PURB urb, PVOID buffer, ULONG length) {
    PREQUEST_CONTEXT context = NULL;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, REQUEST_CONTEXT);
    if (NT_SUCCESS(WdfObjectAllocateContext(request, &attributes, (PVOID*)&context))) {
        context->Urb = urb;
        context->TransferBuffer = (PUCHAR)buffer;
        context->TransferBufferLength = length;
    }
}

/* A request a queue refuses is completed with the refusal rather than lost. */
static NTSTATUS Park(WDFREQUEST request, WDFQUEUE queue) {
    NTSTATUS status = WdfRequestForwardToIoQueue(request, queue);
    if (!NT_SUCCESS(status))
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_EXCHANGE, "parking %p failed 0x%08x", (void*)request, (unsigned)status);
    return NT_SUCCESS(status) ? STATUS_PENDING : status;
}

/* The request waits in its queue before user mode learns of it, so that an answer can
 * never arrive before the request it answers. */
static NTSTATUS HandOver(WDFREQUEST request, WDFREQUEST exchange, WDFQUEUE queue) {
    NTSTATUS status = Park(request, queue);
    if (status != STATUS_PENDING) {
        WdfRequestComplete(exchange, status);
        return status;
    }
    WdfRequestCompleteWithInformation(exchange, STATUS_SUCCESS, RECORD_BYTES);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_EXCHANGE, "request %p handed to user mode", (void*)request);
    return STATUS_PENDING;
}

static NTSTATUS QueueReportRequest(PDEVICE_CONTEXT context, WDFREQUEST request, PURB urb, USHORT kind,
                                   UCHAR reportId, PVOID buffer, ULONG length) {
    WDFREQUEST exchange;
    PUCHAR record;
    NTSTATUS status;
    Remember(request, urb, buffer, length);
    WdfSpinLockAcquire(context->ExchangeLock);
    status = WdfIoQueueRetrieveNextRequest(context->PendingExchangeQueue, &exchange);
    if (!NT_SUCCESS(status)) {
        status = Park(request, context->PendingHidRequestQueue);
        WdfSpinLockRelease(context->ExchangeLock);
        return status;
    }
    WdfSpinLockRelease(context->ExchangeLock);
    status = AnswerExchange(exchange, kind, reportId, length, &record);
    if (!NT_SUCCESS(status))
        return status;
    return HandOver(request, exchange, kind == REPORT_KIND_GET_REPORT ? context->PendingGetReportQueue
                                                                      : context->PendingInterruptInQueue);
}

static NTSTATUS QueueSetReport(PDEVICE_CONTEXT context, WDFREQUEST request, PURB urb, UCHAR reportId, PUCHAR buffer,
                               ULONG length) {
    WDFREQUEST exchange;
    PUCHAR record;
    NTSTATUS status;
    /* The report id byte and at most a record's data. */
    if (length < 1 || length > REPORT_DATA_BYTES + 1 || buffer == NULL) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_EXCHANGE, "SET_REPORT of %u bytes refused", (unsigned)length);
        return STATUS_INVALID_PARAMETER;
    }
    status = WdfIoQueueRetrieveNextRequest(context->PendingExchangeQueue, &exchange);
    if (!NT_SUCCESS(status)) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_EXCHANGE, "SET_REPORT with no exchange waiting");
        return STATUS_DEVICE_DATA_ERROR;
    }
    status = AnswerExchange(exchange, REPORT_KIND_SET_REPORT, reportId, length, &record);
    if (!NT_SUCCESS(status))
        return status;
    Remember(request, urb, buffer, length);
    RtlCopyMemory(record + 8, buffer + 1, length - 1);
    return HandOver(request, exchange, context->PendingSetReportQueue);
}

static NTSTATUS HandleHidClassRequest(PDEVICE_CONTEXT context, WDFREQUEST request, PURB urb, UCHAR code,
                                      USHORT value, PVOID buffer, ULONG length) {
    urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    switch (code) {
    case HID_GET_REPORT:
        return QueueReportRequest(context, request, urb, REPORT_KIND_GET_REPORT, (UCHAR)(value & 0xFF), buffer, length);
    case HID_SET_REPORT:
        return QueueSetReport(context, request, urb, (UCHAR)(value & 0xFF), (PUCHAR)buffer, length);
    case HID_SET_IDLE:
        TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_USB, "SET_IDLE report %u for %u ms", (unsigned)(value & 0xFF),
                    (unsigned)((value >> 8) * 4));
        return STATUS_SUCCESS;
    default:
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_USB, "HID class request 0x%02x not supported", (unsigned)code);
        return STATUS_DEVICE_DATA_ERROR;
    }
}

static NTSTATUS HandleClassInterface(PDEVICE_CONTEXT context, WDFREQUEST request, PURB urb, UCHAR code,
                                     USHORT value, USHORT index, PVOID buffer, ULONG length) {
    if ((index & 0xFF) != HID_INTERFACE) {
        urb->UrbHeader.Status = USBD_STATUS_BAD_INTERFACE_DESCRIPTOR;
        return STATUS_INVALID_PARAMETER;
    }
    return HandleHidClassRequest(context, request, urb, code, value, buffer, length);
}

static NTSTATUS HandleControlTransfer(PDEVICE_CONTEXT context, WDFREQUEST request, PURB urb) {
    struct _URB_CONTROL_TRANSFER* transfer = &urb->UrbControlTransfer;
    const PUCHAR setup = transfer->SetupPacket;
    UCHAR requestType = setup[0];
    UCHAR code = setup[1];
    USHORT value = (USHORT)(setup[2] | (setup[3] << 8));
    USHORT index = (USHORT)(setup[4] | (setup[5] << 8));
    UCHAR type = (UCHAR)((requestType >> 5) & 3);
    UCHAR recipient = (UCHAR)(requestType & 0x1F);
    if (type == USB_REQUEST_TYPE_CLASS)
        return HandleClassInterface(context, request, urb, code, value, index, transfer->TransferBuffer,
                                    transfer->TransferBufferLength);
    if (type != 0)
        return STATUS_DEVICE_DATA_ERROR;
    if (code == USB_REQUEST_GET_DESCRIPTOR) {
        if (recipient == 0)
            return GetDescriptorFromDevice(context, request, (UCHAR)(value >> 8), (UCHAR)(value & 0xFF),
                                           transfer->TransferBuffer, transfer->TransferBufferLength, urb);
        if (recipient == 1)
            return GetDescriptorFromInterface(context, request, (UCHAR)(value >> 8), transfer->TransferBuffer,
                                              transfer->TransferBufferLength, urb);
        return STATUS_DEVICE_DATA_ERROR;
    }
    if (code != USB_REQUEST_GET_STATUS && code != USB_REQUEST_CLEAR_FEATURE && code != USB_REQUEST_SET_FEATURE)
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_USB, "standard request 0x%02x not supported", (unsigned)code);
    return STATUS_DEVICE_DATA_ERROR;
}

static NTSTATUS HandleClassEndpoint(PURB urb) {
    struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST* r = &urb->UrbControlVendorClassRequest;
    UCHAR endpoint = (UCHAR)(r->Index & 0xFF);
    if (endpoint == 0x01 || endpoint == 0x84) {
        if (r->Request != 0x01)
            TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_USB, "endpoint request 0x%02x", (unsigned)r->Request);
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return STATUS_SUCCESS;
    }
    urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
    return STATUS_UNSUCCESSFUL;
}

static NTSTATUS DispatchUrb(PDEVICE_CONTEXT context, WDFREQUEST request, PURB urb) {
    USHORT function;
    if (urb == NULL || urb->UrbHeader.Length < sizeof(struct _URB_HEADER))
        return STATUS_INVALID_PARAMETER;
    function = urb->UrbHeader.Function;
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_USB, "%s", VbusUrbFunctionName(function));
    urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
    switch (function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return SelectConfiguration(context, urb);
    case URB_FUNCTION_SELECT_INTERFACE:
        return SelectInterface(context, urb);
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
    case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
    case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
    case URB_FUNCTION_CLEAR_FEATURE_TO_OTHER:
    case URB_FUNCTION_SET_FEATURE_TO_OTHER:
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return STATUS_SUCCESS;
    case URB_FUNCTION_CONTROL_TRANSFER:
        return HandleControlTransfer(context, request, urb);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
        struct _URB_BULK_OR_INTERRUPT_TRANSFER* t = &urb->UrbBulkOrInterruptTransfer;
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return QueueReportRequest(context, request, urb, REPORT_KIND_INPUT, 0, t->TransferBuffer,
                                  t->TransferBufferLength);
    }
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        struct _URB_CONTROL_DESCRIPTOR_REQUEST* d = &urb->UrbControlDescriptorRequest;
        return GetDescriptorFromDevice(context, request, d->DescriptorType, d->Index, d->TransferBuffer,
                                       d->TransferBufferLength, urb);
    }
    case URB_FUNCTION_CLASS_INTERFACE: {
        struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST* r = &urb->UrbControlVendorClassRequest;
        return HandleClassInterface(context, request, urb, r->Request, r->Value, r->Index, r->TransferBuffer,
                                    r->TransferBufferLength);
    }
    case URB_FUNCTION_CLASS_ENDPOINT:
        return HandleClassEndpoint(urb);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE: {
        struct _URB_CONTROL_DESCRIPTOR_REQUEST* d = &urb->UrbControlDescriptorRequest;
        return GetDescriptorFromInterface(context, request, d->DescriptorType, d->TransferBuffer,
                                          d->TransferBufferLength, urb);
    }
    case URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR:
        urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
        return STATUS_UNSUCCESSFUL;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

static NTSTATUS RegisterCompositeDevice(WDFREQUEST request, PVOID registration) {
    PUCHAR handles;
    size_t length;
    ULONG count, i;
    NTSTATUS status;
    if (registration == NULL)
        return STATUS_INVALID_PARAMETER;
    count = ((PREGISTER_COMPOSITE_DEVICE)registration)->NumberOfFunctions;
    /* Every handle inside the caller's buffer. */
    status = WdfRequestRetrieveOutputBuffer(request, (size_t)count * 8, (PVOID*)&handles, &length);
    if (!NT_SUCCESS(status))
        return status;
    for (i = 0; i < count; ++i) {
        ULONGLONG value = i;
        RtlCopyMemory(handles + 8 * (size_t)i, &value, 8);
    }
    WdfRequestSetInformation(request, (ULONG_PTR)count * 8);
    return STATUS_SUCCESS;
}

VOID VbusEvtIoInternalDeviceControl(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                                    size_t InputBufferLength, ULONG IoControlCode) {
    PDEVICE_CONTEXT context = DeviceGetContext(WdfIoQueueGetDevice(Queue));
    WDF_REQUEST_PARAMETERS parameters;
    NTSTATUS status;
    UNREFERENCED_PARAMETER(OutputBufferLength);
    UNREFERENCED_PARAMETER(InputBufferLength);
    WDF_REQUEST_PARAMETERS_INIT(&parameters);
    WdfRequestGetParameters(Request, &parameters);
    switch (IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        status = DispatchUrb(context, Request, (PURB)parameters.Parameters.Others.Arg1);
        if (status == STATUS_PENDING)
            return;
        break;
    case IOCTL_INTERNAL_USB_RESET_PORT:
    case IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION:
    case IOCTL_INTERNAL_USB_UNREGISTER_COMPOSITE_DEVICE:
    case IOCTL_INTERNAL_USB_REQUEST_REMOTE_WAKE_NOTIFICATION:
        status = STATUS_SUCCESS;
        break;
    case IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS: {
        PUSB_TOPOLOGY_ADDRESS address = (PUSB_TOPOLOGY_ADDRESS)parameters.Parameters.Others.Arg1;
        if (address == NULL) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        RtlZeroMemory(address, sizeof(*address));
        address->RootHubPortNumber = 1;
        WdfRequestSetInformation(Request, sizeof(*address));
        status = STATUS_SUCCESS;
        break;
    }
    case IOCTL_INTERNAL_USB_REGISTER_COMPOSITE_DEVICE:
        status = RegisterCompositeDevice(Request, parameters.Parameters.Others.Arg1);
        break;
    default:
        status = STATUS_INVALID_PARAMETER;
        break;
    }
    WdfRequestComplete(Request, status);
}

static VOID CompletePendingInputReport(PUCHAR record, WDFQUEUE queue) {
    WDFREQUEST request;
    PREQUEST_CONTEXT parked;
    ULONG length = (ULONG)(record[4] | (record[5] << 8));
    if (!NT_SUCCESS(WdfIoQueueRetrieveNextRequest(queue, &request))) {
        TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_EXCHANGE, "report dropped: nothing waits for it");
        return;
    }
    parked = RequestGetContext(request);
    if (parked == NULL || parked->TransferBufferLength < length + 1) {
        WdfRequestComplete(request, STATUS_INVALID_BUFFER_SIZE);
        return;
    }
    parked->TransferBuffer[0] = record[2];
    RtlCopyMemory(parked->TransferBuffer + 1, record + 8, length);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, length + 1);
}

static VOID CompletePendingSetReport(PUCHAR record, WDFQUEUE queue) {
    WDFREQUEST request;
    PREQUEST_CONTEXT parked;
    ULONG length = (ULONG)(record[4] | (record[5] << 8));
    if (!NT_SUCCESS(WdfIoQueueRetrieveNextRequest(queue, &request))) {
        TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_EXCHANGE, "acknowledgement dropped: no SET_REPORT waits");
        return;
    }
    parked = RequestGetContext(request);
    if (parked != NULL)
        RtlCopyMemory(parked->TransferBuffer, record + 8, min(parked->TransferBufferLength, length));
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, length);
}

NTSTATUS VbusExchangeReport(PDEVICE_CONTEXT Context, WDFQUEUE Queue, WDFREQUEST Request) {
    PUCHAR record;
    size_t length;
    WDFREQUEST waiting;
    WDF_REQUEST_PARAMETERS parameters;
    USHORT kind;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(Request, RECORD_BYTES, (PVOID*)&record, &length);
    UNREFERENCED_PARAMETER(Queue);
    if (!NT_SUCCESS(status))
        return status;
    kind = (USHORT)(record[0] | (record[1] << 8));
    /* A record's data holds 32 bytes. */
    if ((kind == REPORT_KIND_INPUT || kind == REPORT_KIND_GET_REPORT || kind == REPORT_KIND_SET_REPORT) &&
        (ULONG)(record[4] | (record[5] << 8)) > REPORT_DATA_BYTES)
        return STATUS_INVALID_PARAMETER;
    /* A request that will wait must be able to carry the record it is answered with:
     * parked with a short output, it would fail the HID-stack request handed to it. */
    if (kind != REPORT_KIND_INPUT) {
        PVOID output;
        status = WdfRequestRetrieveOutputBuffer(Request, RECORD_BYTES, &output, &length);
        if (!NT_SUCCESS(status))
            return status;
    }
    switch (kind) {
    case REPORT_KIND_INPUT:
        CompletePendingInputReport(record, Context->PendingInterruptInQueue);
        return STATUS_SUCCESS;
    case REPORT_KIND_GET_REPORT:
        CompletePendingInputReport(record, Context->PendingGetReportQueue);
        break;
    case REPORT_KIND_SET_REPORT:
        CompletePendingSetReport(record, Context->PendingSetReportQueue);
        break;
    default:
        break;
    }
    WdfSpinLockAcquire(Context->ExchangeLock);
    status = WdfRequestForwardToIoQueue(Request, Context->PendingExchangeQueue);
    if (!NT_SUCCESS(status)) {
        WdfSpinLockRelease(Context->ExchangeLock);
        return status;
    }
    status = WdfIoQueueRetrieveNextRequest(Context->PendingHidRequestQueue, &waiting);
    WdfSpinLockRelease(Context->ExchangeLock);
    if (NT_SUCCESS(status)) {
        /* Handed to the exchange request just parked, as if it had just arrived. */
        WDF_REQUEST_PARAMETERS_INIT(&parameters);
        WdfRequestGetParameters(waiting, &parameters);
        VbusEvtIoInternalDeviceControl(WdfDeviceGetDefaultQueue(Context->Device), waiting, 0, 0,
                                       parameters.Parameters.Others.IoControlCode);
    }
    return STATUS_PENDING;
}
