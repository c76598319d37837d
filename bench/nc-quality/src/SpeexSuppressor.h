#pragma once
// The speex preprocessor's denoiser with its default suppression depth; automatic gain,
// voice detection and dereverberation stay off (voice detection is off by default; setting
// it prints a warning on every instance).
#include "Suppressor.h"

namespace NIVRA::Bench {

class SpeexSuppressorFactory : public SuppressorFactory {
public:
    std::string name() const override { return "speexdsp"; }
    std::unique_ptr<Suppressor> make(int sampleRate) const override;
};

}  // namespace NIVRA::Bench
