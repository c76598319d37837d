#pragma once
// The COM contract of the device manager's notification objects: references
// counted from 1, QueryInterface for IUnknown and the one notification interface,
// and the object deletes itself when the count reaches 0. Owners hold it through
// AdoptCom (ComPtr.h), whose deleter releases the first reference.
//
// Threads: AddRef and Release may be called on any thread.
#include <unknwn.h>

#include <atomic>
#include <cstdint>

namespace Nivra::AudioDM {

// Interface: the class's own interface, which derives from ComInterface.
template <typename Interface, typename ComInterface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid != __uuidof(IUnknown) && iid != __uuidof(ComInterface)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<ComInterface*>(this);
        return S_OK;
    }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++m_refCount; }
    unsigned long STDMETHODCALLTYPE Release() override {
        const std::uint32_t left = --m_refCount;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<std::uint32_t> m_refCount{1};
};

}  // namespace Nivra::AudioDM
