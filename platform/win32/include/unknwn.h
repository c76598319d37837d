#pragma once
// The root COM interface and the way interface identifiers are named.
//
// __uuidof(T) is the identifier of an interface or class T declared with
// NIVRA_DECLARE_UUID; IID_PPV_ARGS(pp) gives the identifier and the out-pointer of
// an interface pointer's address.
#include <guiddef.h>
#include <winerror.h>

#include <type_traits>

#define STDMETHODCALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

namespace nivra_win32 {
template <typename T>
struct Uuid;
}  // namespace nivra_win32

#define NIVRA_DECLARE_UUID(T, ...)                   \
    template <>                                      \
    struct nivra_win32::Uuid<T> {                    \
        static constexpr GUID value{__VA_ARGS__};    \
    };

#define __uuidof(T) (::nivra_win32::Uuid<std::remove_cv_t<T>>::value)
#define IID_PPV_ARGS(pp) \
    ::nivra_win32::Uuid<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>::value, reinterpret_cast<void**>(pp)

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual unsigned long STDMETHODCALLTYPE AddRef() = 0;
    virtual unsigned long STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
NIVRA_DECLARE_UUID(IUnknown, 0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46})
constexpr IID IID_IUnknown = __uuidof(IUnknown);

// Marks an object that may be called from any apartment.
struct IAgileObject : IUnknown {};
NIVRA_DECLARE_UUID(IAgileObject, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x01})
