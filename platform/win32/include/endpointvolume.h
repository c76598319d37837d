#pragma once
// The endpoint's peak meter: the highest absolute sample of the last device period
// that the endpoint captured or played, in 0 to 1 (or the value a test set).
#include <objbase.h>

struct IAudioMeterInformation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* channelCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 channelCount, float* peakValues) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* hardwareSupportMask) = 0;
};
NIVRA_DECLARE_UUID(IAudioMeterInformation, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x40})
