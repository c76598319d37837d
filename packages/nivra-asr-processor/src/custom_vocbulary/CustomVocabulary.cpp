/*
 * Builds the phrases to boost in recognition from the lines a user typed. The constructor caps the
 * list, validates the lines and keeps the normalized form of the accepted ones in normalizedLines,
 * which runs parallel to its local acceptedLines. With ASP on, further spellings come from a disk
 * cache or, on a miss, from the decoder, word by word and then combined into phrases. Phrases end
 * up in boostWeights with one common weight, and userLines leads from a phrase back to the line as
 * typed. Validation must finish before the spelling step, which reads normalizedLines by index.
 */
#include "nivra-asr-processor/CustomVocabulary.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "nivra-asr-processor/ASPBeamDecoder.h"
#include "nivra-asr-processor/AspCache.h"
#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/Logger.h"

namespace NIVRA::ASR {

namespace {

using COMMON::Logger;

void logError(const std::string& message) {
    Logger::getInstance().log(Logger::Level::Error, message);
}

// The cast matters: std::isdigit is undefined for a negative char, which a byte above 127 can be.
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool contains(const std::string& set, char c) {
    return set.find(c) != std::string::npos;
}

void replaceAll(std::string& text, char from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == from) {
            out += to;
        } else {
            out += c;
        }
    }
    text = std::move(out);
}

// Whitespace at either end shrinks to one space but stays, so a caller that wants none must trim
// afterwards.
void collapseWhiteSpace(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!isSpace(c)) {
            out += c;
        } else if (out.empty() || out.back() != ' ') {
            out += ' ';
        }
    }
    text = std::move(out);
}


}  // namespace

// Builds no decoder yet, just the factory that the constructor calls when ASP is on. With ASP off,
// aspCommonWords and makeAspDecoder keep their default values.
CustomVocabularySources customVocabularySources(const IAsrConfigReader& reader, const CvCfg& cfg) {
    CustomVocabularySources sources;
    sources.stopWords = reader.getCvStopWords();
    if (cfg.applyAsp) {
        sources.aspCommonWords = reader.getCvAspCommonWords();
        // Called inside the constructor, while reader and cfg are alive.
        sources.makeAspDecoder = [&reader, &cfg, commonWords = sources.aspCommonWords] {
            const auto tokenizer = reader.getCvAspTokenizer();
            auto decoder = std::make_shared<ASPBeamDecoder>(
                cfg, commonWords, tokenizer ? *tokenizer : std::vector<unsigned char>{},
                reader.getCvAspEmbeddingInferConfig(), reader.getCvAspEncoderInferConfig(),
                reader.getCvAspDecoderInferConfig());
            // The step holds a shared pointer to the decoder, which keeps it alive after the
            // factory has returned.
            return AspDecodeStep([decoder](const std::vector<std::string>& words, std::uint64_t scoreDigits) {
                return decoder->decode(words, scoreDigits);
            });
        };
    }
    return sources;
}

CustomVocabulary::CustomVocabulary(const std::vector<std::string>& words, const IAsrConfigReader& reader,
                                   const CvCfg& cfg)
    : CustomVocabulary(words, customVocabularySources(reader, cfg), cfg) {}

