#pragma once
// Turns the words of one finished stream into its final transcript words: the
// punctuation and case tags, the neural inverse-normalisation tags and the spans
// the finite-state normaliser rewrote are applied, then abbreviations, hyphens,
// currency signs and units are cleaned, repetitions removed, spelled letters
// joined and personal data masked.
//
// Threading: built once with the processor; apply runs on the processor's thread.
// One object serves both streams and keeps per-call data in its edited lists, so
// calls must not overlap. The tables never change after construction.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nivra-asr-processor/IAsrConfigReader.h"
#include "nivra-asr-processor/ItnTag.h"
#include "nivra-asr-processor/WfstSpan.h"
#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

// A rewritten span with times in seconds: the written form over the words
// [startIndex, endIndex) of the stream's word list.
struct WfstSpanTs {
    std::string text;
    double start = 0.0;
    double end = 0.0;
    double confidence = 0.0;
    std::string hotword;
    bool boosted = false;
    std::uint64_t startIndex = 0;
    std::uint64_t endIndex = 0;
};

// The spans with frames converted like the words (frame less offset, times
// frameDuration), each with the lowest confidence of its words; a span that
// ends after the next one starts pushes the next one back, keeping its length.
// A span whose range is not inside words is refused with
// VmsInvalidParameterException.
std::vector<WfstSpanTs> toWfstSpansTs(const std::vector<WfstSpan>& spans, const std::vector<WordTs>& words,
                                      std::int32_t offset, double frameDuration);

// Trims every text and erases the words left empty, with their entries in the other
// lists; each list that is empty stays empty.
void removeEmptyWords(std::vector<WordTs>& words, std::vector<PcTag>& tags, std::vector<bool>& isProperNouns,
                      std::vector<std::string>& speakerTags, std::vector<std::string>& semioticLabels);

class TextTagsApplier {
public:
    // With enablePc the reader's "pcSpecialWords" and with enableItn its "pcAbbs"
    // are read; their errors pass through.
    TextTagsApplier(const IAsrConfigReader& reader, std::uint64_t itnSpanMaxLen, bool enablePc, bool enableItn,
                    bool enableRepetitionRemoval, bool enablePiiFiltering, bool enableCustomNamesGrouping);

    // Finishes one stream. wordItnTags has one tag per word when ITN is on; pcTags one
    // per word when PC is on (empty otherwise); speakerTags is empty or one per word.
    // Lists of other sizes, or spans outside the words, are refused with
    // VmsInvalidParameterException before anything changes.
    void apply(const std::vector<WordItnTag>& wordItnTags, std::vector<WfstSpanTs>& wfstSpans,
               std::vector<WordTs>& wordTs, std::vector<PcTag>& pcTags, std::vector<std::string>& speakerTags);

    // The steps of apply, usable alone.
    void capitalizeCalendarNames(const std::vector<WordTs>& wordTs, std::vector<WfstSpanTs>& wfstSpans,
                                 std::vector<PcTag>& pcTags) const;
    void applyHotwordsAndPc(std::vector<WordTs>& wordTs, const std::vector<PcTag>& pcTags) const;
    void applyAllTags(const std::vector<WordItnTag>& wordItnTags, const std::vector<WfstSpanTs>& wfstSpans,
                      const std::vector<WordTs>& wordTs, const std::vector<PcTag>& pcTags,
                      const std::vector<bool>& isProperNouns, const std::vector<std::string>& speakerTags);
    void removeRedundantSigns();
    void removeRedundantSpaces();
    void correctAbbreviations();
    void piiFiltering(std::vector<WordTs>& words, const std::vector<PcTag>& tags, const std::vector<bool>& isProperNouns,
                      const std::vector<std::string>& semioticLabels) const;

    // The case rule: caseChar 'U', 'L' or 'A'; a hotword replaces the text instead.
    void applyCase(char caseChar, const std::string& hotword, std::string& text, bool capitalise) const;
    // The punctuation rule: mark after the text (before a trailing '_').
    static void addPunctuation(char mark, std::string& text, const std::string& hotword);

