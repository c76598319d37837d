#pragma once
// The trust provider's actions (wintrust.h serves the Authenticode one).
#include <guiddef.h>

// {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}
constexpr GUID WINTRUST_ACTION_GENERIC_VERIFY_V2{
    0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};
