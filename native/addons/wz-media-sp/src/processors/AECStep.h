#pragma once
// What the echo monitor (far end) and the echo processor (near end) share: each
// announces its graph's format on its own side of a shared echo canceller at Start,
// withdraws it at Stop, and hands every frame to it in 10 ms chunks.
//
// Threads: Start and Stop on the JavaScript thread; frames on the graph's processing
// thread. The two steps of one sdk id run on two graphs' threads and meet in the
// canceller, whose lock serialises them chunk by chunk.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Processor.h"
#include "vms/IEchoCancellerSDK.h"

namespace Nivra::MediaSP {

class AECStep : public Processor {
public:
    static constexpr std::uint32_t ProcessingFrameDuration = 10;  // ms

    // Gives the registry reference of the canceller back.
    ~AECStep() override;

    MediaSPErr Start(const std::string& streamId) override;
    MediaSPErr Stop() override;

protected:
    AECStep(const char* name, const char* chunkOperation, std::string id, ProcessorType type, bool suspended,
            ProcessorSettings settings, std::uint64_t overrunThresholdUs, AudioFrameSpecPtr frameSpec,
            std::shared_ptr<IEchoCancellerSDK> echoCanceller);

    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override;

    // This step's side of the canceller.
    virtual void AnnounceSpec(const AudioFrameSpecPtr& spec) = 0;
    virtual std::int32_t ProcessChunk(float* chunk) = 0;
    virtual std::int32_t ProcessChunk(std::int16_t* chunk) = 0;

    IEchoCancellerSDK& EchoCanceller() { return *m_echoCanceller; }

private:
    template <typename Sample>
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessChunks(const MediaFrameBuffer& input, std::uint32_t chunks);

    const char* const m_name;
    const char* const m_chunkOperation;
    AudioFrameSpecPtr m_frameSpec;
    std::shared_ptr<IEchoCancellerSDK> m_echoCanceller;
    std::uint32_t m_processingFrameLen = 0;
};

}  // namespace Nivra::MediaSP
