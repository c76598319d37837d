// Sample-format conversion, resampling and the frame processing chain: every
// format and channel count, the sizes, and endpoint audio to graph frames and back.
#include "FrameProcessingChain/FrameProcessingChain.h"
#include "FrameProcessingChain/ProcessorFrameTransformer.h"
#include "FrameProcessingChain/ProcessorResampler.h"
#include "MA/FrameTransformer.h"
#include "MA/MAUtils.h"
#include "Resampler/Resampler.h"
#include "win/AudioSampleSpecFrom.h"

#include "Asserts/Asserts.h"

#include <ksmedia.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace Nivra::MediaSP {
namespace {

// Generates sine tones as raw interleaved bytes, sends them through format conversion and
// resampling, and measures the sizes, samples and peaks that come out. The tests build up from
// bytes per frame and wave-format parsing to the single converter and resampler, then to the steps
// that wrap them and to the chain that joins those steps. Resamplers carry filter state from call
// to call, so the longer tests feed consecutive blocks of one unbroken tone and compare totals
// within a tolerance. Results of a step or chain may point into storage it reuses, so they are
// valid only until its next call.
constexpr double kPi = 3.14159265358979323846;

AudioSampleSpec Spec(AudioSampleFormat format, std::uint32_t rate, std::uint8_t channels) {
    return AudioSampleSpec{format, rate, channels};
}

// Interleaved samples of a 440 Hz tone at amplitude 0.5, every channel alike.
std::vector<std::uint8_t> Tone(const AudioSampleSpec& spec, std::size_t frames, std::size_t start = 0) {
    std::vector<std::uint8_t> bytes(frames * MA::BytesPerFrameOf(spec));
    for (std::size_t i = 0; i < frames; ++i) {
        // The start offset continues the phase of the block before: with start = block * 480 the
        // blocks join into one sine, without jumps at the seams that would disturb the peaks.
        const float value = 0.5f * static_cast<float>(std::sin(2 * kPi * 440.0 * double(start + i) / spec.sampleRate));
        for (std::uint8_t c = 0; c < spec.channels; ++c) {
            // Counts samples, not bytes. Frame 2, channel 1 of a stereo tone is sample 5, at byte
            // 20 for floats and byte 10 for 16-bit samples.
            const std::size_t at = (i * spec.channels + c);
            if (spec.format == AudioSampleFormat::Float) {
                std::memcpy(bytes.data() + at * 4, &value, 4);
            } else {
                // An amplitude of 0.5 gives 16383.5, which rounds to 16384. SampleAt divides by
                // 32768 instead of 32767; the difference is far below the tolerances used here.
                const auto sample = static_cast<std::int16_t>(std::lrint(value * 32767.0f));
                std::memcpy(bytes.data() + at * 2, &sample, 2);
            }
        }
    }
    return bytes;
}

// The index runs over interleaved samples, so channel c of frame f is f * channels + c. Formats
// other than Float are read as 16-bit. The copy through memcpy is needed because the bytes carry
// no promise of alignment or type.
float SampleAt(const std::uint8_t* data, const AudioSampleSpec& spec, std::size_t index) {
    if (spec.format == AudioSampleFormat::Float) {
        float value;
        std::memcpy(&value, data + index * 4, 4);
        return value;
    }
    std::int16_t value;
    std::memcpy(&value, data + index * 2, 2);
    return value / 32768.0f;
}

// Frame size over channels gives the sample size: 3840 bytes of stereo 16-bit audio are 3840 / (4
// / 2) = 1920 samples. The spec must have a known format, or the divisor is zero. An empty buffer
// gives 0. std::max keeps the old peak when compared with a NaN, so a NaN does not show in the
// result and has to be looked for separately.
float Peak(const MediaFrameBuffer& buffer, const AudioSampleSpec& spec) {
    const std::size_t samples = buffer.size / (MA::BytesPerFrameOf(spec) / spec.channels);
    float peak = 0.0f;
    for (std::size_t i = 0; i < samples; ++i) {
        peak = std::max(peak, std::fabs(SampleAt(buffer.data, spec, i)));
    }
    return peak;
}

TEST(FormatTest, FrameSizesAndMiniaudioFormats) {
    EXPECT_EQ(MA::BytesPerFrameOf(Spec(AudioSampleFormat::Float, 48000, 2)), 8u);
    EXPECT_EQ(MA::BytesPerFrameOf(Spec(AudioSampleFormat::Short, 16000, 7)), 14u);
    // A size of zero marks a spec that no converter can work with; the refusal tests below rely on
    // it.
    EXPECT_EQ(MA::BytesPerFrameOf(Spec(AudioSampleFormat::Unknown, 48000, 2)), 0u);
    EXPECT_EQ(MA::MiniAudioFormatFrom(AudioSampleFormat::Short), ma_format_s16);
    EXPECT_EQ(MA::MiniAudioFormatFrom(AudioSampleFormat::Float), ma_format_f32);
    EXPECT_EQ(MA::MiniAudioFormatFrom(AudioSampleFormat::Unknown), ma_format_unknown);
}

TEST(FormatTest, MixFormatsToSampleSpecs) {
    struct Case {
        const char* name;
        WORD tag;
        WORD bits;
        WORD validBits;
        GUID subFormat;
        WORD channels;
        AudioSampleFormat expected;
    };
    // Plain PCM and float tags are judged by tag and width, so their sub-format stays null, while
    // an extensible format names its encoding in the GUID. Width alone does not decide: 32-bit PCM
    // is Unknown although 32-bit float is accepted, and 24 valid bits in a 32-bit container are
    // refused too.
    const Case cases[] = {
        {"pcm 16", WAVE_FORMAT_PCM, 16, 16, GUID_NULL, 2, AudioSampleFormat::Short},
        {"pcm 32", WAVE_FORMAT_PCM, 32, 32, GUID_NULL, 2, AudioSampleFormat::Unknown},
        {"float 32", WAVE_FORMAT_IEEE_FLOAT, 32, 32, GUID_NULL, 1, AudioSampleFormat::Float},
        {"extensible pcm 16", WAVE_FORMAT_EXTENSIBLE, 16, 16, KSDATAFORMAT_SUBTYPE_PCM, 7, AudioSampleFormat::Short},
        {"extensible 24 in 32", WAVE_FORMAT_EXTENSIBLE, 32, 24, KSDATAFORMAT_SUBTYPE_PCM, 2, AudioSampleFormat::Unknown},
        {"extensible float", WAVE_FORMAT_EXTENSIBLE, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 2,
         AudioSampleFormat::Float},
        {"channels above 255", WAVE_FORMAT_IEEE_FLOAT, 32, 32, GUID_NULL, 258, AudioSampleFormat::Float},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The block comes from COM's task allocator, as WASAPI's own mix formats do, and is handed
        // on to the WaveFormatPtr below. Format is the first member, so its address is also that
        // of the whole block.
        auto* wave = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *wave = WAVEFORMATEXTENSIBLE{};
        // 22 is the number of bytes WAVEFORMATEXTENSIBLE adds to the 18 of WAVEFORMATEX; the plain
        // tags announce no extension. Block alignment and byte rate stay zero, so the conversion
        // cannot lean on them.
        wave->Format = WAVEFORMATEX{c.tag, c.channels, 44100, 0, 0, c.bits, WORD(c.tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0)};
        wave->Samples.wValidBitsPerSample = c.validBits;
        wave->SubFormat = c.subFormat;
        const auto spec = Win::AudioSampleSpecFrom(Win::WaveFormatPtr(&wave->Format));
        EXPECT_EQ(spec.format, c.expected);
        EXPECT_EQ(spec.sampleRate, 44100u);
        // Only the low eight bits of the channel count survive: 258 becomes 2.
        EXPECT_EQ(spec.channels, static_cast<std::uint8_t>(c.channels & 0xFF));
    }
}

TEST(ResamplerTest, FactorSizesAndRefusals) {
    Resampler down(48000.0f, 16000.0f);
    EXPECT_TRUE(down.HasHandle());
    EXPECT_FLOAT_EQ(down.Factor(), 16000.0f / 48000.0f);
    EXPECT_EQ(down.CalculateOutputSize(0), 10u);
    // The size is the input count times the factor plus a margin of 10: 480 / 3 + 10 = 170, and 10
    // alone for no input.
    EXPECT_EQ(down.CalculateOutputSize(480), 170u);
    std::vector<float> in(480, 0.25f);
    std::vector<float> out(200);
    // The room is checked against the calculated size, margin included, so 169 is refused although
    // about 160 samples would come out.
    EXPECT_EQ(down.ResampleInputData(in.data(), 480, out.data(), 169), -1) << "one below the calculated size";

    std::int64_t produced = 0;
    for (int block = 0; block < 100; ++block) {
        // The count returned may differ from block to block because the filter holds samples back,
        // so only the sum is compared: 48000 samples in, about 16000 out.
        const auto n = down.ResampleInputData(in.data(), 480, out.data(), 170);
        ASSERT_GE(n, 0);
        produced += n;
    }
    EXPECT_NEAR(static_cast<double>(produced), 48000.0 / 3.0, 60.0);

    EXPECT_TRUE(Resampler(8000.0f, 192000.0f).HasHandle()) << "a factor of exactly 24";
    int asserts = 0;
    // The executor writes to a local counter, so it has to be taken out again before the test
    // ends. The rates give a factor of 25, just past the accepted 24, and the assertion is raised
    // from the constructor.
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(std::make_unique<Utils::Asserts::Executor>(
        [&](std::string message, const char* condition, const char*, int, const char* function) {
            EXPECT_EQ(message, "SAMPLE_RATE_NOT_SUPPORTED. From: 8000, To: 200000");
            EXPECT_STREQ(condition, "false");
            EXPECT_STREQ(function, "Resampler");
            ++asserts;
        }));
    Resampler tooFar(8000.0f, 200000.0f);
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    EXPECT_EQ(asserts, 1);
    // The constructor reports through the assertion and still leaves an object. HasHandle tells
    // that it is unusable, and a conversion with it returns -1 even with enough room.
    EXPECT_FALSE(tooFar.HasHandle());
    EXPECT_EQ(tooFar.ResampleInputData(in.data(), 480, out.data(), 200), -1);
    EXPECT_FALSE(Resampler(0.0f, 16000.0f).HasHandle());
}

TEST(FrameTransformerTest, ConvertsEveryFormatAndChannelCount) {
    const AudioSampleFormat formats[] = {AudioSampleFormat::Short, AudioSampleFormat::Float};
    const std::uint8_t channelCounts[] = {1, 2, 6};
    for (auto inFormat : formats) {
        for (auto outFormat : formats) {
            for (auto inChannels : channelCounts) {
                for (auto outChannels : channelCounts) {
                    const auto in = Spec(inFormat, 48000, inChannels);
                    const auto out = Spec(outFormat, 48000, outChannels);
                    SCOPED_TRACE(testing::Message() << int(inFormat) << "/" << int(inChannels) << " -> "
                                                    << int(outFormat) << "/" << int(outChannels));
                    MA::FrameTransformer transformer;
                    ASSERT_EQ(transformer.InitializeTransformer(in, out), MediaSPErr::NoError);
                    auto bytes = Tone(in, 480);
                    MediaFrameBuffer input{bytes.size(), bytes.data()};
                    const auto [frames, status] = transformer.GetExpectedOutputFrameCount(input);
                    ASSERT_EQ(status, MediaSPErr::NoError);
                    // Both sides run at the same rate, so the frame count stays 480 whatever the
                    // channels. Only the bytes differ: six float channels need 480 * 24 = 11520.
                    ASSERT_EQ(frames, 480u);
                    std::vector<std::uint8_t> converted(frames * MA::BytesPerFrameOf(out));
                    MediaFrameBuffer output{converted.size(), converted.data()};
                    ASSERT_EQ(transformer.TransformData(input, output), MediaSPErr::NoError);
                    // The tone survives: the same sample at frame 100, except where
                    // miniaudio's surround down-mix weighs the channels.
                    const float expected = SampleAt(bytes.data(), in, 100 * inChannels);
                    // The first channel of frame 100. There the tone is 44000 / 48000 of a cycle
                    // past its last full turn, so its value is about -0.25, far enough from zero
                    // for the sign check below to mean something.
                    const float got = SampleAt(converted.data(), out, 100 * outChannels);
                    // Mono is copied to the other channels, and stereo to mono averages two equal
                    // channels, so these keep the value. For 2 to 6, 6 to 1 and 6 to 2 only the
                    // sign is compared: the product is positive when both samples lie on the same
                    // side of zero.
                    if (inChannels == outChannels || inChannels == 1 || (inChannels == 2 && outChannels == 1)) {
                        EXPECT_NEAR(got, expected, 0.002f);
                    } else {
                        EXPECT_GT(got * expected, 0.0f);
                    }
                }
            }
        }
    }
}

TEST(FrameTransformerTest, RefusesSizelessSpecsAndASecondInitialisation) {
    MA::FrameTransformer unknown;
    EXPECT_EQ(unknown.InitializeTransformer(Spec(AudioSampleFormat::Unknown, 48000, 2),
                                            Spec(AudioSampleFormat::Float, 48000, 1)),
              MediaSPErr::InternalError);
    // A failed initialisation leaves the object as if it had never been tried.
    EXPECT_EQ(unknown.GetExpectedOutputFrameCount(480).second, MediaSPErr::NotInitialized);
    MediaFrameBuffer none{};
    // The missing initialisation is reported ahead of any complaint about the empty buffers.
    EXPECT_EQ(unknown.TransformData(none, none), MediaSPErr::NotInitialized);

    MA::FrameTransformer twice;
    ASSERT_EQ(twice.InitializeTransformer(Spec(AudioSampleFormat::Short, 16000, 1),
                                          Spec(AudioSampleFormat::Float, 16000, 1)),
              MediaSPErr::NoError);
    EXPECT_EQ(twice.InitializeTransformer(Spec(AudioSampleFormat::Float, 16000, 2),
                                          Spec(AudioSampleFormat::Float, 16000, 1)),
              MediaSPErr::AlreadyInitialized);
    EXPECT_EQ(twice.GetExpectedOutputFrameCount(160).first, 160u) << "the first converter is kept";
}

TEST(ProcessorStepTest, TransformerStorageGrowsToTheLargestOutputOnly) {
    const auto in = Spec(AudioSampleFormat::Short, 48000, 1);
    const auto out = Spec(AudioSampleFormat::Float, 48000, 2);
    auto transformer = std::make_unique<MA::FrameTransformer>();
    ASSERT_EQ(transformer->InitializeTransformer(in, out), MediaSPErr::NoError);
    // The step takes over the transformer and is told the output frame size, 8 bytes here, to turn
    // expected frames into bytes.
    ProcessorFrameTransformer step(std::move(transformer), MA::BytesPerFrameOf(out));
    EXPECT_EQ(step.Capacity(), 16384u);
    // 3750 frames of 8 bytes: 30000 bytes.
    auto large = Tone(in, 3750);
    auto [first, status] = step.ProcessData(MediaFrameBuffer{large.size(), large.data()});
    ASSERT_EQ(status, MediaSPErr::NoError);
    EXPECT_EQ(first.size, 30000u);
    // Grown to exactly what was needed, without rounding up or doubling.
    EXPECT_EQ(step.Capacity(), 30000u);
    auto small = Tone(in, 480);
    auto [second, status2] = step.ProcessData(MediaFrameBuffer{small.size(), small.data()});
    ASSERT_EQ(status2, MediaSPErr::NoError);
    EXPECT_EQ(second.size, 3840u);
    // The equal address shows that the storage was neither shrunk nor replaced. It also means the
    // second result has overwritten the first.
    EXPECT_EQ(second.data, first.data);
    EXPECT_EQ(step.Capacity(), 30000u);

    ProcessorResampler refused(std::make_unique<Resampler>(0.0f, 16000.0f));
    auto samples = Tone(Spec(AudioSampleFormat::Float, 16000, 1), 160);
    auto [empty, failed] = refused.ProcessData(MediaFrameBuffer{samples.size(), samples.data()});
    // A zero source rate leaves the resampler without a handle; the step turns that into an error
    // status with an empty buffer.
    EXPECT_EQ(failed, MediaSPErr::InvalidArgument);
    EXPECT_EQ(empty.size, 0u);
}

TEST(FrameProcessingChainTest, StepsFollowTheSpecs) {
    struct Case {
        AudioSampleSpec from;
        AudioSampleSpec to;
        std::size_t steps;
    };
    // The counts follow from a middle form of mono float: one step to reach it, one if the rate
    // changes, one to leave it. 16-bit to 16-bit at a new rate takes all three, and stereo float
    // to stereo 16-bit takes two although the rate stays. Equal specs are the exception and need
    // none.
    const Case cases[] = {
        {Spec(AudioSampleFormat::Float, 48000, 2), Spec(AudioSampleFormat::Float, 32000, 1), 2},
        {Spec(AudioSampleFormat::Float, 32000, 1), Spec(AudioSampleFormat::Float, 48000, 2), 2},
        {Spec(AudioSampleFormat::Short, 16000, 1), Spec(AudioSampleFormat::Float, 16000, 1), 1},
        {Spec(AudioSampleFormat::Float, 48000, 2), Spec(AudioSampleFormat::Short, 48000, 2), 2},
        {Spec(AudioSampleFormat::Short, 48000, 1), Spec(AudioSampleFormat::Short, 16000, 1), 3},
        {Spec(AudioSampleFormat::Float, 48000, 1), Spec(AudioSampleFormat::Float, 48000, 2), 1},
        {Spec(AudioSampleFormat::Float, 48000, 2), Spec(AudioSampleFormat::Float, 48000, 2), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.sampleRate << "/" << int(c.from.channels) << " -> "
                                        << c.to.sampleRate << "/" << int(c.to.channels));
        auto chain = FrameProcessingChain::Create(c.from, c.to);
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->StepCount(), c.steps);
        // Create has initialised the chain already, so a second call is refused.
        EXPECT_EQ(chain->Initialize(c.from, c.to), MediaSPErr::AlreadyInitialized);
    }
    EXPECT_FALSE(FrameProcessingChain::Create(Spec(AudioSampleFormat::Unknown, 48000, 2),
                                              Spec(AudioSampleFormat::Float, 32000, 1)));
}

