#pragma once
// The user's custom vocabulary: each line is checked against fixed rules (a line
// that breaks one is logged and dropped), normalised to the decoder's alphabet and,
// when the configuration asks, extended by the speller's variants through the
// speller's cache file. The result is two tables: phrase to boost weight for every
// stream's word-boosting trie, and every form a phrase can take in the decoder's
// output to the line as the user wrote it.
//
// Threading: built on the thread that constructs the recognition processor, then
// only read. The cache file has its own process-wide lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nivra-asr-processor/AspSpelling.h"
#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/IAsrConfigReader.h"

namespace NIVRA::ASR {

// The speller's decode step: one list of spellings per word, in the words' order,
// scores rounded to scoreDigits decimals.
using AspDecodeStep = std::function<std::vector<std::vector<AspVariant>>(const std::vector<std::string>& words,
                                                                         std::uint64_t scoreDigits)>;

// What the speech container gives the custom vocabulary.
struct CustomVocabularySources {
    // "cvStopWords"
    std::shared_ptr<const WordSet> stopWords;
    // "cvAspCommonWords"; read only with applyAsp.
    std::shared_ptr<const WordSet> aspCommonWords;
    // Builds the speller from "cvAspTokenizer" and its three networks; called only with
    // applyAsp, and the step it returns is dropped before the constructor returns.
    std::function<AspDecodeStep()> makeAspDecoder;
};

// The sources from a speech container's reader: "cvStopWords" always; with applyAsp
// "cvAspCommonWords", and a speller over "cvAspTokenizer" and its three networks.
// The speller builder refers to reader and cfg, which must outlive its call.
CustomVocabularySources customVocabularySources(const IAsrConfigReader& reader, const CvCfg& cfg);

class CustomVocabulary {
public:
    // Throws only what the sources, the speller and the cache's directory walk throw.
    CustomVocabulary(const std::vector<std::string>& words, const CustomVocabularySources& sources, const CvCfg& cfg);
    // The sources from the speech container: "cvStopWords" always; with applyAsp
    // "cvAspCommonWords", and the tokenizer and the three networks for the speller.
    CustomVocabulary(const std::vector<std::string>& words, const IAsrConfigReader& reader, const CvCfg& cfg);

    const std::unordered_map<std::string, double>& getBoostWeights() const { return boostWeights; }
    const std::unordered_map<std::string, std::string>& getUserLines() const { return userLines; }
    const std::vector<std::string>& getNormalizedLines() const { return normalizedLines; }

    // On success appends the normalised line to the normalised lines.
    bool validateCustomVocabularyLine(const std::string& line, const WordSet& stopWords, const CvCfg& cfg);
    static std::string normalizeCustomVocabularyLine(const std::string& line);
    // Digit runs become number words ("07" -> "seven "); fails with a logged message on
    // a number without a word or a float, and on an empty text without one.
    static bool convertNumbersToWords(const std::string& text, std::string& out);

    // From each variant to its user line. acceptedLines runs parallel to the normalised lines.
    std::unordered_map<std::string, std::string> applyAspWithCache(const std::vector<std::string>& acceptedLines,
                                                                   const WordSet& stopWords, const WordSet& commonWords,
                                                                   const AspDecodeStep& decoder);
    std::vector<AspVariant> applyAspOnSingleWord(const std::string& word, bool addWord, const AspDecodeStep& decoder);
    std::vector<AspVariant> applyAspOnMultipleWords(const std::string& line, const WordSet& stopWords,
                                                    const WordSet& commonWords, const AspDecodeStep& decoder);

private:
    std::unordered_map<std::string, double> boostWeights;
    std::unordered_map<std::string, std::string> userLines;
    std::vector<std::string> normalizedLines;
    std::uint64_t maxAspPhrases = 0;
    // Empty when the working folder cannot hold the speller cache: the speller runs uncached.
    std::filesystem::path aspCachePath;
};

}  // namespace NIVRA::ASR
