/*
 * Rewrites a span of spoken words into written form. inverseNormalize protects separator words,
 * then either hands phone-like classes to normalizePhoneSpan or runs the tagger grammar, parses
 * its best path into tokens and lets verbalizeGroup search for a field order that the verbalizer
 * grammar accepts. Tokens are split into groups first, to bound the number of orders tried. They
 * are kept after the text is written, because piiFiltering looks up their values in it. A span
 * without a path ends in an exception, so the caller must decide what happens to its words.
 */
#include "nivra-asr-processor/WfstInverseNormalizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <utility>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/PhoneNumberNormalizer.h"
#include "nivra-asr-processor/TokenParser.h"
#include "nivra-asr-processor/TokenPermutations.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile =
    "audio/frame_processors/asr/src/text/wfst_inverse_normalizer/nivra_asrwfstinversenormalizer";
constexpr int kComposeFilterAuto = 0;

const std::string kUnderscoreWord = "underscore";
const std::string kUnderscorePlaceholder = "{un}";
const std::string kDotWord = "dot";
const std::string kDotPlaceholder = "{d}";
const std::string kElectronicClass = "ELECTRONIC";
const std::string kPiiMaskedChars = "0123456789:/-";
const std::string kRepeatedMasks = ITN::PII_DATA_TAG + ITN::SPACE + ITN::PII_DATA_TAG;

bool isPhoneClass(const std::string& semioticClass) {
    return semioticClass == "PHONE" || semioticClass == "TELEPHONE" || semioticClass == "BANKACCOUNT";
}

bool isWhiteSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Every occurrence of find, the search resuming at the start of the inserted
// text, so an occurrence the replacement completes goes too.
std::string replaceAll(std::string text, const std::string& find, const std::string& replacement) {
    // The replacement must not contain find: the search restarts where it was inserted and would
    // match it again without end. Replacing two spaces by one turns four spaces into one in three
    // steps.
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, at)) {
        text.replace(at, find.size(), replacement);
    }
    return text;
}

// The spoken separators "underscore" and "dot" as whole words become
// placeholders, so that the grammars do not read them; a word that merely
// contains them ("dotted") stays.
std::string protectSeparatorWords(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (isWhiteSpace(text[at])) {
            out.push_back(text[at++]);
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isWhiteSpace(text[end]))
            ++end;
        const std::string word = text.substr(at, end - at);
        out += word == kUnderscoreWord ? kUnderscorePlaceholder : word == kDotWord ? kDotPlaceholder : word;
        at = end;
    }
    return out;
}

// The string compiler reads "[...]" as symbols and a backslash as an escape;
// recognised words are plain bytes, so those three characters are escaped.
std::string asPlainBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '[' || c == ']' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

vorlat::FstPtr compose(const std::string& text, const vorlat::Fst& grammar) {
    return vorlat::composeString(asPlainBytes(text), grammar, kComposeFilterAuto);
}

vorlat::FstPtr loadGrammar(const WfstInverseNormalizer::Blob& blob) {
    if (!blob)
        throw COMMON::VmsInvalidParameterException("WfstInverseNormalizer: grammar blob is null");
    return vorlat::loadFstFromFarBlob(blob->data(), blob->size());
}

// The first space dropped, then every space that another follows.
std::string collapseSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = !text.empty() && text.front() == ' ' ? 1 : 0; i < text.size(); ++i) {
        if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Depth-first in field order, so nested dicts contribute their leaves as if they stood at the top
// level; field names are left out.
void collectTokenValues(const TokenElement& element, std::vector<std::string>& values) {
    if (element.isString()) {
        values.push_back(element.asString());
    } else if (element.isBool()) {
        values.emplace_back(element.asBool() ? "true" : "false");
    } else {
        for (const auto& field : element.asDict())
            collectTokenValues(field.second, values);
    }
}

void cleanupMaskedText(std::string& text) {
    // The order counts, because the first pair can leave two spaces side by side, which the last
    // one reduces to one: "a . b" becomes "a  b", then "a b".
    static const std::array<std::pair<std::string, std::string>, 3> kCleanupPairs{
        {{" .", " "}, {">. <", "> <"}, {"  ", " "}}};
    for (const auto& [find, replacement] : kCleanupPairs)
        text = replaceAll(std::move(text), find, replacement);
    trim(text);
}

// Bytes that continue a word: a value found next to one is part of a longer word. An
// apostrophe ends one, so that a name is masked before its possessive ending.
bool isWordByte(char c) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so accented letters count as
    // part of a word.
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || byte >= 0x80;
}

