/*
 * Recursive-descent reader that turns text such as 'tokens { name: "a" }' into a list of one-pair
 * dicts, nested braces becoming dict elements. parse and parseValue reach each other recursively,
 * and the methods share one cursor, m_position with its copy m_current, moved by advance. Each
 * reader leaves the cursor on the first character it did not consume. m_done is set when advance
 * is called on the last character, so m_current still holds that character after the end and must
 * not be taken for fresh input.
 */
#include "nivra-asr-processor/TokenParser.h"

#include <cctype>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/text/wfst_inverse_normalizer/nivra_asrtokenparser";
const std::string kPreserveOrder = "preserve_order";
constexpr char kQuote = '"';

bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// c_str() ends in a null character, so an empty text starts with '\0' instead of reading past the
// string.
TokenParser::TokenParser(std::string text)
    : m_text(std::move(text)), m_length(static_cast<std::int64_t>(m_text.size())), m_current(m_text.c_str()[0]) {}

void TokenParser::advance() {
    if (m_position + 1 < m_length) {
        ++m_position;
        m_current = m_text[static_cast<std::size_t>(m_position)];
    } else {
        m_done = true;
    }
}

void TokenParser::skipSpaces() {
    while (!m_done && m_current == ' ')
        advance();
}

std::vector<TokenDict> TokenParser::parse() {
    std::vector<TokenDict> result;
    while (!m_done) {
        skipSpaces();
        if (m_done)
            break;
        TokenDict pair = parseKeyValue();
        // An empty pair means that no key letter was found, which is how an inner parse stops at
        // '}' and leaves it for parseValue to consume.
        if (pair.empty())
            break;
        result.push_back(std::move(pair));
    }
    return result;
}

TokenDict TokenParser::parseKeyValue() {
    std::string key = parseStringKey();
    if (key.empty())
        return {};
    skipSpaces();
    TokenDict pair;
    // The flag is the one value written without quotes, and each letter of the literal true is
    // expected in turn.
    if (key == kPreserveOrder) {
        parseChar(':');
        skipSpaces();
        for (const char c : {'t', 'r', 'u', 'e'})
            parseChar(c);
        pair.emplace_back(std::move(key), TokenElement(true));
    } else {
        TokenElement value = parseValue();
        pair.emplace_back(std::move(key), std::move(value));
    }
    return pair;
}

std::string TokenParser::parseStringKey() {
    if (m_done || std::isspace(static_cast<unsigned char>(m_current)) != 0) {
        COMMON::handleAssert("Unexpected end of string", kSourceFile, 104, "parseStringKey");
    }
    std::string key;
    while (isKeyChar(m_current)) {
        key.push_back(m_current);
        advance();
        if (m_done)
            throw COMMON::VmsRuntimeErrorException("Unexpected end of string");
    }
    return key;
}

TokenElement TokenParser::parseValue() {
    if (m_current == ':') {
        parseChar(':');
        skipSpaces();
        parseChar(kQuote);
        std::string text = parseStringValue();
        parseChar(kQuote);
        return TokenElement(std::move(text));
    }
    if (m_current == '{') {
        // Tested before the recursion through parse, so input cannot drive the call stack deeper
        // than the limit.
        if (m_depth == kMaxNestingDepth)
            throw COMMON::VmsRuntimeErrorException("Token text is nested too deeply");
        parseChar('{');
        ++m_depth;
        TokenDict fields;
        // Each inner pair arrives as its own dict; joining them keeps the written order and any
        // repeated keys.
        for (TokenDict& pair : parse()) {
            for (auto& field : pair)
                fields.push_back(std::move(field));
        }
        --m_depth;
        parseChar('}');
        return TokenElement(std::move(fields));
    }
    throw COMMON::VmsInvalidParameterException("Unexpected token value");
}

std::string TokenParser::parseStringValue() {
    if (m_done)
        COMMON::handleAssert("Unexpected end of string", kSourceFile, 127, "parseStringValue");
    std::string text;
    while (true) {
        // A quote closes the value only when a space follows, so the quote in 5"x stays text, and
        // a quote as the very last character closes nothing and ends in the throw below.
        const bool closes =
            m_current == kQuote && m_position + 1 < m_length && m_text[static_cast<std::size_t>(m_position + 1)] == ' ';
        if (closes)
            return text;
        text.push_back(m_current);
        advance();
        if (m_done)
            throw COMMON::VmsRuntimeErrorException("Unexpected end of string");
    }
}

bool TokenParser::parseChar(char expected) {
    // Once the end is reached the last character has been read: it cannot also
    // stand for a brace or letter that is still expected.
    if (m_done) {
        COMMON::handleAssert(std::string("Expected char: ") + expected + " but got: end of text", kSourceFile, 87,
                             "parseChar");
    }
    if (m_current != expected) {
        COMMON::handleAssert(std::string("Expected char: ") + expected + " but got: " + m_current, kSourceFile, 87,
                             "parseChar");
    }
    advance();
    return true;
}

}  // namespace NIVRA::ASR