// getAspCachePath also removes cache files of other versions. It returns an empty path when the
// folder cannot be used; reading then yields an empty cache and writing does nothing.
CustomVocabulary::CustomVocabulary(const std::vector<std::string>& words, const CustomVocabularySources& sources,
                                   const CvCfg& cfg)
    : maxAspPhrases(cfg.aspDecoderBeamWidth), aspCachePath(getAspCachePath()) {
    std::size_t count = words.size();
    // Extra lines are cut from the end before validation, so a rejected line still takes up one of
    // the places.
    if (cfg.maxContexts < count) {
        logError("Too many words in custom vocabulary. Reducing it to its maximum size: " +
                 std::to_string(cfg.maxContexts) + ".");
        count = static_cast<std::size_t>(cfg.maxContexts);
    }
    static const WordSet noWords;
    const WordSet& stopWords = sources.stopWords ? *sources.stopWords : noWords;

    std::vector<std::string> acceptedLines;
    for (std::size_t i = 0; i < count; ++i) {
        if (validateCustomVocabularyLine(words[i], stopWords, cfg))
            acceptedLines.push_back(words[i]);
    }
    // The sizes agree because validateCustomVocabularyLine appends to normalizedLines exactly when
    // it returns true.
    if (acceptedLines.size() != normalizedLines.size()) {
        COMMON::handleAssert("The sizes of the vectors should be equal.", __FILE__, __LINE__, "CustomVocabulary");
    }

    std::vector<std::string> phrases;
    for (std::size_t i = 0; i < acceptedLines.size(); ++i) {
        // Lines with the same normalized form share one entry, and the later line wins.
        userLines[normalizedLines[i]] = acceptedLines[i];
        phrases.push_back(normalizedLines[i]);
    }

    if (cfg.applyAsp) {
        const WordSet& commonWords = sources.aspCommonWords ? *sources.aspCommonWords : noWords;
        const AspDecodeStep decoder = sources.makeAspDecoder ? sources.makeAspDecoder() : AspDecodeStep{};
        for (const auto& [variant, line] : applyAspWithCache(acceptedLines, stopWords, commonWords, decoder)) {
            phrases.push_back(variant);
            // try_emplace leaves an existing entry alone: a variant that equals a phrase the user
            // typed must still lead back to that phrase's own line.
            userLines.try_emplace(variant, line);
        }
    }

    // Repeated phrases fall together into one key, so this size is an upper bound.
    boostWeights.reserve(phrases.size());
    for (const auto& phrase : phrases)
        boostWeights[phrase] = cfg.wordWeight;
}

// Most checks run on a trimmed copy, and a refusal is logged with its reason. Accepting a line has
// a side effect: its normalized form is appended to normalizedLines.
bool CustomVocabulary::validateCustomVocabularyLine(const std::string& line, const WordSet& stopWords,
                                                    const CvCfg& cfg) {
    std::string t = line;
    trim(t);
    if (t.size() > cfg.maxContextsLength) {
        logError("The line: " + t + " is too long.");
        return false;
    }
    // The whole line is compared, so a stop word within a longer line does not cause a refusal.
    if (stopWords.count(toLower(t)) != 0) {
        logError("The word: " + t + " is in the stop words list.");
        return false;
    }

    std::uint64_t letters = 0;
    std::uint64_t spaces = 0;
    std::uint64_t ampersands = 0;
    std::uint64_t hyphens = 0;
    for (const char original : t) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(original)));
        if (contains(alphabetWithSpace, c) || contains(digits, c)) {
            ++letters;
            if (c == ' ')
                ++spaces;
        } else if (contains(vocabularySpecialChars, c) || contains(sentenceEndMarks, c)) {
            if (c == '&')
                ++ampersands;
            if (c == '-')
                ++hyphens;
        } else {
            logError("Unknown symbol in custom vocabulary.");
            return false;
        }
    }
    // Also catches an empty line, on which the front() and back() calls below would be undefined.
    if (letters == 0) {
        logError("The line: " + t + " doesn't contain any alphabet or digit.");
        return false;
    }
    if (spaces > 3) {
        logError("The line: " + t + " contains too many spaces.");
        return false;
    }
    if (ampersands > 1) {
        logError("The line: " + t + " contains too many ampersands.");
        return false;
    }
    if (t.front() == '&' || t.back() == '&') {
        logError("The line: " + t + " starts or ends with an ampersand.");
        return false;
    }
    if (hyphens > 2 || t.find("--") != std::string::npos) {
        logError("The line: " + t + " contains too many dashes.");
        return false;
    }
    if (t.front() == '-' || t.back() == '-') {
        logError("The line: " + t + " starts or ends with a dash.");
        return false;
    }
    // Serves as a check; the converted text is not used. normalizeCustomVocabularyLine ignores the
    // result of its own conversion, so an unknown or fractional number has to be refused here,
    // before punctuation is stripped.
    std::string converted;
    if (!convertNumbersToWords(line, converted))
        return false;

    std::string norm = normalizeCustomVocabularyLine(line);
    const auto lineWords = split(norm);
    // The limit on spaces does not cover this: "a b&c d" has two spaces but normalizes to "a b and
    // c d", which is five words.
    if (lineWords.size() > 4) {
        logError("The line: " + line + " contains too many words.");
        return false;
    }
    // The length is taken after normalization, so a number counts with the letters of its word.
    if (norm.size() < cfg.wordMinLength) {
        logError("The line: " + line + " is too short.");
        return false;
    }
    // Only possible when the minimum length is 0: nothing would be boosted, and an
    // empty phrase is no phrase to spell.
    if (lineWords.empty()) {
        logError("The line: " + line + " contains no word.");
        return false;
    }
    // Must stay the last step: an append before a later refusal would shift normalizedLines
    // against acceptedLines.
    normalizedLines.push_back(std::move(norm));
    return true;
}

