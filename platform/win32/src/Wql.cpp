// The WQL subset: a tokenizer, a recursive-descent parser and the evaluation of
// conditions.
#include "Wql.h"

#include <wbemidl.h>

#include <cwctype>
#include <stdexcept>

namespace sim::detail {

// Turns query text into a WqlQuery and evaluates its WHERE condition against objects. ParseWql
// builds a Parser, which tokenizes the whole text first and then consumes the tokens by recursive
// descent; a ParseError thrown anywhere below it comes out as its HRESULT. Conditions form a tree
// of WqlCondition nodes: And and Or use both children, Not uses left, and the remaining kinds are
// leaves that test one property. WqlMatches walks that tree, and Resolve follows a leaf's dotted
// property through embedded objects.
struct WqlCondition {
    enum class Kind { And, Or, Not, Compare, Like, Isa, IsNull };
    Kind kind = Kind::Compare;
    std::shared_ptr<const WqlCondition> left;
    std::shared_ptr<const WqlCondition> right;
    std::wstring property;
    // Filled for Compare alone, with the symbol as it was written in the query.
    std::wstring op;
    // The literal compared with: a string, a number or a boolean (as 1 or 0).
    std::variant<std::wstring, double> literal;
    // Set by NOT LIKE and IS NOT NULL. A NOT in front of a test builds a Not node instead, and the
    // two differ on null: for a null Name, "Name not like 'a%'" is false but "not Name like 'a%'"
    // is true.
    bool negated = false;
};

namespace {

// Folds A to Z and leaves other characters alone, so matching does not depend on the locale;
// accented letters that differ in case stay different.
wchar_t Lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

struct Token {
    enum class Kind { End, Word, Number, String, Symbol, Path };
    Kind kind = Kind::End;
    std::wstring text;
};

// Carries the HRESULT from deep inside the parser up to ParseWql, which hands back the code and
// drops the message.
struct ParseError : std::runtime_error {
    explicit ParseError(HRESULT code) : std::runtime_error("wql"), code(code) {}
    HRESULT code;
};

// Reads the characters of a quoted text from just after its opening quote to its
// closing one, undoing the backslash escapes.
std::wstring Unquote(const std::wstring& text, std::size_t& at, wchar_t quote, HRESULT error) {
    // On return the position lies just after the closing quote. The other kind of quote is an
    // ordinary character here, and the caller picks the error for text that ends early or holds a
    // bad escape.
    std::wstring value;
    while (true) {
        if (at >= text.size()) {
            throw ParseError(error);
        }
        const wchar_t c = text[at++];
        if (c == quote) {
            return value;
        }
        if (c == L'\\') {
            if (at >= text.size()) {
                throw ParseError(error);
            }
            const wchar_t escaped = text[at++];
            // A backslash may stand only before another backslash or a quote; a pair such as \n
            // fails the parse instead of passing through.
            if (escaped != L'\\' && escaped != L'\'' && escaped != L'"') {
                throw ParseError(error);
            }
            value.push_back(escaped);
        } else {
            value.push_back(c);
        }
    }
}

std::vector<Token> Tokenize(const std::wstring& text) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const wchar_t c = text[at];
        if (std::iswspace(static_cast<wint_t>(c))) {
            ++at;
        } else if (std::iswalpha(static_cast<wint_t>(c)) || c == L'_') {
            const std::size_t start = at;
            // Dots stay inside a word, so "TargetInstance.Name" is one token and Resolve splits it
            // later. Keywords are plain words too; the parser tells them apart by where they
            // stand.
            while (at < text.size() && (std::iswalnum(static_cast<wint_t>(text[at])) || text[at] == L'_' ||
                                        text[at] == L'.')) {
                ++at;
            }
            tokens.push_back({Token::Kind::Word, text.substr(start, at - start)});
        } else if (std::iswdigit(static_cast<wint_t>(c)) ||
                   (c == L'-' && at + 1 < text.size() && std::iswdigit(static_cast<wint_t>(text[at + 1])))) {
            // A minus belongs to the number only when a digit follows, so "-5" is one token. A
            // lone minus reaches the symbol table, matches nothing there and fails the query.
            const std::size_t start = at++;
            while (at < text.size() && (std::iswdigit(static_cast<wint_t>(text[at])) || text[at] == L'.')) {
                ++at;
            }
            tokens.push_back({Token::Kind::Number, text.substr(start, at - start)});
        } else if (c == L'\'' || c == L'"') {
            ++at;
            tokens.push_back({Token::Kind::String, Unquote(text, at, c, WBEM_E_INVALID_QUERY)});
        } else if (c == L'{') {
            // An object path runs to its closing brace; quoted keys may hold braces.
            const std::size_t start = ++at;
            while (at < text.size() && text[at] != L'}') {
                if (text[at] == L'\'' || text[at] == L'"') {
                    const wchar_t quote = text[at++];
                    // The unescaped text is dropped: the call only moves past the quotes so that a
                    // brace inside them does not end the path. The token keeps the raw text, and
                    // ParsePath undoes the escapes.
                    Unquote(text, at, quote, WBEM_E_INVALID_OBJECT_PATH);
                } else {
                    ++at;
                }
            }
            // A missing closing brace counts as a bad query, whereas a broken quote inside the
            // braces counts as a bad object path.
            if (at >= text.size()) {
                throw ParseError(WBEM_E_INVALID_QUERY);
            }
            tokens.push_back({Token::Kind::Path, text.substr(start, at - start)});
            ++at;
        } else {
            // The two-character symbols come first; otherwise "<=" would be split into "<" and
            // "=".
            static const wchar_t* const kSymbols[] = {L"<>", L"!=", L"<=", L">=", L"=", L"<", L">",
                                                      L"(",  L")",  L",",  L"*"};
            bool found = false;
            for (const wchar_t* symbol : kSymbols) {
                const std::wstring s(symbol);
                if (text.compare(at, s.size(), s) == 0) {
                    tokens.push_back({Token::Kind::Symbol, s});
                    at += s.size();
                    found = true;
                    break;
                }
            }
            if (!found) {
                throw ParseError(WBEM_E_INVALID_QUERY);
            }
        }
    }
    // The default token has kind End. It closes the list even for empty text, so Peek has
    // something to read after the last real token.
    tokens.push_back({});
    return tokens;
}

