/*
 * Folds clusters that hold too small a share of the speech into the most similar large cluster.
 * DurationBasedFilter::filter groups items by label, calculates a mean embedding and a duration
 * for each cluster, splits the clusters at durationThreshold and gives a short one the label of
 * its best long one, provided the similarity exceeds speakerThreshold. Labels, timestamps and
 * embedding rows are parallel, and the timestamps of a cluster must be in time order for its
 * duration to hold.
 */
#include "nivra-asr-processor/DurationBasedFilter.h"

#include <algorithm>

#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

std::vector<std::uint64_t> distinctSorted(std::vector<std::uint64_t> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// The index of a value that sorted holds.
std::size_t positionOf(const std::vector<std::uint64_t>& sorted, std::uint64_t value) {
    return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
}

}  // namespace

double clusterDuration(const std::vector<TimeInterval>& windows) {
    if (windows.empty())
        return 0.0;
    double duration = windows[0].second - windows[0].first;
    for (std::size_t i = 1; i < windows.size(); ++i)
        duration += windows[i].second - std::max(windows[i].first, windows[i - 1].second);
    return duration;
}

DurationBasedFilter::DurationBasedFilter(const ShortClusterFilterCfg& cfg) : cfg(cfg) {
    if (!cfg.apply)
        throw COMMON::VmsInvalidParameterException("DurationBasedFilter should not be created if it is not applied");
}

std::vector<std::uint64_t> DurationBasedFilter::filter(const Containers::Matrix& embeddings,
                                                       const std::vector<TimeInterval>& timestamps,
                                                       const std::vector<std::uint64_t>& labels) const {
    if (labels.size() != timestamps.size() || labels.size() != embeddings.rows()) {
        throw COMMON::VmsInvalidParameterException(
            "The size of the cluster labels, timestamps and embeddings must be the same");
    }
    // The clusters in ascending label order; each item's cluster is its position there.
    const std::vector<std::uint64_t> values = distinctSorted(labels);
    const std::size_t k = values.size();
    std::vector<std::size_t> cluster(labels.size());
    std::vector<std::uint64_t> counts(k, 0);
    // Labels 2, 7, 2 have the values 2, 7 and the positions 0, 1, 0, so sparse labels need no
    // large tables.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        cluster[i] = positionOf(values, labels[i]);
        ++counts[cluster[i]];
    }

    const std::uint64_t cols = embeddings.cols();
    Containers::Matrix means;
    std::vector<std::vector<TimeInterval>> windows(k);
    if (k > 0) {
        means = Containers::Matrix(k, cols);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::size_t c = cluster[i];
            const auto count = static_cast<float>(counts[c]);
            const float* row = embeddings[i];
            float* mean = means[c];
            // Dividing each term by the full count builds the mean without a second pass.
            for (std::uint64_t j = 0; j < cols; ++j)
                mean[j] += row[j] / count;
            windows[c].push_back(timestamps[i]);
        }
    }
    std::vector<float> durations(k);
    float total = 0.0f;
    for (std::size_t c = 0; c < k; ++c) {
        durations[c] = static_cast<float>(clusterDuration(windows[c]));
        total += durations[c];
    }

    // A total of 0 makes every share undefined, so every cluster short.
    std::vector<std::size_t> shortClusters;
    std::vector<std::size_t> longClusters;
    // Durations of 60, 36 and 4 with a threshold of 0.05 make the last cluster short, at a share
    // of 0.04.
    for (std::size_t c = 0; c < k; ++c)
        (durations[c] / total > cfg.durationThreshold ? longClusters : shortClusters).push_back(c);
    // With no short cluster there is nothing to fold, and with no long one there is no target; the
    // labels then come back unchanged, not renumbered. Empty input ends here too.
    if (shortClusters.empty() || longClusters.empty())
        return labels;
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Info, "DurationBasedFilter worked.");

    // Targets are long clusters only, and these keep their own value, so one fold cannot lead on
    // to another.
    std::vector<std::uint64_t> folded = values;
    for (std::size_t s : shortClusters) {
        std::size_t best = longClusters.front();
        float bestSimilarity = -1.0f;
        for (std::size_t l : longClusters) {
            const float similarity = cosineSimilarity(means[s], means[l], cols);
            if (similarity > bestSimilarity) {
                best = l;
                bestSimilarity = similarity;
            }
        }
        // A short cluster without a close enough match keeps its own label.
        if (bestSimilarity > cfg.speakerThreshold)
            folded[s] = values[best];
    }

    std::vector<std::uint64_t> result(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        result[i] = folded[cluster[i]];
    // Dense again, in ascending order of the surviving values.
    const std::vector<std::uint64_t> surviving = distinctSorted(result);
    // If 1 was folded into 0, labels 0, 1, 2 are now 0, 0, 2 and become 0, 0, 1.
    for (std::uint64_t& label : result)
        label = positionOf(surviving, label);
    return result;
}

}  // namespace NIVRA::ASR
