#pragma once
// The sample spec of an endpoint's mix format: 16-bit PCM is Short, 32-bit IEEE
// float is Float (plain or extensible), everything else Unknown.
//
// Threads: any thread; no state.
#include "Definitions/Definitions.h"
#include "win/ComObjectFactory.h"

namespace Nivra::MediaSP::Win {

AudioSampleSpec AudioSampleSpecFrom(const WaveFormatPtr& format);

}  // namespace Nivra::MediaSP::Win
