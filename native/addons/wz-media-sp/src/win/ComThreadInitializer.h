#pragma once
// Scoped COM initialisation of one thread, in the multithreaded apartment.
//
// Threads: belongs to the thread that calls Initialize; Release must run on that
// same thread (elsewhere it refuses and leaves COM initialised). No lock.
#include "Definitions/Definitions.h"
#include "NonCopyable.h"

#include <windows.h>

namespace Nivra::MediaSP::Win {

class ComThreadInitializer : Utils::NonCopyable {
public:
    MediaSPErr Initialize();
    MediaSPErr Release();

private:
    bool initialised = false;
    DWORD threadId = 0;
};

}  // namespace Nivra::MediaSP::Win