// Splits at the first dot and the first equals sign: "Disk.Id='a.b'" gives Disk, Id and a.b. The
// dot must come first, so "Disk=a.b" is refused because its only dot lies in the value.
WqlPath ParsePath(const std::wstring& text) {
    const auto dot = text.find(L'.');
    const auto equals = text.find(L'=');
    if (dot == std::wstring::npos || equals == std::wstring::npos || equals < dot) {
        throw ParseError(WBEM_E_INVALID_OBJECT_PATH);
    }
    WqlPath path;
    const auto trim = [](std::wstring s) {
        while (!s.empty() && std::iswspace(static_cast<wint_t>(s.back()))) s.pop_back();
        while (!s.empty() && std::iswspace(static_cast<wint_t>(s.front()))) s.erase(s.begin());
        return s;
    };
    path.className = trim(text.substr(0, dot));
    path.keyProperty = trim(text.substr(dot + 1, equals - dot - 1));
    std::size_t at = equals + 1;
    while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at]))) ++at;
    if (at < text.size() && (text[at] == L'\'' || text[at] == L'"')) {
        const wchar_t quote = text[at++];
        path.keyValue = Unquote(text, at, quote, WBEM_E_INVALID_OBJECT_PATH);
        // Only white space may follow the closing quote.
        if (!trim(text.substr(at)).empty()) {
            throw ParseError(WBEM_E_INVALID_OBJECT_PATH);
        }
    } else {
        path.keyValue = trim(text.substr(at));
    }
    // An empty key value is refused as well, even when it is written as a pair of quotes.
    if (path.className.empty() || path.keyProperty.empty() || path.keyValue.empty()) {
        throw ParseError(WBEM_E_INVALID_OBJECT_PATH);
    }
    return path;
}

class Parser {
public:
    // Tokenizing can already throw, so constructing a Parser belongs inside the same try block as
    // Query.
    explicit Parser(const std::wstring& text) : tokens(Tokenize(text)) {}

