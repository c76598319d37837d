#pragma once
// The graph step that mutes its stream: while "volumeFactor" is 0 every frame is
// replaced by silence of the same length; any other valid factor (0 to 1) passes
// frames unchanged. The factor is a mute switch, not a gain.
//
// Threads: Start on the JavaScript thread; frames on the processing thread, which
// alone uses the factor and the silence buffer once the step is started.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Processor.h"

namespace Nivra::MediaSP {

class VolumeProcessor : public Processor {
public:
    VolumeProcessor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec);

    MediaSPErr Start(const std::string& streamId) override;

    // From 0 to 1 inclusive; not a number is refused too.
    bool IsVolumeFactorValid(float factor) const;

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override;

private:
    AudioFrameSpecPtr m_frameSpec;
    float m_volumeFactor = 1.0F;
    // Zeros are silence for both sample formats.
    std::vector<std::uint8_t> m_silence;
};

}  // namespace Nivra::MediaSP
