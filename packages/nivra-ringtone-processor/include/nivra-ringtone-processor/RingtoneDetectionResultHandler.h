#pragma once

namespace NIVRA::Audio::RingtoneDetection {

// Receives one ringtone score per stream frame.
class ResultHandler {
public:
    virtual void operator()(float score) = 0;
    virtual ~ResultHandler() = default;
};

}  // namespace NIVRA::Audio::RingtoneDetection
