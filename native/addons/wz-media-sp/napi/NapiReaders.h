#pragma once
// Readers of JavaScript arguments and values. Each checks the JavaScript type of one
// value, converts it and, on a wrong type, a refused value or a missing argument,
// writes a fixed message into the caller's error string and returns a neutral
// default. A reader never logs (its caller does) and never throws for a bad value;
// only a failing Node-API call throws a Napi::Error.
//
// Threads: the JavaScript thread only.
#include <cstdint>
#include <functional>
#include <string>

#include <napi.h>

namespace Nivra::MediaSP {

// Accepts the unsigned 32-bit value of an enumeration read from JavaScript.
using EnumValidator = std::function<bool(std::uint32_t)>;

bool IsLogLevel(std::uint32_t value);         // 0 to 6
bool IsMediaType(std::uint32_t value);        // 0 to 4
bool IsProcessorType(std::uint32_t value);    // 0 to 9
bool IsSDKModelType(std::uint32_t value);     // 0 to 5
bool IsSampleFormat(std::uint32_t value);     // 0 and 1
bool IsFileFormatOrMode(std::uint32_t value); // 1 and 2: recording format and mode

// Value readers. An empty handle counts as undefined.
bool AsBool(const Napi::Value& value, std::string& error);
// Numbers that become sizes and counts: the fraction is dropped and the value is
// clamped into 0 .. 4294967295 (NaN gives 0), so that -1 never turns into a huge size.
std::uint32_t AsUint32(const Napi::Value& value, std::string& error);
// UTF-8 bytes of the whole string; embedded NULs survive.
std::string AsString(const Napi::Value& value, std::string& error);
// The whole string, read as UTF-16 and decoded once into wide text.
std::wstring AsWString(const Napi::Value& value, std::string& error);
// An object or a function, not null.
Napi::Object AsObject(const Napi::Value& value, std::string& error);
Napi::Array AsArray(const Napi::Value& value, std::string& error);
Napi::Function AsFunction(const Napi::Value& value, std::string& error);
// A number whose unsigned 32-bit value (Node-API's conversion, which wraps) the
// validator accepts; the result is its low byte.
std::uint8_t AsEnum(const Napi::Value& value, const EnumValidator& validator, std::string& error);

// Argument readers: the value reader of the same kind on argument `index`, or the
// missing-argument message and the reader's default when fewer were passed.
bool GetBoolArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);
std::uint32_t GetUint32Argument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);
std::string GetStringArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);
std::wstring GetWStringArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);
Napi::Object GetObjectArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);
Napi::Array GetArrayArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);
Napi::Function GetFunctionArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);
std::uint8_t GetEnumArgument(const Napi::CallbackInfo& info, std::size_t index, const EnumValidator& validator,
                             std::string& error);
// The argument whatever its type; only a missing one fails.
Napi::Value GetValueArgument(const Napi::CallbackInfo& info, std::size_t index, std::string& error);

}  // namespace Nivra::MediaSP
