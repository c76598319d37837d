/*
 * Overwrites bad float samples in the caller's buffer and keeps a running count, which also
 * decides whether a warning is due.
 */
#include "NonFiniteSampleGuard.h"

#include "Logging/Logging.h"
#include "nivra-audio-stream/NonFiniteSamples.h"

namespace Nivra::MediaSP {

void NonFiniteSampleGuard::Replace(const MediaFrameBuffer& frame, const AudioFrameSpecPtr& frameSpec,
                                   std::uint64_t frameIndex, const std::string& graphId,
                                   const std::string& streamId) {
    // Comes before the early return, so the count restarts even when the first frame is not
    // examined.
    if (frameIndex == 0) {
        m_replaced = 0;
    }
    if (!frameSpec || frameSpec->sampleSpec.format != AudioSampleFormat::Float || frame.data == nullptr) {
        return;
    }
    // The capturer's frames are float-aligned buffers of whole samples.
    const std::size_t replaced = NIVRA::Audio::replaceNonFiniteSamples(reinterpret_cast<float*>(frame.data),
                                                                       frame.size / sizeof(float));
    if (replaced == 0) {
        return;
    }
    // Tested before the count is raised: 3 bad samples and later 2 log one line, with 3, and leave
    // the count at 5.
    if (m_replaced == 0) {
        NIVRA_LOG_WARN(
            "Graph::frameCB(). {} input samples that were NaN or infinite were replaced by 0; later ones are replaced "
            "without a log line. Id: {}, StreamId: {}",
            replaced, graphId, streamId);
    }
    m_replaced += replaced;
}

}  // namespace Nivra::MediaSP
