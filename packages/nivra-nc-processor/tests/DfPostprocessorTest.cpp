/*
 * Checks the postprocessor on two levels. Small spectra worked out by hand go to
 * applyDfOperation(), which gets the history of older spectra as an argument, while whole windows
 * go to process(), which keeps two histories inside: one for the audible main pass and one for the
 * full-strength energy pass. windowOf() supplies both a spectrum and the samples that it gives
 * when nothing alters it, so the results of process() can be compared in the time domain. The
 * order of the process() calls matters, because each filtered window becomes the past of the next
 * one.
 */
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-dsp/FFT.h"
#include "nivra-dsp/WindowFunctions.h"
#include "nivra-nc-processor/DfPostprocessor.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace COMMON = NIVRA::COMMON;
using Complex = std::complex<float>;
using Spectrum = std::vector<Complex>;

// A length of 4 gives 4 / 2 + 1 = 3 bins and a length of 8 gives 5; numFreqs counts the lowest
// bins that are filtered, and dfOrder the spectra in the filter, the current one included.
NC::DfPostprocessingParams postParams(std::uint64_t length, std::uint64_t numFreqs, std::uint64_t dfOrder) {
    NC::DfPostprocessingParams params;
    params.frameLength = length;
    params.numFreqs = numFreqs;
    params.dfOrder = dfOrder;
    return params;
}

void expectSpectrum(const Spectrum& actual, const Spectrum& expected) {
    // A failed ASSERT leaves only this helper, which keeps the loop from reading past the shorter
    // vector; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(actual[k].real(), expected[k].real(), 1e-6);
        EXPECT_NEAR(actual[k].imag(), expected[k].imag(), 1e-6);
    }
}

// The tolerance is wider than for spectra, as these samples have been through a forward and a
// backward transform in single precision.
void expectSamples(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i], expected[i], 1e-5);
    }
}

TEST(DfPostprocessorTest, DeepFiltersTheMaskedSpectraAndBlendsByLevel) {
    // Three bins, the lowest two filtered over two spectra. Worked by hand: masked
    // Y = (0.5, 0) (0, 2) (6, -2); stack h0 h1 Y0 Y1 times c gives (1, 1) (0, 2)
    // (1, 0) (-2, 2), so D = (2, 1) (-2, 4), and bin 2 keeps Y.
    const Spectrum x = {{1, 0}, {0, 2}, {3, -1}};
    const std::vector<float> mask = {0.5f, 1.0f, 2.0f};
    // Coefficients are ordered by spectrum, oldest first, then by bin: entry t * numFreqs + k
    // belongs to spectrum t and bin k, so the last two entries apply to the current spectrum.
    const Spectrum c = {{1, 0}, {0, 1}, {2, 0}, {1, 1}};
    struct Case {
        float level;
        Spectrum expected;
    };
    // The level blends the filtered bins with the masked ones, not with the raw input: at level 50
    // bin 0 is halfway between (2, 1) and (0.5, 0), which is (1.25, 0.5). Bin 2 is outside the
    // filter and stays the same at each level.
    const std::vector<Case> cases = {
        {100.0f, {{2, 1}, {-2, 4}, {6, -2}}},
        {0.0f, {{0.5f, 0}, {0, 2}, {6, -2}}},
        {50.0f, {{1.25f, 0.5f}, {-1, 3}, {6, -2}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.level);
        NC::DfPostprocessor postprocessor(postParams(4, 2, 2));
        // Holds (dfOrder - 1) * numFreqs = 2 values. The call overwrites it, so each case starts
        // with a new one.
        Spectrum history = {{1, 1}, {2, 0}};
        expectSpectrum(postprocessor.applyDfOperation(x, mask, c, testCase.level, history), testCase.expected);
        // The history keeps the masked current spectrum, whatever the level.
        expectSpectrum(history, {{0.5f, 0}, {0, 2}});
    }
}

TEST(DfPostprocessorTest, OrderOneIsAComplexGainOnTheMaskedSpectrum) {
    // With order 1 there are no older spectra, so the history has (1 - 1) * 3 = 0 entries and must
    // still be empty after the call. Bin 2 as an example: (3, -1) times the mask 2 is (6, -2), and
    // times the coefficient (1, -1) it is (4, -8).
    NC::DfPostprocessor postprocessor(postParams(4, 3, 1));
    Spectrum history;
    expectSpectrum(postprocessor.applyDfOperation({{1, 0}, {0, 2}, {3, -1}}, {1.0f, 0.5f, 2.0f},
                                                  {{0, 1}, {2, 0}, {1, -1}}, 100.0f, history),
                   {{0, 1}, {0, 2}, {4, -8}});
    EXPECT_TRUE(history.empty());
}

// A window's spectrum, its bypassed (unprocessed) window and the processed windows
// that identity coefficients (1 on the current spectrum, 0 on the older ones) give.
struct Window {
    Spectrum spectrum;
    std::vector<float> unprocessed;
};

// The samples are transformed without an analysis window. A spectrum that passes unchanged
// therefore comes back as the samples times the synthesis window alone, which is what the
// unprocessed member holds.
Window windowOf(const std::vector<float>& samples) {
    NIVRA::DSP::FFT fft(samples.size());
    Window window;
    fft.computeForward(samples, window.spectrum);
    std::vector<float> synthesis(samples.size());
    NIVRA::DSP::vorbisWindow(synthesis);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        window.unprocessed.push_back(samples[i] * synthesis[i]);
    }
    return window;
}

