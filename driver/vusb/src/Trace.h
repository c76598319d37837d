/* Trace flags of the bus driver; every entry point traces at verbose level and every
 * failure at error level. */
#pragma once
#include <wpp.h>

/* {92108597-DF29-4112-AF75-EE450D7D3467} */
DEFINE_GUID(NIVRA_VBUS_TRACE_PROVIDER, 0x92108597, 0xDF29, 0x4112, 0xAF, 0x75, 0xEE, 0x45, 0x0D, 0x7D, 0x34, 0x67);

#define TRACE_CHILD 0x02
#define TRACE_USB 0x04
#define TRACE_DRIVER 0x08
#define TRACE_READ_WRITE 0x10
#define TRACE_EXCHANGE 0x20

#define TraceEvents(level, flags, ...) WppTrace((level), (flags), __func__, __VA_ARGS__)
