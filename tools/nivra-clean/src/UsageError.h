#pragma once
#include <stdexcept>

namespace NIVRA::Clean {

// A command line the program cannot run; its text says what is wrong with it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace NIVRA::Clean
