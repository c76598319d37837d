/*
 * Fixes the arithmetic, lookup rules and text forms of the shared definition types. The expected
 * texts are compared character by character, so a changed space, quote or separator in a stream
 * operator fails here. Several enumerations are also given values cast from numbers outside their
 * named range, which print as empty text instead of failing. Where logging is part of the
 * behaviour, a LogCapture created before the calls collects the lines.
 */
#include "Definitions/Definitions.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "LogCapture.h"

namespace Nivra::MediaSP {
namespace {

// Writes the value through its stream operator into a fresh stream, so numbers appear with the
// default formatting of six significant digits.
template <typename T>
std::string Text(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

AudioFrameSpec Spec(AudioSampleFormat format, std::uint32_t rate, std::uint8_t channels, std::uint32_t durationMs) {
    return AudioFrameSpec{{format, rate, channels}, durationMs};
}

// The size is bytes per sample x rate x channels x milliseconds / 1000: for the first case 4 x
// 32000 x 1 x 10 / 1000 = 1280. The division has to come last. For 44100 Hz and 32 ms, 2 x 44100 x
// 32 / 1000 = 2822.4 gives 2822, while dividing the rate first would give 2 x 44 x 32 = 2816.
TEST(FrameSizeTest, FollowsTheRuleForEveryFormat) {
    struct Case {
        AudioFrameSpec spec;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {Spec(AudioSampleFormat::Float, 32000, 1, 10), 1280},
        {Spec(AudioSampleFormat::Short, 16000, 1, 10), 320},
        {Spec(AudioSampleFormat::Float, 44100, 2, 10), 3528},
        {Spec(AudioSampleFormat::Float, 48000, 2, 10), 3840},
        {Spec(AudioSampleFormat::Short, 8000, 1, 15), 240},
        {Spec(AudioSampleFormat::Short, 11025, 1, 10), 220},  // 220.5 truncated
        {Spec(AudioSampleFormat::Short, 44100, 1, 32), 2822},
        {AudioFrameSpec{}, 1280},  // the system's default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.spec));
        EXPECT_EQ(c.spec.FrameSize(), c.bytes);
    }
}

TEST(FrameSizeTest, DoesNotOverflowForLargeRates) {
    // 255 channels x 40 ms x 4294967295 Hz overflows 32 bits many times over.
    const auto spec = Spec(AudioSampleFormat::Float, std::numeric_limits<std::uint32_t>::max(), 255, 40);
    // The 64-bit first factor makes the whole expected product 64-bit. The result is about 175
    // billion bytes, far beyond what 32 bits can hold.
    EXPECT_EQ(spec.FrameSize(), std::uint64_t{255} * 40 * std::numeric_limits<std::uint32_t>::max() * 4 / 1000);
}

TEST(FrameSizeTest, UnusableFormatsGiveZeroAndOnlyUnknownLogs) {
    Testing::LogCapture log;
    EXPECT_EQ(Spec(AudioSampleFormat::Unknown, 32000, 1, 10).FrameSize(), 0U);
    // A format number without a name gives zero as well, but silently; the total of one line below
    // proves that.
    EXPECT_EQ(Spec(static_cast<AudioSampleFormat>(3), 32000, 1, 10).FrameSize(), 0U);
    EXPECT_EQ(log.Count("AudioFrameSpec::FrameSize() Unknown audio format", spdlog::level::err), 1U);
    EXPECT_EQ(log.Lines().size(), 1U);
}

TEST(SettingsLookupTest, TypedGettersGiveTheDefaultForMissingOrOtherTypes) {
    // The getters look for the exact name and the exact type and do not convert between types.
    const ParameterMap parameters{
        {"half", SPParameter(0.5F)},
        {"big", SPParameter(std::int64_t{7})},
        {"flag", SPParameter(true)},
        {"empty", SPParameter(std::wstring())},
        {"path", SPParameter(std::string("c:/\xC3\xA9t\xC3\xA9"))},
    };
    EXPECT_EQ(GetFloatParameter(parameters, "half", 9.0F), 0.5F);
    // The stored 64-bit 7 is not turned into 7.0: another type counts as missing.
    EXPECT_EQ(GetFloatParameter(parameters, "big", 9.0F), 9.0F);
    EXPECT_EQ(GetFloatParameter(parameters, "missing", 9.0F), 9.0F);
    EXPECT_EQ(GetFloatParameter(parameters, "Half", 9.0F), 9.0F);  // names are case-sensitive
    EXPECT_FALSE(GetBoolParameter(parameters, "half", false));
    EXPECT_TRUE(GetBoolParameter(parameters, "flag", false));
    EXPECT_EQ(GetStringParameter(parameters, "empty", "default"), "");
    EXPECT_EQ(GetStringParameter(parameters, "flag", "default"), "default");
    // The path goes in as UTF-8 bytes, is held as wide text and is encoded again here. C3 A9 is
    // the two-byte form of U+00E9, so both getters have to agree on the encoding.
    EXPECT_EQ(GetStringParameter(parameters, "path", ""), "c:/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(GetWStringParameter(parameters, "path", L""), L"c:/\u00e9t\u00e9");
    EXPECT_EQ(parameters.size(), 5U);  // lookups never insert
}

TEST(SettingsLookupTest, GetCallbackCopiesOrAnswersEmpty) {
    int calls = 0;
    const CallbackMap callbacks{{"cb", [&](const std::string&, const ParameterMap&) { ++calls; }}};
    // A missing name gives a callback that tests false, and a caller has to check for that before
    // calling it.
    EXPECT_FALSE(GetCallback(callbacks, "missing"));
    auto callback = GetCallback(callbacks, "cb");
    ASSERT_TRUE(callback);
    // The returned copy still refers to the local counter, so the call shows up there.
    callback("id", {});
    EXPECT_EQ(calls, 1);
}

TEST(SPParameterTest, CopyCarriesOnlyTheSelectedMember) {
    // Starts out holding text, so that the assignment further down has something old to clear.
    SPParameter text(std::wstring(L"old"));
    const SPParameter number(0.25F);
    const SPParameter copy(number);
    EXPECT_EQ(copy.type, SPParameterType::Float);
    EXPECT_EQ(copy.floatValue, 0.25F);
    EXPECT_TRUE(copy.wstringValue.empty());
    // Assignment has to reset the members that are not selected. Otherwise the old text would stay
    // behind in a parameter that now says it is a float.
    text = number;
    EXPECT_EQ(text.type, SPParameterType::Float);
    EXPECT_EQ(text.floatValue, 0.25F);
    EXPECT_TRUE(text.wstringValue.empty());
    // A string literal converts to bool by a built-in conversion, which C++ prefers over building
    // a std::string. Narrow literals therefore need a constructor of their own, or this parameter
    // would become a bool.
    EXPECT_EQ(SPParameter("narrow").type, SPParameterType::WString);
}

// Fractions are cut off, negative values and NaN become 0, and values too large become the maximum
// of the type. The limits have to be checked before the cast, because converting an out-of-range
// float to an integer is undefined in C++. As a float, the 32-bit maximum rounds up to 4294967296,
// so a value equal to that bound is already too large.
TEST(ClampTest, WholeNumbersFromJavaScriptStayInRange) {
    struct Case {
        float value;
        std::uint32_t u32;
        std::uint64_t u64;
    };
    // Both infinities are covered: the negative one ends at 0, the positive one at each type's
    // maximum.
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.9F, 0, 0},
        {1500.7F, 1500, 1500},
        {-3.0F, 0, 0},
        {-inf, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {5e9F, std::numeric_limits<std::uint32_t>::max(), 5000000000ULL},
        {inf, std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint64_t>::max()},
        {1e30F, std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ToUInt32Clamped(c.value), c.u32);
        EXPECT_EQ(ToUInt64Clamped(c.value), c.u64);
    }
}

// Covers the records from a frame spec up to a processor spec, including values without a name and
// empty lists.
TEST(TextFormTest, RecordsAreWrittenToTheCharacter) {
    EXPECT_EQ(Text(AudioFrameSpec{}), "{SampleSpec: {Format: 'Float (32 bit)'; Rate: 32000; Channels: 1}; Duration: 10}");
    EXPECT_EQ(Text(Spec(AudioSampleFormat::Short, 16000, 2, 20)),
              "{SampleSpec: {Format: 'Short (16 bit)'; Rate: 16000; Channels: 2}; Duration: 20}");
    EXPECT_EQ(Text(Spec(AudioSampleFormat::Unknown, 8000, 1, 10)),
              "{SampleSpec: {Format: 'Unknown Format'; Rate: 8000; Channels: 1}; Duration: 10}");
    // A format without a name prints neither text nor quotes: the quotes belong to the name, not
    // to the record around it.
    EXPECT_EQ(Text(Spec(static_cast<AudioSampleFormat>(9), 8000, 1, 10)),
              "{SampleSpec: {Format: ; Rate: 8000; Channels: 1}; Duration: 10}");

    EXPECT_EQ(Text(MediaSpec{"id1", "Mic", MediaType::SystemAudioDevice}),
              "{Id: 'id1'; Name: 'Mic'; Type: 'System Audio Device'}");
    EXPECT_EQ(Text(MediaSpec{"", "", MediaType::AudioGenerator}), "{Id: ''; Name: ''; Type: 'Audio Generator'}");
    EXPECT_EQ(Text(MediaSpec{"a", "b", static_cast<MediaType>(7)}), "{Id: 'a'; Name: 'b'; Type: }");

    // A parameter shows its name and value, but a callback has no printable value and shows only
    // its name, with the comma kept.
    GraphSpec graph{"g1", {{"enableClippingDetection", SPParameter(true)}},
                    {{"GraphErrorCB", [](const std::string&, const ParameterMap&) {}}}};
    EXPECT_EQ(Text(graph),
              "\n  Id: g1\n  Parameters:\n  [\n    Name: enableClippingDetection, Value: true\n  ]"
              "\n  Callbacks:\n  [\n    Name: GraphErrorCB,\n  ]");
    // Empty lists keep their headings but lose the brackets.
    EXPECT_EQ(Text(GraphSpec{"g1", {}, {}}), "\n  Id: g1\n  Parameters:\n  Callbacks:");

    // The processor forms end with a space after the last heading, while the graph form above does
    // not. The comparison is exact, so the space counts.
    EXPECT_EQ(Text(ProcessorSettings{}), "\n  Parameters:\n  Callbacks: ");
    EXPECT_EQ(Text(ProcessorSpec{"asr1", ProcessorType::ASR, true, {}}),
              "\n  Id: asr1, Type: ASR, Suspended: yes\n  Parameters:\n  Callbacks: ");
    EXPECT_EQ(Text(ProcessorSpec{"x", static_cast<ProcessorType>(10), false, {}}),
              "\n  Id: x, Type: , Suspended: no\n  Parameters:\n  Callbacks: ");
    struct ValueCase {
        SPParameter value;
        std::string text;
    };
    // The float follows the stream's six digits, so 1234567 prints as 1.23457e+06. A 64-bit
    // integer is marked as such, and text is put in quotes.
    const ValueCase values[] = {
        {SPParameter(false), "false"},
        {SPParameter(0.1F), "0.1"},
        {SPParameter(1234567.0F), "1.23457e+06"},
        {SPParameter(std::int64_t{-30}), "-30 (64bit)"},
        {SPParameter(std::wstring(L"x y")), "'x y'"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.text);
        // A map with a single entry also fixes the line breaks and indentation around each value.
        EXPECT_EQ(Text(ParameterMap{{"k", v.value}}), "\n  [\n    Name: k, Value: " + v.text + "\n  ]");
    }
}

TEST(TextFormTest, ModelsAndInitConfig) {
    const SDKModelSpec nc{SDKModelType::NC, "nc", L"m/nc.qef"};
    const SDKModelSpec asr{SDKModelType::ASR, "asr", L"asr.qef"};
    EXPECT_EQ(Text(nc), "{Type: NC, Name: 'nc', File: 'm/nc.qef'}");
    EXPECT_EQ(Text(SDKModelSpec{static_cast<SDKModelType>(6), "x", L""}), "{Type: , Name: 'x', File: ''}");
    EXPECT_EQ(Text(std::vector<SDKModelSpec>{}), "[]");
    // The separator stands between entries only, so a single model or an empty list shows no
    // comma.
    EXPECT_EQ(Text(std::vector<SDKModelSpec>{nc, asr}),
              "[{Type: NC, Name: 'nc', File: 'm/nc.qef'}, {Type: ASR, Name: 'asr', File: 'asr.qef'}]");
    const InitConfig config{Logging::LogLevel::Warning, L"l.log", L"models", {nc}, L"work"};
    // Wide paths come out as narrow text inside the record. A semicolon, not a comma, separates
    // the model list from the working directory.
    EXPECT_EQ(Text(config),
              "{LogLevel: 'Warning', LogPath: 'l.log', ModelsDir: 'models', SDKModels: "
              "[{Type: NC, Name: 'nc', File: 'm/nc.qef'}]; WorkingDir: 'work'}");
}

// Error codes, file formats, recording modes and overload states print in quotes, processor types
// without them.
TEST(TextFormTest, Enumerations) {
    EXPECT_EQ(Text(MediaSPErr::NoError), "'NoError'");
    EXPECT_EQ(Text(MediaSPErr::NivraAudioConnectFailed), "'NivraAudioConnectFailed'");
    EXPECT_EQ(Text(MediaSPErr::GraphInvalidatedReasonExclusiveModeOverridden),
              "'GraphInvalidatedReasonExclusiveModeOverridden'");
    EXPECT_EQ(Text(MediaSPErr::MemoryAllocationFailed), "'MemoryAllocationFailed'");
    // Fixes the number itself: inserting an enumerator before this one would shift it and fail
    // here.
    EXPECT_EQ(static_cast<int>(MediaSPErr::GraphStreamNotCapturable), 30);
    EXPECT_EQ(Text(static_cast<MediaSPErr>(32)), "");
    EXPECT_EQ(Text(MediaFileFormat::MP3), "'MP3'");
    EXPECT_EQ(Text(static_cast<MediaFileFormat>(3)), "");
    EXPECT_EQ(Text(RecordingMode::Stereo), "'Stereo'");
    EXPECT_EQ(Text(ProcessingOverloadState::Overloaded), "'Overloaded'");
    EXPECT_EQ(Text(ProcessingOverloadState::Stabilized), "'Stabilized'");
    EXPECT_EQ(Text(ProcessorType::STREAM_STATS), "STREAM_STATS");
    EXPECT_EQ(Text(ProcessorType::SPEECH_TRANS), "SPEECH_TRANS");
    // Log lines format through the same text.
    EXPECT_EQ(fmt::format("{} {}", MediaSPErr::AlreadyStarted, ProcessorType::AEC_MON), "'AlreadyStarted' AEC_MON");
}

TEST(TextFormTest, CredentialValuesNeverReachTheText) {
    // Applications pass service credentials among their settings; log lines and the
    // report file show that they are there, never what they are.
    const ParameterMap parameters{{"subscriptionKey", SPParameter("k-123")}, {"authToken", SPParameter("t-456")},
                                  {"ClientSecret", SPParameter(std::int64_t{789})}};
    // The third value is an integer, so hiding has to go by the parameter's name and not depend on
    // the value being text.
    const std::string text = Text(GraphSpec{"g1", parameters, {}});
    for (const char* secret : {"k-123", "t-456", "789"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // The name stays visible, so a reader can still tell that the setting was supplied.
    EXPECT_NE(text.find("Name: subscriptionKey, Value: <hidden>"), std::string::npos) << text;
    // The counterpart: an ordinary setting must still print its value, so hiding everything would
    // not pass.
    EXPECT_EQ(Text(ParameterMap{{"ncModel", SPParameter("nc")}}), "\n  [\n    Name: ncModel, Value: 'nc'\n  ]");
}

}  // namespace
}  // namespace Nivra::MediaSP