// Whole-word occurrences of value outside the masks already in the text become mask.
// A value found inside a longer word is left alone: masking it would leave the rest of
// that word readable ("kristina" masked by the value "i" reads "kr<mask>st<mask>na").
std::string maskValue(const std::string& text, const std::string& value, const std::string& mask) {
    // Only an edge of the value that is part of a word needs the word to end there.
    const bool wordStart = isWordByte(value.front());
    // Both edge tests read a character, so value must not be empty; piiFiltering skips empty
    // values.
    const bool wordEnd = isWordByte(value.back());
    const auto wholeWord = [&](std::size_t at) {
        const std::size_t after = at + value.size();
        return (!wordStart || at == 0 || !isWordByte(text[at - 1])) &&
               (!wordEnd || after == text.size() || !isWordByte(text[after]));
    };
    std::string out;
    std::size_t pos = 0;
    while (true) {
        // Text is handled in stretches between existing tags. Each tag is copied unchanged, so a
        // value that resembles part of the tag cannot damage it.
        const std::size_t tag = text.find(ITN::PII_DATA_TAG, pos);
        const std::size_t end = tag == std::string::npos ? text.size() : tag;
        std::size_t from = pos;
        for (std::size_t hit = text.find(value, from); hit != std::string::npos && hit + value.size() <= end;
             hit = text.find(value, from)) {
            // A refused hit moves only the search start by one byte; pos stays, so the bytes
            // passed over are still copied with the next stretch.
            from = hit + 1;
            if (!wholeWord(hit))
                continue;
            out.append(text, pos, hit - pos);
            out += mask;
            pos = from = hit + value.size();
        }
        out.append(text, pos, end - pos);
        if (tag == std::string::npos)
            return out;
        out += ITN::PII_DATA_TAG;
        pos = tag + ITN::PII_DATA_TAG.size();
    }
}

}  // namespace

WfstInverseNormalizer::WfstInverseNormalizer(const Blob& tagger, const Blob& verbalizer, bool enablePiiFiltering,
                                             bool enableRepetitionRemoval)
    : tagger(loadGrammar(tagger)),
      verbalizer(loadGrammar(verbalizer)),
      enablePiiFiltering(enablePiiFiltering),
      enableRepetitionRemoval(enableRepetitionRemoval) {}

WfstInverseNormalizer::~WfstInverseNormalizer() = default;

std::string WfstInverseNormalizer::inverseNormalize(const std::string& spanText,
                                                    const std::string& semioticClass) const {
    std::string text = spanText;
    trim(text);
    if (text.empty())
        return {};
    text = protectSeparatorWords(text);

    std::vector<TokenDict> tokens;
    std::string output;
    if (isPhoneClass(semioticClass)) {
        PhoneNormalization phone = normalizePhoneSpan(text);
        output = std::move(phone.text);
        tokens = std::move(phone.tokens);
    } else {
        // A span without tokens would come back empty and lose its words.
        const vorlat::FstPtr lattice = compose(text, *tagger);
        if (vorlat::countStates(*lattice) > 0)
            tokens = TokenParser(vorlat::fstToString(*vorlat::shortestPath(*lattice))).parse();
        if (tokens.empty()) {
            throw COMMON::VmsRuntimeErrorException("WfstInverseNormalizer::inverseNormalize: No tagger lattice found");
        }
        // Groups are verbalised independently and joined in token order; the separator in front of
        // the first is what collapseSpaces drops.
        for (const auto& group : splitTokensToReduceNumberOfPermutations(tokens)) {
            output += ITN::SPACE + verbalizeGroup(group);
        }
    }

    output = collapseSpaces(output);
    // Undoes protectSeparatorWords once the grammars have run, so a "dot" that came through them
    // as its placeholder reaches the later steps as ".".
    output = replaceAll(std::move(output), kUnderscorePlaceholder, "_");
    output = replaceAll(std::move(output), kDotPlaceholder, ".");
    output = postProcessVerbalized(output);

    if (semioticClass == kElectronicClass) {
        // The whole span becomes one tag, so neither its length nor its number of words shows in
        // the text.
        if (enablePiiFiltering)
            return ITN::PII_DATA_TAG;
        normalizeElectronic(output);
        return output;
    }
    if (enablePiiFiltering) {
        piiFiltering(output, tokens);
        output = postProcessVerbalized(output);
    }
    return output;
}

