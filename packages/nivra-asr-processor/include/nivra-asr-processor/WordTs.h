#pragma once
// The records in which recognised words travel between the speech stages, and
// the conversion of their acoustic frames to seconds. Free functions without
// state; they run on the thread of the speech processor that calls them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NIVRA::ASR {

// One decoded word in acoustic output frames. text is the concatenation of its
// tokens ("##" continuation pieces included); confidence is the smallest token
// probability; hotword, when set, is the custom-vocabulary spelling to show.
struct FrameWordTs {
    std::string text;
    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    double confidence = 0.0;
    std::string hotword;
    bool boosted = false;
};

// The same word with times in seconds on the stream's timeline.
struct WordTs {
    std::string text;
    double start = 0.0;
    double end = 0.0;
    double confidence = 0.0;
    std::string hotword;
    bool boosted = false;
};

// A word with the range [firstToken, endToken) of the stream's decoded tokens.
struct RangedFrameWord {
    std::string text;
    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    double confidence = 0.0;
    std::string hotword;
    bool boosted = false;
    std::uint64_t firstToken = 0;
    std::uint64_t endToken = 0;
};

struct RangedWordTs {
    std::string text;
    double start = 0.0;
    double end = 0.0;
    double confidence = 0.0;
    std::string hotword;
    bool boosted = false;
    std::uint64_t firstToken = 0;
    std::uint64_t endToken = 0;
};

// The punctuation after a word ('O' for none) and its case: 'L', 'U' or 'A'.
struct PcTag {
    char punctuation = 'O';
    char capitalisation = 'L';
};

// Frames less offset (none below 0), times frameDuration, rounded to five decimals.
double framesToSeconds(std::int32_t frame, std::int32_t offset, double frameDuration);
// Frames less offset, times frameDuration, rounded to five decimals; then no word
// starts before its predecessor ends (a "[Laughter]" event gives way instead).
std::vector<WordTs> convertWordsToSeconds(const std::vector<FrameWordTs>& words, std::int32_t offset,
                                          double frameDuration);
// The same without the laughter rule.
std::vector<RangedWordTs> convertRangedWordsToSeconds(const std::vector<RangedFrameWord>& words, std::int32_t offset,
                                                      double frameDuration);
// The first word that ends at the probe's end frame and whose text ends with the probe's.
std::optional<FrameWordTs> findWordBySuffix(const std::vector<FrameWordTs>& words, const FrameWordTs& probe);
// Every byte is a lower-case letter or the apostrophe; true for the empty text.
bool isAlphabetWord(const std::string& text);

}  // namespace NIVRA::ASR
