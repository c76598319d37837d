// The speech front end: its signal steps, frame counts, normalisation, padding of the
// network input, and the sizes and signals it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "FakeNetwork.h"
#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/Stft.h"
#include "nivra-dsp/WindowFunctions.h"

namespace {

using namespace NIVRA::ASR;
using NIVRA::Audio::RingtoneDetection::Testing::FakeNetwork;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsInvalidParameterException;

// The acoustic model's settings: 16 kHz, 25 ms windows every 10 ms, 512-point FFT,
// 80 bands.
AudioModelCfg audioModel() {
    // Empty braces value-initialise the struct, so a field not named below holds no leftover stack
    // value.
    AudioModelCfg cfg{};
    cfg.windowSize = 0.025f;
    cfg.windowStride = 0.01f;
    cfg.nFft = 512;
    cfg.sampleRate = 16000;
    cfg.log = true;
    return cfg;
}

// Front-end settings that agree with audioModel(): 0.025 s and 0.01 s at 16 kHz give the
// 400-sample window and the 160-sample hop, and nFft is 512 in both. It returns by value, so a
// test can change one field of its own copy and leave the others matched.
MfccCfg mfcc() {
    MfccCfg cfg{};
    cfg.sampleRate = 16000;
    cfg.nFft = 512;
    cfg.nMels = 80;
    cfg.lowFreq = 0.0f;
    cfg.highFreq = 8000.0f;
    cfg.preemph = 0.97f;
    cfg.center = true;
    cfg.magPower = 2.0f;
    cfg.power = 2.0f;
    cfg.logZeroGuardValue = 0x1p-24f;
    cfg.winLength = 400.0f;
    cfg.hopLength = 160.0f;
    cfg.window.resize(400);
    // The vector must already have its 400 entries here, because the call gets the vector alone
    // and no separate length.
    NIVRA::DSP::hannWindow(cfg.window);
    cfg.normalization = "per_feature";
    cfg.padTo = 16;
    // Exactly representable in float, so tests can find padding with plain equality. It also lies
    // far from the zero-mean, unit-deviation values that normalised bands hold.
    cfg.padValue = -7.5f;
    return cfg;
}

// A tone with a slow sweep and a little deterministic noise, so that every band
// holds energy.
std::vector<float> signal(std::size_t n) {
    std::vector<float> x(n);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so the same sequence comes out on every
        // platform and runs can be compared value for value.
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        // The top 24 bits divided by 2^24 give [0, 1), shifted to [-0.5, 0.5). After the factor
        // 0.05 below, the noise stays within 0.025 of the tone.
        const double noise = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        // The phase is quadratic in t, so the momentary frequency is 200 + 1800 t Hz. At the end
        // of 48000 samples, t = 3 s, that is 5600 Hz, still below the 8 kHz limit of this sample
        // rate.
        x[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * (200.0 + 900.0 * t) * t) + 0.05 * noise);
    }
    return x;
}

// Result of one front-end run. The tensor can hold more frames than validFrames; those past the
// count are padding.
struct Features {
    FloatTensor tensor;
    std::uint64_t validFrames = 0;
};

// Runs the whole front end on one signal. The tensor goes in as {1, samples} and the same object
// comes back as {1, bands, frames}. The STFT is built from m alone while computeMelFeatures also
// gets a, so a test that changes only a.nFft makes the two sizes disagree on purpose.
Features compute(const std::vector<float>& samples, const MfccCfg& m = mfcc(), const AudioModelCfg& a = audioModel(),
                 bool loudness = true) {
    Features f;
    f.tensor.data = samples;
    f.tensor.dimensions = {1, samples.size()};
    auto stft = makeMelStft(m);
    f.validFrames = computeMelFeatures(loudness, a, m, *stft, f.tensor);
    return f;
}

