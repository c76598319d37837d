/*
 * Describes display paths, the modes they use and the names of their targets as plain records that
 * are read by byte layout. A path joins one source to one target, and each end refers to its mode
 * by index. Field order, widths and the asserted sizes belong together, so a changed field shifts
 * everything after it.
 */
#pragma once
// Display configuration records with their Windows layouts (names are UTF-16).
#include <windows.h>
#include <windef.h>

enum DISPLAYCONFIG_DEVICE_INFO_TYPE : std::uint32_t {
    DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME = 1,
    DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME = 2,
};

enum DISPLAYCONFIG_MODE_INFO_TYPE : std::uint32_t {
    DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE = 1,
    DISPLAYCONFIG_MODE_INFO_TYPE_TARGET = 2,
    DISPLAYCONFIG_MODE_INFO_TYPE_DESKTOP_IMAGE = 3,
};

// A frequency as a fraction, so that 60000/1001 keeps 59.94 Hz exact. Check Denominator for zero
// before dividing.
struct DISPLAYCONFIG_RATIONAL {
    UINT32 Numerator;
    UINT32 Denominator;
};

struct DISPLAYCONFIG_2DREGION {
    UINT32 cx;
    UINT32 cy;
};

struct DISPLAYCONFIG_VIDEO_SIGNAL_INFO {
    UINT64 pixelRate;
    DISPLAYCONFIG_RATIONAL hSyncFreq;
    DISPLAYCONFIG_RATIONAL vSyncFreq;
    DISPLAYCONFIG_2DREGION activeSize;
    DISPLAYCONFIG_2DREGION totalSize;
    UINT32 videoStandard;
    UINT32 scanLineOrdering;
};

struct DISPLAYCONFIG_TARGET_MODE {
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO targetVideoSignalInfo;
};

struct POINTL {
    LONG x;
    LONG y;
};

struct DISPLAYCONFIG_SOURCE_MODE {
    UINT32 width;
    UINT32 height;
    UINT32 pixelFormat;
    POINTL position;
};

// infoType tells which union member is valid: read targetMode for TARGET and sourceMode for
// SOURCE. The 16 bytes before the union plus the larger member, targetMode with 48, make the
// asserted 64.
struct DISPLAYCONFIG_MODE_INFO {
    DISPLAYCONFIG_MODE_INFO_TYPE infoType;
    UINT32 id;
    LUID adapterId;
    union {
        DISPLAYCONFIG_TARGET_MODE targetMode;
        DISPLAYCONFIG_SOURCE_MODE sourceMode;
    };
};
static_assert(sizeof(DISPLAYCONFIG_MODE_INFO) == 64);

struct DISPLAYCONFIG_PATH_SOURCE_INFO {
    LUID adapterId;
    UINT32 id;
    // Index into the mode array that accompanies the paths, not a mode id; check it against the
    // array's length before use.
    UINT32 modeInfoIdx;
    UINT32 statusFlags;
};

struct DISPLAYCONFIG_PATH_TARGET_INFO {
    LUID adapterId;
    UINT32 id;
    UINT32 modeInfoIdx;
    UINT32 outputTechnology;
    UINT32 rotation;
    UINT32 scaling;
    DISPLAYCONFIG_RATIONAL refreshRate;
    UINT32 scanLineOrdering;
    BOOL targetAvailable;
    UINT32 statusFlags;
};

struct DISPLAYCONFIG_PATH_INFO {
    DISPLAYCONFIG_PATH_SOURCE_INFO sourceInfo;
    DISPLAYCONFIG_PATH_TARGET_INFO targetInfo;
    UINT32 flags;
};
static_assert(sizeof(DISPLAYCONFIG_PATH_INFO) == 72);

// Comes first in a request record, so a pointer to it also reaches the record; type selects the
// record and size holds the whole record's bytes.
struct DISPLAYCONFIG_DEVICE_INFO_HEADER {
    DISPLAYCONFIG_DEVICE_INFO_TYPE type;
    UINT32 size;
    LUID adapterId;
    UINT32 id;
};

struct DISPLAYCONFIG_TARGET_DEVICE_NAME {
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    UINT32 flags;
    UINT32 outputTechnology;
    std::uint16_t edidManufactureId;
    std::uint16_t edidProductCodeId;
    UINT32 connectorInstance;
    // char16_t keeps two bytes per unit, whereas WCHAR holds code points here, so convert the text
    // rather than casting it. The 36 bytes before the names plus 128 and 256 give 420.
    char16_t monitorFriendlyDeviceName[64];
    char16_t monitorDevicePath[128];
};
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);

using DISPLAYCONFIG_TOPOLOGY_ID = std::uint32_t;