TEST(FrameProcessingChainTest, EndpointAudioToGraphFramesAndBack) {
    const auto device = Spec(AudioSampleFormat::Short, 48000, 2);
    const auto graph = Spec(AudioSampleFormat::Float, 32000, 1);
    auto in = FrameProcessingChain::Create(device, graph);
    auto out = FrameProcessingChain::Create(graph, device);
    ASSERT_TRUE(in && out);
    std::uint64_t graphBytes = 0;
    std::uint64_t deviceBytes = 0;
    float graphPeak = 0.0f;
    float devicePeak = 0.0f;
    for (int block = 0; block < 50; ++block) {
        // 480 stereo frames at 48 kHz become about 320 mono samples at 32 kHz and then about 480
        // frames again.
        auto bytes = Tone(device, 480, std::size_t(block) * 480);
        auto [frame, status] = in->ProcessData(MediaFrameBuffer{bytes.size(), bytes.data()});
        ASSERT_EQ(status, MediaSPErr::NoError);
        graphBytes += frame.size;
        // An owner keeps a copy: the chain's buffer is overwritten by the next call.
        std::vector<std::uint8_t> copy(frame.data, frame.data + frame.size);
        auto [back, status2] = out->ProcessData(MediaFrameBuffer{copy.size(), copy.data()});
        ASSERT_EQ(status2, MediaSPErr::NoError);
        deviceBytes += back.size;
        // The first six blocks are left out of the peaks, since the filters start from silence and
        // need input before their output settles. The byte totals do include them.
        if (block > 5) {
            graphPeak = std::max(graphPeak, Peak(frame, graph));
            devicePeak = std::max(devicePeak, Peak(back, device));
        }
    }
    // 50 blocks of 10 ms: 16000 float samples and 24000 stereo 16-bit frames, less
    // what the two resamplers still hold.
    EXPECT_NEAR(static_cast<double>(graphBytes) / 4, 16000.0, 100.0);
    // A stereo 16-bit frame has 4 bytes, the same as one mono float sample. This total gets the
    // wider tolerance because its audio has passed through both resamplers.
    EXPECT_NEAR(static_cast<double>(deviceBytes) / 4, 24000.0, 200.0);
    EXPECT_NEAR(graphPeak, 0.5f, 0.03f);
    EXPECT_NEAR(devicePeak, 0.5f, 0.03f);
}