// The first field order that the verbaliser accepts. A group that none of them
// fits fails the span rather than losing its words.
std::string WfstInverseNormalizer::verbalizeGroup(const std::vector<TokenDict>& group) const {
    TokenPermutations candidates(group);
    vorlat::FstPtr lattice;
    while (const std::optional<std::string> candidate = candidates.next()) {
        lattice = compose(*candidate, *verbalizer);
        if (vorlat::countStates(*lattice) > 0)
            return vorlat::fstToString(*vorlat::shortestPath(*lattice));
    }
    throw COMMON::VmsRuntimeErrorException("WfstInverseNormalizer::inverseNormalize: No verbalizer lattice found");
}

// Counts the texts that serializeTokenPermutations would yield: the product of the counts of
// nested dicts times the factorial of the number of fields. A dict of three strings inside a
// one-field token gives 3! * 1! = 6. The preserve_order flag is counted as an ordinary field, so
// for such a dict the result is an upper bound. Counting stops with nullopt as soon as the limit
// is passed.
std::optional<std::uint64_t> WfstInverseNormalizer::countPermutations(const TokenDict& token, std::uint64_t limit) {
    std::uint64_t count = 1;
    for (const auto& field : token) {
        if (!field.second.isDict())
            continue;
        const std::optional<std::uint64_t> inner = countPermutations(field.second.asDict(), kPermutationLimit);
        if (!inner)
            return std::nullopt;
        count *= *inner;
        if (count > limit)
            return std::nullopt;
    }
    for (std::uint64_t i = 1; i <= token.size(); ++i) {
        count *= i;
        if (count > limit)
            return std::nullopt;
    }
    return count;
}

// Greedy split that keeps token order. With a limit of 50 and counts 6, 6, 6 the product runs 6,
// 36, 216, so the third token opens a second group and the product restarts at its own 6. A single
// token above the limit cannot be split and throws.
std::vector<std::vector<TokenDict>> WfstInverseNormalizer::splitTokensToReduceNumberOfPermutations(
    const std::vector<TokenDict>& tokens) {
    std::vector<std::vector<TokenDict>> groups;
    std::uint64_t product = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::optional<std::uint64_t> count = countPermutations(tokens[i], kPermutationLimit);
        if (!count)
            throw COMMON::VmsRuntimeErrorException("Too many permutations");
        product *= *count;
        // The first token never gets here, since its count alone is within the limit, so no empty
        // group is added.
        if (product > kPermutationLimit) {
            groups.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                tokens.begin() + static_cast<std::ptrdiff_t>(i));
            start = i;
            product = *count;
        }
    }
    if (!tokens.empty())
        groups.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(start), tokens.end());
    return groups;
}