// Hyphens and ampersands are replaced before the digits are converted, and the surplus spaces that
// all these steps leave are collapsed last. If 2 maps to "two", "Rock&Roll-2" passes through "rock
// and roll 2" and ends as "rock and roll two".
std::string CustomVocabulary::normalizeCustomVocabularyLine(const std::string& line) {
    std::string text = toLower(line);
    removeChars(text, sentenceEndMarks);
    replaceAll(text, '-', " ");
    replaceAll(text, '&', " and ");
    std::string converted;
    convertNumbersToWords(text, converted);
    collapseWhiteSpace(converted);
    trim(converted);
    return converted;
}

// Cuts the text into runs of digits and dots and runs of anything else, so "mp3" gives "mp" and
// "3". On failure out is left empty; on success it ends with a space that the caller has to trim.
bool CustomVocabulary::convertNumbersToWords(const std::string& text, std::string& out) {
    out.clear();
    if (text.empty())
        return false;
    std::size_t position = 0;
    while (position < text.size()) {
        const bool numeric = isDigit(text[position]) || text[position] == '.';
        std::size_t end = position;
        // A run takes at least the character at position, so the outer loop always advances. A dot
        // within other text does not end its run: "a.5" splits into "a." and "5".
        while (end < text.size() && (numeric ? (isDigit(text[end]) || text[end] == '.') : !isDigit(text[end]))) {
            ++end;
        }
        const std::string token = text.substr(position, end - position);
        position = end;

        if (std::all_of(token.begin(), token.end(), isDigit)) {
            // A value beyond 32 bits has no word either.
            std::int32_t value = 0;
            const auto [rest, error] = std::from_chars(token.data(), token.data() + token.size(), value);
            // Leading zeros vanish in the parse, so "007" is looked up as 7.
            const auto word = error == std::errc{} ? numberToWord.find(value) : numberToWord.end();
            if (word == numberToWord.end()) {
                logError("The word: " + token + " contains unknown number.");
                out.clear();
                return false;
            }
            out += word->second + " ";
        } else if (isFloatNumber(token)) {
            logError("The word: " + token + " contains a float number.");
            out.clear();
            return false;
        } else {
            out += token + " ";
        }
    }
    return true;
}