    WqlQuery Query() {
        WqlQuery query;
        if (Keyword(L"select")) {
            if (!Symbol(L"*")) {
                // Any word is accepted as a property, even a keyword: "select from Disk" reads
                // "from" as the property and then fails at Disk, where FROM is expected.
                do {
                    query.properties.push_back(Word());
                } while (Symbol(L","));
            }
            Expect(L"from");
            query.className = Word();
            if (Keyword(L"within")) {
                if (Peek().kind != Token::Kind::Number) {
                    throw ParseError(WBEM_E_INVALID_QUERY);
                }
                // std::stod throws on a value out of range; ParseWql turns that into an invalid
                // query.
                query.within = std::stod(tokens[at++].text);
            }
            if (Keyword(L"where")) {
                query.where = Or();
            }
        } else if (Keyword(L"associators")) {
            Expect(L"of");
            if (Peek().kind != Token::Kind::Path) {
                throw ParseError(WBEM_E_INVALID_QUERY);
            }
            query.kind = WqlQuery::Kind::Associators;
            query.path = ParsePath(tokens[at++].text);
            if (Keyword(L"where")) {
                // The pairs follow each other without commas. The loop stops at the first token
                // that is not a word, and the End check below rejects whatever is left. A repeated
                // keyword replaces its earlier value.
                while (Peek().kind == Token::Kind::Word) {
                    const std::wstring keyword = Word();
                    if (!Symbol(L"=")) {
                        throw ParseError(WBEM_E_INVALID_QUERY);
                    }
                    if (WqlEqualNoCase(keyword, L"assocclass")) {
                        query.assocClass = Word();
                    } else if (WqlEqualNoCase(keyword, L"resultclass")) {
                        query.resultClass = Word();
                    } else {
                        throw ParseError(WBEM_E_INVALID_QUERY);
                    }
                }
            }
        } else {
            throw ParseError(WBEM_E_INVALID_QUERY);
        }
        // Text left over after a complete query is an error, as in "select * from Disk extra".
        if (Peek().kind != Token::Kind::End) {
            throw ParseError(WBEM_E_INVALID_QUERY);
        }
        return query;
    }

private:
    using Node = std::shared_ptr<WqlCondition>;

    // Stays within the list because the position moves only past a token whose kind has been
    // checked, and End is never consumed.
    const Token& Peek() const { return tokens[at]; }

    bool Keyword(const wchar_t* word) {
        if (Peek().kind == Token::Kind::Word && WqlEqualNoCase(Peek().text, word)) {
            ++at;
            return true;
        }
        return false;
    }
    void Expect(const wchar_t* word) {
        if (!Keyword(word)) {
            throw ParseError(WBEM_E_INVALID_QUERY);
        }
    }
    bool Symbol(const wchar_t* symbol) {
        if (Peek().kind == Token::Kind::Symbol && Peek().text == symbol) {
            ++at;
            return true;
        }
        return false;
    }
    std::wstring Word() {
        if (Peek().kind != Token::Kind::Word) {
            throw ParseError(WBEM_E_INVALID_QUERY);
        }
        return tokens[at++].text;
    }

