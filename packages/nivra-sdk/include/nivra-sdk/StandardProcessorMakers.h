#pragma once
// The system's own processor makers, for programs that drive the SDK core: the
// noise-cancellation, ringtone-exclusive, ringtone and utility makers of their
// packages, and the speech-recognition maker when this build has one. Tests that
// need doubles build a table of their own instead, or replace entries of this one.
#include "nivra-core/SDK.h"

namespace NIVRA {

// Every entry is set. In a build without the speech-recognition package its entry
// throws COMMON::VmsModelLoadingException "Speech recognition is not part of this
// program.".
SDK::ProcessorMakers standardProcessorMakers();

}  // namespace NIVRA
