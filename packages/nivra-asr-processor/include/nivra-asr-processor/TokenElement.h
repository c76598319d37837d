#pragma once
// One value of the token tree that the tagger grammar prints: a text, a nested
// dict of fields, or the flag "preserve_order". Plain values: copying copies the
// whole subtree.
#include <string>
#include <utility>
#include <vector>

namespace NIVRA::ASR {

class TokenElement;

// Fields in text order; keys may repeat.
using TokenDict = std::vector<std::pair<std::string, TokenElement>>;

class TokenElement {
public:
    explicit TokenElement(std::string text);
    // Without it a literal would pick the bool constructor.
    explicit TokenElement(const char* text) : TokenElement(std::string(text)) {}
    explicit TokenElement(TokenDict dict);
    explicit TokenElement(bool flag);

    bool isString() const { return m_kind == Kind::String; }
    bool isDict() const { return m_kind == Kind::Dict; }
    bool isBool() const { return m_kind == Kind::Bool; }

    // Asking for a kind the element does not hold throws COMMON::VmsRuntimeErrorException.
    const std::string& asString() const;
    const TokenDict& asDict() const;
    TokenDict& asDict();
    bool asBool() const;

private:
    enum class Kind { String, Dict, Bool };

    Kind m_kind;
    std::string m_string;
    TokenDict m_dict;
    bool m_bool = false;
};

}  // namespace NIVRA::ASR
