#include "nivra-asr-processor/ValidateAsrParams.h"

#include <cmath>
#include <sstream>
#include <string>

#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

template <typename T>
std::string text(T value) {
    std::ostringstream out;
    out.precision(9);
    out << value;
    return out.str();
}

[[noreturn]] void refuse(const std::string& key, const std::string& value, const std::string& allowed) {
    throw COMMON::VmsInvalidConfigurationException("Invalid speech configuration: " + key + " is " + value +
                                                   ", allowed " + allowed + ".");
}

template <typename T>
void inRange(const std::string& key, T value, T low, T high) {
    if (!(value >= low && value <= high)) {
        refuse(key, text(value), text(low) + " to " + text(high));
    }
}

// A count of seconds: finite and not negative, or positive when positive is set.
void seconds(const std::string& key, double value, bool positive) {
    if (!std::isfinite(value) || value < 0.0 || (positive && value == 0.0) || value > kMaxWindowSeconds) {
        refuse(key, text(value), std::string(positive ? "above 0" : "0") + " to " + text(kMaxWindowSeconds));
    }
}

// The decoder's candidates of a frame: at least one, and a cumulative cut in (0, 1].
void checkCandidates(const std::string& group, std::uint64_t cutoffTopN, double cutoffProb) {
    if (cutoffTopN == 0) refuse(group + ".cutoffTopN", "0", "at least 1");
    if (!(cutoffProb > 0.0 && cutoffProb <= 1.0)) refuse(group + ".cutoffProb", text(cutoffProb), "above 0 to 1");
}

// An audio-model group with the mel group paired with it, by the sizes the feature
// set-up derives from them: window and hop in samples (from seconds when given,
// else from the samples of the mel group), the FFT length and the mel bands.
// strideInSeconds: the hop must be given in seconds, as network output frames of
// the acoustic group are timed by it.
void checkFeatures(const std::string& audioKey, const AudioModelCfg& audio, const std::string& mfccKey,
                   const MfccCfg& mfcc, bool strideInSeconds) {
    inRange(audioKey + ".sampleRate", audio.sampleRate, 1, kMaxModelSampleRate);
    seconds(audioKey + ".windowSize", audio.windowSize, false);
    seconds(audioKey + ".windowStride", audio.windowStride, strideInSeconds);
    inRange(audioKey + ".nFft", static_cast<std::int64_t>(audio.nFft), std::int64_t{0}, std::int64_t{kMaxFftSize});
    inRange(mfccKey + ".nMels", mfcc.nMels, 1, kMaxMelBands);
    if (mfcc.padTo > kMaxPadTo) {
        refuse(mfccKey + ".padTo", text(mfcc.padTo), "at most " + text(kMaxPadTo));
    }

    const double rate = audio.sampleRate;
    const bool windowInSeconds = audio.windowSize != 0.0f;
    const std::string windowKey = windowInSeconds ? audioKey + ".windowSize" : mfccKey + ".nWindowSize";
    const double window = windowInSeconds ? rate * audio.windowSize : mfcc.nWindowSize;
    if (!(window >= 1.0 && window <= static_cast<double>(kMaxFftSize))) {
        refuse(windowKey, text(windowInSeconds ? audio.windowSize : mfcc.nWindowSize),
               "a window of 1 to " + text(kMaxFftSize) + " samples");
    }
    // The FFT length derived from the window, as the feature set-up does, when 0.
    const double fft = audio.nFft != 0 ? audio.nFft : std::exp2(std::ceil(std::log2(window)));
    if (window > fft) {
        refuse(windowKey, text(windowInSeconds ? audio.windowSize : mfcc.nWindowSize),
               "a window of at most nFft = " + text(audio.nFft) + " samples");
    }
    const bool hopInSeconds = audio.windowStride != 0.0f;
    const double hop = hopInSeconds ? rate * audio.windowStride
                                    : (mfcc.nWindowStride != 0.0f ? mfcc.nWindowStride : window / 2.0);
    if (!(hop >= 1.0 && hop <= static_cast<double>(kMaxFftSize))) {
        refuse(hopInSeconds ? audioKey + ".windowStride" : mfccKey + ".nWindowStride",
               text(hopInSeconds ? audio.windowStride : mfcc.nWindowStride),
               "a hop of 1 to " + text(kMaxFftSize) + " samples");
    }
}

}  // namespace

