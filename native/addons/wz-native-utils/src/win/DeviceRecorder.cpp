#include "win/DeviceRecorder.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "win/MAEndpointBackend.h"

#include <cstdio>
#include <cstring>

namespace Nivra::NativeUtils {

namespace {

void ReleaseContext(ma_context* context) {
    ma_context_uninit(context);
    delete context;
}
void ReleaseDevice(ma_device* device) {
    ma_device_uninit(device);
    delete device;
}
// The encoder completes the WAV header on its way out, so its file closes after it.
void ReleaseEncoder(ma_encoder* encoder) {
    auto* file = static_cast<std::FILE*>(encoder->pUserData);
    ma_encoder_uninit(encoder);
    std::fclose(file);
    delete encoder;
}

// stdio takes data into its buffer and tells of a failed flush only by a short
// count or its error flag; the WAV writer goes on after a short write and would
// lose the data unseen, so a file that failed once answers nothing written.
ma_result WriteToFile(ma_encoder* encoder, const void* data, size_t bytes, size_t* written) {
    auto* file = static_cast<std::FILE*>(encoder->pUserData);
    const size_t accepted = std::fwrite(data, 1, bytes, file);
    const bool failed = accepted != bytes || std::ferror(file) != 0;
    *written = failed ? 0 : accepted;
    return failed ? MA_IO_ERROR : MA_SUCCESS;
}

ma_result SeekInFile(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin) {
    const int whence = origin == ma_seek_origin_start ? SEEK_SET : origin == ma_seek_origin_end ? SEEK_END : SEEK_CUR;
    return std::fseek(static_cast<std::FILE*>(encoder->pUserData), static_cast<long>(offset), whence) == 0
               ? MA_SUCCESS
               : MA_IO_ERROR;
}

}  // namespace

DeviceRecorder::DeviceRecorder(std::wstring filePath, std::string deviceName, std::uint16_t maxDurationSeconds,
                               RecorderErrorCallback errorCallback)
    : filePath(std::move(filePath)),
      deviceName(std::move(deviceName)),
      maxDurationMs(maxDurationSeconds == 0 ? kDefaultMaxDurationMs : std::int64_t{maxDurationSeconds} * 1000),
      errorCallback(std::move(errorCallback)),
      context(nullptr, ReleaseContext),
      device(nullptr, ReleaseDevice),
      encoder(nullptr, ReleaseEncoder),
      errorInvoke(std::make_shared<Utils::AsyncInvoke<NativeUtilsErr, 1>>("recorder-errors")) {}

DeviceRecorder::~DeviceRecorder() {
    errorInvoke->Stop();
    ReleaseMAObjects();
}

NativeUtilsErr DeviceRecorder::Start() {
    if (started) {
        NIVRA_LOG_ERROR("DeviceRecorder::Start(). Already started. FilePath: {}, DeviceName: {}",
                        Utils::WideToUtf8(filePath), deviceName);
        return NativeUtilsErr::AlreadyStarted;
    }
    // What a failed start left behind.
    ReleaseMAObjects();
    if (const auto result = CreateMAContext(); result != NativeUtilsErr::NoError) {
        return result;
    }
    ma_device_id id{};
    bool useDefault = false;
    if (const auto result = FindMADeviceId(id, useDefault); result != NativeUtilsErr::NoError) {
        return result;
    }
    if (const auto result = CreateMADevice(useDefault ? nullptr : &id); result != NativeUtilsErr::NoError) {
        return result;
    }
    if (const auto result = CreateMAEncoder(); result != NativeUtilsErr::NoError) {
        return result;
    }
    // Set before the capture thread runs, which alone touches them from then on.
    recordedFrames = 0;
    halted = false;
    paused = false;
    if (const auto result = StartMADevice(); result != NativeUtilsErr::NoError) {
        return result;
    }
    started = true;
    NIVRA_LOG_INFO("DeviceRecorder::Start(). Device recorder started. FilePath: {}, DeviceName: {}, MaxDuration: {}ms",
                   Utils::WideToUtf8(filePath), deviceName, maxDurationMs);
    return NativeUtilsErr::NoError;
}

NativeUtilsErr DeviceRecorder::Stop() {
    if (!started) {
        NIVRA_LOG_ERROR("DeviceRecorder::Stop(). Not started. FilePath: {}, DeviceName: {}",
                        Utils::WideToUtf8(filePath), deviceName);
        return NativeUtilsErr::NotStarted;
    }
    started = false;
    halted = true;
    ReleaseMAObjects();
    NIVRA_LOG_INFO("DeviceRecorder::Stop(). Device recorder stopped. FilePath: {}, DeviceName: {}, "
                   "RecordingDuration: {}ms",
                   Utils::WideToUtf8(filePath), deviceName, RecordedMs());
    return NativeUtilsErr::NoError;
}

NativeUtilsErr DeviceRecorder::Pause(bool pause) {
    if (!started) {
        NIVRA_LOG_ERROR("DeviceRecorder::Pause(). Not started. FilePath: {}, DeviceName: {}",
                        Utils::WideToUtf8(filePath), deviceName);
        return NativeUtilsErr::NotStarted;
    }
    if (paused == pause) {
        return NativeUtilsErr::NoError;
    }
    paused = pause;
    NIVRA_LOG_INFO("DeviceRecorder::Pause(). Device recorder {}. FilePath: {}, DeviceName: {}, ",
                   pause ? "paused" : "resumed", Utils::WideToUtf8(filePath), deviceName);
    return NativeUtilsErr::NoError;
}

NativeUtilsErr DeviceRecorder::CreateMAContext() {
    auto* created = new ma_context;
    ma_context_config config = ma_context_config_init();
    config.custom = Win::MAEndpointBackend();
    const ma_result result = ma_context_init(nullptr, 0, &config, created);
    if (result != MA_SUCCESS) {
        delete created;
        NIVRA_LOG_ERROR("DeviceRecorder::CreateMAContext(). Failed to initialize MA context. FilePath: {}, Result: {}",
                        Utils::WideToUtf8(filePath), static_cast<int>(result));
        return NativeUtilsErr::InternalError;
    }
    context.reset(created);
    return NativeUtilsErr::NoError;
}

NativeUtilsErr DeviceRecorder::FindMADeviceId(ma_device_id& id, bool& useDefault) {
    if (deviceName.empty()) {
        NIVRA_LOG_INFO(
            "DeviceRecorder::FindMADeviceId(). Device name is empty, default device will be used. FilePath: {}",
            Utils::WideToUtf8(filePath));
        useDefault = true;
        return NativeUtilsErr::NoError;
    }
    ma_device_info* captureDevices = nullptr;
    ma_uint32 captureCount = 0;
    const ma_result result = ma_context_get_devices(context.get(), nullptr, nullptr, &captureDevices, &captureCount);
    if (result != MA_SUCCESS) {
        NIVRA_LOG_ERROR("DeviceRecorder::FindMADeviceId(). Failed to enumerate MA devices. FilePath: {}, Result: {}",
                        Utils::WideToUtf8(filePath), static_cast<int>(result));
        return NativeUtilsErr::InvalidArgument;
    }
    for (ma_uint32 i = 0; i < captureCount; ++i) {
        if (deviceName == captureDevices[i].name) {
            id = captureDevices[i].id;
            useDefault = false;
            NIVRA_LOG_INFO("DeviceRecorder::FindMADeviceId(). MA device exists. DeviceName: {}, FilePath: {}",
                           deviceName, Utils::WideToUtf8(filePath));
            return NativeUtilsErr::NoError;
        }
    }
    return NativeUtilsErr::InvalidArgument;
}

NativeUtilsErr DeviceRecorder::CreateMADevice(const ma_device_id* id) {
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.dataCallback = DeviceDataCallback;
    config.pUserData = this;
    config.capture.pDeviceID = id;
    auto* created = new ma_device;
    const ma_result result = ma_device_init(context.get(), &config, created);
    if (result != MA_SUCCESS) {
        delete created;
        NIVRA_LOG_ERROR(
            "DeviceRecorder::CreateAndStartMADevice(). Failed to initialize device. FilePath: {}, DeviceName: {}, "
            "Result: {}",
            Utils::WideToUtf8(filePath), deviceName, static_cast<int>(result));
        return NativeUtilsErr::InternalError;
    }
    device.reset(created);
    if (deviceName.empty()) {
        deviceName = device->capture.name;
    }
    return NativeUtilsErr::NoError;
}

NativeUtilsErr DeviceRecorder::CreateMAEncoder() {
    const ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, device->capture.format,
                                                            device->capture.channels, device->sampleRate);
    // Created anew, for writing only.
    std::FILE* file = std::fopen(Utils::WideToUtf8(filePath).c_str(), "wb");
    auto* created = new ma_encoder;
    const ma_result result =
        file == nullptr ? MA_DOES_NOT_EXIST : ma_encoder_init(WriteToFile, SeekInFile, file, &config, created);
    if (result != MA_SUCCESS) {
        delete created;
        if (file != nullptr) {
            std::fclose(file);
        }
        NIVRA_LOG_ERROR("DeviceRecorder::CreateMAEncoder(). Failed opening file. FilePath: {}, Result: {}",
                        Utils::WideToUtf8(filePath), static_cast<int>(result));
        return NativeUtilsErr::InvalidArgument;
    }
    encoder.reset(created);
    sampleRate = device->sampleRate;
    return NativeUtilsErr::NoError;
}

