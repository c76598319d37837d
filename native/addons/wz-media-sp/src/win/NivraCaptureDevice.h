#pragma once
// Blocking reads of what applications play into the virtual speaker.
//
// Threads: Read on the source's reader thread; Open, Close and AudioSampleSpec on
// other threads (see NivraDeviceBase). Close cancels a blocked Read.
#include "win/NivraDeviceBase.h"

#include <vector>

namespace Nivra::MediaSP::Win {

class NivraCaptureDevice : public NivraDeviceBase {
public:
    NivraCaptureDevice();

    MediaSPErr Open() override;
    MediaSPErr Close() override;
    // The format of what Read delivers: the "Nivra Audio" render endpoint's.
    MediaSP::AudioSampleSpec AudioSampleSpec() override;
    // The buffer points into the device's own storage until the next Read.
    std::pair<MediaFrameBuffer, MediaSPErr> Read();

    std::uint64_t DisconnectErrors() const { return DisconnectErrorCount.load(); }
    std::uint64_t ReadErrors() const { return ReadErrorCount.load(); }

private:
    std::vector<std::uint8_t> readBuffer;
    std::atomic<std::uint64_t> DisconnectErrorCount{0};
    std::atomic<std::uint64_t> ReadErrorCount{0};
};

}  // namespace Nivra::MediaSP::Win