void validateAsrParams(const AsrParams& params, const AsrConfig& config) {
    const GeneralCfg& general = params.general;
    seconds("generalCfg.chunkLen", general.chunkLen, true);
    seconds("generalCfg.past", general.past, false);
    seconds("generalCfg.future", general.future, false);
    const double window = static_cast<double>(general.past) + general.chunkLen + general.future;
    if (window > kMaxWindowSeconds) {
        refuse("generalCfg.past + chunkLen + future", text(window), "at most " + text(kMaxWindowSeconds));
    }
    inRange("generalCfg.modelStride", general.modelStride, std::uint64_t{1}, kMaxModelStride);
    // A word's time is (frame - decoderDelay) x tokenDurationInSec: the delay is a count of
    // output frames (read as unsigned, so -1 arrives as 2^64 - 1) within the longest window.
    if (!std::isfinite(general.tokenDurationInSec) || general.tokenDurationInSec <= 0.0 ||
        general.tokenDurationInSec > kMaxTokenSeconds) {
        refuse("generalCfg.tokenDurationInSec", text(general.tokenDurationInSec), "above 0 to " + text(kMaxTokenSeconds));
    }
    const auto maxDelay = static_cast<std::uint64_t>(kMaxWindowSeconds / general.tokenDurationInSec);
    if (general.decoderDelay > maxDelay) {
        const auto written = static_cast<std::int64_t>(general.decoderDelay);
        refuse("generalCfg.decoderDelay", written < 0 ? text(written) : text(general.decoderDelay),
               "0 to " + text(maxDelay));
    }
    inRange("generalCfg.contextFrameSize", general.contextFrameSize, std::uint64_t{1}, kMaxContextChunks);
    if (general.pcPunctuateEvery == 0) {
        refuse("generalCfg.pcPunctuateEvery", "0", "at least 1");
    }

    checkFeatures("audioModelCfg", params.audioModel, "mfccCfg", params.mfcc, true);
    if (params.audioModel.sampleRate * static_cast<double>(general.chunkLen) < 1.0) {
        refuse("generalCfg.chunkLen", text(general.chunkLen), "a chunk of at least one sample");
    }

    // The decoder settings in effect: the custom vocabulary's when one is given.
    if (config.customVocabulary.empty()) {
        inRange("lmCfg.offlineBeamSize", params.lm.offlineBeamSize, std::uint64_t{1}, kMaxBeamSize);
        checkCandidates("lmCfg", params.lm.cutoffTopN, params.lm.cutoffProb);
    } else {
        inRange("cvCfg.beamSize", params.cv.beamSize, std::uint64_t{1}, kMaxBeamSize);
        checkCandidates("cvCfg", params.cv.cutoffTopN, params.cv.cutoffProb);
    }
    inRange("lmCfg.numProcesses", params.lm.numProcesses, std::uint64_t{1}, kMaxProcesses);
    // 0 would commit every chunk's words with an advance of no frames.
    inRange("lmCfg.offlineResetEvery", params.lm.offlineResetEvery, std::uint64_t{1}, kMaxResetEvery);

    // A window of no frames would make every window sum 0 at the end of a stream.
    if (config.enableSoundEvents && params.sed.windowSize == 0) {
        refuse("sedCfg.windowSize", "0", "at least 1");
    }

    if (config.diarizeInbound || config.diarizeOutbound) {
        const DiarizationCfg& diarization = params.diarization;
        checkFeatures("audioModelCfgDiariz", diarization.audioModelDiariz, "mfccCfgDiariz", diarization.mfccDiariz,
                      false);
        if (config.enableAuxiliaryEmbeddings) {
            checkFeatures("audioModelCfgDiarizAuxiliary", diarization.audioModelDiarizAuxiliary,
                          "mfccCfgDiarizAuxiliary", diarization.mfccDiarizAuxiliary, false);
        }
        seconds("embExtCfg.windowLengthInSec", diarization.embExt.windowLengthInSec, true);
        seconds("embExtCfg.shiftLengthInSec", diarization.embExt.shiftLengthInSec, true);
    }
}

}  // namespace NIVRA::ASR
