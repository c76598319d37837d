#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <vector>

#include "mkl_cblas.h"

namespace {

std::size_t processThreadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// The BLAS runs on the calling thread and keeps no pool of helper threads, also
// through a product large enough to be split: the test's own thread and at most a
// sanitizer's helper are all the process holds.
TEST(ThreadingTest, NoHelperThreadsBeforeOrAfterALargeProduct) {
    EXPECT_LE(processThreadCount(), 2u);
    const int n = 512;
    const std::vector<float> a(static_cast<std::size_t>(n) * n, 1.0f);
    std::vector<float> c(a.size());
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0f, a.data(), n, a.data(), n, 0.0f, c.data(), n);
    EXPECT_EQ(c[0], static_cast<float>(n));
    EXPECT_LE(processThreadCount(), 2u);
}

}  // namespace
