#pragma once
// The COM base functions: objbase.h holds them (CLSIDFromString among them).
#include <objbase.h>
