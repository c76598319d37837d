#pragma once
// Reads the token text that the tagger grammar prints, for example
//   tokens { name: "x" } tokens { number_part: "5" preserve_order: true }
// into one TokenDict per top-level key. Keys are letters and '_'; a value runs to
// the first quote that is followed by a space; only the space character separates
// items. A parser reads one text once; it is used by one thread.
//
// Malformed text throws: failed checks go through COMMON::handleAssert
// (VmsAssertException), the rest are members of the VmsException family. No
// partial result is returned.
#include <cstdint>
#include <string>
#include <vector>

#include "nivra-asr-processor/TokenElement.h"

namespace NIVRA::ASR {

class TokenParser {
public:
    // Braces nest this deep at most; the grammars write three levels.
    static constexpr int kMaxNestingDepth = 32;

    explicit TokenParser(std::string text);

    std::vector<TokenDict> parse();

private:
    TokenDict parseKeyValue();
    std::string parseStringKey();
    TokenElement parseValue();
    std::string parseStringValue();
    bool parseChar(char expected);
    void skipSpaces();
    void advance();

    std::string m_text;
    std::int64_t m_length;
    char m_current;
    bool m_done = false;
    std::int64_t m_position = 0;
    int m_depth = 0;
};

}  // namespace NIVRA::ASR
