/*
 * Fills each \"{}\" in a format string with the next argument, from left to right.
 */
#include "nivra-common/FormatMessage.h"

namespace NIVRA::COMMON {

std::string formatMessage(const std::string& format, const std::vector<std::string>& arguments) {
    static const std::string placeholder = "{}";
    std::string result;
    std::size_t position = 0;
    for (const std::string& argument : arguments) {
        // Only format is searched, so a \"{}\" inside an argument stays as text. Surplus arguments
        // are dropped, and surplus placeholders remain.
        const std::size_t found = format.find(placeholder, position);
        if (found == std::string::npos) {
            continue;
        }
        result.append(format, position, found - position);
        result.append(argument);
        position = found + placeholder.size();
    }
    result.append(format, position, std::string::npos);
    return result;
}

}  // namespace NIVRA::COMMON
