/*
 * Checks the parser that turns token text into nested lists of key and value pairs, together with
 * the element type that holds each value. Well-formed text goes through parse and is inspected
 * element by element. Malformed text goes through failureOf, which folds the exception's kind and
 * message into one string so that a table can compare both. nested generates text of a chosen
 * depth to probe the recursion limit from both sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "nivra-asr-processor/TokenParser.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsRuntimeErrorException;

namespace {

std::vector<TokenDict> parse(const std::string& text) {
    return TokenParser(text).parse();
}

// The failure's kind and the text it carries (an assertion's report holds its message).
std::string failureOf(const std::string& text) {
    // An exception of another kind is not caught here and fails the calling test, so a changed
    // failure type cannot pass as one of these three.
    try {
        parse(text);
    } catch (const VmsAssertException& error) {
        return std::string("assert: ") + error.what();
    } catch (const VmsInvalidParameterException& error) {
        return std::string("parameter: ") + error.what();
    } catch (const VmsRuntimeErrorException& error) {
        return std::string("runtime: ") + error.what();
    }
    return "parsed";
}

// nested(2) gives a { a { b: "x" } } with a space after each part. The space after the closing
// quote matters, because a quote without one would be read as part of the value.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "a { ";
    text += "b: \"x\" ";
    for (int i = 0; i < depth; ++i)
        text += "} ";
    return text;
}

}  // namespace

TEST(TokenParserTest, ReadsTopLevelTokensWithNestedFields) {
    // The two tokens share a key and still come back as two separate entries in text order. The
    // unquoted true becomes a bool element, while the quoted "5" stays text.
    const auto tokens = parse("tokens { name: \"x\" } tokens { number_part: \"5\" preserve_order: true }");
    ASSERT_EQ(tokens.size(), 2u);
    ASSERT_EQ(tokens[0].size(), 1u);
    EXPECT_EQ(tokens[0][0].first, "tokens");
    const TokenDict& first = tokens[0][0].second.asDict();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].first, "name");
    EXPECT_EQ(first[0].second.asString(), "x");
    const TokenDict& second = tokens[1][0].second.asDict();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].second.asString(), "5");
    EXPECT_EQ(second[1].first, "preserve_order");
    EXPECT_TRUE(second[1].second.asBool());
}

TEST(TokenParserTest, EdgesOfTheSyntax) {
    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse("   ").empty());
    // An empty dict is accepted with or without a space between its braces.
    for (const char* text : {"k {}", "k { }"}) {
        const auto tokens = parse(text);
        ASSERT_EQ(tokens.size(), 1u) << text;
        EXPECT_TRUE(tokens[0][0].second.asDict().empty()) << text;
    }
    // A stray brace or digit ends the top level; the pairs before it stay.
    EXPECT_EQ(parse("a: \"1\" } b: \"2\" ").size(), 1u);
    // Reading stops at the 7 without an error, so b is never returned and the size stays 1.
    EXPECT_EQ(parse("a: \"1\" 7 b: \"2\" ").size(), 1u);
    // A quote that no space follows is part of the value; values keep their spaces.
    EXPECT_EQ(parse("a: \"x\"y\" ")[0][0].second.asString(), "x\"y");
    EXPECT_EQ(parse("a: \"\" ")[0][0].second.asString(), "");
    EXPECT_EQ(parse("a: \"  x\" ")[0][0].second.asString(), "  x");
    EXPECT_EQ(parse("a: \"back\\slash\" ")[0][0].second.asString(), "back\\slash");
    // Unlike a quoted value, a closing true needs no space after it.
    EXPECT_TRUE(parse("preserve_order: true")[0][0].second.asBool());
    // A dict is an ordered list of pairs, not a map: the repeated k keeps both values, and index 1
    // holds the later "2".
    const auto repeated = parse("t { k: \"1\" k: \"2\" } t { k: \"3\" } ");
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_EQ(repeated[0][0].second.asDict().size(), 2u);
    EXPECT_EQ(repeated[0][0].second.asDict()[1].second.asString(), "2");
}

TEST(TokenParserTest, MalformedTextFails) {
    // Each expected text is only a prefix: the failure's kind, with the start of the message where
    // the kind alone would say too little. The cases for a: "x" with and without the trailing
    // space differ by that one character, which is what ends a quoted value.
    const std::pair<std::string, std::string> cases[] = {
        {"a: \"1\" \tb: \"2\" ", "assert: "},
        {"a: \"x\"", "runtime: Unexpected end of string"},
        {"a: \"x\" ", "parsed"},
        {"na1me: \"x\" ", "parameter: Unexpected token value"},
        {"t { 5 }", "assert: "},
        {"tokens", "runtime: Unexpected end of string"},
        {"preserve_order: false", "assert: "},
        {"preserve_order { }", "assert: "},
        {"tokens { name: \"x\" ", "assert: "},
        // One closing brace cannot close two open ones.
        {"tokens { cardinal { integer: \"5\" }", "assert: "},
        {"tokens { cardinal { integer: \"5\" } }", "parsed"},
    };
    for (const auto& [text, failure] : cases) {
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // failure begins with the expected prefix.
        EXPECT_EQ(failureOf(text).rfind(failure, 0), 0u) << text << " -> " << failureOf(text);
    }
    // The value after preserve_order is read as the literal true, so false already fails on its
    // first letter.
    EXPECT_NE(failureOf("preserve_order: false").find("Expected char: t but got: f"), std::string::npos);
    EXPECT_NE(failureOf("preserve_order { }").find("Expected char: : but got: {"), std::string::npos);
    // An assertion's report can hold the same wording as a runtime error, so the kind is checked
    // in the table and the wording here.
    EXPECT_NE(failureOf("a: \"1\" \tb: \"2\" ").find("Unexpected end of string"), std::string::npos);
    EXPECT_NE(failureOf("t { 5 }").find("Expected char: } but got: 5"), std::string::npos);
}

TEST(TokenParserTest, NestingDepthIsBounded) {
    // The limit itself is still accepted and one level more is refused, which fixes the comparison
    // at the bound.
    EXPECT_EQ(failureOf(nested(TokenParser::kMaxNestingDepth)), "parsed");
    EXPECT_EQ(failureOf(nested(TokenParser::kMaxNestingDepth + 1)), "runtime: Token text is nested too deeply");
    // Far deeper text fails at the bound instead of exhausting the stack.
    EXPECT_EQ(failureOf(nested(100000)), "runtime: Token text is nested too deeply");
}

TEST(TokenParserTest, ElementsAnswerOnlyForTheirKind) {
    // A string literal converts to bool more readily than to std::string, so the two checks on
    // this element also pin that a literal makes a text element.
    const TokenElement text("x");
    const TokenElement flag(true);
    const TokenElement dict(TokenDict{{"k", TokenElement("v")}});
    EXPECT_TRUE(text.isString());
    EXPECT_FALSE(text.isBool());
    EXPECT_THROW(
        {
            try {
                (void)text.asDict();
            } catch (const VmsRuntimeErrorException& error) {
                // The inner catch checks the message and rethrows, so that EXPECT_THROW can still
                // check the type.
                EXPECT_STREQ(error.what(), "Element is not a dict");
                throw;
            }
        },
        VmsRuntimeErrorException);
    EXPECT_THROW((void)flag.asString(), VmsRuntimeErrorException);
    EXPECT_THROW((void)dict.asBool(), VmsRuntimeErrorException);
    // Copies are deep.
    TokenElement copy = dict;
    // Clearing the copy must leave the nested dict of the source with its one pair.
    copy.asDict().clear();
    EXPECT_EQ(dict.asDict().size(), 1u);
}
