#pragma once
// WMI of the simulated machine: the locator, the services of "ROOT\CIMV2", class
// objects, their enumerator, object sinks and the unsecured apartment.
//
// The services answer the WQL the system asks (sim/Wmi.h lists the tables):
//   SELECT * | prop, ... FROM Class [WHERE condition]
//   ASSOCIATORS OF {Class.Key='value'} [WHERE AssocClass = Class [ResultClass = Class]]
//   SELECT * FROM __InstanceCreationEvent WITHIN seconds WHERE TargetInstance ISA 'Win32_Process'
//     [AND condition]          (ExecNotificationQueryAsync only)
// Conditions take AND, OR, NOT, parentheses, =, <>, !=, <, >, <=, >=, LIKE (with %, _
// and [...]), ISA and IS [NOT] NULL; names and string comparisons ignore case. A
// string literal and a quoted key in an object path escape a backslash and a quote
// with a backslash ("\\", "\'", "\""); any other backslash makes the query invalid.
//
// Threads: the objects are free-threaded. A subscription's sink is called on the
// machine's WMI thread, one call at a time; CancelAsyncCall waits for a call in
// progress (unless made from that thread) and then sends the sink its final
// SetStatus and releases it.
#include <windows.h>
#include <combaseapi.h>
#include <oleauto.h>
#include <unknwn.h>

using CIMTYPE = LONG;
enum CIMTYPE_ENUMERATION : CIMTYPE {
    CIM_EMPTY = 0,
    CIM_SINT32 = 3,
    CIM_STRING = 8,
    CIM_OBJECT = 13,
    CIM_UINT32 = 19,
};

constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr LONG WBEM_FLAG_SEND_STATUS = 0x80;
constexpr LONG WBEM_INFINITE = -1;
constexpr LONG WBEM_STATUS_COMPLETE = 0;
constexpr LONG WBEM_STATUS_PROGRESS = 2;

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_S_TIMEDOUT = 0x40004;
constexpr HRESULT WBEM_E_FAILED = NIVRA_HR(0x80041001u);
constexpr HRESULT WBEM_E_NOT_FOUND = NIVRA_HR(0x80041002u);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = NIVRA_HR(0x80041008u);
constexpr HRESULT WBEM_E_NOT_SUPPORTED = NIVRA_HR(0x8004100Cu);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = NIVRA_HR(0x8004100Eu);
constexpr HRESULT WBEM_E_INVALID_CLASS = NIVRA_HR(0x80041010u);
constexpr HRESULT WBEM_E_INVALID_QUERY = NIVRA_HR(0x80041017u);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = NIVRA_HR(0x80041018u);
constexpr HRESULT WBEM_E_CALL_CANCELLED = NIVRA_HR(0x80041032u);
constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = NIVRA_HR(0x8004103Au);

// Call context; the simulated services take none.
struct IWbemContext : IUnknown {};

struct IWbemClassObject : IUnknown {
    // The property's value (VT_NULL for a null one) and CIM type; WBEM_E_NOT_FOUND
    // for a property the class does not have.
    virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                          LONG* flavor) = 0;
};
NIVRA_DECLARE_UUID(IWbemClassObject, 0xdc12a681, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24})

struct IEnumWbemClassObject : IUnknown {
    // Up to `count` objects; WBEM_S_FALSE when fewer are left.
    virtual HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                           ULONG* returned) = 0;
};
NIVRA_DECLARE_UUID(IEnumWbemClassObject, 0x027947e1, 0xd731, 0x11ce, {0xa3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01})

struct IWbemObjectSink : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR text, IWbemClassObject* object) = 0;
};
NIVRA_DECLARE_UUID(IWbemObjectSink, 0x7c857801, 0x7381, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24})

struct IWbemServices : IUnknown {
    // Ends the subscription made with that sink; WBEM_E_NOT_FOUND for another sink.
    virtual HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecQuery(BSTR language, BSTR query, LONG flags, IWbemContext* context,
                                                IEnumWbemClassObject** result) = 0;
    // The sink is held (one reference) until the subscription is cancelled.
    virtual HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(BSTR language, BSTR query, LONG flags,
                                                                 IWbemContext* context, IWbemObjectSink* sink) = 0;
};
NIVRA_DECLARE_UUID(IWbemServices, 0x9556dc99, 0x828c, 0x11cf, {0xa3, 0x7e, 0x00, 0xaa, 0x00, 0x32, 0x40, 0xc7})

struct IWbemLocator : IUnknown {
    // Serves "ROOT\CIMV2" (any case) only: WBEM_E_INVALID_NAMESPACE otherwise.
    virtual HRESULT STDMETHODCALLTYPE ConnectServer(BSTR networkResource, BSTR user, BSTR password, BSTR locale,
                                                    LONG securityFlags, BSTR authority, IWbemContext* context,
                                                    IWbemServices** services) = 0;
};
NIVRA_DECLARE_UUID(IWbemLocator, 0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24})
constexpr IID IID_IWbemLocator = __uuidof(IWbemLocator);

struct IUnsecuredApartment : IUnknown {
    // A stub that holds a reference on the object and answers for it, so that
    // WMI may call it without checking the caller.
    virtual HRESULT STDMETHODCALLTYPE CreateObjectStub(IUnknown* object, IUnknown** stub) = 0;
};
NIVRA_DECLARE_UUID(IUnsecuredApartment, 0x1cfaba8c, 0x1523, 0x11d1, {0xad, 0x79, 0x00, 0xc0, 0x4f, 0xd8, 0xfd, 0xff})
constexpr IID IID_IUnsecuredApartment = __uuidof(IUnsecuredApartment);

struct WbemLocator;
NIVRA_DECLARE_UUID(WbemLocator, 0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24})
constexpr CLSID CLSID_WbemLocator = __uuidof(WbemLocator);
struct UnsecuredApartment;
NIVRA_DECLARE_UUID(UnsecuredApartment, 0x49bd2028, 0x1523, 0x11d1, {0xad, 0x79, 0x00, 0xc0, 0x4f, 0xd8, 0xfd, 0xff})
constexpr CLSID CLSID_UnsecuredApartment = __uuidof(UnsecuredApartment);
