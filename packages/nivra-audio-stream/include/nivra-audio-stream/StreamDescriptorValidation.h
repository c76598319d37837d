#pragma once
// Frame formats that the processors accept: durations of 10, 15, 20, 30, 32 and
// 40 ms; rates of 8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200 and
// 96000 Hz. Failures throw NIVRA::COMMON::VmsException through its formatted
// constructor with "Wrong input frame duration." or "Wrong input sampling rate.".
#include "nivra-audio-stream/MultiStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"

namespace NIVRA::Audio {

// The duration is checked first, so a descriptor wrong in both reports the duration.
void validateStreamDescriptor(const StreamDescriptor& descriptor);

// Passes when at least one of the durations and at least one of the rates is valid;
// each side is checked on its own by the media layer and by the processor that
// works on composite frames.
void validateStreamDescriptor(const MultiStreamDescriptor& descriptor);

}  // namespace NIVRA::Audio