// A 44.1 kHz microphone into a 48 kHz graph: one NaN sample from the device is
// replaced before the resampler, whose filter would otherwise carry it into every
// later frame, and the device's own buffer is left as it came.
TEST(FrameProcessingChainTest, ANaNSampleBeforeTheResamplerSpoilsNoLaterFrame) {
    const auto device = Spec(AudioSampleFormat::Float, 44100, 2);
    const auto graph = Spec(AudioSampleFormat::Float, 48000, 1);
    auto in = FrameProcessingChain::Create(device, graph);
    ASSERT_TRUE(in);
    for (int block = 0; block < 40; ++block) {
        auto bytes = Tone(device, 441, std::size_t(block) * 441);
        if (block == 20) {
            const float nan = std::nanf("");
            // Byte 1600 is the first channel of frame 200, which is sample 400 when read back
            // through SampleAt.
            std::memcpy(bytes.data() + 200 * 2 * 4, &nan, 4);
        }
        auto [frame, status] = in->ProcessData(MediaFrameBuffer{bytes.size(), bytes.data()});
        ASSERT_EQ(status, MediaSPErr::NoError);
        if (block == 20) {
            EXPECT_TRUE(std::isnan(SampleAt(bytes.data(), device, 400)));
        }
        const std::size_t samples = frame.size / 4;
        for (std::size_t i = 0; i < samples; ++i) {
            ASSERT_TRUE(std::isfinite(SampleAt(frame.data, graph, i))) << "block " << block << ", sample " << i;
        }
        // The block with the replaced sample and the one after it are left out, since the gap in
        // the tone may still echo through the filter. From block 22 on the full amplitude must be
        // back.
        if (block > 21) {
            EXPECT_NEAR(Peak(frame, graph), 0.5f, 0.03f) << "block " << block;
        }
    }
}

