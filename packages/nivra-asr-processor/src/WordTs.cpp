/*
 * Turns word times counted in model frames into seconds and repairs the overlaps. A list is
 * converted word by word, then walked once from front to back, so that no word starts before its
 * predecessor ends. The two conversions differ in the fields they carry along and in how they
 * treat laughter. The lookup by word ending and the letter check stand apart from that path.
 */
#include "nivra-asr-processor/WordTs.h"

#include <cmath>

#include "nivra-asr-processor/AsrConstants.h"

namespace NIVRA::ASR {

namespace {

// Each word is compared with a predecessor that may itself have moved, so one shift can push on a
// whole run. Times of 1.0 to 1.4 and 1.2 to 1.5 become 1.0 to 1.4 and 1.4 to 1.7.
template <typename Word>
void keepStartsMonotonic(std::vector<Word>& words, bool laughterGivesWay) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        Word& previous = words[i - 1];
        Word& current = words[i];
        if (current.start >= previous.end) continue;
        const double duration = current.end - current.start;
        if (laughterGivesWay && previous.text == LAUGHTER_TAG) {
            // Laughter that starts after the word shrinks to zero length and the word moves to
            // that start. Otherwise the laughter's end is cut back and the word stays put.
            if (previous.start > current.start) {
                current.start = previous.start;
                current.end = previous.start + duration;
                previous.end = previous.start;
            } else {
                previous.end = current.start;
            }
            continue;
        }
        current.start = previous.end;
        current.end = previous.end + duration;
    }
}

}  // namespace

// A frame before the offset gives 0. Frame 130 with offset 100 and 0.04 seconds per frame gives
// 1.2.
double framesToSeconds(std::int32_t frame, std::int32_t offset, double frameDuration) {
    // 64-bit so that a frame far below the offset cannot wrap.
    const std::int64_t frames = std::max<std::int64_t>(static_cast<std::int64_t>(frame) - offset, 0);
    return std::round(static_cast<double>(frames) * frameDuration * 100000.0) / 100000.0;
}

std::vector<WordTs> convertWordsToSeconds(const std::vector<FrameWordTs>& words, std::int32_t offset,
                                          double frameDuration) {
    std::vector<WordTs> out;
    out.reserve(words.size());
    for (const FrameWordTs& word : words) {
        out.push_back({word.text, framesToSeconds(word.startFrame, offset, frameDuration),
                       framesToSeconds(word.endFrame, offset, frameDuration), word.confidence, word.hotword,
                       word.boosted});
    }
    keepStartsMonotonic(out, true);
    return out;
}

std::vector<RangedWordTs> convertRangedWordsToSeconds(const std::vector<RangedFrameWord>& words, std::int32_t offset,
                                                      double frameDuration) {
    std::vector<RangedWordTs> out;
    out.reserve(words.size());
    for (const RangedFrameWord& word : words) {
        out.push_back({word.text, framesToSeconds(word.startFrame, offset, frameDuration),
                       framesToSeconds(word.endFrame, offset, frameDuration), word.confidence, word.hotword,
                       word.boosted, word.firstToken, word.endToken});
    }
    keepStartsMonotonic(out, false);
    return out;
}

std::optional<FrameWordTs> findWordBySuffix(const std::vector<FrameWordTs>& words, const FrameWordTs& probe) {
    for (const FrameWordTs& word : words) {
        // The size test must come first: the subtraction after it would wrap for a probe longer
        // than the word.
        if (word.endFrame == probe.endFrame && word.text.size() >= probe.text.size() &&
            word.text.compare(word.text.size() - probe.text.size(), probe.text.size(), probe.text) == 0) {
            return word;
        }
    }
    return std::nullopt;
}

// An empty text passes too, since no other character is found in it.
bool isAlphabetWord(const std::string& text) { return text.find_first_not_of(LETTERS) == std::string::npos; }

}  // namespace NIVRA::ASR
