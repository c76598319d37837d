#pragma once
// Adds the control calls of the device manager's surfaces to the control module.
#include <napi.h>

void AddDeviceManagerControls(Napi::Env env, Napi::Object exports);
