/*
 * Checks the element-wise vector calls against results worked out by hand. The two-input
 * operations share one table and one loop, which runs each into a separate buffer, in place and
 * with a count of zero; squaring and division by zero have their own test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mkl_vml.h"

namespace {

using Binary = void (*)(const MKL_INT, const float[], const float[], float[]);

struct BinaryCase {
    const char* name;
    Binary op;
    std::vector<float> expected;
};

// These inputs and their expected results are exact in binary floating point, such as -2 / 4 =
// -0.5, so whole vectors can be compared for equality.
const std::vector<float> kA{1.5f, -2.0f, 3.0f, 0.0f};
const std::vector<float> kB{0.5f, 4.0f, -3.0f, 2.0f};

TEST(VmlTest, BinaryOperationsComputeElementByElement) {
    const BinaryCase cases[] = {
        {"vsAdd", vsAdd, {2.0f, 2.0f, 0.0f, 2.0f}},
        {"vsSub", vsSub, {1.0f, -6.0f, 6.0f, -2.0f}},
        {"vsMul", vsMul, {0.75f, -8.0f, -9.0f, 0.0f}},
        {"vsDiv", vsDiv, {3.0f, -0.5f, -1.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No expected result contains 99, so an element left unwritten makes the comparison fail.
        std::vector<float> r(kA.size(), 99.0f);
        c.op(static_cast<MKL_INT>(kA.size()), kA.data(), kB.data(), r.data());
        EXPECT_EQ(r, c.expected);

        // In place over the first input, as the packages call it.
        std::vector<float> inPlace = kA;
        c.op(static_cast<MKL_INT>(inPlace.size()), inPlace.data(), kB.data(), inPlace.data());
        EXPECT_EQ(inPlace, c.expected);

        // A count of zero leaves the output as it was.
        std::vector<float> untouched(kA.size(), 99.0f);
        c.op(0, kA.data(), kB.data(), untouched.data());
        EXPECT_EQ(untouched, std::vector<float>(kA.size(), 99.0f));
    }
}

TEST(VmlTest, SquareAndDivisionByZero) {
    std::vector<float> r(kA.size());
    vsSqr(static_cast<MKL_INT>(kA.size()), kA.data(), r.data());
    EXPECT_EQ(r, (std::vector<float>{2.25f, 4.0f, 9.0f, 0.0f}));

    const float num[] = {1.0f, -1.0f, 0.0f};
    const float den[] = {0.0f, 0.0f, 0.0f};
    float q[3];
    vsDiv(3, num, den, q);
    EXPECT_EQ(q[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(q[1], -std::numeric_limits<float>::infinity());
    // 0 / 0 gives NaN, which compares unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(q[2]));
}

}  // namespace
