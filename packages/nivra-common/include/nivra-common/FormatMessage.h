#pragma once
#include <string>
#include <vector>

namespace NIVRA::COMMON {

// Replaces each "{}" of the format, left to right, by the next argument. Arguments
// beyond the last "{}" are dropped; "{}" beyond the last argument stay as they are.
std::string formatMessage(const std::string& format, const std::vector<std::string>& arguments);

}  // namespace NIVRA::COMMON
