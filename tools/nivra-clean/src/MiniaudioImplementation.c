// The one compile unit of the cleaner that holds miniaudio's code.
#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>
