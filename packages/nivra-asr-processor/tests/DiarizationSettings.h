/*
 * Builds the audio, MFCC and sub-segment settings that feature extraction and the diarizer take,
 * each returned by value. The structs start value-initialised, so a field not set here is zero or
 * its declared default. The same window and hop appear in seconds and in samples across two of the
 * builders, so a change to one has to be carried to the others.
 */
#pragma once
// Settings of the diarization front end for the tests: 16 kHz, 25 ms windows every
// 10 ms, 512-point FFT, 32 mel bands without normalisation, 1.5 s sub-segments every
// 0.75 s.
#include <cmath>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-dsp/WindowFunctions.h"

namespace NIVRA::ASR::Testing {

inline AudioModelCfg diarizationAudioModel(std::uint64_t nSkip = 0) {
    AudioModelCfg cfg{};
    cfg.windowSize = 0.025f;
    cfg.windowStride = 0.01f;
    cfg.nFft = 512;
    cfg.sampleRate = 16000;
    cfg.log = true;
    cfg.nSkip = nSkip;
    return cfg;
}

inline MfccCfg diarizationMfcc() {
    MfccCfg cfg{};
    cfg.sampleRate = 16000;
    cfg.windowSize = 0.025f;
    cfg.windowStride = 0.01f;
    // Window and hop in samples: 0.025 s * 16000 = 400 and 0.01 s * 16000 = 160. They appear again
    // below as winLength and hopLength.
    cfg.nWindowSize = 400.0f;
    cfg.nWindowStride = 160.0f;
    cfg.nFft = 512;
    cfg.nMels = 32;
    cfg.lowFreq = 0.0f;
    // Half the sample rate, the highest frequency that 16 kHz audio can hold.
    cfg.highFreq = 8000.0f;
    cfg.preemph = 0.97f;
    cfg.center = true;
    cfg.magPower = 2.0f;
    cfg.power = 2.0f;
    cfg.logZeroGuardValue = 0x1p-24f;
    cfg.winLength = 400.0f;
    cfg.hopLength = 160.0f;
    // The buffer must have its size before hannWindow fills it, and 400 has to stay equal to
    // winLength.
    cfg.window.resize(400);
    NIVRA::DSP::hannWindow(cfg.window);
    cfg.normalization = "none";
    cfg.padTo = 0;
    cfg.padValue = 0.0f;
    return cfg;
}

// With the defaults, neighbouring sub-segments overlap by half: 1.5 s long, 0.75 s apart.
inline EmbExtCfg diarizationEmbExt(float window = 1.5f, float shift = 0.75f, float minDuration = 0.1f) {
    EmbExtCfg cfg{};
    cfg.sampleRate = 16000;
    cfg.windowLengthInSec = window;
    cfg.shiftLengthInSec = shift;
    cfg.minSubsegmentDuration = minDuration;
    return cfg;
}

}  // namespace NIVRA::ASR::Testing