TEST(FrameProcessingChainTest, BufferErrorsAndAResamplerWithoutHandle) {
    auto same = FrameProcessingChain::Create(Spec(AudioSampleFormat::Float, 16000, 1),
                                             Spec(AudioSampleFormat::Float, 16000, 1));
    std::uint8_t byte = 0;
    // One byte is not even a whole float sample, yet it passes: a chain without steps hands back
    // the caller's own buffer, so the result lives only as long as the input.
    MediaFrameBuffer input{1, &byte};
    auto [passed, status] = same->ProcessData(input);
    EXPECT_EQ(status, MediaSPErr::NoError);
    EXPECT_EQ(passed.data, &byte);
    MediaFrameBuffer null{4, nullptr};
    auto [unchanged, refused] = same->ProcessData(null);
    EXPECT_EQ(refused, MediaSPErr::InvalidArgument);
    // On this error the input comes back as it was, with its size and null pointer, so a caller
    // must look at the status before the buffer.
    EXPECT_EQ(unchanged.size, 4u);

    FrameProcessingChain uninitialised;
    EXPECT_EQ(uninitialised.ProcessData(input).second, MediaSPErr::NotInitialized);

    // Swallows the assertion raised for the factor of 25. It has to be in place before Create,
    // which builds the resampler.
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(
        std::make_unique<Utils::Asserts::Executor>([](std::string, const char*, const char*, int, const char*) {}));
    auto tooFar = FrameProcessingChain::Create(Spec(AudioSampleFormat::Float, 8000, 1),
                                               Spec(AudioSampleFormat::Float, 200000, 1));
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    // Creation succeeds even though the resampler has no handle; the failure appears only when
    // data is processed.
    ASSERT_TRUE(tooFar);
    std::vector<float> samples(80, 0.1f);
    for (int i = 0; i < 3; ++i) {
        auto [empty, failed] = tooFar->ProcessData(
            MediaFrameBuffer{samples.size() * 4, reinterpret_cast<std::uint8_t*>(samples.data())});
        // The chain answers InternalError here, while a lone resampler step without a handle gives
        // InvalidArgument. Three rounds show that the error persists and no audio slips through
        // later.
        EXPECT_EQ(failed, MediaSPErr::InternalError);
        EXPECT_EQ(empty.size, 0u);
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
