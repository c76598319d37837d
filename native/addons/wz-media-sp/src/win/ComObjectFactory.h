#pragma once
// The one source of the Core Audio objects of the media addon.
//
// Threads: the factory owns or borrows one Dispatcher, initialises COM on its
// worker for the factory's whole life and runs every COM call there as a task; the
// methods may be called on any thread (on the worker itself the task runs inline)
// and block until their task has run. Objects come back in owners whose deleter
// queues the final Release on that worker without waiting, and holds the factory,
// so that the worker and its COM initialisation outlive every object still held.
// The endpoints of CollectDeviceList and the mix format are the exceptions: the
// last owner releases or frees them on its own thread.
#include "Definitions/Definitions.h"
#include "NonCopyable.h"
#include "ParallelUtils/Dispatcher.h"
#include "win/ComThreadInitializer.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Nivra::MediaSP::Win {

class ComObjectFactory;

// Queues IUnknown::Release on the factory's dispatcher and drops its hold on the
// factory: an owner emptied by reset no longer keeps the factory.
// A deleter without a factory (an owner refilled by hand) releases at once.
struct ComReleaseDeleter {
    std::shared_ptr<ComObjectFactory> factory;
    void operator()(IUnknown* object);
};

template <typename T>
using ComUniquePtr = std::unique_ptr<T, ComReleaseDeleter>;

struct WaveFormatDeleter {
    void operator()(WAVEFORMATEX* format) const;
};
using WaveFormatPtr = std::unique_ptr<WAVEFORMATEX, WaveFormatDeleter>;

// (id, friendly name, endpoint), the texts in UTF-8.
using DeviceRecord = std::tuple<std::string, std::string, std::shared_ptr<IMMDevice>>;

// The endpoint of a device list whose id is id, else whose name is name (an empty
// text matches nothing); null when neither is listed.
std::shared_ptr<IMMDevice> FindListedDevice(const std::vector<DeviceRecord>& devices, const std::string& id,
                                            const std::string& name);

class ComObjectFactory : public std::enable_shared_from_this<ComObjectFactory>,
                         Utils::NonCopyable,
                         Utils::NonMovable {
public:
    // An empty dispatcher makes the factory start one of its own. Empty on failure.
    static std::shared_ptr<ComObjectFactory> Create(std::shared_ptr<Utils::Dispatcher> dispatcher = {});
    ~ComObjectFactory();

    ComUniquePtr<IMMDeviceEnumerator> GetDeviceEnumerator();
    // The active endpoints of the flow, in collection order; an endpoint whose
    // Item call fails is left out, one whose id or name cannot be read is listed
    // with an empty text.
    std::vector<DeviceRecord> CollectDeviceList(IMMDeviceEnumerator* enumerator, EDataFlow flow);
    // The console-role default; empty texts and a null endpoint on failure.
    DeviceRecord GetDefaultDevice(IMMDeviceEnumerator* enumerator, EDataFlow flow);
    ComUniquePtr<IAudioClient> AudioClientFrom(const std::shared_ptr<IMMDevice>& device);
    ComUniquePtr<IAudioCaptureClient> AudioCaptureClientFrom(IAudioClient* client);
    ComUniquePtr<IAudioRenderClient> AudioRenderClientFrom(IAudioClient* client);
    ComUniquePtr<IAudioSessionControl> AudioSessionControlFrom(IAudioClient* client);
    WaveFormatPtr WaveFormatexFor(IAudioClient* client);
    // Activated on the dispatcher like every other object, so that the meter is
    // made and polled on one thread with COM initialised.
    std::shared_ptr<IAudioMeterInformation> AudioMeterInformationFrom(const std::shared_ptr<IMMDevice>& device);

    // These run on the calling thread.
    static std::string GetDeviceId(IMMDevice* device);
    static std::string GetDeviceName(IMMDevice* device);

    const std::shared_ptr<Utils::Dispatcher>& GetDispatcher() const { return dispatcher; }

private:
    explicit ComObjectFactory(std::shared_ptr<Utils::Dispatcher> dispatcher);

    template <typename T>
    ComUniquePtr<T> Own(T* object) {
        return ComUniquePtr<T>(object, ComReleaseDeleter{shared_from_this()});
    }
    template <typename T>
    ComUniquePtr<T> ServiceFrom(IAudioClient* client, const char* failure, bool withCode);

    std::shared_ptr<Utils::Dispatcher> dispatcher;
    ComThreadInitializer comInitializer;
};

}  // namespace Nivra::MediaSP::Win
