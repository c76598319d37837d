#pragma once
#include <string>

#include "nivra-common/AssertHandler.h"

namespace NIVRA::COMMON {

// Writes the report to "vms-assert-dump.txt" in the assert dump folder (the working
// directory unless another is set), replacing an
// earlier dump. Best effort: a file that cannot be written only loses the dump.
class FileDumpAssertHandler : public AssertHandler {
public:
    void handle(const std::string& report) override;
};

}  // namespace NIVRA::COMMON
