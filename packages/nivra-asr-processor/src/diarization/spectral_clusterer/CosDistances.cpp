/*
 * Fills a quantised symmetric matrix with the cosine distances between rows of one embedding
 * matrix. calculateCosDistances halves both index ranges until a block has at most kLeafRows rows,
 * and each leaf puts its float similarities into the shared scratch matrix. Blocks above the
 * diagonal are skipped: for 3000 rows, 10 of the 16 leaves of 750 by 750 are calculated.
 */
#include "nivra-asr-processor/CosDistances.h"

#include <cstdlib>
#include <string>

#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-common/AssertHandling.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile =
    "audio/frame_processors/asr/src/diarization/spectral_clusterer/nivra_asragglomerativeclustering";
// Rows per leaf block: bounds the float similarity block held at any time.
constexpr std::int32_t kLeafRows = 1024;

}  // namespace

void validateCalculateCosDistancesInputs(const Containers::Matrix& embeddings, std::uint64_t iBegin, std::uint64_t iEnd,
                                         std::uint64_t jBegin, std::uint64_t jEnd, SymmetricQuantizedMatrix& result) {
    constexpr const char* kFunction = "validateCalculateCosDistancesInputs";
    // Replaces the matrix, and with it any contents, when the size is wrong. Only the outermost
    // call can trigger this, as the recursion passes the same embeddings and result on.
    if (result.size() != embeddings.rows())
        result = SymmetricQuantizedMatrix(embeddings.rows());
    if (!(iBegin < iEnd))
        COMMON::handleAssert("iBegin = " + std::to_string(iBegin) + ", iEnd = " + std::to_string(iEnd), kSourceFile,
                             __LINE__, kFunction);
    if (!(jBegin < jEnd))
        COMMON::handleAssert("jBegin = " + std::to_string(jBegin) + ", jEnd = " + std::to_string(jEnd), kSourceFile,
                             __LINE__, kFunction);
    if (iEnd > embeddings.rows())
        COMMON::handleAssert(
            "iEnd = " + std::to_string(iEnd) + ", embeddings.rowSize() = " + std::to_string(embeddings.rows()),
            kSourceFile, __LINE__, kFunction);
    if (jEnd > embeddings.rows())
        COMMON::handleAssert(
            "jEnd = " + std::to_string(jEnd) + ", embeddings.rowSize() = " + std::to_string(embeddings.rows()),
            kSourceFile, __LINE__, kFunction);
    // Signed, because the difference may be negative and would wrap around in unsigned arithmetic.
    const auto iSize = static_cast<std::int32_t>(iEnd - iBegin);
    const auto jSize = static_cast<std::int32_t>(jEnd - jBegin);
    // Sizes may differ by 1, since halving an odd range gives uneven parts. Splitting two such
    // ranges again keeps the difference at 1 or less, so the leaf test on iSize alone also bounds
    // jSize, at 1025.
    if (!(std::abs(iSize - jSize) < 2))
        COMMON::handleAssert("iSize = " + std::to_string(iSize) + ", jSize = " + std::to_string(jSize), kSourceFile,
                             __LINE__, kFunction);
}

void calculateCosDistances(const Containers::Matrix& embeddings, std::uint64_t iBegin, std::uint64_t iEnd,
                           std::uint64_t jBegin, std::uint64_t jEnd, SymmetricQuantizedMatrix& result,
                           Containers::Matrix& scratch) {
    // Blocks wholly above the diagonal are the mirror of blocks below it.
    if (iBegin < jBegin)
        return;
    validateCalculateCosDistancesInputs(embeddings, iBegin, iEnd, jBegin, jEnd, result);
    const auto iSize = static_cast<std::int32_t>(iEnd - iBegin);
    if (iSize <= kLeafRows) {
        // A nonzero first cell means that the block was already filled or that result did not
        // arrive zeroed.
        if (result(iBegin, jBegin) != 0)
            COMMON::handleAssert("res(iBegin, jBegin) = " + std::to_string(result(iBegin, jBegin)), kSourceFile,
                                 __LINE__, "calculateCosDistances");
        cosineSimilarityMatrix(embeddings, iBegin, iEnd, embeddings, jBegin, jEnd, scratch);
        const std::uint64_t jSize = jEnd - jBegin;
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(iSize); ++i) {
            const float* similarities = scratch[i];
            // A similarity of 1 becomes distance 0, and one of -1 becomes 2.
            for (std::uint64_t j = 0; j < jSize; ++j)
                result(iBegin + i, jBegin + j) = SymmetricQuantizedMatrix::quantizeValue(1.0f - similarities[j]);
        }
        return;
    }
    const std::uint64_t iMid = (iBegin + iEnd) / 2;
    const std::uint64_t jMid = (jBegin + jEnd) / 2;
    calculateCosDistances(embeddings, iBegin, iMid, jBegin, jMid, result, scratch);
    // For a block on the diagonal this quadrant lies above it and returns at once; for a block
    // below the diagonal all four quadrants are calculated.
    calculateCosDistances(embeddings, iBegin, iMid, jMid, jEnd, result, scratch);
    calculateCosDistances(embeddings, iMid, iEnd, jBegin, jMid, result, scratch);
    calculateCosDistances(embeddings, iMid, iEnd, jMid, jEnd, result, scratch);
}

}  // namespace NIVRA::ASR
