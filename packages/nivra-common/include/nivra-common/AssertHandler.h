#pragma once
#include <string>

namespace NIVRA::COMMON {

// One step of reporting a failed internal check; handlers run in list order.
class AssertHandler {
public:
    virtual ~AssertHandler() = default;
    virtual void handle(const std::string& report) = 0;
};

}  // namespace NIVRA::COMMON
