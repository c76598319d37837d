#pragma once
// The plain records, codes and settings maps that the media layer, the audio
// endpoints and the JavaScript interface exchange, with the text form each one has
// in log lines and in the graph report file.
//
// Threads: these are values without locks; whoever holds one guards it. A
// ParameterCallback may be called from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/ostream.h>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {

enum class AudioSampleFormat : std::uint8_t { Short = 0, Float = 1, Unknown = 2 };

enum class MediaType : std::uint8_t {
    NivraAudioDevice = 0,
    SystemAudioDevice = 1,
    ProcessLoopbackCapture = 2,
    DeviceLoopbackCapture = 3,
    AudioGenerator = 4,
};

enum class ProcessorType : std::uint8_t {
    NC = 0,
    AEC_MON = 1,
    AEC_PROC = 2,
    FILE_REC = 3,
    ASR = 4,
    VOL = 5,
    AC = 6,
    STREAM_REC = 7,
    STREAM_STATS = 8,
    SPEECH_TRANS = 9,
};

enum class SDKModelType : std::uint8_t { NC = 0, BVC = 1, RD = 2, VAD = 3, ASR = 4, AC = 5 };

enum class MediaFileFormat : std::uint8_t { Invalid = 0, WAV = 1, MP3 = 2 };

enum class RecordingMode : std::uint8_t { Invalid = 0, Mono = 1, Stereo = 2 };

enum class ProcessingOverloadState : std::uint8_t { Overloaded = 0, Stabilized = 1 };

enum class SPParameterType : std::uint8_t { Bool = 0, Float = 1, Int64 = 2, WString = 3 };

// The result of every media-layer operation; JavaScript receives it as a number.
enum class MediaSPErr : std::uint8_t {
    NoError = 0,
    InternalError = 1,
    NotImplemented = 2,
    NotInitialized = 3,
    NotStarted = 4,
    NotOpened = 5,
    NotSuspended = 6,
    NotFound = 7,
    InvalidArgument = 8,
    AlreadyCreated = 9,
    AlreadyInitialized = 10,
    AlreadyStarted = 11,
    AlreadyOpened = 12,
    AlreadySuspended = 13,
    SystemAudioConnectFailed = 14,
    SystemAudioStartFailed = 15,
    SystemAudioStopFailed = 16,
    NivraAudioConnectFailed = 17,
    NivraAudioStartFailed = 18,
    NivraAudioStopFailed = 19,
    SystemSinkDeviceInExclusiveMode = 20,
    SystemSourceDeviceInExclusiveMode = 21,
    AccessDenied = 22,
    // In the order of the audio session's disconnect reasons 0 to 5.
    GraphInvalidatedReasonDeviceRemoved = 23,
    GraphInvalidatedReasonServerShutDown = 24,
    GraphInvalidatedReasonFormatChanged = 25,
    GraphInvalidatedReasonSessionLogoff = 26,
    GraphInvalidatedReasonSessionDisconnected = 27,
    GraphInvalidatedReasonExclusiveModeOverridden = 28,
    HPThreadInternalError = 29,
    GraphStreamNotCapturable = 30,
    MemoryAllocationFailed = 31,
};

struct AudioSampleSpec {
    AudioSampleFormat format = AudioSampleFormat::Float;
    std::uint32_t sampleRate = 32000;  // Hz
    std::uint8_t channels = 1;

    bool operator==(const AudioSampleSpec&) const = default;
};

// A default-constructed spec is the system's default: float, 32000 Hz, mono, 10 ms.
struct AudioFrameSpec {
    AudioSampleSpec sampleSpec;
    std::uint32_t durationMs = 10;

    // Bytes of one frame, truncated; 0 for a format without a sample size (Unknown
    // logs an error). Computed in 64 bits, so no rate a caller can pass overflows.
    std::uint64_t FrameSize() const;
};

// Every source and sink keeps the graph's spec through this pointer.
using AudioFrameSpecPtr = std::shared_ptr<AudioFrameSpec>;

