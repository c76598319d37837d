#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ExpectVmsError.h"
#include "nivra-dsp/Stft.h"
#include "nivra-dsp/WindowFunctions.h"

namespace {

const char* const kSource = "nivra_dsp_stft";

using NIVRA::DSP::Stft;
using NIVRA::DSP::StftConfig;
using Shape = std::vector<std::uint64_t>;

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = uniform(rng);
    }
    return x;
}

// The window a frame is multiplied by: `values` (or ones) at `offset`, zeros elsewhere.
std::vector<double> frameWindow(std::size_t n, std::size_t offset, std::size_t count,
                                const std::vector<float>& values) {
    std::vector<double> w(n, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        w[offset + i] = values.empty() ? 1.0 : values[i];
    }
    return w;
}

// Checks bins 0 .. n/2 of `frames` frames against a direct DFT of the windowed frames
// at integer hop `hop`, frame-major with `bins` bins per frame.
void expectSpectra(const std::vector<float>& out, const std::vector<float>& signal, std::size_t n, std::size_t hop,
                   std::size_t frames, std::size_t bins, const std::vector<double>& window, double scale) {
    ASSERT_EQ(out.size(), frames * bins * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        double bound = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            bound += std::abs(signal[f * hop + t] * window[t]);
        }
        for (std::size_t k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0.0;
            for (std::size_t t = 0; t < n; ++t) {
                const double angle =
                    -2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
                sum += signal[f * hop + t] * window[t] * std::complex<double>(std::cos(angle), std::sin(angle));
            }
            sum *= scale;
            const std::size_t at = (f * bins + k) * 2;
            ASSERT_NEAR(out[at], sum.real(), 1e-5 * std::max(1.0, bound)) << "frame " << f << ", bin " << k;
            ASSERT_NEAR(out[at + 1], sum.imag(), 1e-5 * std::max(1.0, bound)) << "frame " << f << ", bin " << k;
        }
        for (std::size_t k = n / 2 + 1; k < bins; ++k) {
            ASSERT_EQ(out[(f * bins + k) * 2], 0.0f) << "two-sided upper bin " << k;
            ASSERT_EQ(out[(f * bins + k) * 2 + 1], 0.0f) << "two-sided upper bin " << k;
        }
    }
}

StftConfig config(std::uint64_t n, float hop, float windowLength, std::vector<float> window, bool onesided = true,
                  bool normalized = false) {
    StftConfig c;
    c.fftSize = n;
    c.hopLength = hop;
    c.windowLength = windowLength;
    c.normalized = normalized;
    c.onesided = onesided;
    c.window = std::move(window);
    return c;
}

std::vector<float> hann(std::size_t n) {
    std::vector<float> w(n);
    NIVRA::DSP::hannWindow(w);
    return w;
}

TEST(StftTest, SpeechFeatureShapeAndFrames) {
    // 25 ms Hann windows every 10 ms at 16 kHz in 512-point frames: the window sits
    // between 56 zeros on each side.
    const std::vector<float> window = hann(400);
    Stft stft(config(512, 160.0f, 400.0f, window));
    const std::vector<float> signal = noise(16000, 1);
    std::vector<float> out;
    stft.process(signal, out);
    EXPECT_EQ(stft.dims(), (Shape{1, 257, 97, 2}));
    ASSERT_EQ(out.size(), 97u * 257u * 2u);

    // Frames 0 and 96 of the frame-major result, in full.
    const std::vector<double> w = frameWindow(512, 56, 400, window);
    std::vector<float> first(out.begin(), out.begin() + 257 * 2);
    expectSpectra(first, signal, 512, 160, 1, 257, w, 1.0);
    std::vector<float> last(out.end() - 257 * 2, out.end());
    std::vector<float> tail(signal.begin() + 96 * 160, signal.end());
    expectSpectra(last, tail, 512, 160, 1, 257, w, 1.0);
}