// Values lie band after band, with frames contiguous inside a band: in a {1, 80, 301} tensor, band
// 2, frame 5 is element 607. The leading dimension is 1 and needs no term. Indices are not
// checked, so callers stay within the dimensions.
float at(const FloatTensor& t, std::uint64_t band, std::uint64_t frame) {
    return t.data[band * t.dimensions[2] + frame];
}

// Compares the whole message, so a refusal for a different reason fails the test even when the
// exception type matches. An exception of another type is not caught here and reaches the test
// framework, which reports it as a failure. Exception comes first because it must be spelled out,
// while Call is deduced.
template <typename Exception, typename Call>
void expectThrowWith(Call call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception for \"" << message << "\"";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(MelFeatures, PreEmphasisSubtractsThePreviousOriginalSample) {
    std::vector<float> ones = {1.0f, 1.0f, 1.0f};
    applyPreEmphasis(ones, 0.97f);
    ASSERT_EQ(ones.size(), 3u);
    // The first sample has no predecessor and passes through unchanged.
    EXPECT_FLOAT_EQ(ones[0], 1.0f);
    EXPECT_NEAR(ones[1], 0.03f, 1e-6f);
    EXPECT_NEAR(ones[2], 0.03f, 1e-6f);

    std::vector<float> ramp = {1.0f, 2.0f, 4.0f};
    applyPreEmphasis(ramp, 0.5f);
    // 2 - 0.5 * 1 = 1.5 and 4 - 0.5 * 2 = 3. An in-place loop that subtracted the already filtered
    // 1.5 would give 3.25 instead, which is what this ramp is there to catch.
    EXPECT_EQ(ramp, (std::vector<float>{1.0f, 1.5f, 3.0f}));

    std::vector<float> untouched = {0.25f, -3.0f};
    applyPreEmphasis(untouched, 0.0f);
    EXPECT_EQ(untouched, (std::vector<float>{0.25f, -3.0f}));
}

TEST(MelFeatures, ReflectPaddingMirrorsWithoutTheEdgeSample) {
    std::vector<float> x = {0, 1, 2, 3, 4, 5};
    reflectPad(x, 3);
    // The left side reads x[3], x[2], x[1] and the right side x[4], x[3], x[2]; the edge values 0
    // and 5 appear once each.
    EXPECT_EQ(x, (std::vector<float>{3, 2, 1, 0, 1, 2, 3, 4, 5, 4, 3, 2}));

    // nFft 512: 256 samples each side, the first one being x[256].
    std::vector<float> ramp(600);
    std::iota(ramp.begin(), ramp.end(), 0.0f);
    reflectPad(ramp, 256);
    ASSERT_EQ(ramp.size(), 600u + 512u);
    EXPECT_EQ(ramp.front(), 256.0f);
    EXPECT_EQ(ramp[255], 1.0f);
    EXPECT_EQ(ramp[256], 0.0f);
    // First sample after the original 600: the mirror starts at x[598], not at the edge x[599].
    // The last padded sample is then x[599 - 256] = 343.
    EXPECT_EQ(ramp[256 + 600], 598.0f);
    EXPECT_EQ(ramp.back(), 599.0f - 256.0f);
}

// A signal of at most nFft / 2 samples has no sample to reflect at the far end.
TEST(MelFeatures, SignalsTooShortToReflectAreRefused) {
    // The left side needs x[256] and the right side x[n - 1 - 256], so 257 samples is the smallest
    // size that works; 255 and 256 probe just below it, and 0 and 1 the degenerate sizes.
    for (const std::size_t n : {0u, 1u, 255u, 256u}) {
        SCOPED_TRACE(n);
        std::vector<float> x(n, 0.5f);
        expectThrowWith<VmsInvalidParameterException>([&x] { reflectPad(x, 256); },
                                                      "The signal is too short to be reflect-padded.");
        expectThrowWith<VmsInvalidParameterException>([n] { compute(signal(n)); },
                                                      "The signal is too short to be reflect-padded.");
    }
    // Shortest accepted signal: 257 + 512 padded samples hold (769 - 512) / 160 + 1 = 2 windows,
    // and 257 samples span two hops, the second one partial.
    EXPECT_EQ(compute(signal(257)).validFrames, 2u);
}

TEST(MelFeatures, LoudnessNormalisationSetsTheLevelAndKeepsSilenceZero) {
    std::vector<float> x = signal(16000);
    normalizeLoudness(x);
    double energy = 0.0;
    for (const float v : x)
        energy += static_cast<double>(v) * v;
    // The level is the root mean square over the whole signal.
    EXPECT_NEAR(std::sqrt(energy / static_cast<double>(x.size())), 0.061, 1e-5);

    // Silence has a level of zero, so scaling by target over level would divide by zero; the
    // samples must stay exactly 0.
    std::vector<float> silence(16000, 0.0f);
    normalizeLoudness(silence);
    EXPECT_EQ(silence, std::vector<float>(16000, 0.0f));

    // Silence through the whole chain checks the logarithm of zero energy and the division by a
    // zero deviation as well. Every frame of a band has the same log value, so subtracting the
    // mean leaves 0.
    const Features f = compute(std::vector<float>(16000, 0.0f));
    for (const float v : f.tensor.data) {
        ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_EQ(at(f.tensor, 0, 0), 0.0f);
}

TEST(MelFeatures, ValidFramesAreTheHopsOfTheSignalAndTheRestIsPadding) {
    struct Case {
        std::size_t samples;
        bool center;
        std::uint64_t stftFrames;
        std::uint64_t validFrames;
    };
    // Centred, the STFT gives samples / 160 + 1 frames, rounded down: 48000 gives 301. Uncentred
    // it gives (48000 - 512) / 160 + 1 = 297. The valid count is samples / 160 rounded up, so
    // 48000 gives 300 and one sample more gives 301, but never more than the STFT frames: 512
    // samples span four hops, yet one frame exists.
    const Case cases[] = {
        {48000, true, 301, 300},
        {48001, true, 301, 301},
        {48159, true, 301, 301},
        // Without centre padding the STFT gives fewer frames than the hops of the
        // signal: the count stops at what there is.
        {48000, false, 297, 297},
        {512, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + (c.center ? " centred" : ""));
        MfccCfg m = mfcc();
        m.center = c.center;
        const Features f = compute(signal(c.samples), m);
        ASSERT_EQ(f.tensor.dimensions, (std::vector<std::uint64_t>{1, 80, c.stftFrames}));
        EXPECT_EQ(f.validFrames, c.validFrames);
        for (std::uint64_t band = 0; band < 80; ++band) {
            for (std::uint64_t t = c.validFrames; t < c.stftFrames; ++t) {
                ASSERT_EQ(at(f.tensor, band, t), m.padValue) << band << ", " << t;
            }
            // The last counted frame must hold a feature, which catches a count that is one too
            // high. The case with a single valid frame has no padding to tell apart and is left
            // out.
            if (c.validFrames > 1) {
                ASSERT_NE(at(f.tensor, band, c.validFrames - 1), m.padValue);
            }
        }
    }
}

TEST(MelFeatures, PerFeatureGivesEachBandMeanZeroOverItsValidFrames) {
    // 48000 samples leave one padding frame after the 300 valid ones. Including it in the sums
    // would pull the mean towards padValue.
    const Features f = compute(signal(48000));
    ASSERT_EQ(f.validFrames, 300u);
    for (std::uint64_t band = 0; band < 80; ++band) {
        double sum = 0.0;
        double squares = 0.0;
        for (std::uint64_t t = 0; t < f.validFrames; ++t) {
            sum += at(f.tensor, band, t);
            squares += static_cast<double>(at(f.tensor, band, t)) * at(f.tensor, band, t);
        }
        const double mean = sum / 300.0;
        EXPECT_NEAR(mean, 0.0, 1e-4) << band;
        // This is the sample deviation, divided by n - 1 = 299, taken from the running sums as
        // squares - n * mean^2. The tolerance leaves room for the small constant that the
        // normalisation adds to the deviation before dividing.
        EXPECT_NEAR(std::sqrt((squares - 300.0 * mean * mean) / 299.0), 1.0, 1e-3) << band;
    }
}

TEST(MelFeatures, OtherNormalisationTextsLeaveTheLogMelValues) {
    MfccCfg plain = mfcc();
    // "none" serves as the reference for no normalisation; the other texts must give exactly the
    // same values, padding included.
    plain.normalization = "none";
    const Features reference = compute(signal(16000), plain);
    // Near misses in punctuation and case, and the empty text: the match is exact, and an
    // unmatched text is accepted without an exception.
    for (const char* text : {"per-feature", "Per_feature", "", "all_features"}) {
        SCOPED_TRACE(text);
        MfccCfg m = mfcc();
        m.normalization = text;
        EXPECT_EQ(compute(signal(16000), m).tensor.data, reference.tensor.data);
    }
    // Raw log-mel values of a signal at level 0.061 are negative, far from mean 0.
    EXPECT_LT(at(reference.tensor, 40, 10), -2.0f);
}

// One valid frame has no spread: the band becomes 0 instead of 0 / 0.
TEST(MelFeatures, ASingleValidFrameNormalisesToZero) {
    // 300 samples at a hop of 160 still give two frames, so a short signal alone does not reach
    // the one-frame case.
    const Features f = compute(signal(300));
    ASSERT_EQ(f.tensor.dimensions, (std::vector<std::uint64_t>{1, 80, 2}));
    ASSERT_EQ(f.validFrames, 2u);
    MfccCfg longHop = mfcc();
    longHop.hopLength = 300.0f;
    // 280 samples are enough for reflect padding, which needs 257, and still shorter than the hop
    // of 300, so the STFT gives 280 / 300 + 1 = 1 frame.
    const Features one = compute(signal(280), longHop);
    ASSERT_EQ(one.tensor.dimensions, (std::vector<std::uint64_t>{1, 80, 1}));
    ASSERT_EQ(one.validFrames, 1u);
    EXPECT_EQ(one.tensor.data, std::vector<float>(80, 0.0f));
}

TEST(MelFeatures, NormalisationReadsNoFrameBeyondTheTensor) {
    // Two bands of two frames, with a claimed count of 5. Without the limit, band 0 would take in
    // values of band 1 and band 1 would read past the end of the data.
    FloatTensor t{{1.0f, 3.0f, 10.0f, 20.0f}, {1, 2, 2}};
    normalizePerFeature("per_feature", 5, t);
    // Deviations sqrt(2) and sqrt(50), over the two frames there are.
    const float d0 = static_cast<float>(1.0 / (std::sqrt(2.0) + 1e-5));
    // Band 1 holds 10 and 20: the mean is 15, each value lies 5 away, and the deviation is
    // sqrt((25 + 25) / 1). The 1e-5 is added to the deviation before dividing, which is also what
    // keeps a constant band finite.
    const float d1 = static_cast<float>(5.0 / (std::sqrt(50.0) + 1e-5));
    const std::vector<float> expected = {-d0, d0, -d1, d1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(t.data[i], expected[i], 1e-6f) << i;
    }

    // With no valid frame there is no mean to take, so the values must stay as they were.
    FloatTensor untouched{{1.0f, 3.0f}, {1, 1, 2}};
    normalizePerFeature("per_feature", 0, untouched);
    EXPECT_EQ(untouched.data, (std::vector<float>{1.0f, 3.0f}));
}

TEST(MelFeatures, MelScalesAndTheirInverses) {
    // With htk false the scale is linear up to 1000 Hz at 200 / 3 Hz per mel, so 500 Hz is 7.5.
    EXPECT_FLOAT_EQ(hzToMel(500.0f, false), 7.5f);
    EXPECT_FLOAT_EQ(hzToMel(1000.0f, false), 15.000001f);
    // Above 1000 Hz the scale is logarithmic, with 27 mels for each factor of 6.4: 15 + 27 = 42.
    EXPECT_NEAR(hzToMel(6400.0f, false), 42.0f, 1e-4f);
    // The HTK formula is 2595 * log10(1 + hz / 700), so 700 Hz leaves log10(2).
    EXPECT_NEAR(hzToMel(700.0f, true), 2595.0f * std::log10(2.0f), 1e-3f);
    for (const bool htk : {false, true}) {
        // 999 and 1000 lie on either side of the point where the non-HTK scale changes from linear
        // to logarithmic, so the inverse must switch branch at the same place.
        for (const float hz : {0.0f, 100.0f, 999.0f, 1000.0f, 3000.0f, 8000.0f}) {
            SCOPED_TRACE(std::to_string(hz) + (htk ? " htk" : ""));
            // The tolerance is relative, with a floor of 1e-3 so that 0 Hz does not demand exact
            // equality.
            EXPECT_NEAR(melToHz(hzToMel(hz, htk), htk), hz, 1e-3f * std::max(1.0f, hz));
        }
    }
}

// Area normalisation makes every triangle's integral over frequency 1.
TEST(MelFeatures, FilterbankBandsAreTrianglesOfUnitArea) {
    std::vector<float> bank;
    ASSERT_TRUE(melFilter(16000, 512, 10, 0.0f, -1.0f, false, true, bank));
    // One row per band, each with nFft / 2 + 1 = 257 frequency bins.
    ASSERT_EQ(bank.size(), 10u * 257u);
    // The distance between neighbouring bins, 31.25 Hz. Summing weight times this width
    // approximates the integral, and the coarse sampling of narrow triangles is why the area may
    // be off by 0.05.
    const double binHz = 8000.0 / 256.0;
    for (std::size_t m = 0; m < 10; ++m) {
        double area = 0.0;
        for (std::size_t k = 0; k < 257; ++k) {
            ASSERT_GE(bank[m * 257 + k], 0.0f);
            area += bank[m * 257 + k] * binHz;
        }
        EXPECT_NEAR(area, 1.0, 0.05) << m;
    }
}

TEST(MelFeatures, FilterbankSizesThatCannotWorkOrWouldBeHugeAreRefused) {
    struct Case {
        std::int32_t nFft;
        std::int32_t nMels;
    };
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    // Each case breaks a limit on one side or both. With both values at the 32-bit maximum, the
    // product of bands and bins would overflow 32-bit arithmetic, so the sizes have to be checked
    // before they are multiplied.
    for (const Case c : {Case{512, 0}, Case{512, -3}, Case{1, 80}, Case{-512, 80}, Case{512, kMaxMelBands + 1},
                         Case{kMaxFftSize + 2, 80}, Case{big, big}}) {
        SCOPED_TRACE(std::to_string(c.nFft) + " x " + std::to_string(c.nMels));
        // A marker value: a refusal must leave the caller's vector exactly as it was, neither
        // cleared nor resized.
        std::vector<float> bank = {42.0f};
        EXPECT_FALSE(melFilter(16000, c.nFft, c.nMels, 0.0f, 8000.0f, false, true, bank));
        EXPECT_EQ(bank, std::vector<float>{42.0f});
    }
    // Both limits are inclusive, so the largest allowed pair must still build.
    std::vector<float> largest;
    EXPECT_TRUE(melFilter(16000, kMaxFftSize, kMaxMelBands, 0.0f, 8000.0f, false, true, largest));

    for (const std::int32_t nMels : {0, -1, kMaxMelBands + 1, big}) {
        MfccCfg m = mfcc();
        m.nMels = nMels;
        expectThrowWith<VmsInvalidParameterException>([&m] { compute(signal(16000), m); },
                                                      "mfccCfg.nMels is out of range");
    }
    // Only the audio model's nFft is out of range here. The STFT is made from mfcc() and stays
    // valid, so the refusal comes from computeMelFeatures.
    for (const std::int32_t nFft : {0, 1, -512, kMaxFftSize + 1, big}) {
        AudioModelCfg a = audioModel();
        a.nFft = nFft;
        expectThrowWith<VmsInvalidParameterException>([&a] { compute(signal(16000), mfcc(), a); },
                                                      "audioModelCfg.nFft is out of range");
    }
}

// The filterbank is shaped by the audio model's nFft; an STFT of another size is refused
// by the product instead of being read past the filterbank.
TEST(MelFeatures, AnStftOfAnotherSizeIsRefused) {
    AudioModelCfg a = audioModel();
    // 256 is in range by itself, so the range check passes. The filterbank then has 129 bins per
    // band against the 257 rows of the 512-point spectrum.
    a.nFft = 256;
    expectThrowWith<VmsInvalidParameterException>(
        [&a] { compute(signal(16000), mfcc(), a); },
        "The second dimension of the first input should be equal to the second dimension of the second input.");
}

TEST(MelFeatures, FilterbankProductRefusesShapesThatDoNotFit) {
    const FloatTensor bank{std::vector<float>(6, 1.0f), {2, 3}};
    const FloatTensor spectrogram{std::vector<float>(12, 1.0f), {1, 3, 4}};
    struct Case {
        FloatTensor bank;
        FloatTensor spectrogram;
        std::string message;
    };
    // Each case breaks one rule only. The reshaped dimensions still multiply to the 6 or 12 values
    // held, so the element count cannot be what refuses them; only the last case holds 5 values
    // for a 2 x 3 shape.
    const Case cases[] = {
        {{bank.data, {2, 3, 1}}, spectrogram, "The first input should have 2 dimensions."},
        {bank, {spectrogram.data, {3, 4}}, "The second input should have 3 dimensions."},
        {bank, {spectrogram.data, {2, 3, 2}}, "The first dimension of the second input should be 1."},
        {bank,
         {spectrogram.data, {1, 4, 3}},
         "The second dimension of the first input should be equal to the second dimension of the second input."},
        {{std::vector<float>(5, 1.0f), {2, 3}},
         spectrogram,
         "The inputs do not hold the values their dimensions give."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The product replaces its second argument, so each case works on a copy.
        FloatTensor s = c.spectrogram;
        expectThrowWith<VmsInvalidParameterException>([&] { applyMelFilterbank(c.bank, s); }, c.message);
    }
    FloatTensor s = spectrogram;
    applyMelFilterbank(bank, s);
    EXPECT_EQ(s.dimensions, (std::vector<std::uint64_t>{1, 2, 4}));
    // Each output value sums three bins of 1 * 1. Two bands by four frames make the eight values.
    EXPECT_EQ(s.data, std::vector<float>(8, 3.0f));
}

TEST(MelFeatures, AComplexSpectrumFailsTheShapeAssertion) {
    MfccCfg m = mfcc();
    // Power 0 leaves the spectrum complex, so the result does not have the three dimensions that
    // the mel step relies on.
    m.power = 0.0f;
    try {
        compute(signal(16000), m);
        ADD_FAILURE() << "accepted";
    } catch (const VmsAssertException& e) {
        // Searches for the condition only, so other text around it in the assertion message does
        // not matter.
        EXPECT_NE(std::string(e.what()).find("mfcc.dimensions.size() != 3"), std::string::npos)
            << std::string(e.what());
    }
}

// Keeps the fake network and its first input together. input() returns a reference into the
// network's own list, so a buffer bound during a reshape is visible through it afterwards, and the
// reference must not outlive this object.
struct NetworkInput {
    FakeNetwork network;
    NIVRA::INFER::Tensor& input() { return network.inputs[0]; }
};

TEST(MelFeatures, NetworkInputIsPaddedUpToAMultipleOfPadTo) {
    struct Case {
        std::int32_t padTo;
        std::int64_t frames;
    };
    // 301 frames round up to 19 * 16 = 304 and to 2 * 300 = 600, while 7 * 43 = 301 already fits.
    // Zero means no padding and has to be handled before any division by padTo.
    for (const Case c : {Case{16, 304}, Case{0, 301}, Case{1, 301}, Case{301, 301}, Case{7, 301}, Case{300, 600}}) {
        SCOPED_TRACE(c.padTo);
        MfccCfg m = mfcc();
        m.padTo = c.padTo;
        NetworkInput net;
        FloatTensor t{signal(48000), {1, 48000}};
        auto stft = makeMelStft(m);
        // The return value is the valid count, 300, and neither the 301 STFT frames nor the padded
        // width.
        EXPECT_EQ(extractAudioSignalFeatures(false, audioModel(), m, *stft, net.network, net.input(), t), 300u);
        // Comparing the whole list also proves that the network is reshaped exactly once.
        ASSERT_EQ(net.network.reshapes, (std::vector<std::vector<std::int64_t>>{{1, 80, c.frames}}));
        const auto* input = static_cast<const float*>(net.input().data);
        for (std::uint64_t band = 0; band < 80; ++band) {
            for (std::int64_t f = 0; f < c.frames; ++f) {
                // After the call, t holds the unpadded features, 301 frames to a band, while the
                // network's buffer has c.frames to a band. Each band must therefore be copied as
                // its own row; one copy of the whole block would shift every band after the first.
                const float expected = f < 301 ? at(t, band, static_cast<std::uint64_t>(f)) : m.padValue;
                ASSERT_EQ(input[band * static_cast<std::uint64_t>(c.frames) + static_cast<std::uint64_t>(f)], expected)
                    << band << ", " << f;
            }
        }
    }
}

TEST(MelFeatures, NetworkInputsThatCannotTakeTheFeaturesAreRefused) {
    struct Case {
        const char* name;
        // Changes one setting or one property of the network after both were set up correctly, so
        // each refusal has a single cause.
        std::function<void(MfccCfg&, FakeNetwork&)> damage;
        std::string message;
    };
    const Case cases[] = {
        {"negative padTo", [](MfccCfg& m, FakeNetwork&) { m.padTo = -1; }, "mfccCfg.padTo is negative"},
        {"half-precision input",
         [](MfccCfg&, FakeNetwork& n) { n.inputs[0].elementType = NIVRA::INFER::InferElementType::FP16; },
         "Audio signal tensor precision is not float32"},
        {"64-bit integer input",
         [](MfccCfg&, FakeNetwork& n) { n.inputs[0].elementType = NIVRA::INFER::InferElementType::I64; },
         "Audio signal tensor precision is not float32"},
        {"input left unbound", [](MfccCfg&, FakeNetwork& n) { n.bindOnReshape = false; },
         "Audio signal tensor has no buffer after reshaping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MfccCfg m = mfcc();
        NetworkInput net;
        c.damage(m, net.network);
        FloatTensor t{signal(16000), {1, 16000}};
        auto stft = makeMelStft(m);
        expectThrowWith<VmsInvalidParameterException>(
            [&] { extractAudioSignalFeatures(false, audioModel(), m, *stft, net.network, net.input(), t); }, c.message);
        // Settings and element type are checked before the network is touched. A missing buffer
        // can only show after the reshape, so that case alone has one on record.
        if (c.message != "Audio signal tensor has no buffer after reshaping") {
            EXPECT_TRUE(net.network.reshapes.empty());
        }
    }
}

}  // namespace