// Returns a map from variant to typed line. The cache is keyed by the line as typed, not by its
// normalized form, and stores texts without scores.
std::unordered_map<std::string, std::string> CustomVocabulary::applyAspWithCache(
    const std::vector<std::string>& acceptedLines, const WordSet& stopWords, const WordSet& commonWords,
    const AspDecodeStep& decoder) {
    AspCache cache = readAspCache(aspCachePath);
    std::unordered_map<std::string, std::string> result;
    std::uint64_t misses = 0;
    for (std::size_t i = 0; i < acceptedLines.size(); ++i) {
        const std::string& line = acceptedLines[i];
        const std::string& normalized = normalizedLines[i];
        auto cached = cache.find(line);
        if (cached == cache.end()) {
            ++misses;
            // A single word is not added to its own variants, since the constructor has already
            // listed it as a phrase.
            const auto variants = split(normalized).size() == 1
                                      ? applyAspOnSingleWord(normalized, false, decoder)
                                      : applyAspOnMultipleWords(normalized, stopWords, commonWords, decoder);
            std::vector<std::string> texts;
            texts.reserve(variants.size());
            for (const auto& variant : variants)
                texts.push_back(variant.text);
            // Stored at once, so the same line further down the list is a hit and is not decoded
            // again.
            cached = cache.insert_or_assign(line, std::move(texts)).first;
        }
        // When two lines share a variant, the later line takes it.
        for (const auto& variant : cached->second)
            result[variant] = line;
    }
    Logger::getInstance().log(Logger::Level::Info, "ASP cache hits: " + std::to_string(acceptedLines.size() - misses) +
                                                       ", misses: " + std::to_string(misses));
    writeAspCache(aspCachePath, cache);
    return result;
}

// Sends one word, so one list must come back; the 3 asks for scores rounded to three decimals.
std::vector<AspVariant> CustomVocabulary::applyAspOnSingleWord(const std::string& word, bool addWord,
                                                               const AspDecodeStep& decoder) {
    auto lists = decoder({word}, 3);
    if (lists.size() != 1) {
        COMMON::handleAssert("The size of the vector should be 1.", __FILE__, __LINE__, "applyAspOnSingleWord");
    }
    auto variants = std::move(lists.front());
    const bool present =
        std::any_of(variants.begin(), variants.end(), [&](const AspVariant& variant) { return variant.text == word; });
    // ASPBeamDecoder's scores are sums of log-probabilities and so not above 0. A score of 0
    // therefore ranks the unchanged word at least level with its respellings.
    if (addWord && !present)
        variants.push_back({word, 0.0f});
    return variants;
}

// Combines the options of all words and adds up their scores. Stop words and common words keep
// their own spelling as the sole option.
std::vector<AspVariant> CustomVocabulary::applyAspOnMultipleWords(const std::string& line, const WordSet& stopWords,
                                                                  const WordSet& commonWords,
                                                                  const AspDecodeStep& decoder) {
    const auto words = split(line);
    if (words.empty())
        return {};
    std::vector<std::vector<AspVariant>> options;
    options.reserve(words.size());
    for (const auto& word : words) {
        if (stopWords.count(word) != 0 || commonWords.count(word) != 0) {
            options.push_back({{word, 0.0f}});
        } else {
            // Passing true keeps the list from being empty when the decoder offers no spelling;
            // the indexing by choice below depends on that.
            options.push_back(applyAspOnSingleWord(word, true, decoder));
        }
    }

    // Depth first: the first word's option varies slowest.
    std::vector<AspVariant> phrases;
    std::vector<std::size_t> choice(words.size(), 0);
    while (true) {
        AspVariant phrase;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const AspVariant& option = options[w][choice[w]];
            if (w > 0)
                phrase.text += ' ';
            phrase.text += option.text;
            phrase.score += option.score;
        }
        phrases.push_back(std::move(phrase));
        std::size_t w = words.size();
        // Advances the last word and carries to the left when its options run out. With 2 and 3
        // options, {0, 2} becomes {1, 0}; after {1, 2} the carry runs off the front, w reaches 0
        // and the loop ends with 2 * 3 = 6 phrases.
        while (w > 0 && ++choice[w - 1] == options[w - 1].size())
            choice[--w] = 0;
        if (w == 0)
            break;
    }

    // Within the limit the phrases keep the order they were built in. Above it the best totals
    // stay, and equal totals keep their building order.
    if (phrases.size() > maxAspPhrases) {
        std::stable_sort(phrases.begin(), phrases.end(),
                         [](const AspVariant& a, const AspVariant& b) { return a.score > b.score; });
        phrases.resize(static_cast<std::size_t>(maxAspPhrases));
    }
    return phrases;
}

}  // namespace NIVRA::ASR
