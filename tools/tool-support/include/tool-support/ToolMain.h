#pragma once
// The one way the tools end: every failure, whatever was thrown, is one line on stderr,
// "<tool>: <what went wrong>", and exit status 1; a wrong command line is exit status 2,
// its line followed by the tool's usage when it has one.
//
// A failed internal check of the packages (NIVRA::COMMON::VmsAssertException, which is
// no std::exception) leaves its report in the assert dump folder: the folder the tool
// runs in, or the one named by the environment variable NIVRA_ASSERT_DUMP_FOLDER. The
// tool's line names the file.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace NIVRA::Tools {

// A command line the tool cannot run; its text says what is wrong with it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets the assert dump folder, runs body and returns its exit status, or answers
// whatever it throws as above. Call it first thing in main.
int runTool(std::string_view tool, const std::function<int()>& body, std::string_view usage = {});

// The exception in flight (call inside a catch block) as one line of text.
std::string currentFailureText();

// A command-line path (UTF-8) as the packages take paths: code points. Bytes that do
// not decode become U+FFFD, and such a path will not open.
std::wstring widePath(std::string_view utf8);

}  // namespace NIVRA::Tools
