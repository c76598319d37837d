#pragma once
// The audio policy service's configuration interface. Windows publishes no
// declaration of it; what matters is the table: after the three methods of
// IUnknown come ten that the addon never calls, then SetDefaultEndpoint (index
// 13) and SetEndpointVisibility (index 14).
#include <mmdeviceapi.h>
#include <objbase.h>

namespace Nivra::AudioDM {

constexpr CLSID CLSID_PolicyConfigClient{0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};
constexpr IID IID_IPolicyConfig{0xF8679F50, 0x850A, 0x41CF, {0x9C, 0x72, 0x43, 0x0F, 0x29, 0x02, 0x90, 0xC8}};

struct IPolicyConfig : IUnknown {
    // Indexes 3 to 12: format, period, share-mode and property-store methods that
    // the addon does not use; declared only to hold their places.
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR deviceId, ERole role) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEndpointVisibility(LPCWSTR deviceId, BOOL visible) = 0;

protected:
    ~IPolicyConfig() = default;
};

}  // namespace Nivra::AudioDM