    // Serves Not as well, with the operand on the left and nothing on the right.
    Node Binary(WqlCondition::Kind kind, Node left, Node right) {
        auto node = std::make_shared<WqlCondition>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }
    // Or calls And, and And calls Not, which sets the precedence: "a = 1 or b = 2 and c = 3"
    // becomes Or(a, And(b, c)). Runs of one operator group from the left.
    Node Or() {
        Node left = And();
        while (Keyword(L"or")) {
            left = Binary(WqlCondition::Kind::Or, left, And());
        }
        return left;
    }
    Node And() {
        Node left = Not();
        while (Keyword(L"and")) {
            left = Binary(WqlCondition::Kind::And, left, Not());
        }
        return left;
    }
    // Binds to the next test or parenthesis alone, so "not a = 1 and b = 2" negates just the first
    // test. Repeated NOTs nest.
    Node Not() {
        if (Keyword(L"not")) {
            return Binary(WqlCondition::Kind::Not, Not(), nullptr);
        }
        if (Symbol(L"(")) {
            Node inner = Or();
            if (!Symbol(L")")) {
                throw ParseError(WBEM_E_INVALID_QUERY);
            }
            return inner;
        }
        return Test();
    }
    Node Test() {
        auto node = std::make_shared<WqlCondition>();
        node->property = Word();
        if (Keyword(L"isa")) {
            node->kind = WqlCondition::Kind::Isa;
            node->literal = Literal();
            return node;
        }
        if (Keyword(L"is")) {
            node->kind = WqlCondition::Kind::IsNull;
            node->negated = Keyword(L"not");
            Expect(L"null");
            return node;
        }
        // After a property name, NOT can only introduce LIKE.
        if (Keyword(L"not")) {
            node->negated = true;
            Expect(L"like");
            node->kind = WqlCondition::Kind::Like;
        } else if (Keyword(L"like")) {
            node->kind = WqlCondition::Kind::Like;
        } else if (Peek().kind == Token::Kind::Symbol && Peek().text != L"(" && Peek().text != L")" &&
                   Peek().text != L"," && Peek().text != L"*") {
            node->op = tokens[at++].text;
        } else {
            throw ParseError(WBEM_E_INVALID_QUERY);
        }
        node->literal = Literal();
        // WqlMatches takes the pattern with std::get, which would throw on a number, and nothing
        // there catches it; so the type is settled here.
        if (node->kind == WqlCondition::Kind::Like && !std::holds_alternative<std::wstring>(node->literal)) {
            throw ParseError(WBEM_E_INVALID_QUERY);
        }
        return node;
    }
    std::variant<std::wstring, double> Literal() {
        const Token& token = Peek();
        if (token.kind == Token::Kind::String) {
            ++at;
            return token.text;
        }
        if (token.kind == Token::Kind::Number) {
            ++at;
            return std::stod(token.text);
        }
        // Booleans become numbers, so "Enabled = true" matches an integer property holding 1.
        if (Keyword(L"true")) {
            return 1.0;
        }
        if (Keyword(L"false")) {
            return 0.0;
        }
        throw ParseError(WBEM_E_INVALID_QUERY);
    }

    std::vector<Token> tokens;
    std::size_t at = 0;
};

// LIKE: % any run, _ one character, [abc], [a-z] and [^...] one of (or none of) a
// set; letters match without case.
bool Like(const std::wstring& text, std::size_t t, const std::wstring& pattern, std::size_t p) {
    while (p < pattern.size()) {
        const wchar_t c = pattern[p];
        // Tries every remaining suffix of the text, the empty one included, against the rest of
        // the pattern. For "abc" and "a%c", the suffix "bc" fails on b and then "c" matches.
        if (c == L'%') {
            for (std::size_t from = t; from <= text.size(); ++from) {
                if (Like(text, from, pattern, p + 1)) {
                    return true;
                }
            }
            return false;
        }
        if (t >= text.size()) {
            return false;
        }
        if (c == L'[') {
            const auto close = pattern.find(L']', p + 1);
            // A set without its closing bracket matches nothing.
            if (close == std::wstring::npos) {
                return false;
            }
            std::size_t i = p + 1;
            const bool negate = i < close && pattern[i] == L'^';
            if (negate) ++i;
            bool inSet = false;
            for (; i < close; ++i) {
                // A dash makes a range only with a character on both sides inside the brackets, so
                // "[a-]" holds a and the dash itself. Adding 2 here and 1 in the loop steps over
                // the whole range.
                if (i + 2 < close && pattern[i + 1] == L'-') {
                    inSet |= Lower(text[t]) >= Lower(pattern[i]) && Lower(text[t]) <= Lower(pattern[i + 2]);
                    i += 2;
                } else {
                    inSet |= Lower(text[t]) == Lower(pattern[i]);
                }
            }
            if (inSet == negate) {
                return false;
            }
            p = close + 1;
            ++t;
            continue;
        }
        if (c != L'_' && Lower(c) != Lower(text[t])) {
            return false;
        }
        ++p;
        ++t;
    }
    // The pattern has to cover the whole text: "ab" is not like "a".
    return t == text.size();
}