std::vector<float> scaled(const std::vector<float>& samples, float factor) {
    std::vector<float> out = samples;
    for (float& x : out) {
        x *= factor;
    }
    return out;
}

// Laid out for numFreqs 2 and dfOrder 2: the first pair multiplies the previous spectrum, the
// second pair the current one. The result does not depend on the history, so a test can use a
// single window.
const Spectrum kIdentity = {{0, 0}, {0, 0}, {1, 0}, {1, 0}};

TEST(DfPostprocessorTest, LevelBlendsTheMaskWhileTheEnergyPassStaysAtFullStrength) {
    const Window window = windowOf({1, -2, 3, 0.5f, -1, 2, 0, 4});
    struct Case {
        float level;
        float mainGain;
    };
    // Mask 0.2 everywhere: level 50 makes it 0.6, level 0 makes it 1.
    for (const Case& c : std::vector<Case>{{100.0f, 0.2f}, {99.999995f, 0.2f}, {50.0f, 0.6f}, {0.0f, 1.0f}}) {
        SCOPED_TRACE(c.level);
        NC::DfPostprocessor postprocessor(postParams(8, 2, 2));
        // process() writes the blended mask back into this vector, so it is built anew for each
        // level and read again after the call. At level 50 an entry becomes 0.2 * 0.5 + 0.5 = 0.6.
        // The level 99.999995f is just below 100 and has to give practically the same gain as 100
        // itself.
        std::vector<float> mask(5, 0.2f);
        const NC::DfPostprocessorOutput out =
            postprocessor.process(window.spectrum, mask, kIdentity, false, c.level, false);
        expectSamples(out.frame, scaled(window.unprocessed, c.mainGain));
        // The energy pass works with the mask as the caller passed it, so its gain stays at 0.2
        // whatever the level.
        expectSamples(out.postProcessedForEnergyCalc, scaled(window.unprocessed, 0.2f));
        EXPECT_FLOAT_EQ(mask[0], c.mainGain);
    }
}

TEST(DfPostprocessorTest, BypassReturnsTheWindowAndLeavesBothHistoriesAlone) {
    const Window first = windowOf({1, -2, 3, 0.5f, -1, 2, 0, 4});
    const Window second = windowOf({0, 1, 0, -1, 2, 2, -2, 1});
    // Coefficients that take the previous spectrum only: the output of a window is
    // its predecessor's masked spectrum.
    const Spectrum previousOnly = {{1, 0}, {1, 0}, {0, 0}, {0, 0}};
    std::vector<float> ones(5, 1.0f);

    // The reference sees the two windows back to back. The second instance below gets bypassed
    // calls in between and has to end with the same output.
    NC::DfPostprocessor reference(postParams(8, 2, 2));
    std::vector<float> mask = ones;
    reference.process(first.spectrum, mask, previousOnly, false, 100.0f, false);
    // Refilled before the next filtered call, because process() may have changed the mask.
    mask = ones;
    const NC::DfPostprocessorOutput expected =
        reference.process(second.spectrum, mask, previousOnly, false, 100.0f, false);

    NC::DfPostprocessor postprocessor(postParams(8, 2, 2));
    mask = ones;
    postprocessor.process(first.spectrum, mask, previousOnly, false, 100.0f, false);
    // A zero mask would silence the frame and an empty coefficient vector would be refused for its
    // size, so this call succeeds with the plain window only if bypass uses neither of them.
    mask = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const NC::DfPostprocessorOutput bypassed = postprocessor.process(second.spectrum, mask, {}, true, 7.0f, false);
    expectSamples(bypassed.frame, second.unprocessed);
    expectSamples(bypassed.postProcessedForEnergyCalc, second.unprocessed);
    EXPECT_TRUE(postprocessor.process(second.spectrum, mask, {}, true, 7.0f, true).postProcessedForEnergyCalc.empty());

    // If a bypassed call had stored its spectrum, the filter would now return the low bins of the
    // second window in place of those of the first, in the main pass or in the energy pass.
    mask = ones;
    const NC::DfPostprocessorOutput resumed =
        postprocessor.process(second.spectrum, mask, previousOnly, false, 100.0f, false);
    expectSamples(resumed.frame, expected.frame);
    expectSamples(resumed.postProcessedForEnergyCalc, expected.postProcessedForEnergyCalc);
}

