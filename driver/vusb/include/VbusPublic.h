/* What user mode sees of the virtual bus: its device interface, its I/O controls and
 * their records. */
#pragma once
#include <stdint.h>

/* {F34174D6-60D6-11EB-9C33-B8CA3AA9AF73}, also the bus type of its children. */
#define NIVRA_VBUS_GUID_INIT {0xF34174D6, 0x60D6, 0x11EB, {0x9C, 0x33, 0xB8, 0xCA, 0x3A, 0xA9, 0xAF, 0x73}}

#define VBUS_DEVICE_TYPE 0x2B
#define IOCTL_VBUS_ECHO 0x2B8000
#define IOCTL_VBUS_PLUG_HID 0x2BC004
#define IOCTL_VBUS_UNPLUG_HID 0x2BC008
#define IOCTL_VBUS_EXCHANGE_REPORT 0x2BC00C
#define IOCTL_VBUS_GET_REPORT_DESCRIPTOR 0x2BC010
#define IOCTL_VBUS_GET_STATUS 0x2BC014

/* Output of IOCTL_VBUS_GET_STATUS, little-endian. */
typedef struct _BUS_STATUS {
    uint32_t Version; /* always 1 */
    uint32_t PluggedHidChildren;
    uint32_t ReportDescriptorLength;
    uint32_t Reserved;
} BUS_STATUS;

#define REPORT_KIND_GET_REPORT 1
#define REPORT_KIND_INPUT 2
#define REPORT_KIND_SET_REPORT 3
#define REPORT_DATA_BYTES 32

/* The record of IOCTL_VBUS_EXCHANGE_REPORT, both ways, little-endian. */
typedef struct _REPORT_RECORD {
    uint16_t Kind;
    uint16_t ReportId; /* only the low byte is read */
    uint16_t Length;   /* from the driver: the transfer length; from user mode: data bytes */
    uint16_t Reserved;
    uint8_t Data[REPORT_DATA_BYTES];
} REPORT_RECORD;

#define VBUS_HID_REPORT_ID 0x71
#define VBUS_VENDOR_ID 0x2F6E
