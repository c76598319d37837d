#pragma once
// The speaker side of a stream's final transcript: single-occurrence labels are
// smoothed, the words are cut into speaker turns with the mean embedding of the
// audio each covers, and sound-event words are merged in by time with a speaker
// and a tag each.
//
// Threading: free functions without state; they run on the processor's thread at
// the end of a stream.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nivra-asr-processor/SpeakerSegment.h"
#include "nivra-asr-processor/WordTs.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

using EmbeddingSpans = std::vector<std::pair<double, double>>;

// A label that occurs once takes a neighbour's. Speakers that do not run with the
// words are refused with VmsInvalidParameterException.
void smoothSingleOccurrenceSpeakers(std::vector<std::string>& speakers, const std::vector<WordTs>& words);

// Cuts the words into turns at every speaker change and, without beautification, at
// pauses of more than 10 s; with beautification each turn starts with a capital and
// ends a sentence. Nothing happens for an empty speaker list; speakers that do not
// run with the words are refused with VmsInvalidParameterException.
void splitIntoSpeakerSegments(const std::vector<std::string>& speakers, std::vector<WordTs>& words,
                              const Containers::Matrix& embeddings, const EmbeddingSpans& spans,
                              const Containers::Matrix& auxEmbeddings, const EmbeddingSpans& auxSpans,
                              std::vector<SpeakerSegment>& segments, bool beautification);

// The mean embeddings of the windows overlapping [tStart, tEnd], scanning from the
// running positions, which move on.
std::pair<std::vector<float>, std::vector<float>> computeSegmentEmbeddings(
    double tStart, double tEnd, const Containers::Matrix& embeddings, const Containers::Matrix& auxEmbeddings,
    const EmbeddingSpans& spans, const EmbeddingSpans& auxSpans, std::size_t& position, std::size_t& auxPosition);

// L2-normalised mean of rows first..last (the outer two left out from four rows
// on); empty for a row of -1 or beyond the matrix.
std::vector<float> meanEmbedding(std::int32_t first, std::int32_t last, const Containers::Matrix& matrix);

// Overlapping neighbours meet half way.
EmbeddingSpans separateOverlappingSpans(const EmbeddingSpans& spans);

// Merges the events into the words by start; a word comes first on equal starts.
void mergeWordsByTime(const std::vector<WordTs>& events, std::vector<WordTs>& words);

// After mergeWordsByTime: speakers and tags held one entry per ordinary word; a
// "[Laughter]" word gets the speaker of the ordinary word before it (the first
// one's at the start) and the tag 'O','L'. Empty tags stay empty; lists of another
// size are refused with VmsInvalidParameterException before any change.
void assignSpeakerLabelsToSoundEvents(const std::vector<WordTs>& words, std::vector<std::string>& speakers,
                                      std::vector<PcTag>& tags);
// The same for the tags of a stream without speakers; empty tags stay empty.
void assignTagsToSoundEvents(const std::vector<WordTs>& words, std::vector<PcTag>& tags);

}  // namespace NIVRA::ASR
