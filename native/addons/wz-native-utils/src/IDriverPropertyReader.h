#pragma once
// The installed virtual audio device driver's version, from the INF that
// installed it.
//
// Threads: the calling thread; no state.
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class IDriverPropertyReader {
public:
    virtual ~IDriverPropertyReader() = default;
    // UTF-8; empty when anything fails (the log tells which).
    virtual std::string FetchDriverVersion() = 0;
};

std::shared_ptr<IDriverPropertyReader> CreateDriverPropertyReader();

}  // namespace Nivra::NativeUtils
