/*
 * Turns an assert report into a VmsAssertException, so handle never returns normally.
 */
#include "nivra-common/ExceptionAssertHandler.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::COMMON {

void ExceptionAssertHandler::handle(const std::string& report) {
    throw VmsAssertException(report);
}

}  // namespace NIVRA::COMMON
