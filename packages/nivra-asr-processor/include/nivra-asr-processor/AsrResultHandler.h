#pragma once

namespace NIVRA::SpeechToText::ASR {

// Receives the recognition results of both streams when they end, and again after
// a flush when finishing the streams changed a result.
class ResultHandler {
public:
    struct value_type;

    virtual void operator()(const value_type& result) = 0;
    virtual ~ResultHandler() = default;
};

}  // namespace NIVRA::SpeechToText::ASR
