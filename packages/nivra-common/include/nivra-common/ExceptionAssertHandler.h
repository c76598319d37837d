#pragma once
#include <string>

#include "nivra-common/AssertHandler.h"

namespace NIVRA::COMMON {

// Throws VmsAssertException carrying the report; the last of the default handlers.
class ExceptionAssertHandler : public AssertHandler {
public:
    void handle(const std::string& report) override;
};

}  // namespace NIVRA::COMMON
