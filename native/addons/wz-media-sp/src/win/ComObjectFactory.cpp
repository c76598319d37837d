/*
 * Runs Core Audio calls as tasks on one worker and hands the results back as owned objects. On the
 * usual path the task returns a raw pointer, the calling thread waits on the future, and Own then
 * wraps the pointer in a deleter that sends the final Release back to the same worker. Because the
 * caller waits, the lambdas may capture its raw pointers and references. Create has to come first:
 * Own relies on shared_from_this, which needs a factory already held by a shared_ptr.
 */
#include "win/ComObjectFactory.h"

#include "MemoryUtils/StringConversions.h"
#include "win/ErrorText.h"

#include <functiondiscoverykeys.h>
#include <objbase.h>

#include <exception>

namespace Nivra::MediaSP::Win {

// Queues the Release and returns without waiting for it. If the hold moved out below was the last
// one, the factory ends as owner leaves scope, and that end does wait for the worker, so dropping
// the last object can block the calling thread.
void ComReleaseDeleter::operator()(IUnknown* object) {
    if (object == nullptr) {
        return;
    }
    if (!factory) {
        object->Release();
        return;
    }
    // The factory's own end queues COM's release behind this task and waits for
    // it, so the task needs no hold on the factory. The hold is dropped here, on
    // the releasing thread: a factory never ends on its own worker, whose thread
    // would then have to be let go instead of joined.
    auto owner = std::move(factory);
    // Only the raw pointer travels in the task; its COM reference keeps the object alive until the
    // Release runs.
    owner->GetDispatcher()->AddTask([object] { object->Release(); });
}

// The mix format comes from the COM task allocator, whose memory may be freed on a thread other
// than the one that got it, so no dispatcher is involved.
void WaveFormatDeleter::operator()(WAVEFORMATEX* format) const { CoTaskMemFree(format); }

// Waits until the COM initialisation has run on the worker, so no later task can overtake it. An
// exception, including one that get() rethrows from the task, ends in the log and a null result.
std::shared_ptr<ComObjectFactory> ComObjectFactory::Create(std::shared_ptr<Utils::Dispatcher> dispatcher) {
    try {
        if (!dispatcher) {
            dispatcher = std::make_shared<Utils::Dispatcher>("com-factory");
        }
        std::shared_ptr<ComObjectFactory> factory(new ComObjectFactory(std::move(dispatcher)));
        factory->dispatcher->AddTaskWithResult([raw = factory.get()] { raw->comInitializer.Initialize(); }).get();
        return factory;
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("Unable to create ComObjectFactory. Error: {}", e.what());
        return nullptr;
    }
}

ComObjectFactory::ComObjectFactory(std::shared_ptr<Utils::Dispatcher> dispatcher)
    : dispatcher(std::move(dispatcher)) {}

// CoUninitialize counts for the thread that calls it, so it has to run on the worker. Waiting for
// it keeps this object alive while the task uses it, and the catch is needed because an exception
// leaving a destructor ends the process.
ComObjectFactory::~ComObjectFactory() {
    // Every release queued before this task has run by now: the worker serves its
    // queue in order.
    try {
        dispatcher->AddTaskWithResult([this] { comInitializer.Release(); }).get();
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("ComObjectFactory::~ComObjectFactory(): {}", e.what());
    }
}

// A failed creation gives an owner around null, so test it before use. unique_ptr does not run its
// deleter for null, but the deleter inside still holds the factory until that owner is destroyed.
ComUniquePtr<IMMDeviceEnumerator> ComObjectFactory::GetDeviceEnumerator() {
    IMMDeviceEnumerator* enumerator = dispatcher->AddTaskWithResult([] {
        IMMDeviceEnumerator* created = nullptr;
        const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                            __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&created));
        return SUCCEEDED(hr) ? created : nullptr;
    }).get();
    return Own(enumerator);
}

