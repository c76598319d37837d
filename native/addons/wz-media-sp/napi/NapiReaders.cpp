#include "NapiReaders.h"

#include <cmath>

#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {
namespace {

napi_valuetype TypeOf(const Napi::Value& value) {
    return value.IsEmpty() ? napi_undefined : value.Type();
}

void WrongType(std::string& error, const char* typeWord) {
    error = std::string("Wrong type for ") + typeWord;
}

bool MissingArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    if (index < info.Length()) {
        return false;
    }
    error = "Missing argument at index " + std::to_string(index);
    return true;
}

}  // namespace

bool IsLogLevel(std::uint32_t value) { return value <= 6; }
bool IsMediaType(std::uint32_t value) { return value <= 4; }
bool IsProcessorType(std::uint32_t value) { return value <= 9; }
bool IsSDKModelType(std::uint32_t value) { return value <= 5; }
bool IsSampleFormat(std::uint32_t value) { return value <= 1; }
bool IsFileFormatOrMode(std::uint32_t value) { return value == 1 || value == 2; }

bool AsBool(const Napi::Value& value, std::string& error) {
    if (TypeOf(value) != napi_boolean) {
        WrongType(error, "boolean");
        return false;
    }
    return value.As<Napi::Boolean>().Value();
}

std::uint32_t AsUint32(const Napi::Value& value, std::string& error) {
    if (TypeOf(value) != napi_number) {
        WrongType(error, "number");
        return 0;
    }
    const double number = std::trunc(value.As<Napi::Number>().DoubleValue());
    if (!(number > 0.0)) {
        return 0;  // negatives, zero and NaN
    }
    if (number >= 4294967295.0) {
        return 4294967295U;
    }
    return static_cast<std::uint32_t>(number);
}

std::string AsString(const Napi::Value& value, std::string& error) {
    if (TypeOf(value) != napi_string) {
        WrongType(error, "UTF-8 string");
        return {};
    }
    return value.As<Napi::String>().Utf8Value();
}

std::wstring AsWString(const Napi::Value& value, std::string& error) {
    if (TypeOf(value) != napi_string) {
        WrongType(error, "UTF-16 string");
        return {};
    }
    return Utils::Utf16ToWString(value.As<Napi::String>().Utf16Value());
}

Napi::Object AsObject(const Napi::Value& value, std::string& error) {
    const napi_valuetype type = TypeOf(value);
    if (type != napi_object && type != napi_function) {
        WrongType(error, "NapiObject");
        return {};
    }
    return value.As<Napi::Object>();
}

Napi::Array AsArray(const Napi::Value& value, std::string& error) {
    if (value.IsEmpty() || !value.IsArray()) {
        WrongType(error, "NapiArray");
        return {};
    }
    return value.As<Napi::Array>();
}

Napi::Function AsFunction(const Napi::Value& value, std::string& error) {
    if (TypeOf(value) != napi_function) {
        WrongType(error, "NapiFunction");
        return {};
    }
    return value.As<Napi::Function>();
}

std::uint8_t AsEnum(const Napi::Value& value, const EnumValidator& validator, std::string& error) {
    if (TypeOf(value) != napi_number) {
        WrongType(error, "enum");
        return 0;
    }
    const std::uint32_t number = value.As<Napi::Number>().Uint32Value();
    if (!validator || !validator(number)) {
        error = "Wrong value for enum";
        return 0;
    }
    return static_cast<std::uint8_t>(number & 0xFFU);
}

bool GetBoolArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? false : AsBool(info[index], error);
}

std::uint32_t GetUint32Argument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? 0 : AsUint32(info[index], error);
}

std::string GetStringArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? std::string() : AsString(info[index], error);
}

std::wstring GetWStringArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? std::wstring() : AsWString(info[index], error);
}

Napi::Object GetObjectArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? Napi::Object() : AsObject(info[index], error);
}

Napi::Array GetArrayArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? Napi::Array() : AsArray(info[index], error);
}

Napi::Function GetFunctionArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? Napi::Function() : AsFunction(info[index], error);
}

std::uint8_t GetEnumArgument(const Napi::CallbackInfo& info, std::size_t index, const EnumValidator& validator,
                             std::string& error) {
    return MissingArgument(info, index, error) ? 0 : AsEnum(info[index], validator, error);
}

Napi::Value GetValueArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error) {
    return MissingArgument(info, index, error) ? Napi::Value() : info[index];
}

}  // namespace Nivra::MediaSP
