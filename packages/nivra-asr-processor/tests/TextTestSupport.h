/*
 * Builds compact inputs for tests of the transcript text stages and flattens the results back into
 * strings for comparison. words and tags turn literals into timed words and punctuation tags, and
 * texts and tagTexts read the outcome back. The container answers the two lookups through the
 * config reader interface. Words and tags are matched by position, so a test gives both lists the
 * same length.
 */
#pragma once
// Words, tags and a speech container for the transcript text stages' tests.
#include <string>
#include <utility>
#include <vector>

#include "nivra-asr-processor/EmptyAsrConfigReader.h"
#include "nivra-asr-processor/WordTs.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR::TextTest {

// A container holding only the text tags' entries.
class TextContainer : public EmptyAsrConfigReader {
public:
    TextContainer(SpecialWords specialWords, Abbreviations abbreviations)
        : specialWords(std::move(specialWords)), abbreviations(std::move(abbreviations)) {}

    // An empty table throws rather than returning an empty reference, so a container built with {}
    // stands for a configuration that was not read.
    const SpecialWords& getPcSpecialWords() const override {
        if (specialWords.empty()) throw COMMON::VmsFileReadFailureException("AsrConfigReader: config is empty");
        return specialWords;
    }
    const Abbreviations& getPcAbbs() const override {
        if (abbreviations.empty()) throw COMMON::VmsFileReadFailureException("AsrConfigReader: config is empty");
        return abbreviations;
    }

private:
    SpecialWords specialWords;
    Abbreviations abbreviations;
};

inline const TextContainer& defaultContainer() {
    // Built once on first use and shared by later callers, so the returned reference stays valid
    // between tests.
    static const TextContainer container({{"iphone", "iPhone"}},
                                         {{"USA", {"u s a", "usa"}}, {"BBC", {"b b c"}}});
    return container;
}

// One word per text, a second apart, each lasting half a second.
inline std::vector<WordTs> words(const std::vector<std::string>& texts, double confidence = 0.9) {
    std::vector<WordTs> out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back({texts[i], static_cast<double>(i), static_cast<double>(i) + 0.5, confidence, {}, false});
    return out;
}

// Tags written as "punctuation case" pairs: {"OL", ".U"}.
inline std::vector<PcTag> tags(const std::vector<std::string>& pairs) {
    std::vector<PcTag> out;
    // at throws std::out_of_range for a pair shorter than two characters; characters after the
    // second are ignored.
    for (const std::string& pair : pairs) out.push_back({pair.at(0), pair.at(1)});
    return out;
}

inline std::vector<PcTag> plainTags(std::size_t n) { return std::vector<PcTag>(n, PcTag{'O', 'L'}); }

inline std::vector<std::string> texts(const std::vector<WordTs>& words) {
    std::vector<std::string> out;
    for (const WordTs& word : words) out.push_back(word.text);
    return out;
}

inline std::vector<std::string> tagTexts(const std::vector<PcTag>& tags) {
    std::vector<std::string> out;
    // Braces choose the initializer-list constructor, so 'O' and 'L' give "OL"; parentheses would
    // take the first as a repeat count.
    for (const PcTag& tag : tags) out.push_back(std::string{tag.punctuation, tag.capitalisation});
    return out;
}

}  // namespace NIVRA::ASR::TextTest