    // The edited lists of the last apply with ITN on.
    const std::vector<WordTs>& getEditedWordTs() const { return editedWordTs; }
    const std::vector<PcTag>& getEditedPcTags() const { return editedPcTags; }
    const std::vector<std::string>& getEditedSpeakerTags() const { return editedSpeakerTags; }
    const std::vector<bool>& getEditedIsProperNouns() const { return _editedIsProperNouns; }
    const std::vector<std::string>& getMergedSemioticLabels() const { return mergedSemioticLabels; }

    // For the clean-up steps alone: the edited lists they work on.
    void setEditedLists(std::vector<WordTs> words, std::vector<PcTag> tags, std::vector<bool> isProperNouns,
                        std::vector<std::string> speakerTags, std::vector<std::string> semioticLabels);

private:
    struct TagSpan;

    std::vector<TagSpan> buildTagSpans(const std::vector<WfstSpanTs>& spans, std::uint64_t n) const;
    void buildTokensWithSwap(const std::vector<WordItnTag>& wordItnTags, const std::vector<WordTs>& wordTs,
                             std::uint64_t s, std::uint64_t e, std::vector<std::string>& tags,
                             std::vector<std::string>& texts, std::vector<int>& swaps,
                             std::vector<std::string>& labels) const;
    void addPcToItnTags(const std::vector<WordItnTag>& wordItnTags, const std::vector<WordTs>& wordTs,
                        const std::vector<PcTag>& pcTags, std::uint64_t s, const std::vector<std::string>& labels,
                        std::vector<std::string>& tokens) const;
    void applyTags(const std::vector<std::string>& tokens, const std::vector<WordItnTag>& wordItnTags,
                   const std::vector<std::string>& labels, const std::vector<WordTs>& wordTs,
                   const std::vector<PcTag>& pcTags, const std::vector<bool>& isProperNouns,
                   const std::vector<std::string>& speakerTags, std::uint64_t s, std::uint64_t e);
    void addChangedItems(const std::vector<std::string>& tokens, const std::vector<WordItnTag>& wordItnTags,
                         const std::vector<std::string>& labels, const std::vector<WordTs>& wordTs,
                         const std::vector<PcTag>& pcTags, const std::vector<bool>& isProperNouns,
                         const std::vector<std::string>& speakerTags, std::uint64_t s, std::uint64_t from,
                         std::uint64_t to);
    void joinGroup(const std::vector<std::string>& tokens, const std::vector<WordItnTag>& wordItnTags,
                   const std::vector<WordTs>& wordTs, const std::vector<PcTag>& pcTags,
                   const std::vector<bool>& isProperNouns, const std::vector<std::string>& speakerTags,
                   std::uint64_t s, std::uint64_t h, std::uint64_t g);
    void applyWfst(const std::vector<PcTag>& pcTags, const std::vector<bool>& isProperNouns,
                   const std::vector<std::string>& speakerTags, const std::vector<WordItnTag>& wordItnTags,
                   const WfstSpanTs& span);
    void datePostProcessing();
    void eraseEdited(std::size_t first, std::size_t count);

    std::vector<std::string> currencySigns;
    std::vector<std::string> superscripts;
    std::vector<std::string> units;
    std::uint64_t itnSpanMaxLen;
    bool enablePc;
    bool enableItn;
    bool enableRepetitionRemoval;
    bool enablePiiFiltering;
    bool enableCustomNamesGrouping;
    std::unordered_map<std::string, std::string> specialWords;
    std::vector<WordTs> editedWordTs;
    std::vector<std::string> editedSpeakerTags;
    std::vector<PcTag> editedPcTags;
    std::vector<bool> _editedIsProperNouns;
    std::vector<std::string> mergedSemioticLabels;
    std::unordered_map<std::string, std::string> abbreviationVariants;
    std::uint64_t longestAbbreviationLength = 0;
    // Per text, whether the first word of the stream with that text has a hotword
    // text; rebuilt by each applyAllTags.
    std::unordered_map<std::string, bool> firstWordHasHotword;
};

}  // namespace NIVRA::ASR
