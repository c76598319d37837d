/*
 * Checks that calculateCosDistances fills the lower triangle of a quantized matrix with the same
 * values as a direct distance per pair, leaves a block above the diagonal alone and asserts on bad
 * blocks. Each test normalises the rows first and passes in a scratch matrix. Cells have to start
 * at zero, because a nonzero first cell counts as a block already computed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GroupedEmbeddings.h"
#include "nivra-asr-processor/CosDistances.h"
#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-common/VmsException.h"

using NIVRA::COMMON::VmsAssertException;
using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

void expectAssert(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no assertion, expected: " << message;
    } catch (const VmsAssertException& e) {
        // The line break after the message pins its end: "jEnd = 1" does not match a text that
        // says "jEnd = 10".
        EXPECT_NE(std::string(e.what()).find("Assertion failed: " + message + "\n"), std::string::npos) << e.what();
    }
}

}  // namespace

TEST(CosDistancesTest, FillsEveryPairAcrossLeafBlocks) {
    // 2100 rows split into blocks of 525 rows, off-diagonal ones included.
    const GroupedEmbeddings data(2100);
    Matrix normalized = data.embeddings;
    normalizeRows(normalized);
    SymmetricQuantizedMatrix distances(0);  // resized to the rows
    Matrix scratch;
    calculateCosDistances(normalized, 0, 2100, 0, 2100, distances, scratch);
    ASSERT_EQ(distances.size(), 2100u);
    for (std::uint64_t i = 0; i < 2100; ++i) {
        for (std::uint64_t j = 0; j <= i; ++j) {
            const auto expected = SymmetricQuantizedMatrix::quantizeValue(static_cast<float>(data.distance(i, j)));
            // FAIL leaves the test at the first wrong cell; an EXPECT here could report up to 2100
            // * 2101 / 2 = 2,206,050 of them.
            if (distances(i, j) != expected)
                FAIL() << "(" << i << ", " << j << "): " << int(distances(i, j)) << " instead of " << int(expected);
        }
    }
}

TEST(CosDistancesTest, SkipsBlocksAboveTheDiagonal) {
    Matrix normalized = GroupedEmbeddings(6).embeddings;
    normalizeRows(normalized);
    SymmetricQuantizedMatrix distances(6);
    Matrix scratch;
    calculateCosDistances(normalized, 0, 3, 3, 6, distances, scratch);
    for (std::uint64_t i = 0; i < 6; ++i)
        for (std::uint64_t j = 0; j <= i; ++j)
            EXPECT_EQ(distances(i, j), 0);
}

TEST(CosDistancesTest, AssertsBadBlocks) {
    Matrix normalized = GroupedEmbeddings(8).embeddings;
    normalizeRows(normalized);
    SymmetricQuantizedMatrix distances(8);
    Matrix scratch;
    // Ranges are half open: with 8 rows an end of 8 is accepted further down, while 9 is refused.
    const struct {
        std::uint64_t iBegin, iEnd, jBegin, jEnd;
        const char* message;
    } cases[] = {
        {2, 2, 0, 1, "iBegin = 2, iEnd = 2"},
        {3, 4, 1, 1, "jBegin = 1, jEnd = 1"},
        {4, 9, 3, 8, "iEnd = 9, embeddings.rowSize() = 8"},
        {4, 8, 3, 9, "jEnd = 9, embeddings.rowSize() = 8"},
        {4, 8, 0, 2, "iSize = 4, jSize = 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expectAssert([&] { calculateCosDistances(normalized, c.iBegin, c.iEnd, c.jBegin, c.jEnd, distances, scratch); },
                     c.message);
    }
    // This call also shows that the refused ones left cell (4, 0) at zero, although the last bad
    // block starts there too.
    calculateCosDistances(normalized, 4, 8, 0, 4, distances, scratch);
    // A block computed twice is caught by its first cell.
    const auto computed = distances(4, 0);
    // A distance of zero would make the repeated call look like a first one.
    ASSERT_NE(computed, 0);
    expectAssert([&] { calculateCosDistances(normalized, 4, 8, 0, 4, distances, scratch); },
                 "res(iBegin, jBegin) = " + std::to_string(computed));
}