// The whole walk is one task, so the calls on the collection need no further hops between threads.
// With three endpoints and a failing Item at index 1, the result has two records, so a position in
// the list is not an index in the collection.
std::vector<DeviceRecord> ComObjectFactory::CollectDeviceList(IMMDeviceEnumerator* enumerator, EDataFlow flow) {
    return dispatcher->AddTaskWithResult([this, enumerator, flow] {
        std::vector<DeviceRecord> devices;
        IMMDeviceCollection* raw = nullptr;
        HRESULT hr = enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &raw);
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("Unable to get IMMDeviceCollection, HRESULT: {}", ErrorMessageOf(hr));
            return devices;
        }
        // Released inline when this task ends: the walk runs on the dispatcher.
        auto collection = Own(raw);
        UINT count = 0;
        hr = collection->GetCount(&count);
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("Unable to get count of devices, HRESULT: {}", ErrorMessageOf(hr));
            return devices;
        }
        for (UINT index = 0; index < count; ++index) {
            IMMDevice* device = nullptr;
            hr = collection->Item(index, &device);
            if (FAILED(hr)) {
                NIVRA_LOG_ERROR("Unable to get device, index: {}, HRESULT: {}", index, ErrorMessageOf(hr));
                continue;
            }
            // This deleter carries no factory, so a listed endpoint does not keep the worker
            // alive.
            std::shared_ptr<IMMDevice> owner(device, [](IMMDevice* d) { d->Release(); });
            // The raw pointer stays usable in the first two arguments: std::move is only a cast,
            // and the owner is emptied inside emplace_back, after the arguments have been
            // evaluated.
            devices.emplace_back(GetDeviceId(device), GetDeviceName(device), std::move(owner));
        }
        return devices;
    }).get();
}

DeviceRecord ComObjectFactory::GetDefaultDevice(IMMDeviceEnumerator* enumerator, EDataFlow flow) {
    return dispatcher->AddTaskWithResult([this, enumerator, flow] {
        IMMDevice* device = nullptr;
        const HRESULT hr = enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device);
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("Unable to get default device. HRESULT: {}", ErrorMessageOf(hr));
            return DeviceRecord{};
        }
        // Converting to shared_ptr takes the deleter along, so unlike an endpoint from the list
        // this one holds the factory and is released on the worker.
        std::shared_ptr<IMMDevice> owner = Own(device);
        return DeviceRecord{GetDeviceId(device), GetDeviceName(device), std::move(owner)};
    }).get();
}

// The device must not be null. A failed activation comes back as an owner around null.
ComUniquePtr<IAudioClient> ComObjectFactory::AudioClientFrom(const std::shared_ptr<IMMDevice>& device) {
    IAudioClient* client = dispatcher->AddTaskWithResult([&device]() -> IAudioClient* {
        IAudioClient* activated = nullptr;
        const HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                                            reinterpret_cast<void**>(&activated));
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("Unable to activate audio client media device. HRESULT: {}", ErrorMessageOf(hr));
            return nullptr;
        }
        return activated;
    }).get();
    return Own(client);
}

// Fetches the service whose interface id belongs to T. The client has to be initialised already,
// or GetService fails. The message is chosen at run time, hence fmt::runtime, and withCode tells
// whether it contains a placeholder for the HRESULT; the two must agree.
template <typename T>
ComUniquePtr<T> ComObjectFactory::ServiceFrom(IAudioClient* client, const char* failure, bool withCode) {
    T* service = dispatcher->AddTaskWithResult([client, failure, withCode]() -> T* {
        T* found = nullptr;
        const HRESULT hr = client->GetService(__uuidof(T), reinterpret_cast<void**>(&found));
        if (FAILED(hr)) {
            if (withCode) {
                NIVRA_LOG_ERROR(fmt::runtime(failure), ErrorMessageOf(hr));
            } else {
                NIVRA_LOG_ERROR(fmt::runtime(failure));
            }
            return nullptr;
        }
        return found;
    }).get();
    return Own(service);
}

// Works only for a client initialised on a capture or loopback stream; a plain render stream has
// no capture service.
ComUniquePtr<IAudioCaptureClient> ComObjectFactory::AudioCaptureClientFrom(IAudioClient* client) {
    return ServiceFrom<IAudioCaptureClient>(client, "Unable to get new media device capture client. HRESULT: {}",
                                            true);
}

ComUniquePtr<IAudioRenderClient> ComObjectFactory::AudioRenderClientFrom(IAudioClient* client) {
    return ServiceFrom<IAudioRenderClient>(client, "Unable to get new media device render client. HERSULT: {}", true);
}

ComUniquePtr<IAudioSessionControl> ComObjectFactory::AudioSessionControlFrom(IAudioClient* client) {
    return ServiceFrom<IAudioSessionControl>(
        client, "ComObjectFactory::AudioSessionControlFrom(): Unable to get IAudioSessionControl.", false);
}

