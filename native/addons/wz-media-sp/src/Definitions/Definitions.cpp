#include "Definitions/Definitions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {

std::uint64_t AudioFrameSpec::FrameSize() const {
    std::uint64_t bytesPerSample = 0;
    switch (sampleSpec.format) {
        case AudioSampleFormat::Short: bytesPerSample = 2; break;
        case AudioSampleFormat::Float: bytesPerSample = 4; break;
        case AudioSampleFormat::Unknown:
            NIVRA_LOG_ERROR("AudioFrameSpec::FrameSize() Unknown audio format");
            return 0;
        default: return 0;
    }
    const std::uint64_t samples =
        std::uint64_t{sampleSpec.channels} * std::uint64_t{durationMs} * std::uint64_t{sampleSpec.sampleRate};
    return samples * bytesPerSample / 1000;
}

MediaSPErr CheckFrameSpec(const AudioFrameSpec& spec) {
    const auto& sample = spec.sampleSpec;
    if (sample.sampleRate > kMaxFrameSampleRate || sample.channels > kMaxFrameChannels ||
        spec.durationMs > kMaxFrameDurationMs) {
        return MediaSPErr::MemoryAllocationFailed;
    }
    if (sample.sampleRate < kMinFrameSampleRate || sample.channels == 0 || spec.durationMs == 0 ||
        std::uint64_t{sample.sampleRate} * spec.durationMs % 1000 != 0) {
        return MediaSPErr::InvalidArgument;
    }
    return MediaSPErr::NoError;
}

bool IsMp3BitRate(std::uint32_t bitRate, std::uint32_t sampleRate) {
    // Measured with the encoder: any other value is replaced by the nearest of these.
    static constexpr std::uint32_t kMpeg25[] = {8, 16, 24, 32, 40, 48, 56, 64};
    static constexpr std::uint32_t kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr std::uint32_t kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const auto contains = [bitRate](const auto& rates) {
        return std::find(std::begin(rates), std::end(rates), bitRate) != std::end(rates);
    };
    if (sampleRate <= 12000) {
        return contains(kMpeg25);
    }
    return sampleRate <= 24000 ? contains(kMpeg2) : contains(kMpeg1);
}

bool ContainsNul(const std::wstring& text) {
    return text.find(L'\0') != std::wstring::npos;
}

bool ContainsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

SPParameter::SPParameter(const std::string& value)
    : type(SPParameterType::WString), int64Value(0), wstringValue(Utils::Utf8ToWide(value)) {}

SPParameter::SPParameter(const SPParameter& other) : type(other.type), int64Value(0) {
    *this = other;
}

SPParameter& SPParameter::operator=(const SPParameter& other) {
    if (this == &other) {
        return *this;
    }
    type = other.type;
    int64Value = 0;
    wstringValue.clear();
    switch (type) {
        case SPParameterType::Bool: boolValue = other.boolValue; break;
        case SPParameterType::Float: floatValue = other.floatValue; break;
        case SPParameterType::Int64: int64Value = other.int64Value; break;
        case SPParameterType::WString: wstringValue = other.wstringValue; break;
    }
    return *this;
}

namespace {

const SPParameter* Find(const ParameterMap& parameters, const std::string& name, SPParameterType type) {
    const auto found = parameters.find(name);
    if (found == parameters.end() || found->second.type != type) {
        return nullptr;
    }
    return &found->second;
}

template <typename T>
T ClampToUnsigned(float value) {
    // NaN fails every comparison, so it ends at 0 with the negatives.
    if (!(value > 0.0F)) {
        return 0;
    }
    const auto truncated = std::trunc(static_cast<double>(value));
    // The largest value as a double rounds up to 2^N, which no longer fits, so the
    // test is against that bound and not against the maximum itself.
    if (truncated >= std::ldexp(1.0, std::numeric_limits<T>::digits)) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(truncated);
}

}  // namespace

ParameterCallback GetCallback(const CallbackMap& callbacks, const std::string& name) {
    const auto found = callbacks.find(name);
    return found == callbacks.end() ? ParameterCallback{} : found->second;
}

std::string GetStringParameter(const ParameterMap& parameters, const std::string& name,
                               const std::string& defaultValue) {
    const auto* parameter = Find(parameters, name, SPParameterType::WString);
    return parameter ? Utils::WideToUtf8(parameter->wstringValue) : defaultValue;
}

std::wstring GetWStringParameter(const ParameterMap& parameters, const std::string& name,
                                 const std::wstring& defaultValue) {
    const auto* parameter = Find(parameters, name, SPParameterType::WString);
    return parameter ? parameter->wstringValue : defaultValue;
}

float GetFloatParameter(const ParameterMap& parameters, const std::string& name, float defaultValue) {
    const auto* parameter = Find(parameters, name, SPParameterType::Float);
    return parameter ? parameter->floatValue : defaultValue;
}

bool GetBoolParameter(const ParameterMap& parameters, const std::string& name, bool defaultValue) {
    const auto* parameter = Find(parameters, name, SPParameterType::Bool);
    return parameter ? parameter->boolValue : defaultValue;
}

