#pragma once
// Label utilities of diarization: one unsigned label per embedding window, turned
// into speaker turns with readable names.
//
// Threading: free functions on their arguments.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nivra-asr-processor/SpeakerTurn.h"
#include "nivra-asr-processor/TimeIntervals.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

// The name prefix of the speakers that reach the transcript.
inline const std::string kSpeakerPrefix = "speaker_";

// prefix followed by the label's decimal digits.
std::string makeLabel(std::uint64_t label, const std::string& prefix);

// One turn per window, named makeLabel(label, prefix); returns (merged, resolved):
// the overlap-resolved list, one turn per window, and that list with touching
// turns of one speaker joined. times must hold one window per label, else
// VmsInvalidParameterException; empty labels throw "Empty lines collection".
std::pair<std::vector<SpeakerTurn>, std::vector<SpeakerTurn>> makeSegments(const std::vector<std::uint64_t>& labels,
                                                                           const std::vector<TimeInterval>& times,
                                                                           const std::string& prefix);

// Cuts every overlap of neighbouring turns at its midpoint; same length and speakers.
std::vector<SpeakerTurn> resolveOverlaps(std::vector<SpeakerTurn> turns);

// Joins neighbours of one speaker that touch (within 1e-5 s).
std::vector<SpeakerTurn> mergeAdjacentTurns(std::vector<SpeakerTurn> turns);

// Row l is the mean of the rows labelled l, for l up to the largest label; a label
// that no row carries keeps a row of zeros.
Containers::Matrix meanEmbeddingPerLabel(const Containers::Matrix& embeddings,
                                         const std::vector<std::uint64_t>& labels);

// Renames in place to "speaker_0", "speaker_1", ... in order of first appearance;
// equal old names get equal new ones.
void assignSpeakerNames(std::vector<SpeakerTurn>& turns);

// Renumbers in place: the first value seen becomes 0, the next new one 1, and so on.
void relabelInOrderOfAppearance(std::vector<std::uint64_t>& labels);

}  // namespace NIVRA::ASR
