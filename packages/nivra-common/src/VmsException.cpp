/*
 * Holds an exception's text, built once on construction, so that what() only hands out a pointer
 * into the object, valid while that exception lives.
 */
#include "nivra-common/VmsException.h"

namespace NIVRA::COMMON {

VmsException::VmsException(std::string message) : m_message(std::move(message)) {}

VmsException::VmsException(const std::string& message, const char* file, int line, const char* function)
    : m_message("VMS exception was thrown in file " + std::string(file) + ":" + std::to_string(line) +
                "\nFunction: " + std::string(function) + "\nMessage: " + message) {}

const char* VmsException::what() const noexcept { return m_message.c_str(); }

}  // namespace NIVRA::COMMON
