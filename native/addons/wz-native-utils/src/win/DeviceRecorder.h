#pragma once
// IDeviceRecorder over miniaudio: a context, a capture device in its own native
// format and the WAV encoder writing each captured block as it arrives.
//
// Threads: Start, Stop and Pause on the caller's thread. The data callback runs
// on miniaudio's capture thread and reads the halted and paused flags without a
// lock; the frame count is touched only there while the device runs. Stop sets
// halted before the device is released, and the device (its thread joined) is
// released before the encoder, so no write reaches a released encoder. The error
// callback runs on the recorder's own AsyncInvoke worker, never on the capture
// thread.
#include "IDeviceRecorder.h"

#include "ParallelUtils/AsyncInvoke.h"

#include <miniaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class DeviceRecorder : public IDeviceRecorder, public std::enable_shared_from_this<DeviceRecorder> {
public:
    static constexpr std::int64_t kDefaultMaxDurationMs = 60000;

    DeviceRecorder(std::wstring filePath, std::string deviceName, std::uint16_t maxDurationSeconds,
                   RecorderErrorCallback errorCallback);
    ~DeviceRecorder() override;
    DeviceRecorder(const DeviceRecorder&) = delete;
    DeviceRecorder& operator=(const DeviceRecorder&) = delete;

    NativeUtilsErr Start() override;
    NativeUtilsErr Stop() override;
    NativeUtilsErr Pause(bool pause) override;

private:
    template <typename T>
    using Owned = std::unique_ptr<T, void (*)(T*)>;

    NativeUtilsErr CreateMAContext();
    // The chosen device's id; none for the default device.
    NativeUtilsErr FindMADeviceId(ma_device_id& id, bool& useDefault);
    NativeUtilsErr CreateMADevice(const ma_device_id* id);
    NativeUtilsErr CreateMAEncoder();
    NativeUtilsErr StartMADevice();
    void ReleaseMAObjects();
    void RaiseError(NativeUtilsErr code);
    // Milliseconds of audio written so far.
    std::int64_t RecordedMs() const;

    static void DeviceDataCallback(ma_device* device, void* output, const void* input, ma_uint32 frameCount);

    const std::wstring filePath;
    std::string deviceName;
    const std::int64_t maxDurationMs;
    RecorderErrorCallback errorCallback;
    Owned<ma_context> context;
    Owned<ma_device> device;
    Owned<ma_encoder> encoder;
    // Counted in frames, so that blocks of a fraction of a millisecond add up.
    std::uint64_t recordedFrames = 0;
    // The device's, known once the encoder is made.
    std::uint32_t sampleRate = 0;
    bool started = false;
    std::shared_ptr<Utils::AsyncInvoke<NativeUtilsErr, 1>> errorInvoke;
    std::atomic<bool> halted{false};
    std::atomic<bool> paused{false};
};

}  // namespace Nivra::NativeUtils
