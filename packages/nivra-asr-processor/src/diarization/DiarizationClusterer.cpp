/*
 * Turns embeddings and their time intervals into named speaker turns. Labels come from spectral
 * clustering, run directly or through the non-speech stage, may then be changed by the duration
 * filter, and are finally joined into turns by either the short segment merger or makeSegments.
 * The order matters, since each stage works on the labels left by the one before.
 */
#include "nivra-asr-processor/DiarizationClusterer.h"

#include "nivra-asr-processor/SpeakerLabelling.h"
#include "nivra-common/Logger.h"

namespace NIVRA::ASR {

namespace {

void logStage(const char* message) {
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Info, message);
}

}  // namespace

// An optional stage is built only when its settings switch it on; predict takes a null pointer to
// mean that the stage is off.
DiarizationClusterer::DiarizationClusterer(const SpectralClustererCfg& cfg) : spectralClusterer(cfg) {
    if (cfg.shortClusterFilter.apply)
        durationBasedFilter = std::make_unique<DurationBasedFilter>(cfg.shortClusterFilter);
    if (cfg.shortSegmentMerger.apply)
        shortSegmentMerger = std::make_unique<ShortSegmentMerger>(cfg.shortSegmentMerger);
    if (cfg.nonSpeechClustering.apply)
        nonSpeechClustering = std::make_unique<NonSpeechClustering>(cfg.nonSpeechClustering);
}

std::vector<SpeakerTurn> DiarizationClusterer::predict(const Containers::Matrix& embeddings,
                                                       const std::vector<TimeInterval>& timestamps,
                                                       const std::vector<SpeechItemProperties>& properties) const {
    if (embeddings.size() == 0)
        return {};
    // Before any stage: the held-out items of non-speech clustering are compared too.
    refuseNonFiniteRows(embeddings);
    std::vector<std::uint64_t> labels;
    if (nonSpeechClustering) {
        logStage("Non-speech clustering is enabled");
        // This stage receives the clusterer and returns the labels itself, so the plain clustering
        // below is an alternative, not a second pass.
        labels = nonSpeechClustering->predict(embeddings, properties, spectralClusterer);
    } else {
        labels = spectralClusterer.predict(embeddings);
    }
    if (durationBasedFilter) {
        logStage("Duration based filter is enabled");
        // The filter indexes its tables by label value.
        relabelInOrderOfAppearance(labels);
        labels = durationBasedFilter->filter(embeddings, timestamps, labels);
    }
    std::vector<SpeakerTurn> turns;
    if (shortSegmentMerger) {
        logStage("Short segment merger is enabled");
        turns = shortSegmentMerger->predict(embeddings, timestamps, labels, spectralClusterer);
    } else {
        turns = makeSegments(labels, timestamps, kSpeakerPrefix).first;
    }
    // Names are assigned last, on the finished turns, whichever branch built them.
    assignSpeakerNames(turns);
    return turns;
}

}  // namespace NIVRA::ASR
