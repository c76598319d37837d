#pragma once
// The WQL subset of the simulated WMI (wbemidl.h lists it): parsing and the
// evaluation of a condition over an object.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sim::detail {

struct WqlObject;
using WqlObjectPtr = std::shared_ptr<const WqlObject>;
// Null, a string, a 32-bit integer or an embedded object.
using WqlValue = std::variant<std::monostate, std::wstring, LONG, WqlObjectPtr>;

struct WqlObject {
    std::wstring className;
    std::vector<std::pair<std::wstring, WqlValue>> properties;

    // The property of that name (any case); none when the class lacks it.
    const WqlValue* Find(const std::wstring& name) const;
};

struct WqlCondition;

// An object path "Class.Key=value" with its key's value unescaped.
struct WqlPath {
    std::wstring className;
    std::wstring keyProperty;
    std::wstring keyValue;
};

struct WqlQuery {
    enum class Kind { Select, Associators };
    Kind kind = Kind::Select;
    // Select: the listed properties (none for "*"), the class, WITHIN and WHERE.
    std::vector<std::wstring> properties;
    std::wstring className;
    std::optional<double> within;
    std::shared_ptr<const WqlCondition> where;
    // Associators: the object and the WHERE keywords.
    WqlPath path;
    std::wstring assocClass;
    std::wstring resultClass;
};

// S_OK, WBEM_E_INVALID_QUERY for text outside the subset, or
// WBEM_E_INVALID_OBJECT_PATH for a malformed object path.
HRESULT ParseWql(const std::wstring& text, WqlQuery& query);

// True when the object meets the condition (always without one).
bool WqlMatches(const WqlCondition* condition, const WqlObject& object);

// Case-insensitive comparison of ASCII letters.
bool WqlEqualNoCase(const std::wstring& a, const std::wstring& b);

}  // namespace sim::detail
