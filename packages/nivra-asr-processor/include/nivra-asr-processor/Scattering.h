#pragma once
// Speaker embeddings of speech segments: every segment is scattered into
// overlapping sub-segments of one window length, and one embedding network runs
// once per sub-segment on its mel features. Each embedded sub-segment is one speech
// item: one row, its (start, end) and its sample count and energy.
//
// Threading: the network's bound tensors are shared state, so one Scattering runs
// one extraction at a time, on the speech processor's thread.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/FrameEmbeddings.h"
#include "nivra-asr-processor/SpeechSegment.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::DSP {
class Stft;
}

namespace NIVRA::INFER {
class IExecutableNetwork;
struct Tensor;
}  // namespace NIVRA::INFER

namespace NIVRA::ASR {

// (start, duration) in seconds on the stream's timeline.
using Subsegment = std::pair<double, double>;

class Scattering {
public:
    // Keeps references to the settings, the STFT and the network handle, which must
    // outlive it. Finds "audio_signal" and "length" among the network's inputs and
    // "output" and embeddingsName among its outputs ("Tensor not found." otherwise),
    // and asserts their element types. Window and shift lengths of 0 or less are
    // refused with COMMON::VmsInvalidParameterException.
    Scattering(const AudioModelCfg& audioModel, const MfccCfg& mfcc, const EmbExtCfg& embExt,
               const std::string& embeddingsName, DSP::Stft& stft,
               const std::shared_ptr<INFER::IExecutableNetwork>& network);

    // One row per kept sub-segment; with nSkip above 1 only every nSkip-th
    // sub-segment of each segment, and no incomplete trailing group.
    FrameEmbeddings embedSegments(const std::vector<SpeechSegment>& segments);
    // One inference per sub-segment that has samples; all rows padded to the longest
    // audio. The embeddings output must be {1, D} after every run, with one D for the
    // call (COMMON::VmsRuntimeErrorException otherwise).
    FrameEmbeddings extractEmbeddings(const std::vector<SpeechSegment>& segments,
                                      const std::vector<std::vector<Subsegment>>& subsegments);

private:
    const AudioModelCfg& m_audioModel;
    const MfccCfg& m_mfcc;
    const std::shared_ptr<INFER::IExecutableNetwork>& m_network;
    const INFER::Tensor* m_audioSignal;
    const INFER::Tensor* m_length;
    const INFER::Tensor* m_output;
    const INFER::Tensor* m_embeddings;
    DSP::Stft& m_stft;
    double m_windowLengthInSec;
    double m_shiftLengthInSec;
    double m_minSubsegmentDuration;
};

// One list per segment, in segment order: its sub-segments longer than minDuration.
std::vector<std::vector<Subsegment>> getSubsegments(const std::vector<SpeechSegment>& segments, double window,
                                                    double shift, double minDuration);

// Windows every shift seconds from start; the last is cut at start + duration. A
// segment no longer than one window gives one sub-segment. A window or shift of 0 or
// less is refused with COMMON::VmsInvalidParameterException.
std::vector<Subsegment> splitIntoSubsegments(double start, double window, double shift, double duration);

// One row per vector, as wide as the longest; a shorter vector of n samples is
// repeated whole, then its last (width mod n) samples fill the row.
Containers::Matrix buildPaddedMatrix(const std::vector<std::vector<float>>& rows);

}  // namespace NIVRA::ASR
