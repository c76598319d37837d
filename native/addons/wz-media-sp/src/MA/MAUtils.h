#pragma once
// Sample formats and frame sizes between the graph's specs and miniaudio.
//
// Threads: any thread; no state.
#include "Definitions/Definitions.h"

#include <miniaudio.h>

#include <cstdint>

namespace Nivra::MediaSP::MA {

// ma_format_unknown, after an error line, for a format without a sample size.
ma_format MiniAudioFormatFrom(AudioSampleFormat format);

// Bytes of one interleaved frame; 0, after the same error line, for Unknown.
std::uint32_t BytesPerFrameOf(const AudioSampleSpec& spec);

}  // namespace Nivra::MediaSP::MA
