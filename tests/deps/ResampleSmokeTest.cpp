/*
 * Doubles the sample rate of a sine with libresample and compares the result with the same sine
 * computed at the new rate.
 */
#include <gtest/gtest.h>
#include <libresample.h>

#include <cmath>
#include <numbers>
#include <vector>

TEST(ResampleSmokeTest, UpsampledSineKeepsItsFrequencyAndTiming) {
    constexpr double kFactor = 2.0, kInRate = 16000, kTone = 1000;
    std::vector<float> in(1600);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(2 * std::numbers::pi * kTone * i / kInRate);

    // The lowest and highest factor are equal because the ratio never changes.
    void* handle = resample_open(1, kFactor, kFactor);
    ASSERT_NE(handle, nullptr);
    std::vector<float> out(in.size() * 2 + 64);
    int produced = 0, consumed = 0;
    while (consumed < static_cast<int>(in.size()) || produced == 0) {
        int used = 0;
        // Each call offers all the input that is left, so the last-block flag is 1 throughout.
        const int n = resample_process(handle, kFactor, in.data() + consumed, static_cast<int>(in.size()) - consumed, 1,
                                       &used, out.data() + produced, static_cast<int>(out.size()) - produced);
        ASSERT_GE(n, 0);
        consumed += used;
        produced += n;
        // Neither input taken nor output made means no further progress, and the loop would never
        // end.
        if (n == 0 && used == 0)
            break;
    }
    resample_close(handle);
    EXPECT_NEAR(produced, 2 * static_cast<int>(in.size()), 4);

    // Away from the edges the output is the same tone at twice the rate.
    double error = 0;
    // Skips 400 samples at the start and about as many of the roughly 3200 at the end, where the
    // filter lacks neighbours.
    for (int i = 400; i < 2800; ++i) {
        error = std::max(error, std::abs(out[i] - std::sin(2 * std::numbers::pi * kTone * i / (kInRate * kFactor))));
    }
    EXPECT_LT(error, 0.01);
}
