/*
 * Tests the sample containers from the outside: most cases build one in memory, attach processors
 * to an SDK stream, push synthetic sound through it in 10 ms frames and judge what the result
 * handlers collected. SdkStream keeps the order this needs, with the SDK initialised before the
 * stream is created and finalised when the test scope ends. Processors must be added before push,
 * and handlers are read after it. The remaining tests need no stream: they compare file ids, check
 * that impossible options are refused and verify the band layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "nc-models/SampleModels.h"
#include "nc-models/SpectrumBands.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-core/SDK.h"
#include "nivra-nc-processor/NcModelConfig.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/RTExclusiveNCModelConfig.h"
#include "nivra-nc-processor/RTExclusiveNCPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/ResultHandlerWithStats.h"
#include "nivra-ringtone-processor/RingtoneDetectionModelConfig.h"
#include "nivra-ringtone-processor/RingtoneDetectionResultHandler.h"
#include "nivra-sdk/StandardProcessorMakers.h"

namespace {

using NIVRA::SDK;
using NIVRA::NcModels::NcModelOptions;
using NIVRA::NcModels::RingtoneModelOptions;
using NIVRA::NcModels::SampleModels;
using NIVRA::NcModels::SpectrumBands;
namespace NC = NIVRA::Audio::NoiseCancellation;
namespace RD = NIVRA::Audio::RingtoneDetection;
namespace RT = NIVRA::Audio::RTExclusiveNC;
using Bytes = std::vector<unsigned char>;
using Samples = std::vector<float>;

// Keeps the size of each delivered frame beside the joined samples, so a test can check the
// framing as well as the sound. The samples are copied out of the result during the call.
class CollectFrames : public NC::ResultHandlerWithStats<float> {
public:
    void operator()(value_type& result) override {
        frames.push_back(result.frame.size());
        samples.insert(samples.end(), result.frame.begin(), result.frame.end());
    }
    std::vector<std::size_t> frames;
    Samples samples;
};

// Adds one entry per call, so the length of the list tells how many scores were delivered.
class CollectScores : public RD::ResultHandler {
public:
    void operator()(float score) override { scores.push_back(score); }
    std::vector<float> scores;
};

// White noise and a sine at amplitudes of the [-1, 1] scale.
Samples noise(std::size_t count, float rms, unsigned seed) {
    // The fixed seed makes a run repeatable, so the thresholds below meet the same signal each
    // time.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Samples out(count);
    // A uniform value has an RMS of 1 / sqrt(3).
    for (float& x : out) {
        // Scaling by sqrt(3) makes rms the level of the result; its peak is then about 1.73 times
        // rms, for example 0.087 for 0.05.
        x = uniform(engine) * rms * std::sqrt(3.0f);
    }
    return out;
}

// Adds to what the signal already holds, so a tone can be laid over noise. The phase follows the
// absolute sample index, not the distance from the start of the tone, and a tone that runs past
// the end is cut there.
void addTone(Samples& signal, std::size_t from, std::size_t count, double hz, double rate, float amplitude) {
    for (std::size_t i = from; i < from + count && i < signal.size(); ++i) {
        signal[i] +=
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
}

// Returns the mean square, not the sum, so stretches of different lengths compare directly. The
// count must be above zero and the range must lie inside the signal; neither is checked.
double energy(const Samples& signal, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += static_cast<double>(signal[i]) * signal[i];
    }
    return sum / static_cast<double>(count);
}

// The factor 10 fits ratios of mean squares: a ratio of 10 gives 10 dB and a ratio of 2 about 3
// dB. Amplitude ratios would need 20.
double decibels(double ratio) {
    return 10.0 * std::log10(ratio);
}

// One SDK with one 10 ms stream, finalised at the end of the test.
class SdkStream {
public:
    explicit SdkStream(int rate) : m_rate(rate) {
        // The SDK must be initialised before it can create the stream.
        m_sdk.initialize({L"", 1, 6, {}});
        m_stream = m_sdk.createStream({10, rate});
    }
    ~SdkStream() { m_sdk.finalize(); }

    SDK& sdk() { return m_sdk; }
    NIVRA::StreamFrameProcessorsBase* stream() { return m_stream; }
    // A hundredth of a second: 160 samples at 16 kHz, 480 at 48 kHz. It has to agree with the 10
    // ms given to createStream.
    std::size_t frameSize() const { return static_cast<std::size_t>(m_rate / 100); }

    // Pushes the signal frame by frame; a trailing part frame is left out.
    void push(const Samples& signal) {
        // Comparing the end of the frame with the size drops the trailing part: 8000 samples at 16
        // kHz give exactly 50 frames, and 8100 would give 50 as well.
        for (std::size_t at = 0; at + frameSize() <= signal.size(); at += frameSize()) {
            // Each frame is a copy, so the caller's signal stays unchanged and can be compared
            // with the output afterwards.
            std::vector<float> frame(signal.begin() + static_cast<std::ptrdiff_t>(at),
                                     signal.begin() + static_cast<std::ptrdiff_t>(at + frameSize()));
            SDK::processFrame(m_stream, frame);
        }
    }

    // The noise canceller with statistics off and full suppression.
    std::shared_ptr<CollectFrames> addNoiseCanceller(const Bytes& container) {
        auto handler = std::make_shared<CollectFrames>();
        NIVRA::FrameProcessorBase* processor = m_sdk.createNcProcessor(
            m_stream, NC::NcModelConfig{m_rate, L"", container.data(), container.size()}, nullptr, handler);
        m_sdk.enableProcessor(m_stream, processor);
        return handler;
    }

private:
    int m_rate;
    SDK m_sdk{NIVRA::standardProcessorMakers()};
    NIVRA::StreamFrameProcessorsBase* m_stream;
};

// Crosses four containers with three stream rates, so the working rate of a model often differs
// from that of the stream, as with the 8 kHz model on a 48 kHz stream. Each pass runs three
// processors on one stream: plain noise cancellation, the variant that also takes the ringtone
// model, and ringtone detection.
TEST(SampleModelsTest, EveryContainerLoadsThroughTheSdkAndProcessesFramesAtEachStreamRate) {
    NcModelOptions withVad;
    withVad.voiceActivity = true;
    NcModelOptions wide;
    wide.units = 512;
    NcModelOptions small;
    // At three units per band, 72 units suffice for at most 24 bands, so this case depends on the
    // lower rate and the stronger compression set with it.
    small.units = 72;
    small.workingSampleRate = 8000;
    small.compressRate = 4;
    small.frameCount = 1;
    const Bytes ringtone = SampleModels::ringtone();
    struct Case {
        const char* name;
        Bytes nc;
    };
    const Case cases[] = {{"default", SampleModels::noiseCancellation()},
                          {"voice activity", SampleModels::noiseCancellation(withVad)},
                          {"512 units", SampleModels::noiseCancellation(wide)},
                          {"8 kHz, 72 units", SampleModels::noiseCancellation(small)}};
    for (const Case& c : cases) {
        for (const int rate : {16000, 32000, 48000}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate) + " Hz");
            // A new SDK for each pass, finalised at the end of the loop body, so no processor
            // state carries over to the next rate.
            SdkStream stream(rate);
            const auto cleaned = stream.addNoiseCanceller(c.nc);

            auto rtCleaned = std::make_shared<CollectFrames>();
            const RT::ModelConfig rtConfig{rate,        0.5f,       L"", L"", ringtone.data(), ringtone.size(),
                                           c.nc.data(), c.nc.size()};
            stream.sdk().enableProcessor(stream.stream(), stream.sdk().createRtExclusiveNcProcessor(
                                                              stream.stream(), rtConfig, nullptr, rtCleaned));
            auto scores = std::make_shared<CollectScores>();
            stream.sdk().enableProcessor(
                stream.stream(), stream.sdk().createRingtoneDetectionProcessor(
                                     stream.stream(), RD::ModelConfig{L"", ringtone.data(), ringtone.size()}, scores));

            // Half a second, which is 50 frames at each of the rates. The noise peaks near 0.087
            // and the tone at 0.2, so the input stays below 0.29.
            Samples signal = noise(static_cast<std::size_t>(rate) / 2, 0.05f, 3);
            addTone(signal, 0, signal.size(), 1000.0, rate, 0.2f);
            stream.push(signal);

            // One output frame per input frame at the stream's own frame size, from the first push
            // on; a processor that held back frames while it filled its window would fail here.
            const std::vector<std::size_t> expected(50, stream.frameSize());
            EXPECT_EQ(cleaned->frames, expected);
            EXPECT_EQ(rtCleaned->frames, expected);
            ASSERT_EQ(scores->scores.size(), 50u);
            // The input is far below full scale, so a sample beyond 1 would mean that the
            // processing had added gain.
            for (const float x : cleaned->samples) {
                ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0f);
            }
        }
    }
}

// Measures two stretches of one signal: noise alone must lose more than 10 dB, and a tone well
// above the noise must keep its level within 3 dB. Checking both rules out a model that simply
// turns everything down.
TEST(SampleModelsTest, NoiseCancellationRemovesStationaryNoiseAndKeepsALouderTone) {
    for (const int rate : {16000, 32000, 48000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        SdkStream stream(rate);
        const auto cleaned = stream.addNoiseCanceller(SampleModels::noiseCancellation());
        const auto r = static_cast<std::size_t>(rate);
        // 3 s of noise at -40 dB full scale; a 1 kHz tone 20 dB above it from 2.5 s to 2.8 s.
        Samples signal = noise(3 * r, 0.01f, 11);
        // Copied before the tone is added, so it holds the noise alone.
        const Samples input = signal;
        // A sine has an RMS of its amplitude over sqrt(2), so this one has 0.1 against 0.01 for
        // the noise, which is the 20 dB.
        addTone(signal, 5 * r / 2, 3 * r / 10, 1000.0, rate, 0.1f * std::numbers::sqrt2_v<float>);
        stream.push(signal);
        ASSERT_EQ(cleaned->samples.size(), signal.size());

        // Noise alone, well after the floor has settled and before the tone.
        const double noiseDrop = decibels(energy(input, 3 * r / 2, r) / energy(cleaned->samples, 3 * r / 2, r));
        EXPECT_GT(noiseDrop, 10.0);
        // The middle of the tone, past the cleaner's latency.
        const double toneLoss =
            decibels(energy(signal, 26 * r / 10, r / 10) / energy(cleaned->samples, 26 * r / 10, r / 10));
        // The absolute value makes a gain of more than 3 dB fail as well as a loss.
        EXPECT_LT(std::abs(toneLoss), 3.0);
    }
}

// Runs a gated and an ungated model on the same stream, so that silence in the first can be put
// down to the gate and not to ordinary noise suppression.
TEST(SampleModelsTest, VoiceActivityGateSilencesWindowsBelowSpeechLevel) {
    NcModelOptions options;
    options.voiceActivity = true;
    const Bytes gated = SampleModels::noiseCancellation(options);
    const Bytes plain = SampleModels::noiseCancellation();
    // Noise at -80 dB full scale, far below the gate, then at -20 dB, far above it.
    Samples signal = noise(16000, 0.0001f, 5);
    const Samples loud = noise(16000, 0.1f, 6);
    // The level jumps at sample 16000, one second in.
    signal.insert(signal.end(), loud.begin(), loud.end());

    SdkStream stream(16000);
    const auto withGate = stream.addNoiseCanceller(gated);
    const auto withoutGate = stream.addNoiseCanceller(plain);
    stream.push(signal);

    ASSERT_EQ(withGate->samples.size(), signal.size());
    // Stops 1000 samples before the jump, to keep clear of it. The comparison with zero is exact
    // because a closed gate must give pure silence; a strongly attenuated signal would fail.
    EXPECT_EQ(energy(withGate->samples, 0, 15000), 0.0);
    EXPECT_GT(energy(withoutGate->samples, 0, 15000), 0.0);
    // The gate opens for the loud part.
    EXPECT_GT(energy(withGate->samples, 17000, 15000), 0.0);
}

// The noise has an RMS of 0.1 and the tone about 0.07, so a score that merely followed loudness
// would order the two the wrong way round.
TEST(SampleModelsTest, RingtoneScoreRisesForAToneAndStaysLowForNoise) {
    const Bytes ringtone = SampleModels::ringtone();
    struct Case {
        const char* name;
        bool tone;
    };
    for (const Case c : {Case{"1 kHz tone", true}, Case{"white noise", false}}) {
        SCOPED_TRACE(c.name);
        SdkStream stream(16000);
        auto scores = std::make_shared<CollectScores>();
        stream.sdk().enableProcessor(
            stream.stream(), stream.sdk().createRingtoneDetectionProcessor(
                                 stream.stream(), RD::ModelConfig{L"", ringtone.data(), ringtone.size()}, scores));
        // Parentheses matter here: Samples(8000, 0.0f) is 8000 zeros, while braces would make a
        // list of two values.
        Samples signal = c.tone ? Samples(8000, 0.0f) : noise(8000, 0.1f, 9);
        if (c.tone) {
            addTone(signal, 0, signal.size(), 1000.0, 16000, 0.1f);
        }
        stream.push(signal);
        ASSERT_EQ(scores->scores.size(), 50u);
        // Past the history of silent windows the classifier starts from.
        if (c.tone) {
            EXPECT_GT(scores->scores.back(), 0.8f);
        } else {
            EXPECT_LT(scores->scores.back(), 0.2f);
        }
    }
}

// Width and history length each have to change the id, since two networks under one id would be
// taken for the same one. Equal options must give the same id again, which rules out an id drawn
// at random for each build.
TEST(SampleModelsTest, NetworksOfDifferentWeightsNeverShareAFileId) {
    // The inference engine shares loaded networks by file id.
    auto uidOf = [](const Bytes& container, const std::string& entry, const std::string& file) {
        // The container may be a temporary of the caller: it lives until the call is over, and the
        // id is returned as a string of its own.
        NIVRA::QefReader::QefBlobLoader loader(container.data(), container.size(), false);
        return NIVRA::QefReader::QefConfigReader(loader.getConfig())
            .getInferenceFileConfigByName(entry, file)
            .at("fileUid")
            .get<std::string>();
    };
    NcModelOptions wide;
    wide.units = 512;
    NcModelOptions longer;
    longer.frameCount = 4;
    const std::string base = uidOf(SampleModels::noiseCancellation(), "inferConfigNc", "nativeModelNc");
    EXPECT_NE(base, uidOf(SampleModels::noiseCancellation(wide), "inferConfigNc", "nativeModelNc"));
    EXPECT_NE(base, uidOf(SampleModels::noiseCancellation(longer), "inferConfigNc", "nativeModelNc"));
    EXPECT_EQ(base, uidOf(SampleModels::noiseCancellation(), "inferConfigNc", "nativeModelNc"));
}

// Each case starts from the default options and changes just what makes them impossible, so the
// refusal can be traced to that change.
TEST(SampleModelsTest, OptionsThatNoContainerCanHaveAreRefused) {
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    auto nc = [](std::function<void(NcModelOptions&)> change) {
        // Captures the change by value, because the parameter is gone by the time the loop runs
        // the case.
        return [change] {
            NcModelOptions options;
            change(options);
            SampleModels::noiseCancellation(options);
        };
    };
    const Case cases[] = {
        {"too few units for the bands", nc([](NcModelOptions& o) { o.units = 239; })},
        {"window outside the latency table", nc([](NcModelOptions& o) { o.workingFrameDuration = 25; })},
        {"odd window", nc([](NcModelOptions& o) {
             o.workingSampleRate = 8050;
             o.workingFrameDuration = 20;
         })},
        {"no feature history", nc([](NcModelOptions& o) { o.frameCount = 0; })},
        {"negative compression", nc([](NcModelOptions& o) { o.compressRate = -1; })},
        {"no voice-activity unit", nc([](NcModelOptions& o) {
             o.voiceActivity = true;
             o.voiceActivityUnits = 0;
         })},
        {"ringtone without history",
         [] {
             RingtoneModelOptions options;
             options.frameCount = 0;
             SampleModels::ringtone(options);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.build(), std::invalid_argument);
    }
}

// Checks the layout by hand-worked numbers: a window of 512 has 257 bins, of which bin 0 is left
// out and the other 256 fill 16 tiles exactly.
TEST(SampleModelsTest, BandsTileTheAnalysedBinsOctaveByOctave) {
    const SpectrumBands bands(512, 3);
    EXPECT_EQ(bands.spectrumBins(), 257u);
    EXPECT_EQ(bands.firstBin(), 1u);
    EXPECT_EQ(bands.endBin(), 257u);
    // 256 bins at rate 3: 32 bands of 1, 16 of 2, 16 of 4, 16 of 8.
    ASSERT_EQ(bands.bandCount(), 80u);
    std::size_t bins = 0;
    for (std::size_t b = 0; b < bands.bandCount(); ++b) {
        // The boundaries are running band counts: 32, then 32 + 16 = 48, then 64, with the last 16
        // bands ending at 80.
        const std::size_t expected = b < 32 ? 1 : b < 48 ? 2 : b < 64 ? 4 : 8;
        ASSERT_EQ(bands.width(b), expected) << b;
        bins += bands.width(b);
    }
    // The widths must add up to endBin minus firstBin, so no bin of the range is lost or counted
    // twice.
    EXPECT_EQ(bins, 256u);
    // Band 0 is bin 1, 31.25 Hz at 16 kHz; the last band spans bins 249 to 256.
    EXPECT_DOUBLE_EQ(bands.centreHz(0, 16000), 31.25);
    // Eight bins from 249 on have their centre at 249 + 3.5 = 252.5, and bins are 16000 / 512 =
    // 31.25 Hz apart.
    EXPECT_DOUBLE_EQ(bands.centreHz(79, 16000), 252.5 * 31.25);
    // A window whose bins do not fill one tile above DC.
    EXPECT_THROW(SpectrumBands(16, 3), std::invalid_argument);
}

}  // namespace
