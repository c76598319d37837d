/*
 * Gives each recognised word the name of a speaker by comparing word times with speaker turns. A
 * word takes the overlapping turn that shares the most time with it; a word that overlaps no turn
 * is marked first and then filled in from the nearest turn before or after it. Both passes rely on
 * the turns being in time order.
 */
#include "nivra-asr-processor/DiarizationUtils.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/diarization/nivra_asrdiarizationutils";
constexpr const char* kNone = "none";

}  // namespace

// Walks words and turns together, so both must be sorted by time. The result has one name per
// word, in word order.
std::vector<std::string> alignWordsWithSpeakersWithMaxOverlap(const std::vector<WordTs>& words,
                                                              const std::vector<SpeakerTurn>& labels) {
    if (labels.empty())
        throw COMMON::VmsInvalidParameterException("alignWordsWithSpeakersWithMaxOverlap(): Labels are empty");
    std::vector<std::string> speakers;
    speakers.reserve(words.size());
    std::vector<std::size_t> nonePositions;
    std::size_t t = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const WordTs& word = words[w];
        std::vector<SpeakerTurn> overlapLines;
        // With turns A [0, 2] and B [2, 5], the word [1.5, 2.5] examines both and leaves t at 2.
        // Stepping back to 1 lets the next word, [3, 4], still find B. Without an overlap no step
        // back is needed: the turns passed ended before this word began.
        while (t < labels.size() && !(labels[t].start > word.end)) {
            if (rangesOverlap(word.start, word.end, labels[t].start, labels[t].end))
                overlapLines.push_back(labels[t]);
            ++t;
        }
        if (!overlapLines.empty()) {
            // The last turn examined may reach into the next word.
            --t;
            speakers.push_back(getMaxOverlap(word, overlapLines).speaker);
        } else {
            speakers.emplace_back(kNone);
            nonePositions.push_back(w);
        }
    }
    replaceNoneSpeakers(words, nonePositions, labels, speakers);
    return speakers;
}

// On equal overlaps the earlier entry wins, because the comparison is strict: the word [1.5, 2.5]
// shares 0.5 s with both A and B above and goes to A.
SpeakerTurn getMaxOverlap(const WordTs& word, const std::vector<SpeakerTurn>& overlapLines) {
    if (overlapLines.empty())
        throw COMMON::VmsInvalidParameterException("getMaxOverlap(): overlapLines is empty");
    const SpeakerTurn* best = nullptr;
    // Starting below zero lets a turn that only touches the word, with an overlap of 0, still be
    // chosen.
    double bestOverlap = -std::numeric_limits<double>::infinity();
    for (const SpeakerTurn& turn : overlapLines) {
        if (!rangesOverlap(word.start, word.end, turn.start, turn.end))
            throw COMMON::VmsInvalidParameterException("getMaxOverlap(): Ranges do not overlap");
        const double overlap = std::min(word.end, turn.end) - std::max(word.start, turn.start);
        if (overlap > bestOverlap) {
            best = &turn;
            bestOverlap = overlap;
        }
    }
    return *best;
}

// Ranges include their ends, so [1, 2] and [2, 3] overlap. A range whose start lies after its end
// throws.
bool rangesOverlap(double aStart, double aEnd, double bStart, double bEnd) {
    if (aStart > aEnd || bStart > bEnd)
        throw COMMON::VmsInvalidRangeException("rangesOverlap(): Invalid ranges provided.");
    return !(aEnd < bStart || aStart > bEnd);
}

void replaceNoneSpeakers(const std::vector<WordTs>& words, const std::vector<std::size_t>& nonePositions,
                         const std::vector<SpeakerTurn>& labels, std::vector<std::string>& speakers) {
    for (const std::size_t position : nonePositions) {
        const WordTs& word = words[position];
        const SpeakerTurn* previous = nullptr;
        const SpeakerTurn* next = nullptr;
        double previousGap = 0.0;
        double nextGap = 0.0;
        // The last turn ending before the word is kept as previous, and the scan stops at the
        // first one starting after it.
        for (const SpeakerTurn& turn : labels) {
            if (turn.end < word.start) {
                previous = &turn;
                previousGap = word.start - turn.end;
            } else if (turn.start > word.end) {
                next = &turn;
                nextGap = turn.start - word.end;
                break;
            }
        }
        std::string speaker;
        // On equal gaps the later turn wins: for a word [5, 6] between turns ending at 4 and
        // starting at 7, both gaps are 1 and the next speaker is taken.
        if (previous != nullptr && next != nullptr)
            speaker = nextGap <= previousGap ? next->speaker : previous->speaker;
        else if (previous != nullptr)
            speaker = previous->speaker;
        else if (next != nullptr)
            speaker = next->speaker;
        if (speaker.empty())
            COMMON::handleAssert("Speaker should not be none.", kSourceFile, 71, "replaceNoneSpeakers");
        speakers[position] = speaker;
    }
}

}  // namespace NIVRA::ASR
