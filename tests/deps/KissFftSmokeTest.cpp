/*
 * Transforms a constant signal with the real FFT of KISS FFT and expects all of its energy at
 * frequency zero.
 */
#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include <vector>

TEST(KissFftSmokeTest, RealFftOfOnesIsAllInTheFirstBin) {
    constexpr int kSize = 64;
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kSize, 0, nullptr, nullptr);
    ASSERT_NE(cfg, nullptr);
    std::vector<kiss_fft_scalar> in(kSize, 1.0f);
    // A real input of 64 samples gives 64 / 2 + 1 = 33 distinct bins.
    std::vector<kiss_fft_cpx> out(kSize / 2 + 1);
    kiss_fftr(cfg, in.data(), out.data());
    kiss_fftr_free(cfg);

    // The forward transform is not scaled, so 64 ones add up to 64.
    EXPECT_FLOAT_EQ(out[0].r, kSize);
    EXPECT_FLOAT_EQ(out[0].i, 0.0f);
    for (size_t k = 1; k < out.size(); ++k) {
        EXPECT_NEAR(out[k].r, 0.0f, 1e-4f) << k;
        EXPECT_NEAR(out[k].i, 0.0f, 1e-4f) << k;
    }
}
