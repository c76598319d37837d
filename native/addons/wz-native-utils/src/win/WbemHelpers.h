#pragma once
// COM initialised for a scope, owners of COM pointers, automation strings and
// variants, the quoting of text put into WQL, and one query run to its end.
//
// Threads: any thread that has COM initialised; no state.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <memory>
#include <string>
#include <vector>

namespace Nivra::NativeUtils::Win {

// Initialises COM on the calling thread for a scope in the given apartment model;
// undoes only an initialisation that succeeded, so a thread already in the other
// model keeps it.
class ComApartmentScope {
public:
    explicit ComApartmentScope(DWORD model) : initialized(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
    ~ComApartmentScope() {
        if (initialized) {
            CoUninitialize();
        }
    }
    ComApartmentScope(const ComApartmentScope&) = delete;
    ComApartmentScope& operator=(const ComApartmentScope&) = delete;

private:
    bool initialized;
};

struct ComReleaser {
    void operator()(IUnknown* object) const {
        if (object != nullptr) {
            object->Release();
        }
    }
};
template <typename T>
using ScopedCom = std::unique_ptr<T, ComReleaser>;

class ScopedBstr {
public:
    explicit ScopedBstr(const std::wstring& text)
        : value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~ScopedBstr() { SysFreeString(value); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    BSTR get() const { return value; }

private:
    BSTR value;
};

class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value); }
    ~ScopedVariant() { VariantClear(&value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT* operator&() { return &value; }
    const VARIANT& operator*() const { return value; }

private:
    VARIANT value;
};

// The text as the inside of a quoted WQL string or object-path key: a backslash
// and a single quote get a backslash before them, so that outside text stays one
// value and cannot change the query.
template <typename String>
String WqlEscaped(const String& text) {
    String escaped;
    escaped.reserve(text.size());
    for (const auto c : text) {
        if (c == '\\' || c == '\'') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

// Runs the WQL query and takes every object it returns, one at a time with an
// infinite time-out; none when the query fails.
std::vector<ScopedCom<IWbemClassObject>> ExecWql(IWbemServices& services, const std::wstring& query, LONG flags);

}  // namespace Nivra::NativeUtils::Win
