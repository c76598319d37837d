#pragma once
// The installed virtual audio device driver's version.
//
// Threads: the JavaScript thread.
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class IDriverPropertyReader {
public:
    virtual ~IDriverPropertyReader() = default;
    // UTF-8; empty when anything fails.
    virtual std::string FetchDriverVersion() = 0;
};

}  // namespace Nivra::NativeUtils
