#pragma once
#include <string>

namespace NIVRA::ASR {

// One stretch of a stream spoken by one speaker, in seconds from the stream's start.
struct SpeakerTurn {
    double start = 0.0;
    double end = 0.0;
    std::string speaker;
};

}  // namespace NIVRA::ASR
