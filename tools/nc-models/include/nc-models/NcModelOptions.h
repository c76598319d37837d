#pragma once
// The shapes of the sample models: rates, windows, band compression, feature history
// and network widths. The defaults are those of the offline cleaner's model.
#include <cstddef>
#include <cstdint>
#include <string>

namespace NIVRA::NcModels {

struct NcModelOptions {
    // Width of the mask network's recurrent state: at least three units per band, for
    // the band's smoothed level, its noise floor and its distance to that floor.
    std::size_t units = 256;
    std::int32_t workingSampleRate = 16000;
    // Window duration in ms; the engine's latency table has 20, 30 and 32.
    std::int32_t workingFrameDuration = 32;
    // Band compression of the spectrum; 0 keeps one band per bin.
    std::int32_t compressRate = 3;
    // Windows of feature history in one network input.
    std::int32_t frameCount = 3;
    // Adds a voice-activity classifier that silences windows without speech.
    bool voiceActivity = false;
    std::size_t voiceActivityUnits = 16;
    // "VAD_0.0.2", a layer-normalised network sized to the classifier's bands, or
    // "VAD_0.0.1", whose input is fixed at 244 features: its section analyses 244
    // single bins in one window, which needs a window of at least 488 samples.
    std::string voiceActivityVersion = "VAD_0.0.2";
};

struct RingtoneModelOptions {
    std::size_t units = 16;
    std::int32_t workingSampleRate = 16000;
    std::int32_t workingFrameDuration = 32;
    std::int32_t compressRate = 3;
    std::int32_t frameCount = 4;
};

}  // namespace NIVRA::NcModels
