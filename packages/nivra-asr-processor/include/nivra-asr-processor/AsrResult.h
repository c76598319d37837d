#pragma once
// The recognition result of both streams of a composite stream, as the processor
// hands it to its result handler.
#include <array>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrResultHandler.h"
#include "nivra-asr-processor/SpeakerSegment.h"

namespace NIVRA::ASR {

// Times in seconds, also in the provisional result of a diarised stream.
struct AsrResultWord {
    float start = 0.0F;
    float end = 0.0F;
    std::wstring text;
    float confidence = 0.0F;
};

struct AsrStreamResult {
    // Replaced as a whole at each write.
    std::vector<AsrResultWord> words;
    std::vector<SpeakerSegment> speakers;
    // "[Laughter]" once when the stream had a sound event.
    std::vector<std::string> soundEvents;
};

}  // namespace NIVRA::ASR

namespace NIVRA::SpeechToText::ASR {

// Stream 0, then stream 1.
struct ResultHandler::value_type {
    std::array<NIVRA::ASR::AsrStreamResult, 2> streams;
};

}  // namespace NIVRA::SpeechToText::ASR
