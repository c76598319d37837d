#pragma once
// The audio processing module's noise suppressor at its highest level, alone: every
// other stage of the module stays off.
#include "Suppressor.h"

namespace NIVRA::Bench {

class WebrtcSuppressorFactory : public SuppressorFactory {
public:
    std::string name() const override { return "webrtc-ns"; }
    std::unique_ptr<Suppressor> make(int sampleRate) const override;
};

}  // namespace NIVRA::Bench
