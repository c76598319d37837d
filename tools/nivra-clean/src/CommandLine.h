#pragma once
// The command line of nivra-clean:
//   nivra-clean [INPUT OUTPUT] [--model FILE] [--level 0..100] [--help]
// Options may come before, between or after the two files, as "--name value" or
// "--name=value".
#include <string>
#include <vector>

#include "CleanOptions.h"

namespace NIVRA::Clean {

class CommandLine {
public:
    static const char* usage();
    // The arguments after the program name. Throws UsageError for an unknown option, an
    // option without its value or given twice, one file or more than two, and a level
    // that is not a number from 0 to 100.
    static CleanOptions parse(const std::vector<std::string>& arguments);
    // A level as the command line gives it; throws UsageError unless it is a finite
    // decimal number from 0 to 100 with nothing after it.
    static float parseLevel(const std::string& text);
};

}  // namespace NIVRA::Clean