TEST(StftTest, FramesMatchADirectTransform) {
    struct Row {
        const char* name;
        StftConfig config;
        std::size_t length;
        Shape dims;
        std::size_t hop;
        std::vector<double> window;
        double scale;
    };
    const std::vector<float> hann10 = hann(10);
    const std::vector<float> hann16 = hann(16);
    const Row rows[] = {
        {"centred Hann", config(16, 4.0f, 10.0f, hann10), 40, {1, 9, 7, 2}, 4, frameWindow(16, 3, 10, hann10), 1.0},
        {"no window: ones in the middle",
         config(16, 4.0f, 10.0f, {}),
         40,
         {1, 9, 7, 2},
         4,
         frameWindow(16, 3, 10, {}),
         1.0},
        {"window as long as the frame",
         config(16, 5.0f, 16.0f, hann16),
         31,
         {1, 9, 4, 2},
         5,
         frameWindow(16, 0, 16, hann16),
         1.0},
        {"window longer than the frame",
         config(8, 2.0f, 10.0f, hann10),
         12,
         {1, 5, 3, 2},
         2,
         frameWindow(8, 0, 8, hann10),
         1.0},
        {"signal of exactly one frame",
         config(16, 4.0f, 10.0f, hann10),
         16,
         {1, 9, 1, 2},
         4,
         frameWindow(16, 3, 10, hann10),
         1.0},
        {"normalised",
         config(16, 4.0f, 10.0f, hann10, true, true),
         40,
         {1, 9, 7, 2},
         4,
         frameWindow(16, 3, 10, hann10),
         0.25},
        {"two-sided",
         config(16, 4.0f, 10.0f, hann10, false),
         40,
         {1, 16, 7, 2},
         4,
         frameWindow(16, 3, 10, hann10),
         1.0},
        // The frames step by the whole hop (2) but are counted by the real one (2.5):
        // 10 / 2.5 + 1 = 5 of the 6 frames are transformed.
        {"fractional hop", config(16, 2.5f, 16.0f, {}), 26, {1, 9, 5, 2}, 2, frameWindow(16, 0, 16, {}), 1.0},
        {"odd frame length", config(15, 3.0f, 9.0f, {}), 30, {1, 8, 6, 2}, 3, frameWindow(15, 3, 9, {}), 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stft stft(row.config);
        const std::vector<float> signal = noise(row.length, 3);
        std::vector<float> out(5, 9.0f);
        stft.process(signal, out);
        ASSERT_EQ(stft.dims(), row.dims);
        expectSpectra(out, signal, row.config.fftSize, row.hop, row.dims[2], row.dims[1], row.window, row.scale);
    }
}

TEST(StftTest, EachCallReconfiguresForItsFrameCount) {
    Stft stft(config(512, 160.0f, 400.0f, hann(400)));
    std::vector<float> out;
    const std::vector<float> longSignal = noise(16000, 5);
    const std::vector<float> shortSignal(longSignal.begin(), longSignal.begin() + 3200);
    stft.process(longSignal, out);
    stft.process(shortSignal, out);
    EXPECT_EQ(stft.dims(), (Shape{1, 257, 17, 2}));
    std::vector<float> fresh;
    Stft(config(512, 160.0f, 400.0f, hann(400))).process(shortSignal, fresh);
    EXPECT_EQ(out, fresh);
}

TEST(StftTest, InputsItCannotFrameAreRefused) {
    Stft stft(config(512, 160.0f, 400.0f, hann(400)));
    std::vector<float> out;
    for (std::size_t length : {0u, 1u, 511u}) {
        SCOPED_TRACE(length);
        expectVmsError(
            kSource, [&] { stft.process(std::vector<float>(length, 0.5f), out); }, "process",
            "The signal is shorter than the transform size.");
    }
    for (float hop : {0.0f, 0.5f, -160.0f}) {
        SCOPED_TRACE(hop);
        Stft noHop(config(512, hop, 400.0f, {}));
        expectVmsError(
            kSource, [&] { noHop.process(std::vector<float>(1024, 0.5f), out); }, "process",
            "The hop length must be at least one sample.");
    }
    expectVmsError(
        kSource, [] { Stft s(config(512, 160.0f, 400.0f, hann(300))); }, "Stft",
        "The window holds fewer values than the window length.");
    expectVmsError(
        kSource, [] { Stft s(config(512, 160.0f, 512.0f, hann(500))); }, "Stft",
        "The window holds fewer values than the transform size.");
    expectVmsError(
        "nivra_dsp_dftmkl", [] { Stft s(config(0, 160.0f, 0.0f, {})); }, "initialize",
        "Failed to create dfti descriptor");
}

TEST(StftTest, ShapeHelpers) {
    EXPECT_EQ(Stft::getStrides({97, 512}), (Shape{512, 1}));
    EXPECT_EQ(Stft::getStrides({1, 97, 512}), (Shape{97 * 512, 512, 1}));
    EXPECT_EQ(Stft::permute({1, 97, 512}, {1, 0, 2}), (Shape{97, 1, 512}));
    EXPECT_EQ(Stft::reshape({2, 97, 512}, {-1, 512}), (Shape{194, 512}));
    EXPECT_EQ(Stft::reshape({2, 97, 512}, {2, -1}), (Shape{2, 97 * 512}));
    EXPECT_EQ(Stft::reshape({2, 97, 512}, {97, 1024}), (Shape{97, 1024}));
    EXPECT_EQ(Stft::reshape({2, 97, 512}, {99328}), (Shape{99328}));
    EXPECT_EQ(Stft::transpose({1, 97, 257}), (Shape{1, 257, 97, 2}));

    struct Row {
        const char* function;
        std::function<void()> call;
        const char* message;
    };
    const Row rows[] = {
        {"getStrides", [] { Stft::getStrides({}); }, "Input strides are empty."},
        {"getStrides",
         [] {
             Stft::getStrides({1, 2, 3, 4});
         },
         "Input strides dim greater than 3 are not supported yet."},
        {"permute", [] { Stft::permute({}, {0}); }, "Input data are empty."},
        {"permute",
         [] {
             Stft::permute({1, 2}, {});
         },
         "Input data are empty."},
        {"permute",
         [] {
             Stft::permute({1, 2}, {0, 3});
         },
         "The permutation value is greater than the input."},
        {"permute",
         [] {
             Stft::permute({1, 2}, {0, 2});
         },
         "The permutation value is greater than the input."},
        {"reshape", [] { Stft::reshape({}, {-1}); }, "Input dimension is empty."},
        {"reshape",
         [] {
             Stft::reshape({1, 2, 3}, {});
         },
         "ReshapeDims is empty."},
        {"reshape",
         [] {
             Stft::reshape({2, 3}, {-1, 3});
         },
         "Dimension of input is not yet supported."},
        {"reshape",
         [] {
             Stft::reshape({1, 2, 3}, {4, 2});
         },
         " Reshape larger than the size of the input."},
        {"reshape",
         [] {
             Stft::reshape({1, 2, 3}, {5});
         },
         "The size of the input is not equal to the reshape."},
        {"reshape",
         [] {
             Stft::reshape({1, 2, 3}, {-1, -1});
         },
         " Only one dimension can be inferred."},
        {"reshape",
         [] {
             Stft::reshape({2, 5, 7}, {10, 6});
         },
         "At least one reshape dimension must be equal to the input."},
        {"transpose", [] { Stft::transpose({}); },
         "Transposed data should initially be the same size as the old data."},
        {"transpose", [] { Stft::transpose({4}); }, "The size of the transposed data must be greater than one."},
        {"transpose",
         [] {
             Stft::transpose({4, 5});
         },
         "The transposed data must have at least three dimensions."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        expectVmsError(kSource, row.call, row.function, row.message);
    }
}

TEST(WindowFunctionsTest, KnownValues) {
    const float r = static_cast<float>(std::sin(std::numbers::pi / 4.0));
    struct Row {
        const char* name;
        void (*fill)(float*, std::size_t);
        std::vector<float> expected;
    };
    const Row rows[] = {
        {"Hann of 5", NIVRA::DSP::hannWindow, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {"Hann of 2", NIVRA::DSP::hannWindow, {0.0f, 0.0f}},
        {"Hann of 1", NIVRA::DSP::hannWindow, {1.0f}},
        {"Vorbis of 4", NIVRA::DSP::vorbisWindow, {0.0f, r, 1.0f, r}},
        {"Vorbis of 1", NIVRA::DSP::vorbisWindow, {0.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> w(row.expected.size(), 7.0f);
        row.fill(w.data(), w.size());
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_NEAR(w[i], row.expected[i], 1e-7f) << "value " << i;
        }
    }
    std::vector<float> hann5(5), vorbis4(4);
    NIVRA::DSP::hannWindow(hann5);
    NIVRA::DSP::vorbisWindow(vorbis4);
    EXPECT_NEAR(hann5[1], 0.5f, 1e-7f);
    EXPECT_NEAR(vorbis4[3], r, 1e-7f);
}

TEST(WindowFunctionsTest, VorbisWindowIsPowerComplementary) {
    // Overlapping halves sum to 1 in power, which is why synthesis uses it.
    std::vector<float> w(480);
    NIVRA::DSP::vorbisWindow(w);
    for (std::size_t i = 0; i < 240; ++i) {
        ASSERT_NEAR(w[i] * w[i] + w[i + 240] * w[i + 240], 1.0f, 1e-6f) << i;
    }
}

}  // namespace