// Can be called before the client is initialised, which is when the format is needed. The block
// may be longer than WAVEFORMATEX, with cbSize telling the extra bytes, so pass the pointer on
// instead of copying the struct.
WaveFormatPtr ComObjectFactory::WaveFormatexFor(IAudioClient* client) {
    WAVEFORMATEX* format = dispatcher->AddTaskWithResult([client]() -> WAVEFORMATEX* {
        WAVEFORMATEX* mix = nullptr;
        const HRESULT hr = client->GetMixFormat(&mix);
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("Unable to get mix format of capture media device audio client: HRESULT: {}",
                            ErrorMessageOf(hr));
            return nullptr;
        }
        return mix;
    }).get();
    return WaveFormatPtr(format);
}

std::shared_ptr<IAudioMeterInformation> ComObjectFactory::AudioMeterInformationFrom(
    const std::shared_ptr<IMMDevice>& device) {
    IAudioMeterInformation* meter = dispatcher->AddTaskWithResult([&device]() -> IAudioMeterInformation* {
        IAudioMeterInformation* activated = nullptr;
        const HRESULT hr = device->Activate(__uuidof(IAudioMeterInformation), CLSCTX_ALL, nullptr,
                                            reinterpret_cast<void**>(&activated));
        if (FAILED(hr)) {
            NIVRA_LOG_ERROR("Unable to activate IAudioMeterInformation interface. HRESULT: {}", ErrorMessageOf(hr));
            return nullptr;
        }
        return activated;
    }).get();
    // Returning here gives a truly empty shared_ptr, with no deleter behind it that would hold the
    // factory.
    if (meter == nullptr) {
        return nullptr;
    }
    return Own(meter);
}

std::string ComObjectFactory::GetDeviceId(IMMDevice* device) {
    if (device == nullptr) {
        NIVRA_LOG_ERROR("ComObjectFactory::GetDeviceId. The device is null.");
        return {};
    }
    LPWSTR id = nullptr;
    const HRESULT hr = device->GetId(&id);
    if (hr != S_OK) {
        NIVRA_LOG_ERROR("ComObjectFactory::GetDeviceId: GetId failed. hr: {}.", ErrorMessageOf(hr));
        CoTaskMemFree(id);
        return {};
    }
    // The text is copied before the COM string is freed; the returned string does not depend on
    // it.
    std::string text = Utils::WideToUtf8(id);
    CoTaskMemFree(id);
    return text;
}

// Reads the friendly name from the endpoint's property store. A name that is absent or not a wide
// string leaves the result empty without a log line.
std::string ComObjectFactory::GetDeviceName(IMMDevice* device) {
    if (device == nullptr) {
        NIVRA_LOG_ERROR("ComObjectFactory::GetDeviceName. The pDevice is null.");
        return {};
    }
    IPropertyStore* store = nullptr;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) {
        NIVRA_LOG_ERROR("ComObjectFactory::GetDeviceName. Unable to get Property Store.");
        return {};
    }
    PROPVARIANT value;
    // Sets the type to VT_EMPTY, so that the clear below is harmless when GetValue fails and
    // writes nothing.
    PropVariantInit(&value);
    std::string name;
    if (FAILED(store->GetValue(PKEY_Device_FriendlyName, &value))) {
        NIVRA_LOG_ERROR("ComObjectFactory::GetDeviceName. Unable to get device name.");
    } else if (value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
        name = Utils::WideToUtf8(value.pwszVal);
    }
    PropVariantClear(&value);
    store->Release();
    return name;
}

// Two full passes, so that an id match late in the list beats a name match early in it. For the
// list (a, Mic), (b, Line), id b with name Mic gives the second endpoint; id x with name Mic falls
// back to the first. Of endpoints with the same name, the first listed is taken.
std::shared_ptr<IMMDevice> FindListedDevice(const std::vector<DeviceRecord>& devices, const std::string& id,
                                            const std::string& name) {
    if (!id.empty()) {
        for (const auto& [deviceId, deviceName, endpoint] : devices) {
            if (deviceId == id) {
                return endpoint;
            }
        }
    }
    if (!name.empty()) {
        for (const auto& [deviceId, deviceName, endpoint] : devices) {
            if (deviceName == name) {
                return endpoint;
            }
        }
    }
    return nullptr;
}

}  // namespace Nivra::MediaSP::Win
