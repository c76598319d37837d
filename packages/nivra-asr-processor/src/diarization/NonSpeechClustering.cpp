/*
 * Labels embeddings with speakers in two passes. Items loud and long enough to count as speech are
 * clustered on their own, and each remaining item then takes the label of the speech item just
 * before or just after it, whichever speaker it resembles more. When no speech item is left, or
 * too large a share was set aside, all embeddings go to the clusterer together. Row i of the
 * embeddings, entry i of the properties and label i of the result describe the same item, and
 * neighbours are found by index.
 */
#include "nivra-asr-processor/NonSpeechClustering.h"

#include <algorithm>

#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-asr-processor/SpeakerLabelling.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// Diarization counts time in samples of 16000 Hz, whatever rate the audio had.
constexpr float kSampleRate = 16000.0f;

}  // namespace

NonSpeechClustering::NonSpeechClustering(const NonSpeechClusteringCfg& cfg) : cfg(cfg) {
    if (!cfg.apply)
        throw COMMON::VmsInvalidParameterException("NonSpeechClusteringCfg should not be created if it is not applied");
}

std::vector<std::uint64_t> NonSpeechClustering::predict(const Containers::Matrix& embeddings,
                                                        const std::vector<SpeechItemProperties>& properties,
                                                        const SpectralClusterer& clusterer) const {
    if (properties.size() != embeddings.rows())
        throw COMMON::VmsInvalidParameterException("Embeddings and properties should have the same size");
    const std::size_t n = properties.size();
    float maxEnergy = 0.0f;
    for (const SpeechItemProperties& item : properties)
        maxEnergy = std::max(maxEnergy, item.energy);

    // With every energy 0 the ratio is undefined and marks nothing.
    std::vector<std::size_t> speech;
    // Both lists are filled in ascending index order, which the binary search further down needs.
    std::vector<std::size_t> nonSpeech;
    for (std::size_t i = 0; i < n; ++i) {
        // Energy is judged relative to the loudest item: with a threshold of 0.1 and a maximum of
        // 0.5, an item of 0.04 has ratio 0.08 and is quiet. A ratio equal to the threshold is not.
        const bool quiet = cfg.energyThreshold > properties[i].energy / maxEnergy;
        // The threshold is in seconds: 0.5 becomes 8000 samples, so 7999 is brief and 8000 is not.
        const bool brief = cfg.durationThreshold * kSampleRate > static_cast<float>(properties[i].sampleCount);
        (quiet || brief ? nonSpeech : speech).push_back(i);
    }
    // With no speech item left there is nothing to label the others from.
    if (speech.empty() || static_cast<float>(nonSpeech.size()) / static_cast<float>(n) > cfg.badEmbsPercent)
        return clusterer.predict(embeddings);
    // badEmbsPercent is compared with a fraction, not a percentage: 3 marked items of 10 give 0.3.
    // From here on at least one speech item exists.
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Info, "Non-speech clustering worked");

    const std::uint64_t cols = embeddings.cols();
    // Row s of this matrix is item speech[s], and speechLabels below uses the same compact
    // numbering.
    Containers::Matrix speechEmbeddings(speech.size(), cols);
    for (std::size_t s = 0; s < speech.size(); ++s)
        std::copy(embeddings.cbegin(speech[s]), embeddings.cend(speech[s]), speechEmbeddings.begin(s));
    const std::vector<std::uint64_t> speechLabels = clusterer.predict(speechEmbeddings);
    const std::uint64_t largest = *std::max_element(speechLabels.begin(), speechLabels.end());
    // The means come from speech items alone, so the marked items cannot shift the speakers they
    // are compared with.
    const Containers::Matrix means = meanEmbeddingPerLabel(speechEmbeddings, speechLabels);

    std::vector<std::uint64_t> labels(n, largest + 1);
    for (std::size_t s = 0; s < speech.size(); ++s)
        labels[speech[s]] = speechLabels[s];
    for (std::size_t b : nonSpeech) {
        // Finds the first speech index after b. With speech items 1, 4 and 6 and b = 5, next
        // points at 6 and the one before it is 4.
        const auto next = std::lower_bound(speech.begin(), speech.end(), b);
        if (next != speech.end() && *next == b)
            throw COMMON::VmsInvalidParameterException("Index is already in the list");
        // The labels read here and below belong to speech items only, never to another marked
        // item, so the order in which marked items are handled does not affect the result.
        if (next == speech.begin()) {
            labels[b] = labels[*next];
        } else if (next == speech.end()) {
            labels[b] = labels[*(next - 1)];
        } else {
            const std::uint64_t prevLabel = labels[*(next - 1)];
            const std::uint64_t nextLabel = labels[*next];
            const float simPrev = cosineSimilarity(embeddings[b], means[prevLabel], cols);
            const float simNext = cosineSimilarity(embeddings[b], means[nextLabel], cols);
            // A tie goes to the following item.
            labels[b] = simPrev > simNext ? prevLabel : nextLabel;
        }
    }
    return labels;
}

}  // namespace NIVRA::ASR