// Follows "TargetInstance.Name" one part at a time. A missing property, or a middle part that is
// null or no object, gives nullptr, which WqlMatches treats like a null value.
const WqlValue* Resolve(const WqlObject& object, const std::wstring& dotted) {
    const WqlObject* current = &object;
    std::size_t start = 0;
    while (true) {
        const auto dot = dotted.find(L'.', start);
        const WqlValue* value = current->Find(dotted.substr(start, dot == std::wstring::npos ? dot : dot - start));
        if (dot == std::wstring::npos || value == nullptr) {
            return value;
        }
        const auto* inner = std::get_if<WqlObjectPtr>(value);
        if (inner == nullptr || *inner == nullptr) {
            return nullptr;
        }
        current = inner->get();
        start = dot + 1;
    }
}

template <typename T>
bool Compare(const std::wstring& op, const T& a, const T& b) {
    // The parser lets through no other symbols than the ones tested here and ">=", which is why
    // the last return needs no test.
    if (op == L"=") return a == b;
    if (op == L"<>" || op == L"!=") return a != b;
    if (op == L"<") return a < b;
    if (op == L">") return a > b;
    if (op == L"<=") return a <= b;
    return a >= b;
}

// Works on a copy, so the object's value keeps its case; strings are then ordered by character
// code.
std::wstring Lowered(std::wstring text) {
    for (auto& c : text) c = Lower(c);
    return text;
}

}  // namespace

// With duplicate names the first one wins. The pointer leads into the object's own list and is
// good only while that object lives unchanged.
const WqlValue* WqlObject::Find(const std::wstring& name) const {
    for (const auto& [key, value] : properties) {
        if (WqlEqualNoCase(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

bool WqlEqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

HRESULT ParseWql(const std::wstring& text, WqlQuery& query) {
    try {
        // The assignment happens after a complete parse, so a failure leaves the caller's query as
        // it was.
        query = Parser(text).Query();
        return S_OK;
    } catch (const ParseError& error) {
        return error.code;
    } catch (const std::exception&) {
        return WBEM_E_INVALID_QUERY;
    }
}

bool WqlMatches(const WqlCondition* condition, const WqlObject& object) {
    if (condition == nullptr) {
        return true;
    }
    using Kind = WqlCondition::Kind;
    switch (condition->kind) {
        case Kind::And:
            return WqlMatches(condition->left.get(), object) && WqlMatches(condition->right.get(), object);
        case Kind::Or:
            return WqlMatches(condition->left.get(), object) || WqlMatches(condition->right.get(), object);
        case Kind::Not:
            return !WqlMatches(condition->left.get(), object);
        default:
            break;
    }
    const WqlValue* value = Resolve(object, condition->property);
    const bool isNull = value == nullptr || std::holds_alternative<std::monostate>(*value);
    if (condition->kind == Kind::IsNull) {
        return isNull != condition->negated;
    }
    // Null fails every comparison, LIKE and ISA, even "<>" and NOT LIKE; only IS NULL, handled
    // above, or an enclosing Not can turn it into a match.
    if (isNull) {
        return false;
    }
    if (condition->kind == Kind::Isa) {
        const auto* inner = std::get_if<WqlObjectPtr>(value);
        const auto* name = std::get_if<std::wstring>(&condition->literal);
        // Compares the embedded object's own class name only; base classes are not considered. A
        // number as the literal never matches.
        return inner != nullptr && *inner != nullptr && name != nullptr && WqlEqualNoCase((*inner)->className, *name);
    }
    if (condition->kind == Kind::Like) {
        const auto* text = std::get_if<std::wstring>(value);
        // A value that is not a string fails here before negation applies, so NOT LIKE does not
        // match it either.
        return text != nullptr && Like(*text, 0, std::get<std::wstring>(condition->literal), 0) != condition->negated;
    }
    // A double holds every 32-bit integer exactly, so the conversion loses nothing. A number is
    // never compared with a string literal.
    if (const auto* number = std::get_if<LONG>(value)) {
        const auto* literal = std::get_if<double>(&condition->literal);
        return literal != nullptr && Compare(condition->op, static_cast<double>(*number), *literal);
    }
    if (const auto* text = std::get_if<std::wstring>(value)) {
        const auto* literal = std::get_if<std::wstring>(&condition->literal);
        return literal != nullptr && Compare(condition->op, Lowered(*text), Lowered(*literal));
    }
    // Reached by embedded objects, which have no comparison with a literal.
    return false;
}

}  // namespace sim::detail
