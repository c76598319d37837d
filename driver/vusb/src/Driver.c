/* The bus driver's entry: the framework driver object and its tracing. */
#include "Driver.h"
#include "Trace.h"

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_OBJECT_ATTRIBUTES attributes;
    NTSTATUS status;

    WppInitTracing(&NIVRA_VBUS_TRACE_PROVIDER, DriverObject);
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_DRIVER, "DriverEntry %p", (void*)DriverObject);

    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = VbusEvtDriverContextCleanup;
    WDF_DRIVER_CONFIG_INIT(&config, VbusEvtDeviceAdd);
    status = WdfDriverCreate(DriverObject, RegistryPath, &attributes, &config, WDF_NO_HANDLE);
    if (!NT_SUCCESS(status)) {
        TraceEvents(TRACE_LEVEL_ERROR, TRACE_DRIVER, "WdfDriverCreate failed 0x%08x", (unsigned)status);
        WppCleanup(DriverObject);
    }
    return status;
}

VOID VbusEvtDriverContextCleanup(WDFOBJECT DriverObject) {
    TraceEvents(TRACE_LEVEL_VERBOSE, TRACE_DRIVER, "driver cleanup %p", DriverObject);
    WppCleanup(NULL);
}
