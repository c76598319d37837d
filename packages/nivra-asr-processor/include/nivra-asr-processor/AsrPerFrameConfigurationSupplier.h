#pragma once

namespace NIVRA::SpeechToText::ASR {

// Asked once per composite frame whether it is the last frame of each stream.
class PerFrameConfigurationSupplier {
public:
    struct value_type {
        bool lastFrameStream0;
        bool lastFrameStream1;
    };

    virtual value_type operator()() = 0;
    virtual ~PerFrameConfigurationSupplier() = default;
};

}  // namespace NIVRA::SpeechToText::ASR
