// The one compile unit of the media library that holds miniaudio's code; the
// library uses its converters, waveforms and codecs, never its devices.
#define MINIAUDIO_IMPLEMENTATION
#define MA_NO_DEVICE_IO
#include <miniaudio.h>
