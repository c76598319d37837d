/*
 * Checks the storage of a symmetric distance matrix as bytes. quantizeValue maps a distance in [0,
 * 2] to 0..255, and the constructor applies that to the lower triangle and empties its source.
 * Both index orders reach the same cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "nivra-asr-processor/SymmetricQuantizedMatrix.h"
#include "nivra-common/VmsException.h"

using NIVRA::ASR::SymmetricQuantizedMatrix;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::Containers::Matrix;

TEST(SymmetricQuantizedMatrixTest, QuantizesDistancesByTruncation) {
    // The byte is value * 127.5 cut to an integer: 0.6 gives 76.5 and so 76. Values a hair outside
    // the range are clamped to its ends, and NaN counts as the largest distance.
    const struct {
        float value;
        int byte;
    } cases[] = {
        {0.0f, 0},
        {-0.00005f, 0},
        {0.2f, 25},
        {0.3f, 38},
        {0.4f, 51},
        {0.6f, 76},
        {0.8f, 102},
        {1.0f, 127},
        {2.0f, 255},
        {2.00005f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SymmetricQuantizedMatrix::quantizeValue(c.value), c.byte);
    }
    // An overshoot of 0.001 is already refused, and so is infinity, unlike NaN.
    for (float outside : {2.001f, -0.001f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(outside);
        try {
            SymmetricQuantizedMatrix::quantizeValue(outside);
            ADD_FAILURE() << "accepted";
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "SymmetricQuantizedMatrix::quantizeValue: Value is out of range [0, 2]");
        }
    }
}

TEST(SymmetricQuantizedMatrixTest, ReadsTheLowerTriangleAndEmptiesTheSource) {
    // The upper triangle holds values that would be refused.
    Matrix distances(3, 3, {0.0f, 9.0f, 9.0f, 0.4f, 0.0f, 9.0f, 2.0f, 1.0f, 0.3f});
    SymmetricQuantizedMatrix q(distances);
    EXPECT_EQ(distances.rows(), 0u);
    EXPECT_EQ(distances.cols(), 0u);
    EXPECT_EQ(distances.size(), 0u);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q(1, 0), 51);
    EXPECT_EQ(q(0, 1), 51);
    EXPECT_EQ(q(0, 2), 255);
    EXPECT_EQ(q(2, 1), 127);
    // The diagonal is read from the source too and not assumed to be 0: 0.3 gives 38.
    EXPECT_EQ(q(2, 2), 38);
    // A write through (0, 2) must show at (2, 0).
    q(0, 2) = 7;
    EXPECT_EQ(q(2, 0), 7);

    Matrix wide(2, 3);
    try {
        SymmetricQuantizedMatrix refused(wide);
        ADD_FAILURE() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Matrix is not square");
    }
}
