#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mkl_cblas.h"

namespace {

// Nothing here calls into this library's own sources: the single-thread setting must
// hold for a binary that uses only CBLAS.
TEST(CblasTest, RunsOnTheCallingThreadOnly) {
    EXPECT_EQ(openblas_get_num_threads(), 1);
}

TEST(CblasTest, RowMajorProduct) {
    // {2 x 3} * {3 x 2}
    const std::vector<float> a{1, 2, 3, 4, 5, 6};
    const std::vector<float> b{7, 8, 9, 10, 11, 12};
    std::vector<float> c(4, -1.0f);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 3, 1.0f, a.data(), 3, b.data(), 2, 0.0f, c.data(), 2);
    EXPECT_EQ(c, (std::vector<float>{58, 64, 139, 154}));
}

// A 64-bit dimension that OpenBLAS would read as 2 is refused whole: nothing is
// computed, and the parameter is named.
TEST(CblasTest, IntegersBeyond32BitsAreRefusedNotTruncated) {
    const std::vector<float> a{1, 2, 3, 4, 5, 6};
    const std::vector<float> b{7, 8, 9, 10, 11, 12};
    const MKL_INT wraps = (static_cast<MKL_INT>(1) << 32) + 2;
    const MKL_INT two = 2, three = 3;

    std::vector<float> c(4, -1.0f);
    testing::internal::CaptureStderr();
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, wraps, two, three, 1.0f, a.data(), three, b.data(), two,
                0.0f, c.data(), two);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cblas_sgemm: parameter 4 (4294967298) does not fit the 32-bit interface\n");
    EXPECT_EQ(c, std::vector<float>(4, -1.0f));

    std::vector<float> y(2, -1.0f);
    testing::internal::CaptureStderr();
    cblas_sgemv(CblasRowMajor, CblasNoTrans, two, three, 1.0f, a.data(), -(static_cast<MKL_INT>(1) << 40), b.data(),
                static_cast<MKL_INT>(1), 0.0f, y.data(), static_cast<MKL_INT>(1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cblas_sgemv: parameter 7 "), std::string::npos);
    EXPECT_EQ(y, std::vector<float>(2, -1.0f));

    testing::internal::CaptureStderr();
    cblas_ssyrk(CblasRowMajor, CblasUpper, CblasNoTrans, two, three, 1.0f, a.data(), three, 0.0f, c.data(), wraps);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cblas_ssyrk: parameter 11 "), std::string::npos);
    EXPECT_EQ(c, std::vector<float>(4, -1.0f));

    // Within 32 bits the 64-bit forms compute as OpenBLAS does.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, two, two, three, 1.0f, a.data(), three, b.data(), two, 0.0f,
                c.data(), two);
    EXPECT_EQ(c, (std::vector<float>{58, 64, 139, 154}));
    cblas_sgemv(CblasRowMajor, CblasNoTrans, two, three, 1.0f, a.data(), three, b.data(), static_cast<MKL_INT>(1), 0.0f,
                y.data(), static_cast<MKL_INT>(1));
    EXPECT_EQ(y, (std::vector<float>{50, 122}));
}

}  // namespace