// The frames a graph or a recording can carry. Rates span miniaudio's standard range,
// which the conversions between an endpoint's mix format and the graph's format
// handle; channels go up to the widest endpoint layout, 7.1; a frame lasts at most
// the 50 ms that the endpoints' shared-mode buffers hold, since a sink hands each
// frame to its endpoint whole.
inline constexpr std::uint32_t kMinFrameSampleRate = 8000;
inline constexpr std::uint32_t kMaxFrameSampleRate = 384000;
inline constexpr std::uint8_t kMaxFrameChannels = 8;
inline constexpr std::uint32_t kMaxFrameDurationMs = 50;

// NoError for a spec within the bounds above whose frames hold whole samples (a
// frame of 220.5 samples would start every other frame mid-sample). A rate, channel
// count or duration above its bound answers MemoryAllocationFailed, since buffers are
// sized from them; zero, a rate below 8000 Hz or a partial sample answers
// InvalidArgument. The sample format is not looked at.
MediaSPErr CheckFrameSpec(const AudioFrameSpec& spec);

// Constant bit rates (kbit/s) the MP3 encoder takes at the sample rate without
// choosing another one: MPEG-2.5 at 12000 Hz and below, MPEG-2 up to 24000 Hz,
// MPEG-1 above.
bool IsMp3BitRate(std::uint32_t bitRate, std::uint32_t sampleRate);

// Paths reach the file system as C strings, which end at the first NUL: a path that
// holds one would name another file.
bool ContainsNul(const std::wstring& text);
bool ContainsNul(const std::string& text);

// One frame's bytes; never owns them, valid only during the call that passes it.
struct MediaFrameBuffer {
    std::uint64_t size = 0;
    std::uint8_t* data = nullptr;
};

// Names a source or sink; an empty id and name select the default endpoint.
struct MediaSpec {
    std::string id;    // UTF-8
    std::string name;  // UTF-8
    MediaType type = MediaType::NivraAudioDevice;
};

// One named setting value. A copy carries the type and only the member that the
// type selects, so a copied number never drags an old text along.
struct SPParameter {
    SPParameterType type = SPParameterType::Bool;
    union {
        bool boolValue;
        float floatValue;
        std::int64_t int64Value;
    };
    std::wstring wstringValue;

    SPParameter() : int64Value(0) {}
    SPParameter(bool value) : type(SPParameterType::Bool), int64Value(0) { boolValue = value; }
    SPParameter(float value) : type(SPParameterType::Float), int64Value(0) { floatValue = value; }
    SPParameter(std::int64_t value) : type(SPParameterType::Int64), int64Value(value) {}
    SPParameter(std::wstring value) : type(SPParameterType::WString), int64Value(0), wstringValue(std::move(value)) {}
    SPParameter(const wchar_t* value) : SPParameter(std::wstring(value)) {}
    // UTF-8 text, held as wide text.
    SPParameter(const std::string& value);
    SPParameter(const char* value) : SPParameter(std::string(value)) {}

    SPParameter(const SPParameter& other);
    SPParameter& operator=(const SPParameter& other);
};

using ParameterMap = std::unordered_map<std::string, SPParameter>;
// Reports an event of the object named by the id, with its values.
using ParameterCallback = std::function<void(const std::string& id, const ParameterMap& parameters)>;
using CallbackMap = std::unordered_map<std::string, ParameterCallback>;

struct GraphSpec {
    std::string id;
    ParameterMap parameters;
    CallbackMap callbacks;
};

struct ProcessorSettings {
    ParameterMap parameters;
    CallbackMap callbacks;
};

struct ProcessorSpec {
    std::string id;
    ProcessorType type = ProcessorType::NC;
    bool suspended = false;  // the processor starts suspended
    ProcessorSettings settings;
};

struct SDKModelSpec {
    SDKModelType type = SDKModelType::NC;
    std::string name;
    std::wstring path;
};

struct InitConfig {
    Logging::LogLevel logLevel = Logging::LogLevel::Info;
    std::wstring logPath;
    std::wstring modelsDir;
    std::vector<SDKModelSpec> sdkModels;
    std::wstring workingDir;
};

struct TranslationResult {
    std::string original;
    std::string language;
    std::string translated;
};

struct ASRWord {
    float confidence = 0.0F;
    std::wstring text;
    float end = 0.0F;    // seconds
    float start = 0.0F;  // seconds
};

