// The one compile unit of this test program that holds miniaudio's code.
#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>
