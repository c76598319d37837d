/*
 * Gives a short speaker turn to the speaker around it when the turn sounds more like that speaker
 * than like its own. Window labels are first grouped into turns, each turn gets the mean embedding
 * of the windows it overlaps, and these means are clustered again as a second opinion. A turn
 * changes speaker only if its neighbours agree with each other, the second clustering puts all
 * three together and the similarities are high enough. Speakers stay plain numbers in text form
 * until the end, because they are parsed back to index the centroids.
 */
#include "nivra-asr-processor/ShortSegmentMerger.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-asr-processor/SpeakerLabelling.h"
#include "nivra-blas/NivraBlas.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/diarization/nivra_asrshortsegmentmerger";

// The speaker of an item as a number; the standard parser's failures carry its
// own texts.
int parseSpeaker(const std::string& speaker, int line) {
    std::size_t used = 0;
    int value = 0;
    try {
        // The parser stops at the first character that is not part of a number, so "3a" yields 3
        // with one character used. The size check below catches that case.
        value = std::stoi(speaker, &used);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
    if (used != speaker.size())
        COMMON::handleAssert("Invalid speaker tag", kSourceFile, line, "predict");
    return value;
}

// rows[first, last) summed, times the single-precision value of 1 / count.
void meanOfRows(const Containers::Matrix& embeddings, std::uint64_t first, std::uint64_t last, float* out,
                const BLAS::NivraBlas& blas) {
    // The rows are added to what out already holds, so it must be zero on entry. The range must
    // not be empty, since its size is a divisor.
    const std::uint64_t cols = embeddings.cols();
    for (std::uint64_t j = first; j < last; ++j)
        blas.vectorPlusVector(out, cols, embeddings[j], cols, out, cols);
    const auto scale = static_cast<float>(1.0 / static_cast<double>(last - first));
    blas.vectorMultScalar(out, cols, scale, out, cols);
}

}  // namespace

// Returns one row per item, the mean of the windows that overlap it. Both cursors only move
// forward, so items must be ordered by start, and the windows must be in time order too.
Containers::Matrix computeEmbeddingsForSpeechItems(const Containers::Matrix& embeddings,
                                                   const std::vector<TimeInterval>& times,
                                                   const std::vector<SpeakerTurn>& items, bool excludeCorners) {
    const auto blas = BLAS::NivraBlas::create();
    Containers::Matrix result(items.size(), embeddings.cols());
    const std::size_t windows = times.size();
    std::size_t endCursor = 0;
    std::size_t beginCursor = 0;
    double previousStart = -1.0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const SpeakerTurn& item = items[k];
        // Equal starts are accepted. The initial value of -1 lets a first item start at 0.
        if (item.start < previousStart)
            throw COMMON::VmsInvalidParameterException("Speech items are not increasing");
        previousStart = item.start;
        // endCursor passes the windows that start before the item ends, and beginCursor those that
        // end before it starts. For windows 0-1.5, 0.75-2.25 and 1.5-3 and an item 1.6-2.0 they
        // stop at 3 and 1, which selects the second and third windows.
        while (endCursor < windows && item.end > times[endCursor].first)
            ++endCursor;
        while (beginCursor < windows && item.start > times[beginCursor].second)
            ++beginCursor;
        if (beginCursor >= endCursor)
            COMMON::handleAssert("No embeddings for speech item", kSourceFile, 59, "computeEmbeddingsForSpeechItems");
        std::size_t first = beginCursor;
        std::size_t last = endCursor;
        // The outermost windows reach furthest into the neighbours' speech.
        if (excludeCorners && last - first >= 5) {
            // Five windows leave three to average, while smaller ranges are kept whole.
            ++first;
            --last;
        }
        meanOfRows(embeddings, first, last, result[k], *blas);
    }
    return result;
}

std::vector<float> adjacentSimilarities(const Containers::Matrix& embeddings) {
    std::vector<float> similarities;
    // Entry k compares rows k and k + 1, so there is one entry fewer than rows. Adding 1 on the
    // left avoids an unsigned wrap when there are no rows.
    for (std::uint64_t k = 0; k + 1 < embeddings.rows(); ++k)
        similarities.push_back(cosineSimilarity(embeddings[k], embeddings[k + 1], embeddings.cols()));
    return similarities;
}

ShortSegmentMerger::ShortSegmentMerger(const ShortSegmentMergerCfg& cfg) : cfg(cfg) {
    if (!cfg.apply)
        throw COMMON::VmsInvalidParameterException("ShortSegmentMergerCfg should not be created if it is not applied");
}