// start and end are the positions of the turn's first and last word in the same
// stream's word list.
struct ASRSpeaker {
    std::vector<float> auxiliaryEmbedding;
    std::vector<float> embedding;
    std::uint64_t end = 0;
    std::uint64_t start = 0;
    std::string id;
};

// Stream 0 is inbound, stream 1 outbound.
struct ASRResult {
    std::vector<ASRWord> inboundWords;
    std::vector<ASRWord> outboundWords;
    std::vector<ASRSpeaker> inboundSpeakers;
    std::vector<ASRSpeaker> outboundSpeakers;
    std::vector<std::string> inboundEmotions;
    std::vector<std::string> outboundEmotions;
};

using ASRResultCallback = std::function<void(const std::string& streamId, const ASRResult& result)>;

struct ASRProcessingConfig {
    std::wstring asrModelPath;
    bool enablePc = false;
    bool enableItn = false;
    bool enableRepetitionRemoval = false;
    bool enablePiiFiltering = false;
    bool enableVad = false;
    bool diarizeInbound = false;
    bool diarizeOutbound = false;
    std::vector<std::string> customVocabulary;
    bool enableAuxiliaryEmbeddings = false;
    bool enableBeautification = false;
    bool forceCpuInference = false;
    ASRResultCallback resultCallback;
};

// Typed lookups: a missing name and an entry of another type both give the default;
// nothing is inserted or converted.
ParameterCallback GetCallback(const CallbackMap& callbacks, const std::string& name);
std::string GetStringParameter(const ParameterMap& parameters, const std::string& name,
                               const std::string& defaultValue);
std::wstring GetWStringParameter(const ParameterMap& parameters, const std::string& name,
                                 const std::wstring& defaultValue);
float GetFloatParameter(const ParameterMap& parameters, const std::string& name, float defaultValue);
bool GetBoolParameter(const ParameterMap& parameters, const std::string& name, bool defaultValue);

// Whole-number settings arrive from JavaScript as floats. These truncate toward zero
// and clamp into the target's range (NaN and negatives give 0), because converting
// an out-of-range float to an unsigned integer is undefined.
std::uint32_t ToUInt32Clamped(float value);
std::uint64_t ToUInt64Clamped(float value);

std::ostream& operator<<(std::ostream& os, const AudioFrameSpec& spec);
std::ostream& operator<<(std::ostream& os, const MediaSpec& spec);
std::ostream& operator<<(std::ostream& os, const GraphSpec& spec);
std::ostream& operator<<(std::ostream& os, const ProcessorSettings& settings);
std::ostream& operator<<(std::ostream& os, const ProcessorSpec& spec);
// The value of a setting whose name names a credential (key, token, secret, password)
// is written as <hidden>.
std::ostream& operator<<(std::ostream& os, const ParameterMap& parameters);
std::ostream& operator<<(std::ostream& os, const CallbackMap& callbacks);
std::ostream& operator<<(std::ostream& os, const SDKModelSpec& model);
std::ostream& operator<<(std::ostream& os, const std::vector<SDKModelSpec>& models);
std::ostream& operator<<(std::ostream& os, const InitConfig& config);
std::ostream& operator<<(std::ostream& os, MediaFileFormat format);
std::ostream& operator<<(std::ostream& os, RecordingMode mode);
std::ostream& operator<<(std::ostream& os, MediaSPErr error);
std::ostream& operator<<(std::ostream& os, ProcessingOverloadState state);
std::ostream& operator<<(std::ostream& os, ProcessorType type);

}  // namespace Nivra::MediaSP

// Log lines format these records through their stream operators.
template <>
struct fmt::formatter<Nivra::MediaSP::AudioFrameSpec> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::MediaSpec> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::GraphSpec> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ProcessorSettings> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ProcessorSpec> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ParameterMap> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::CallbackMap> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::SDKModelSpec> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<std::vector<Nivra::MediaSP::SDKModelSpec>> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::InitConfig> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::MediaFileFormat> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::RecordingMode> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::MediaSPErr> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ProcessingOverloadState> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::MediaSP::ProcessorType> : fmt::ostream_formatter {};