// Joins a standalone hundred word with the number after it. With "hundred" as that word, "hundred
// 5" becomes "105", "hundred 25" becomes "125" and "hundred twelve" becomes "112", while "hundred
// 250" and "hundred twenty" stay as they are. Each turn moves finished text to result and erases
// it from rest, so the loop always advances.
std::string WfstInverseNormalizer::postProcessVerbalized(const std::string& text) {
    static const std::unordered_map<std::string, std::string> kNumberWords{
        {"one", "01"},    {"two", "02"},    {"three", "03"},   {"four", "04"}, {"five", "05"},
        {"six", "06"},    {"seven", "07"},  {"eight", "08"},   {"nine", "09"}, {"ten", "10"},
        {"eleven", "11"}, {"twelve", "12"}, {"thirteen", "13"}};
    const std::string& hundred = ITN::HUNDRED_WORD;
    std::string rest = replaceAll(replaceAll(text, "p.m.", "pm"), "a.m.", "am");
    std::string result;
    while (true) {
        const std::size_t f = rest.find(hundred);
        if (f == std::string::npos)
            return result + rest;
        const std::size_t e = f + hundred.size();
        const std::size_t n = e + 1;
        const bool standsAsWord = n < rest.size() && rest[e] == ' ' && (f == 0 || rest[f - 1] == ' ');
        std::size_t next = e;
        if (standsAsWord && isDigit(rest[n])) {
            const bool oneDigit = n + 1 == rest.size() || rest[n + 1] == ' ';
            const bool twoDigits = !oneDigit && isDigit(rest[n + 1]) && (n + 2 == rest.size() || rest[n + 2] == ' ');
            // For one or two digits the word and its space are left out and the digits stay in
            // rest, to be copied later; otherwise word and space are copied unchanged.
            result.append(rest, 0, oneDigit || twoDigits ? f : n);
            if (oneDigit)
                result += "10";
            if (twoDigits)
                result += "1";
            next = n;
        } else if (standsAsWord) {
            const std::size_t wordEnd = std::min(rest.find(' ', n), rest.size());
            const auto word = kNumberWords.find(rest.substr(n, wordEnd - n));
            if (word != kNumberWords.end()) {
                result.append(rest, 0, f);
                result += "1" + word->second;
                next = wordEnd;
            } else {
                result.append(rest, 0, e);
            }
        } else {
            result.append(rest, 0, e);
        }
        rest.erase(0, next);
    }
}

void WfstInverseNormalizer::normalizeElectronic(std::string& text) {
    text = toLower(text);
    text = replaceWord(text, "dash", "-");
    text = replaceWord(text, "hyphen", "-");
    text = replaceWord(text, "underscore", "_");
    text = replaceWord(text, "dot", ".");
    text = replaceWord(text, "at", ITN::AT_SIGN);
    text = regexReplace(text, ITN::SPACE, "");
    text = regexReplace(text, "tripledub", "www.");
    text = regexReplace(text, "dubdubdub", "www.");
    text = regexReplace(text, "worldwideweb", "www.");
    text = regexReplace(text, "\\.+", ".");
}

// Edits text in place. Token values that still stand in the text are masked as whole words; digits
// and the signs in kPiiMaskedChars are then replaced in a second pass, whether or not a token
// value matched them.
void WfstInverseNormalizer::piiFiltering(std::string& text, const std::vector<TokenDict>& tokens) const {
    std::vector<std::string> values;
    for (const TokenDict& token : tokens) {
        const auto part =
            std::find_if(token.begin(), token.end(), [](const auto& field) { return field.first == "tokens"; });
        if (part == token.end())
            COMMON::handleAssert("tokens should have been found", kSourceFile, __LINE__, "piiFiltering");
        if (!part->second.isDict()) {
            COMMON::handleAssert("currentPart should have been a dict", kSourceFile, __LINE__, "piiFiltering");
        }
        for (const auto& field : part->second.asDict())
            collectTokenValues(field.second, values);
    }
    // Longest first: a value that another contains ("i" in "i spoke") would otherwise
    // break the longer one up before it is found.
    std::stable_sort(values.begin(), values.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& value : values) {
        if (value.empty())
            continue;
        std::string mask;
        // One tag per word, so a value such as "north lake" is covered by two tags.
        for (std::size_t words = split(value).size(); words > 0; --words)
            mask += ITN::SPACE + ITN::PII_DATA_TAG;
        text = maskValue(text, value, mask);
    }
    if (!tokens.empty()) {
        cleanupMaskedText(text);
        // Each listed character turns into its own tag, so "12" gives two. The tag itself must
        // contain none of them, because replaceAll would find the character again inside the
        // inserted text.
        for (const char c : kPiiMaskedChars)
            text = replaceAll(std::move(text), std::string(1, c), ITN::SPACE + ITN::PII_DATA_TAG);
        cleanupMaskedText(text);
    }
    // The search resumes at the merged tag, so a run of three or more also ends as one.
    if (enableRepetitionRemoval)
        text = replaceAll(std::move(text), kRepeatedMasks, ITN::PII_DATA_TAG);
}

}  // namespace NIVRA::ASR
