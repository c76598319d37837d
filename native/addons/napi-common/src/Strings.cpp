/*
 * Tells whether a JavaScript value can become a C string without being cut.
 */
#include "napi-common/Strings.h"

#include <string>

namespace Nivra::NapiCommon {

bool IsCString(const Napi::Value& value) {
    return value.IsString() && value.As<Napi::String>().Utf16Value().find(u'\0') == std::u16string::npos;
}

}  // namespace Nivra::NapiCommon