std::uint32_t ToUInt32Clamped(float value) {
    return ClampToUnsigned<std::uint32_t>(value);
}

std::uint64_t ToUInt64Clamped(float value) {
    return ClampToUnsigned<std::uint64_t>(value);
}

namespace {

std::ostream& operator<<(std::ostream& os, AudioSampleFormat format) {
    switch (format) {
        case AudioSampleFormat::Short: return os << "'Short (16 bit)'";
        case AudioSampleFormat::Float: return os << "'Float (32 bit)'";
        case AudioSampleFormat::Unknown: return os << "'Unknown Format'";
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, MediaType type) {
    switch (type) {
        case MediaType::NivraAudioDevice: return os << "'Nivra Audio Device'";
        case MediaType::SystemAudioDevice: return os << "'System Audio Device'";
        case MediaType::ProcessLoopbackCapture: return os << "'Process Loopback Capture'";
        case MediaType::DeviceLoopbackCapture: return os << "'Device Loopback Capture'";
        case MediaType::AudioGenerator: return os << "'Audio Generator'";
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, SDKModelType type) {
    switch (type) {
        case SDKModelType::NC: return os << "NC";
        case SDKModelType::BVC: return os << "BVC";
        case SDKModelType::RD: return os << "RD";
        case SDKModelType::VAD: return os << "VAD";
        case SDKModelType::ASR: return os << "ASR";
        case SDKModelType::AC: return os << "AC";
    }
    return os;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const AudioFrameSpec& spec) {
    return os << "{SampleSpec: {Format: " << spec.sampleSpec.format << "; Rate: " << spec.sampleSpec.sampleRate
              << "; Channels: " << static_cast<unsigned>(spec.sampleSpec.channels) << "}; Duration: " << spec.durationMs
              << "}";
}

std::ostream& operator<<(std::ostream& os, const MediaSpec& spec) {
    return os << "{Id: '" << spec.id << "'; Name: '" << spec.name << "'; Type: " << spec.type << "}";
}

namespace {

// Settings maps come from the application as they are; a credential among them (the
// key or token of a service) must never reach a log line or the report file.
bool NamesSecret(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"key", "token", "secret", "password", "credential"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ParameterMap& parameters) {
    if (parameters.empty()) {
        return os;
    }
    os << "\n  [";
    for (const auto& [name, parameter] : parameters) {
        os << "\n    Name: " << name << ", Value: ";
        if (NamesSecret(name)) {
            os << "<hidden>";
            continue;
        }
        switch (parameter.type) {
            case SPParameterType::Bool: os << (parameter.boolValue ? "true" : "false"); break;
            case SPParameterType::Float: os << parameter.floatValue; break;
            case SPParameterType::Int64: os << parameter.int64Value << " (64bit)"; break;
            case SPParameterType::WString: os << "'" << Utils::WideToUtf8(parameter.wstringValue) << "'"; break;
        }
    }
    return os << "\n  ]";
}

std::ostream& operator<<(std::ostream& os, const CallbackMap& callbacks) {
    if (callbacks.empty()) {
        return os;
    }
    os << "\n  [";
    for (const auto& entry : callbacks) {
        os << "\n    Name: " << entry.first << ",";
    }
    return os << "\n  ]";
}

std::ostream& operator<<(std::ostream& os, const GraphSpec& spec) {
    return os << "\n  Id: " << spec.id << "\n  Parameters:" << spec.parameters << "\n  Callbacks:" << spec.callbacks;
}

std::ostream& operator<<(std::ostream& os, const ProcessorSettings& settings) {
    return os << "\n  Parameters:" << settings.parameters << "\n  Callbacks: " << settings.callbacks;
}

std::ostream& operator<<(std::ostream& os, const ProcessorSpec& spec) {
    return os << "\n  Id: " << spec.id << ", Type: " << spec.type << ", Suspended: " << (spec.suspended ? "yes" : "no")
              << spec.settings;
}

std::ostream& operator<<(std::ostream& os, const SDKModelSpec& model) {
    return os << "{Type: " << model.type << ", Name: '" << model.name << "', File: '"
              << Utils::WideToUtf8(model.path) << "'}";
}

std::ostream& operator<<(std::ostream& os, const std::vector<SDKModelSpec>& models) {
    os << "[";
    for (std::size_t i = 0; i < models.size(); ++i) {
        os << (i == 0 ? "" : ", ") << models[i];
    }
    return os << "]";
}

std::ostream& operator<<(std::ostream& os, const InitConfig& config) {
    return os << "{LogLevel: " << config.logLevel << ", LogPath: '" << Utils::WideToUtf8(config.logPath)
              << "', ModelsDir: '" << Utils::WideToUtf8(config.modelsDir) << "', SDKModels: " << config.sdkModels
              << "; WorkingDir: '" << Utils::WideToUtf8(config.workingDir) << "'}";
}

std::ostream& operator<<(std::ostream& os, MediaFileFormat format) {
    switch (format) {
        case MediaFileFormat::Invalid: return os << "'Invalid'";
        case MediaFileFormat::WAV: return os << "'WAV'";
        case MediaFileFormat::MP3: return os << "'MP3'";
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, RecordingMode mode) {
    switch (mode) {
        case RecordingMode::Invalid: return os << "'Invalid'";
        case RecordingMode::Mono: return os << "'Mono'";
        case RecordingMode::Stereo: return os << "'Stereo'";
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, MediaSPErr error) {
    const char* name = nullptr;
    switch (error) {
        case MediaSPErr::NoError: name = "NoError"; break;
        case MediaSPErr::InternalError: name = "InternalError"; break;
        case MediaSPErr::NotImplemented: name = "NotImplemented"; break;
        case MediaSPErr::NotInitialized: name = "NotInitialized"; break;
        case MediaSPErr::NotStarted: name = "NotStarted"; break;
        case MediaSPErr::NotOpened: name = "NotOpened"; break;
        case MediaSPErr::NotSuspended: name = "NotSuspended"; break;
        case MediaSPErr::NotFound: name = "NotFound"; break;
        case MediaSPErr::InvalidArgument: name = "InvalidArgument"; break;
        case MediaSPErr::AlreadyCreated: name = "AlreadyCreated"; break;
        case MediaSPErr::AlreadyInitialized: name = "AlreadyInitialized"; break;
        case MediaSPErr::AlreadyStarted: name = "AlreadyStarted"; break;
        case MediaSPErr::AlreadyOpened: name = "AlreadyOpened"; break;
        case MediaSPErr::AlreadySuspended: name = "AlreadySuspended"; break;
        case MediaSPErr::SystemAudioConnectFailed: name = "SystemAudioConnectFailed"; break;
        case MediaSPErr::SystemAudioStartFailed: name = "SystemAudioStartFailed"; break;
        case MediaSPErr::SystemAudioStopFailed: name = "SystemAudioStopFailed"; break;
        case MediaSPErr::NivraAudioConnectFailed: name = "NivraAudioConnectFailed"; break;
        case MediaSPErr::NivraAudioStartFailed: name = "NivraAudioStartFailed"; break;
        case MediaSPErr::NivraAudioStopFailed: name = "NivraAudioStopFailed"; break;
        case MediaSPErr::SystemSinkDeviceInExclusiveMode: name = "SystemSinkDeviceInExclusiveMode"; break;
        case MediaSPErr::SystemSourceDeviceInExclusiveMode: name = "SystemSourceDeviceInExclusiveMode"; break;
        case MediaSPErr::AccessDenied: name = "AccessDenied"; break;
        case MediaSPErr::GraphInvalidatedReasonDeviceRemoved: name = "GraphInvalidatedReasonDeviceRemoved"; break;
        case MediaSPErr::GraphInvalidatedReasonServerShutDown: name = "GraphInvalidatedReasonServerShutDown"; break;
        case MediaSPErr::GraphInvalidatedReasonFormatChanged: name = "GraphInvalidatedReasonFormatChanged"; break;
        case MediaSPErr::GraphInvalidatedReasonSessionLogoff: name = "GraphInvalidatedReasonSessionLogoff"; break;
        case MediaSPErr::GraphInvalidatedReasonSessionDisconnected:
            name = "GraphInvalidatedReasonSessionDisconnected";
            break;
        case MediaSPErr::GraphInvalidatedReasonExclusiveModeOverridden:
            name = "GraphInvalidatedReasonExclusiveModeOverridden";
            break;
        case MediaSPErr::HPThreadInternalError: name = "HPThreadInternalError"; break;
        case MediaSPErr::GraphStreamNotCapturable: name = "GraphStreamNotCapturable"; break;
        case MediaSPErr::MemoryAllocationFailed: name = "MemoryAllocationFailed"; break;
    }
    return name ? os << "'" << name << "'" : os;
}

std::ostream& operator<<(std::ostream& os, ProcessingOverloadState state) {
    switch (state) {
        case ProcessingOverloadState::Overloaded: return os << "'Overloaded'";
        case ProcessingOverloadState::Stabilized: return os << "'Stabilized'";
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, ProcessorType type) {
    switch (type) {
        case ProcessorType::NC: return os << "NC";
        case ProcessorType::AEC_MON: return os << "AEC_MON";
        case ProcessorType::AEC_PROC: return os << "AEC_PROC";
        case ProcessorType::FILE_REC: return os << "FILE_REC";
        case ProcessorType::ASR: return os << "ASR";
        case ProcessorType::VOL: return os << "VOL";
        case ProcessorType::AC: return os << "AC";
        case ProcessorType::STREAM_REC: return os << "STREAM_REC";
        case ProcessorType::STREAM_STATS: return os << "STREAM_STATS";
        case ProcessorType::SPEECH_TRANS: return os << "SPEECH_TRANS";
    }
    return os;
}

}  // namespace Nivra::MediaSP