TEST(DfPostprocessorTest, SkippedStatisticsLeaveTheEnergyHistoryAlone) {
    const Window first = windowOf({1, -2, 3, 0.5f, -1, 2, 0, 4});
    const Window second = windowOf({0, 1, 0, -1, 2, 2, -2, 1});
    const Spectrum previousOnly = {{1, 0}, {1, 0}, {0, 0}, {0, 0}};
    NC::DfPostprocessor postprocessor(postParams(8, 2, 2));
    std::vector<float> mask(5, 1.0f);
    // The last argument skips the statistics: the main pass still filters and stores this window,
    // while the energy pass neither runs nor stores anything.
    const NC::DfPostprocessorOutput skipped =
        postprocessor.process(first.spectrum, mask, previousOnly, false, 100.0f, true);
    EXPECT_TRUE(skipped.postProcessedForEnergyCalc.empty());
    mask.assign(5, 1.0f);
    const NC::DfPostprocessorOutput out =
        postprocessor.process(second.spectrum, mask, previousOnly, false, 100.0f, false);
    // The main pass filters against the first window, the energy pass against zeros.
    std::vector<float> firstLowBins(8);
    {
        // Expected main output: the two filtered bins come from the first window, since the
        // coefficients take the previous spectrum only, and bins 2 to 4 pass from the second
        // window under a mask of 1.
        Spectrum low(5);
        low[0] = first.spectrum[0];
        low[1] = first.spectrum[1];
        for (std::size_t k = 2; k < 5; ++k) {
            low[k] = second.spectrum[k];
        }
        NIVRA::DSP::FFT fft(8);
        fft.computeBackward(low, firstLowBins);
        std::vector<float> synthesis(8);
        NIVRA::DSP::vorbisWindow(synthesis);
        for (std::size_t i = 0; i < 8; ++i) {
            firstLowBins[i] *= synthesis[i];
        }
    }
    expectSamples(out.frame, firstLowBins);
    Spectrum highOnly = second.spectrum;
    // The history of the energy pass still holds its initial zeros, so its two filtered bins
    // vanish and only the bins above numFreqs remain.
    highOnly[0] = highOnly[1] = 0.0f;
    std::vector<float> expectedEnergy;
    NIVRA::DSP::FFT fft(8);
    fft.computeBackward(highOnly, expectedEnergy);
    std::vector<float> synthesis(8);
    NIVRA::DSP::vorbisWindow(synthesis);
    for (std::size_t i = 0; i < 8; ++i) {
        expectedEnergy[i] *= synthesis[i];
    }
    expectSamples(out.postProcessedForEnergyCalc, expectedEnergy);
}

TEST(DfPostprocessorTest, RefusesInputsOfTheWrongSize) {
    NC::DfPostprocessor postprocessor(postParams(4, 2, 2));
    const Spectrum x(3);
    const Spectrum c(4);
    struct Case {
        Spectrum spectrum;
        std::vector<float> mask;
        Spectrum coefficients;
        std::string message;
    };
    // Length 4 needs 3 bins, and 2 * 2 = 4 coefficients. Each row breaks one relation and keeps
    // the earlier ones intact: the first has 4 bins with a mask of 4, so only the spectrum size is
    // wrong, and the last differs only in having 3 coefficients.
    const std::vector<Case> cases = {
        {Spectrum(4), std::vector<float>(4), c, "DfPostprocessor::applyDfOperation: fftCoeffs.size() != _specSize"},
        {x, std::vector<float>(2), c, "DfPostprocessor::applyDfOperation: fftCoeffs.size() != mask.size()."},
        {x, std::vector<float>(3), Spectrum(3),
         "DfPostprocessor::applyDfOperation: _params.dfOrder * _params.numFreqs."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        std::vector<float> mask = testCase.mask;
        try {
            postprocessor.process(testCase.spectrum, mask, testCase.coefficients, false, 100.0f, false);
            // Reached only if the call did not throw; without it a missing check would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const COMMON::VmsInvalidParameterException& e) {
            EXPECT_EQ(e.what(), testCase.message);
        }
    }
    // In turn: 4 filtered bins where length 4 has only 3, an order of 0, and an odd window length.
    for (const NC::DfPostprocessingParams& params : {postParams(4, 4, 2), postParams(4, 2, 0), postParams(5, 2, 2)}) {
        SCOPED_TRACE(std::to_string(params.frameLength) + " " + std::to_string(params.numFreqs) + " " +
                     std::to_string(params.dfOrder));
        // The braces matter: with parentheses the statement would declare a new variable named
        // params instead of constructing from the existing one.
        EXPECT_THROW(NC::DfPostprocessor{params}, COMMON::VmsInvalidConfigurationException);
    }
}

}  // namespace
