#include <gtest/gtest.h>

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

}  // namespace
