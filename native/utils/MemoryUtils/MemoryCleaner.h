#pragma once
// Trims the process working set after large loads.
//
// Threads: may be called from any thread.

namespace Nivra::Utils {

// True when the working set was emptied; a failure is logged with the system's last
// error and reported by the result only, so callers go on.
bool CleanWorkingSet();

}  // namespace Nivra::Utils
