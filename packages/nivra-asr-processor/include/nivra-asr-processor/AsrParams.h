#pragma once
// The speech configuration record: every tunable of recognition, diarization, custom
// vocabulary, punctuation and beautification, read once from the container's "fpConfig"
// entry. Members marked "working" are filled by the processor when it starts, never by the
// reader. Nothing is preset: a record is valid only after a successful read.
#include <cstdint>
#include <string>
#include <vector>

#include "nivra-asr-processor/SpectralClustererCfg.h"

namespace NIVRA::ASR {

// "generalCfg"
struct GeneralCfg {
    float chunkLen;     // seconds of new audio per chunk
    float past;         // seconds of earlier audio before each chunk in the window
    float future;       // seconds of look-ahead after each chunk
    std::uint64_t modelStride;   // feature frames per network output frame
    std::uint64_t decoderDelay;  // output frames subtracted from a word's frame index
    double tokenDurationInSec;   // seconds per network output frame
    std::uint64_t contextFrameSize;  // chunks whose network output the history keeps
    std::uint64_t pcPunctuateEvery;  // punctuation interval in chunks
    std::uint64_t chunkSamples;      // working: audioModel.sampleRate x chunkLen
    std::uint64_t itnSpanMaxLen;     // longest span handed to inverse text normalisation
};

// "audioModelCfg", "audioModelCfgDiariz", "audioModelCfgDiarizAuxiliary"
struct AudioModelCfg {
    float windowSize;    // seconds
    float windowStride;  // seconds
    std::int32_t nFft;
    std::int32_t sampleRate;  // the rate the network works at
    bool log;                 // natural logarithm of the mel energies
    std::uint64_t nSkip;      // sub-segment thinning step of diarization scattering
};

// "mfccCfg", "mfccCfgDiariz", "mfccCfgDiarizAuxiliary"
struct MfccCfg {
    std::int32_t sampleRate;  // working: the paired AudioModelCfg's
    float windowSize;         // working: seconds, the paired AudioModelCfg's
    float windowStride;       // working: seconds, the paired AudioModelCfg's
    float nWindowSize;        // window length in samples
    float nWindowStride;      // hop in samples
    std::vector<float> window;  // working: symmetric Hann window of winLength samples
    std::int32_t nFft;          // working
    float lowFreq;              // working: always 0
    float highFreq;             // working: sampleRate / 2
    std::int32_t nMels;
    std::int32_t nMfcc;  // read, not used by the feature code
    float preemph;       // 0 switches pre-emphasis off
    bool center;         // reflect-pad by nFft / 2 on both sides
    float magPower;
    bool log;  // read, not used by the feature code
    float logZeroGuardValue;
    float power;      // 0 keeps the complex spectrum
    float winLength;  // working: nWindowSize, or nFft when that is 0
    float hopLength;  // working: nWindowStride, or winLength / 2 when that is 0
    std::string normalization;  // "per_feature" switches per-band normalisation on
    std::int32_t padTo;         // frames padded up to a multiple of this; 0: none
    float padValue;
};

// "pcCfg": punctuation and capitalisation
struct PcCfg {
    std::uint64_t windowSize;
    std::uint64_t contextThreshold;
    float questionThreshold;
    std::string upperId;
    std::string noPunctId;
    std::string lowerId;
    std::vector<std::string> punctIdsToLabels;
    std::vector<std::string> capitIdsToLabels;
    std::string punctMarks;
    std::string eosTokens;
};

// "itnCfg"
struct ItnCfg {
    float wfstThreshold;
};

// "wfstCfg"
struct WfstCfg {
    bool enableWfst;  // also decides whether the grammar entries are loaded
};

// "normalizationParams" inside "vadModelFpCfg"
struct VadNormalizationParams {
    std::vector<float> weight_MU;
    std::vector<float> weight_SD;
};

// "rescaleRange" inside "vadModelFpCfg"
struct VadRescaleRange {
    std::uint64_t filterRangeStart;
    std::uint64_t filterRangeEnd;
    std::int32_t coefficientNumber;
    float en;
    float ampl;
    bool rescale;
};

// "energyThresholdCut" inside "vadModelFpCfg"
struct VadEnergyThresholdCut {
    float cutRefEn;
    bool enable;
};

// "vadModelFpCfg" inside "vadCfg": the frame classifier's settings
struct VadModelFpCfg {
    std::int32_t workingSampleRate;     // Hz
    std::int32_t workingFrameDuration;  // ms
    std::int32_t step;
    std::int32_t compressRate;
    float lpsEps;
    std::int32_t frameCount;
    VadNormalizationParams normalizationParams;
    VadRescaleRange rescaleRange;
    VadEnergyThresholdCut energyThresholdCut;
};

// "vadCfg"
struct VadCfg {
    std::int32_t sampleRate;        // working: rate of the audio given to the detector (16000)
    std::uint32_t frameDurationMs;  // working: decision frame length (15)
    float probThreshold;            // a frame is speech when its score is greater
    std::uint16_t minK;             // erosion window: frames before
    std::uint16_t minH;             // erosion window: frames after
    std::uint16_t maxK;             // dilation window: frames before
    std::uint16_t maxH;             // dilation window: frames after
    bool binarize;                  // read, not used
    // working: past, past + chunkLen and past + chunkLen + future, in decision frames
    std::uint64_t pastFrames;
    std::uint64_t pastChunkFrames;
    std::uint64_t windowFrames;
    VadModelFpCfg vadModelFpCfg;
};

// The decoder settings in effect (all working).
struct DecoderCfg {
    double alpha;
    double beta;
    std::uint64_t beamSize;
    std::uint64_t resetEvery;
};

// "lmCfg"
struct LmCfg {
    double onlineLongMemAlpha;
    double offlineLongMemAlpha;
    double onlineLongMemBeta;
    double offlineLongMemBeta;
    std::uint64_t onlineBeamSize;
    std::uint64_t offlineBeamSize;
    std::uint64_t onlineResetEvery;
    std::uint64_t offlineResetEvery;  // chunks between full decodes with a decoder reset
    double cutoffProb;
    std::uint64_t cutoffTopN;
    std::int32_t logInput;
    std::uint64_t numProcesses;
    std::int32_t chunkOutputFrames;        // working: ceil(chunkLen / (modelStride x windowStride))
    std::int32_t chunkFutureOutputFrames;  // working: the same over chunkLen + future
};

// "vadCfgDiariz"
struct VadCfgDiariz {
    std::string sad;  // "asr" or "asr+vad"
    float minDurationOn;
    float minDurationOff;
    bool filterSpeechFirst;
    float onset;
    float offset;
    float padOnset;
    float padOffset;
    std::string scale;  // "absolute", "relative" or "percentile"
};

// "embExtCfg"
struct EmbExtCfg {
    std::int32_t sampleRate;
    float windowLengthInSec;
    float shiftLengthInSec;
    float minSubsegmentDuration;
};

// "realignmentCfg"
struct RealignmentCfg {
    std::uint64_t minNumberOfWords;
    std::uint64_t maxNumberOfWords;
    float logprobDiffThreshold;
    bool realignWordsWithLm;
    bool realignWordsWithPc;
    float silenceThreshold;
};

// "embeddingRefinementCfg"
struct EmbeddingRefinementCfg {
    bool apply;
    bool refineAffinity;
    std::uint64_t pValue;
    float temp;
    float multiplier;
    std::uint64_t contextSize;
};

// The nine diarization groups of the top level.
struct DiarizationCfg {
    VadCfgDiariz vadCfgDiariz;
    EmbExtCfg embExt;
    RealignmentCfg realignment;
    SpectralClustererCfg spectralClusterer;
    AudioModelCfg audioModelDiariz;
    AudioModelCfg audioModelDiarizAuxiliary;
    MfccCfg mfccDiariz;
    MfccCfg mfccDiarizAuxiliary;
    EmbeddingRefinementCfg embeddingRefinement;
};

// "cvCfg": custom vocabulary and spelling
struct CvCfg {
    std::uint64_t maxContexts;
    std::uint64_t maxContextsLength;
    std::uint64_t wordMinLength;
    double alpha;
    double beta;
    double gamma;
    double cutoffProb;
    std::uint64_t cutoffTopN;
    std::uint64_t beamSize;
    bool adaptive;
    double wordWeight;
    bool allWeightsAreConstant;
    bool applyAsp;  // also decides whether the spelling networks are loaded
    std::uint64_t dModel;
    bool filterBeams;
    float beamThreshold;
    std::uint64_t aspDecoderBeamWidth;
    float aspAlpha;
    std::uint64_t maxLen;
    std::int64_t sosId;
    std::int64_t eosId;
    std::int64_t padId;
};

// "beautificationCfg"
struct BeautificationCfg {
    std::uint64_t fullyQualifiedSentenceMinWordsCount;
    std::uint64_t fullyQualifiedSentenceMinCountToSplitSentence;
    std::uint64_t fakeSpeakerMaxWordsCount;
    std::vector<std::string> transitionWords;  // working: "beautificationTransitionWords"
    std::vector<std::string> fillerWords;      // working: "beautificationFillerWords"
    float confidenceGeometricMeanThreshold;
    std::uint64_t wordsNumberThreshold;
};

// "sedCfg": sound-event detection
struct SedCfg {
    float probabilityThreshold;
    std::uint64_t windowSize;
    std::uint64_t maxMergeDistance;
};

struct AsrParams {
    GeneralCfg general;
    AudioModelCfg audioModel;
    MfccCfg mfcc;
    PcCfg pc;
    ItnCfg itn;
    WfstCfg wfst;
    VadCfg vad;
    DecoderCfg decoder;  // working
    LmCfg lm;
    DiarizationCfg diarization;
    CvCfg cv;
    BeautificationCfg beautification;
    SedCfg sed;
};

}  // namespace NIVRA::ASR
