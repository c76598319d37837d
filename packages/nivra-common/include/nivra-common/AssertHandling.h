#pragma once
// The path of a failed internal check in the packages: a report is built, dumped to
// "vms-assert-dump.txt" in the working directory and thrown as VmsAssertException.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "nivra-common/AssertHandler.h"

namespace NIVRA::COMMON {

// Builds the report, runs the default handlers and never returns normally.
[[noreturn]] void handleAssert(const std::string& message, const char* file, int line, const char* function);

// "Date: <local time %Y-%m-%d-%H.%M.%S>\nAssertion failed: <message>\nFile: <file>\n"
// "Line: <line>\n\nStack trace:\n<trace>"; the function name is not part of it.
std::string buildAssertReport(const std::string& message, const char* file, int line, const char* function);
// The same at a given moment, so that the date can be fixed.
std::string buildAssertReport(const std::string& message, const char* file, int line, const char* function,
                              std::chrono::system_clock::time_point now);

// The file dump first, then the handler that throws.
std::vector<std::unique_ptr<AssertHandler>> makeDefaultAssertHandlers();

}  // namespace NIVRA::COMMON