NativeUtilsErr DeviceRecorder::StartMADevice() {
    const ma_result result = ma_device_start(device.get());
    if (result != MA_SUCCESS) {
        NIVRA_LOG_ERROR(
            "DeviceRecorder::CreateAndStartMADevice(). Failed to start device. FilePath: {}, DeviceName: {}, "
            "Result: {}",
            Utils::WideToUtf8(filePath), deviceName, static_cast<int>(result));
        return NativeUtilsErr::InternalError;
    }
    return NativeUtilsErr::NoError;
}

void DeviceRecorder::ReleaseMAObjects() {
    // The device first: its thread ends before the encoder it writes to goes.
    device.reset();
    encoder.reset();
    context.reset();
}

void DeviceRecorder::RaiseError(NativeUtilsErr code) {
    if (!errorCallback) {
        return;
    }
    errorInvoke->Invoke([callback = errorCallback](const NativeUtilsErr& error) { callback(error); }, code);
}

std::int64_t DeviceRecorder::RecordedMs() const {
    return sampleRate == 0 ? 0 : static_cast<std::int64_t>(recordedFrames * 1000 / sampleRate);
}

void DeviceRecorder::DeviceDataCallback(ma_device* device, void*, const void* input, ma_uint32 frameCount) {
    auto* self = static_cast<DeviceRecorder*>(device->pUserData);
    if (self->halted || self->paused) {
        return;
    }
    NativeUtilsErr code = NativeUtilsErr::RecorderMaxDurationExceeded;
    const std::int64_t recordedMs = self->RecordedMs();
    if (recordedMs < self->maxDurationMs) {
        ma_uint64 framesWritten = 0;
        ma_result result = MA_INVALID_ARGS;
        if (self->encoder && input != nullptr) {
            result = ma_encoder_write_pcm_frames(self->encoder.get(), input, frameCount, &framesWritten);
        }
        // The encoder answers success also when it wrote less, as on a full disk.
        if (result == MA_SUCCESS && framesWritten == frameCount) {
            self->recordedFrames += framesWritten;
            NIVRA_LOG_TRACE("DeviceRecorder::DeviceDataCallback(). FrameCount: {}, FramesWritten: {}, Result: {}, "
                            "RecordingDuration: {}ms",
                            frameCount, framesWritten, static_cast<int>(result), self->RecordedMs());
            return;
        }
        NIVRA_LOG_ERROR("DeviceRecorder::DeviceDataCallback(). Failed to write file. FilePath: {}, DeviceName: {}, "
                        "Result: {}",
                        Utils::WideToUtf8(self->filePath), self->deviceName, static_cast<int>(result));
        code = NativeUtilsErr::RecorderWriteFileFailed;
    } else {
        NIVRA_LOG_WARN("DeviceRecorder::DeviceDataCallback(). Maximum recording duration exceeded. "
                       "RecordingDuration: {}ms",
                       recordedMs);
    }
    self->halted = true;
    self->RaiseError(code);
}

}  // namespace Nivra::NativeUtils
