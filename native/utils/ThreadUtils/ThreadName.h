#pragma once
// Names the calling thread, so that a profiler, a debugger or the process's task
// list shows whose thread it is.
//
// Threads: any thread, for itself. The system keeps the first 15 bytes of a name.
#include <string_view>

namespace Nivra::Utils {

void SetCurrentThreadName(std::string_view name);

}  // namespace Nivra::Utils
