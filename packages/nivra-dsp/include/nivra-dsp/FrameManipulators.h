#pragma once
// The ready-made steps of the sample chains: clamping into a range, the process-wide
// pass-through, and resampling from one rate to another. All of them take and yield
// frames of float samples.
//
// Threading: the pass-through record is shared by every chain of the process and is
// only read after it is made. A clamp or resample record belongs to one chain; a
// resample record carries its resampler's delay line from frame to frame, so each
// stream and direction needs its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nivra-dsp/Manipulator.h"

namespace NIVRA {

namespace DSP {
class Resampler;
}

using FrameConsumingStep = std::function<std::optional<std::vector<float>>(std::vector<float>)>;
using FrameKeepingStep = std::function<std::optional<std::vector<float>>(const std::vector<float>&)>;
using FrameManipulator = Manipulator<FrameConsumingStep, FrameKeepingStep, std::vector<float>, std::vector<float>>;
using FrameManipulatorData = FrameManipulator::Data;

// A new record whose step clamps every sample into [low, high]; NaN stays NaN.
std::shared_ptr<FrameManipulatorData> makeClampManipulatorData(float low, float high);

// The process-wide record whose two steps return their input unchanged; made on the
// first call and kept until the process ends.
std::shared_ptr<FrameManipulatorData> getPassThroughManipulatorData();

// A new record whose step is resampleStep, holding a mono resampler of quality 2 when
// the rates differ and none when they are equal. Errors of the resampler's
// construction reach the caller.
std::shared_ptr<FrameManipulatorData> makeResampleManipulatorData(std::uint64_t inputRate, std::uint64_t outputRate);

// With a resampler and a non-empty input: the converted frame, or nothing when the
// resampler produced no sample. Otherwise a copy of the input.
std::optional<std::vector<float>> resampleStep(const std::shared_ptr<DSP::Resampler>& resampler,
                                               const std::vector<float>& input);

}  // namespace NIVRA