std::vector<SpeakerTurn> ShortSegmentMerger::predict(const Containers::Matrix& embeddings,
                                                     const std::vector<TimeInterval>& times,
                                                     const std::vector<std::uint64_t>& labels,
                                                     const SpectralClusterer& clusterer) const {
    // The empty prefix leaves the speaker as a bare number that parseSpeaker can read.
    std::vector<SpeakerTurn> items = makeSegments(labels, times, "").second;
    const Containers::Matrix centroids = meanEmbeddingPerLabel(embeddings, labels);
    const Containers::Matrix itemEmbeddings =
        computeEmbeddingsForSpeechItems(embeddings, times, items, cfg.excludeCorners);
    if (itemEmbeddings.cols() != embeddings.cols())
        COMMON::handleAssert("Embeddings have different sizes", kSourceFile, 126, "predict");
    const std::size_t n = itemEmbeddings.rows();
    // A single item has no neighbour to be merged with.
    if (n < cfg.minNumberOfSpeechItems || n < 2)
        return items;
    // These labels have their own numbering and are only compared with each other, never with the
    // speakers of the items.
    const std::vector<std::uint64_t> itemLabels = clusterer.predict(itemEmbeddings);
    const std::vector<float> similarities = adjacentSimilarities(itemEmbeddings);

    const std::uint64_t cols = embeddings.cols();
    const auto blas = BLAS::NivraBlas::create();
    std::vector<float> own(cols);
    for (std::size_t d = 0; d < n; ++d) {
        if (d > 0 && items[d].start < items[d - 1].start)
            COMMON::handleAssert("Speech items are not increasing", kSourceFile, 143, "predict");
        // At either end the only neighbour stands in for both: with 4 items, item 0 uses item 1
        // twice and item 3 uses item 2 twice. This needs at least two items, which the early
        // return ensures.
        const std::size_t e = d == 0 ? 1 : d - 1;
        const std::size_t f = d + 1 >= n ? n - 2 : d + 1;
        // Labels are unsigned, so a parsed speaker is never negative.
        const auto cur = static_cast<std::uint64_t>(parseSpeaker(items[d].speaker, 159));
        const auto prev = static_cast<std::uint64_t>(parseSpeaker(items[e].speaker, 162));
        const auto next = static_cast<std::uint64_t>(parseSpeaker(items[f].speaker, 165));
        const SpeakerTurn& item = items[d];
        // Adds the similarities to the previous and the next item, so mergeThreshold applies to a
        // sum that can reach 2, not to an average. At either end the single pair is counted twice.
        const double neighbourSimilarity =
            static_cast<double>(similarities[std::min(f, d)] + similarities[std::min(e, d)]);
        // An item qualifies only when it is short, has a different speaker from its two agreeing
        // neighbours, and was grouped with both by the second clustering.
        const bool candidate = prev == next && cur != prev && item.end - item.start < cfg.durationThreshold &&
                               itemLabels[d] == itemLabels[e] && itemLabels[d] == itemLabels[f] &&
                               neighbourSimilarity > cfg.mergeThreshold;
        if (!candidate)
            continue;

        // The item's own speaker as heard in the windows that overlap it.
        std::fill(own.begin(), own.end(), 0.0f);
        std::uint64_t count = 0;
        for (std::size_t j = 0; j < times.size(); ++j) {
            // Windows that merely touch the item are left out, as are those labelled with another
            // speaker.
            if (times[j].first < item.end && times[j].second > item.start && labels[j] == cur) {
                blas->vectorPlusVector(own.data(), cols, embeddings[j], cols, own.data(), cols);
                ++count;
            }
        }
        if (count > 0) {
            const auto scale = static_cast<float>(1.0 / static_cast<double>(count));
            blas->vectorMultScalar(own.data(), cols, scale, own.data(), cols);
        } else {
            // With no such window, the speaker's centroid over the whole input is used instead.
            std::copy(centroids.cbegin(cur), centroids.cend(cur), own.begin());
        }
        const float toNeighbours = cosineSimilarity(centroids[prev], itemEmbeddings[d], cols);
        const float toOwn = cosineSimilarity(own.data(), itemEmbeddings[d], cols);
        // The neighbours' speaker must win by more than delta: with delta 0.1, 0.8 against 0.65
        // passes, while 0.7 against 0.65 does not.
        if (static_cast<double>(toNeighbours) > static_cast<double>(toOwn) + static_cast<double>(cfg.delta)) {
            COMMON::Logger::getInstance().log(COMMON::Logger::Level::Info, "Short segment merger worked");
            // Both neighbours carry the same speaker here, so either could be copied. The extra
            // step below adds to the loop's own, so after a change to item 2 the next one judged
            // is item 4.
            items[d].speaker = items[e].speaker;
            ++d;  // the next item is not examined
        }
    }

    // A changed item now has the same speaker as its neighbours, so turns are joined only after
    // the loop has finished with its indices.
    items = mergeAdjacentTurns(std::move(items));
    // The prefix has to come last, since parseSpeaker accepts nothing but a whole number.
    for (SpeakerTurn& item : items)
        item.speaker = makeLabel(static_cast<std::uint64_t>(parseSpeaker(item.speaker, 159)), kSpeakerPrefix);
    return items;
}

}  // namespace NIVRA::ASR
