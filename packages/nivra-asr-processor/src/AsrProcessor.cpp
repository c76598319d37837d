/*
 * Turns frames of two-stream audio into timed words, and optionally speaker turns and sound
 * events, behind a processor template that forwards to one core object. Samples wait in a
 * per-stream buffer until they make a chunk, then are resampled, shifted into a window of past,
 * chunk and future, gated by voice decisions, run through the acoustic network and decoded. Both
 * streams share the networks, the decoder, the scratch tensors and a single result, while buffers
 * and decoding state are kept per stream. A stream's words are built on its last frame; one with
 * diarization gets its speakers and text stages only in the later flush. Optional stages may fail
 * without losing the words, though with masking on the words are then masked whole.
 */
#include "nivra-asr-processor/AsrProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ctc-decoder/Scorer.h"
#include "ctc-decoder/WordBoostTrie.h"
#include "nivra-asr-processor/AsrBeamDecoder.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/AsrStreamDecoder.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-audio-stream/NonFiniteSamples.h"
#include "nivra-asr-processor/Beautification.h"
#include "nivra-asr-processor/CustomVocabulary.h"
#include "nivra-asr-processor/DiarizationUtils.h"
#include "nivra-asr-processor/EmbeddingRefinement.h"
#include "nivra-asr-processor/FillerWordsRemover.h"
#include "nivra-asr-processor/FloatTensor.h"
#include "nivra-asr-processor/FrameDiarizer.h"
#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-asr-processor/PunctuatorCapitalizer.h"
#include "nivra-asr-processor/SoundEventDetector.h"
#include "nivra-asr-processor/SpeakerRealigner.h"
#include "nivra-asr-processor/SpeakerSegmentation.h"
#include "nivra-asr-processor/TextTagsApplier.h"
#include "nivra-asr-processor/ValidateAsrParams.h"
#include "nivra-asr-processor/Vad.h"
#include "nivra-asr-processor/WordTs.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/FrameManipulators.h"
#include "nivra-dsp/Stft.h"
#include "nivra-dsp/WindowFunctions.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "nivra_asrprocessor";
constexpr std::array<std::int32_t, 6> kFrameDurations{10, 15, 20, 30, 32, 40};
// Voice decisions are made on 15 ms frames of 16 kHz audio.
constexpr std::uint32_t kVoiceFrameMs = 15;
constexpr std::int32_t kVoiceRate = 16000;
// 16000 * 15 / 1000 gives 240 samples; multiplying before dividing keeps the integer result exact.
// voiceGate uses it to turn a count of voice frames into a sample offset.
constexpr std::int64_t kVoiceFrameSamples = kVoiceRate * kVoiceFrameMs / 1000;

using COMMON::VmsInvalidConfigurationException;
using COMMON::VmsInvalidParameterException;

// The output is cleared first, so a later call replaces what an earlier one wrote: flush
// overwrites the provisional words of a diarised stream this way.
void toResultWords(const std::vector<WordTs>& words, std::vector<AsrResultWord>& out) {
    out.clear();
    out.reserve(words.size());
    for (const WordTs& word : words)
        out.push_back({static_cast<float>(word.start), static_cast<float>(word.end), utf8ToWide(word.text),
                       static_cast<float>(word.confidence)});
}

// Masking asked for and no tags to go by: without them no rule tells a name from any
// other word, so every word's text becomes the mask, its time and confidence kept.
void maskWhole(std::vector<WordTs>& words) {
    for (WordTs& word : words) {
        word.text = PII_DATA_TAG;
        // The hotword is a further field of the word, so it is emptied too and nothing it held
        // outlives the mask.
        word.hotword.clear();
    }
}

// Joins a thread on every way out of the scope that started it.
class JoiningThread {
public:
    // The thread starts running inside this constructor, so whatever the body refers to must exist
    // before the object and outlive it.
    template <typename Body>
    explicit JoiningThread(Body body) : m_thread(std::move(body)) {}
    // Destroying a std::thread that is still joinable ends the process, so an exception in the
    // owning scope must pass through this join.
    ~JoiningThread() { join(); }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;
    // May be called early to wait at a chosen point; the joinable test makes the destructor's
    // second call do nothing.
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

}  // namespace

// Everything a processor holds; the template only forwards to it.
class RecognitionCore final : public ProcessorCore {
public:
    using Result = SpeechToText::ASR::ResultHandler::value_type;

    // The supplier is required and a null one throws; the handler may be null, and results are
    // then not reported.
    RecognitionCore(const Audio::MultiStreamDescriptor& descriptor, const AsrConfig& config,
                    std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
                    std::shared_ptr<SpeechToText::ASR::ResultHandler> handler);

    void setStreamDescriptor(const Audio::MultiStreamDescriptor& descriptor) override;
    void process(Audio::CompositeFrame<float>& frame) override;
    void flush() override;

private:
    // State of one audio stream, indexed like m_states. Positions and sizes here are in
    // stream-rate samples, except for the window and the diarization chunk, which are at the model
    // rate.
    struct Stream {
        // Stream-rate samples not yet taken into a chunk: [readPosition, writePosition).
        std::vector<float> ring;
        std::size_t readPosition = 0;
        std::size_t writePosition = 0;
        // Model-rate samples: past, chunk and future.
        std::vector<float> window;
        // Stream-rate samples in one chunk; zero until the first descriptor, so that the first
        // setStreamDescriptor allocates the ring.
        std::uint64_t chunkStep = 0;
        // The exact size that each frame other than the last must have.
        std::uint64_t frameSamples = 0;
        // Starts at zero, which no accepted descriptor has, so the first setStreamDescriptor
        // builds the resampler.
        std::int32_t rate = 0;
        FrameManipulator resample{nullptr};
        std::unique_ptr<Vad> vad;
        // One value per 15 ms frame of the window, oldest first, covering the past, the chunk and
        // the future. It starts as silence.
        std::vector<float> voiceHistory;
        // False when the newest chunk's look-ahead was cut from the input or the whole history was
        // silent; decodeChunk reads it to place the chunk's rows in the output.
        bool speech = false;
        std::uint64_t chunkCounter = 0;
        // Set once the last frame has been handled: process then refuses another last frame, and
        // flush may finalise the stream.
        bool lastFrameDone = false;
        // Makes a repeated flush harmless, since the end-of-stream work must run once.
        bool finalized = false;
        // Speakers are told apart in this stream, unless its diarization failed.
        bool diarized = false;
        // Stays set for the rest of the stream: later chunks skip the diarizer and the clustering
        // at flush is skipped too.
        bool diarizationFailed = false;
        // Its punctuation failed: its words go on as recognised, without the text stages.
        bool punctuationFailed = false;
        // The newest chunk at the model rate and its voice decisions, for the diarizer.
        std::vector<float> diarizationChunk;
        // Refilled for each gated chunk and empty otherwise, so the last chunk, which is not
        // gated, hands the diarizer no old decisions.
        std::vector<std::int16_t> voiceDecisions;
    };

    void checkSettings(const Audio::MultiStreamDescriptor& descriptor) const;
    void deriveGeometry();
    void completeFeatureSettings();
    void checkNetwork();
    void createStreamDecoder(std::uint16_t stream);

    void processStream(std::size_t s, const float* samples, std::size_t count, bool last);
    void appendToRing(Stream& stream, const float* samples, std::size_t count);
    void takeChunk(std::size_t s, std::size_t count, bool last);
    bool voiceGate(Stream& stream, const std::vector<float>& chunk, std::size_t& begin, std::size_t& end);
    void prepareAcousticInput(const float* samples, std::size_t count);
    void warmUpSilence();
    void decodeChunk(std::size_t s, bool skipped, bool last, std::uint64_t shift);
    void setUpDiarization(const AsrConfigReader& reader);
    // Runs an optional stage of stream s: a failure is logged as "<stage> of stream s
    // <outcome>: <what>" and answers false, and the stream goes on without that stage.
    // The line is built only on failure, so the per-chunk stages cost nothing for it.
    template <typename Stage>
    static bool optionalStage(std::size_t s, const char* stage, const char* outcome, Stage run);
    void diarizeChunk(std::size_t s, bool last);
    // The stream's words go on without speakers.
    void diarizationFailed(std::size_t s);
    void finishStream(std::size_t s, bool last);
    // The stream's sound events as "[Laughter]" words, noted in its result.
    std::vector<WordTs> soundEventStep(std::size_t s, const std::vector<FrameWordTs>& tokens);
    // The text stages, the speaker turns and beautification over the stream's words;
    // when they fail, the words as recognised in their speaker turns.
    void finishWords(std::size_t s, const std::vector<WordTs>& soundEvents, std::vector<std::string>& speakers);
    void textStages(std::size_t s, const std::vector<WordTs>& soundEvents, std::vector<std::string>& speakers);
    bool finalizeStream(std::size_t s);
    void alignSpeakers(AsrStreamState& state, const std::vector<SpeakerTurn>& turns);

    // One result for both streams, handed to the handler whole: when one stream ends first, the
    // other's entry goes out as it stands.
    Result m_result;
    std::shared_ptr<SpeechToText::ASR::ResultHandler> m_handler;
    std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> m_supplier;
    AsrConfig m_config;
    // Not only what was read: the constructor and its helpers write derived sizes, feature
    // settings and decoder choices into it, so the order of those steps matters.
    AsrParams m_params;
    std::array<Stream, 2> m_streams;
    // Filled by createStreamDecoder in call order, which must match the stream numbers, as the
    // rest of the code looks states up by stream index.
    std::vector<AsrStreamState> m_states;

    // The network's labels in output order. m_alphabet runs parallel to it, entry for entry.
    std::vector<std::string> m_tokens;
    std::vector<std::string> m_alphabet;
    std::shared_ptr<std::vector<unsigned char>> m_lmBytes;
    std::unique_ptr<CustomVocabulary> m_customVocabulary;
    // The decode step of both streams.
    std::unique_ptr<AsrStreamDecoder> m_decoder;

    std::shared_ptr<INFER::IExecutableNetwork> m_network;
    // Both point into the network's own list of input tensors and are not owned. m_length stays
    // null for a network with a single input, and that null selects other paths in voiceGate and
    // prepareAcousticInput.
    INFER::Tensor* m_audioSignal = nullptr;
    INFER::Tensor* m_length = nullptr;
    // The input's shape as the network declares it, before any reshape.
    INFER::TensorDescriptor m_inputShape;
    std::unique_ptr<DSP::Stft> m_stft;
    // Scratch shared by both streams: filled and used up within one chunk, so nothing here may be
    // expected to survive until the next.
    FloatTensor m_features;
    FrameBlock m_block;
    // Output rows for a chunk of silence, computed once by warmUpSilence and decoded in place of a
    // network run when a chunk is skipped.
    FrameBlock m_silentTokens;
    FrameBlock m_soundEvents;
    FrameBlock m_silentSoundEvents;
    std::unique_ptr<TextTagsApplier> m_textTags;
    std::unique_ptr<Beautification> m_beautification;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> m_vadNetwork;
    // One punctuation stage for both streams, with punctuation on.
    std::unique_ptr<PunctuatorCapitalizer> m_punctuator;

    std::shared_ptr<INFER::IExecutableNetwork> m_embeddingNetwork;
    std::shared_ptr<INFER::IExecutableNetwork> m_auxiliaryEmbeddingNetwork;
    std::unique_ptr<EmbeddingRefinement> m_refinement;
    // Exists only if one of the two word realignments is on; alignSpeakers uses it under the same
    // two flags.
    std::unique_ptr<SpeakerRealigner> m_realigner;
    std::unique_ptr<FrameDiarizer> m_diarizer;

    // Model-rate geometry, in single precision as the container's values are meant.
    std::int32_t m_rate = 0;
    // Duration of one output row: the model's stride times the step between feature windows.
    float m_frameSeconds = 0.0F;
    std::uint64_t m_windowSamples = 0;
    std::int32_t m_framesPerChunk = 0;
    std::int32_t m_framesPerChunkWithFuture = 0;

    // Keeps resampled samples within the 16-bit range, which a resampling filter can overshoot
    // near loud peaks.
    FrameManipulator m_clamp{makeClampManipulatorData(-32768.0F, 32767.0F)};
};

// Settings are checked first, then the acoustic network loads on a second thread while this one
// prepares the rest. Only after the join is the network inspected, and the stream buffers and the
// silent output rows come last because they need its tensors and the derived sizes.
RecognitionCore::RecognitionCore(const Audio::MultiStreamDescriptor& descriptor, const AsrConfig& config,
                                 std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
                                 std::shared_ptr<SpeechToText::ASR::ResultHandler> handler)
    : m_handler(std::move(handler)), m_supplier(std::move(supplier)), m_config(config) {
    // Every frame asks the supplier which streams end.
    if (!m_supplier)
        throw COMMON::VmsInvalidParameterException("ASR::Processor: No per-frame configuration supplier.");
    // Runs before any model is read, so a contradictory configuration fails quickly.
    checkSettings(descriptor);

    AsrConfigReader reader(m_config);
    reader.read();
    m_params = reader.getFpConfig();
    validateAsrParams(m_params, m_config);
    m_textTags = std::make_unique<TextTagsApplier>(reader, m_params.general.itnSpanMaxLen, m_config.enablePc,
                                                   m_config.enableItn, m_config.enableRepetitionRemoval,
                                                   m_config.enablePiiFiltering, m_config.enableCustomNamesGrouping);
    if (m_config.enableBeautification) {
        m_params.beautification.transitionWords = *reader.getBeautificationTransitionWords();
        m_params.beautification.fillerWords = *reader.getBeautificationFillerWords();
        m_beautification = std::make_unique<Beautification>(m_params.beautification);
    }

    // Declared outside the block so that it outlives the loader, which writes to it through a
    // reference. It may be read only after the join.
    std::exception_ptr loadFailure;
    {
        // Taken out before the thread starts and copied into it, so the loader does not touch the
        // reader while this thread goes on using it.
        const auto acoustic = reader.getAcousticInferConfig();
        const INFER::HardwareStatusCallback statusCallback = m_config.hardwareStatusCallback;
        // If a step below throws, the loader is joined while the stack unwinds, before loadFailure
        // and the members it writes are destroyed.
        JoiningThread loader([this, acoustic, statusCallback, &loadFailure] {
            // An exception leaving a thread's function would end the process, so it is stored here
            // and rethrown on the constructing thread.
            try {
                m_network = INFER::InferenceEngine::getInstance().loadNetwork(acoustic, statusCallback);
            } catch (...) {
                loadFailure = std::current_exception();
            }
        });

        // "<unk>", the vocabulary, and the blank last.
        const auto vocabulary = reader.getLmAsrVocab();
        m_tokens.reserve(vocabulary->size() + 2);
        m_tokens.emplace_back("<unk>");
        m_tokens.insert(m_tokens.end(), vocabulary->begin(), vocabulary->end());
        // The blank is an empty text, so it adds nothing to a word.
        m_tokens.emplace_back();
        // The decoder's label of token i is the character 100 + i, so that every token is
        // one character of the language model's words.
        for (std::size_t i = 0; i + 1 < m_tokens.size(); ++i)
            m_alphabet.push_back(codePointToUtf8(static_cast<std::uint32_t>(i + 100)));
        // The blank's label is empty as well, which keeps both lists the same length. A vocabulary
        // of two entries gives four tokens with the labels "d", "e", "f" and an empty one, as 100
        // is the code of "d".
        m_alphabet.emplace_back();
        m_lmBytes = reader.getLmAsr();
        if (m_config.enablePc) {
            m_punctuator = std::make_unique<PunctuatorCapitalizer>(reader, m_params, m_config.enableItn,
                                                                   m_config.enablePiiFiltering,
                                                                   m_config.enableRepetitionRemoval);
        }
        if (!m_config.customVocabulary.empty()) {
            m_customVocabulary = std::make_unique<CustomVocabulary>(m_config.customVocabulary, reader, m_params.cv);
        }

        if (m_config.diarizeInbound || m_config.diarizeOutbound)
            setUpDiarization(reader);
        // The diarizer is handed the same resampled chunks that enter the acoustic window, so both
        // models must work at one rate. The test applies even with diarization off.
        if (m_params.audioModel.sampleRate != m_params.diarization.audioModelDiariz.sampleRate)
            throw VmsInvalidConfigurationException("The working sampling rates of the models are different");
        // Must come before the diarizer, the voice detectors and setStreamDescriptor, since these
        // read the chunk, window and history sizes computed here.
        deriveGeometry();
        completeFeatureSettings();
        // Without a voice detector voiceDecisions stays empty, so the diarizer's setting is
        // changed here, before FrameDiarizer is built from m_params.
        if (m_config.enableVad)
            m_vadNetwork = reader.getVadInferConfig();
        else
            m_params.diarization.vadCfgDiariz.sad = "asr";
        if (m_config.diarizeInbound || m_config.diarizeOutbound) {
            DiarizationCfg& diarization = m_params.diarization;
            completeMelSettings(diarization.audioModelDiariz, diarization.mfccDiariz);
            if (m_config.enableAuxiliaryEmbeddings)
                completeMelSettings(diarization.audioModelDiarizAuxiliary, diarization.mfccDiarizAuxiliary);
            // Needs the embedding networks loaded by setUpDiarization and the completed mel
            // settings, so it cannot move above them.
            m_diarizer = std::make_unique<FrameDiarizer>(m_params, m_embeddingNetwork, m_auxiliaryEmbeddingNetwork);
            m_diarizer->initStreams(2);
        }

        // A custom vocabulary brings its own weights, beam size and cutoffs. The cutoffs are
        // written over those in m_params.lm because createStreamDecoder reads them from there, and
        // the other values from m_params.decoder; the reset interval is the same in both cases.
        if (m_customVocabulary) {
            const CvCfg& cv = m_params.cv;
            m_params.decoder = {cv.alpha, cv.beta, cv.beamSize, m_params.lm.offlineResetEvery};
            m_params.lm.cutoffProb = cv.cutoffProb;
            m_params.lm.cutoffTopN = cv.cutoffTopN;
        } else {
            m_params.decoder = {m_params.lm.offlineLongMemAlpha, m_params.lm.offlineLongMemBeta,
                                m_params.lm.offlineBeamSize, m_params.lm.offlineResetEvery};
        }
        // The first call also builds the decoder that both streams share, and each call appends a
        // state, so stream 0 must come first.
        createStreamDecoder(0);
        createStreamDecoder(1);
        // From here on either m_network is set or loadFailure holds the reason; before this line
        // neither may be read.
        loader.join();
    }
    if (loadFailure)
        std::rethrow_exception(loadFailure);
    // Compares the network's label count with m_tokens, so the vocabulary must be complete by now.
    checkNetwork();

    setStreamDescriptor(descriptor);
    // Stream 0 is the inbound side and stream 1 the outbound one; each is diarised on its own
    // setting.
    m_streams[0].diarized = m_config.diarizeInbound;
    m_streams[1].diarized = m_config.diarizeOutbound;
    if (m_config.enableVad) {
        for (Stream& stream : m_streams) {
            // Each stream has its own detector, because decisions follow one stream's audio, while
            // both are built from the same network configuration.
            stream.vad = std::make_unique<Vad>(m_params.vad, m_vadNetwork);
            stream.voiceHistory.assign(m_params.vad.windowFrames, 0.0F);
        }
        // Only with voice detection can a chunk be skipped, so only then are the rows for silence
        // needed.
        warmUpSilence();
    }
}

void RecognitionCore::checkSettings(const Audio::MultiStreamDescriptor& descriptor) const {
    const AsrConfig& c = m_config;
    if (c.enableItn && !c.enablePc)
        throw VmsInvalidConfigurationException("ITN can be enabled only if PC is enabled.");
    // Masking needs both switches, so this test covers punctuation too and does not rely on the
    // one above.
    if (c.enablePiiFiltering && !(c.enablePc && c.enableItn))
        throw VmsInvalidConfigurationException("PII filtering can be enabled only if ITN is enabled.");
    if (!c.enablePc && c.enableBeautification)
        throw VmsInvalidConfigurationException("Beautification can be enabled only if Pc is enabled.");
    if (!c.enablePc && c.enableCustomNamesGrouping)
        throw VmsInvalidConfigurationException("Custom names grouping can be enabled only if Pc is enabled.");
    // A duration must equal one of the listed values; 25 ms, for example, is refused although it
    // lies between two of them.
    const auto known = [](std::int32_t ms) {
        return std::find(kFrameDurations.begin(), kFrameDurations.end(), ms) != kFrameDurations.end();
    };
    if (!known(descriptor.frameDurationMs0) || !known(descriptor.frameDurationMs1))
        throw VmsInvalidConfigurationException("Wrong input frame duration.");
    if (descriptor.samplingRate0 <= 0 || descriptor.samplingRate1 <= 0)
        throw VmsInvalidConfigurationException("Wrong input sampling rate.");
}

// Called while the loader thread may still be loading the acoustic network, so both threads can be
// inside the inference engine at the same time.
void RecognitionCore::setUpDiarization(const AsrConfigReader& reader) {
    INFER::InferenceEngine& engine = INFER::InferenceEngine::getInstance();
    m_embeddingNetwork = engine.loadNetwork(reader.getDiarEmbeddingsInferConfig(), {});
    if (m_config.enableAuxiliaryEmbeddings)
        m_auxiliaryEmbeddingNetwork = engine.loadNetwork(reader.getDiarAuxiliaryEmbeddingsInferConfig(), {});
    DiarizationCfg& diarization = m_params.diarization;
    m_refinement = makeEmbeddingRefinement(diarization.embeddingRefinement);
    // A reference on purpose: switching off a realignment below must reach m_params, which
    // alignSpeakers reads later.
    RealignmentCfg& realignment = diarization.realignment;
    if (!m_config.enablePc)
        realignment.realignWordsWithPc = false;
    // One object serves both realignments, so it is built if either is on. It takes the language
    // model's bytes together with their size.
    if (realignment.realignWordsWithLm || realignment.realignWordsWithPc) {
        const auto lm = reader.getDiarLm();
        m_realigner = std::make_unique<SpeakerRealigner>(realignment.minNumberOfWords, realignment.maxNumberOfWords,
                                                         reinterpret_cast<const char*>(lm->data()), lm->size(),
                                                         realignment.logprobDiffThreshold);
    }
}

// Turns durations in seconds into samples, output rows and voice frames. With rows of 0.25 s, a
// chunk of 2 s and a past and future of 1 s each at 16000 Hz, a chunk is 32000 samples and 8 rows,
// 12 rows with the future, and the window holds 64000 samples.
void RecognitionCore::deriveGeometry() {
    GeneralCfg& general = m_params.general;
    m_rate = m_params.audioModel.sampleRate;
    m_frameSeconds = static_cast<float>(general.modelStride) * m_params.audioModel.windowStride;
    general.chunkSamples = static_cast<std::uint64_t>(static_cast<float>(m_rate) * general.chunkLen);
    const float chunkFrames = general.chunkLen / m_frameSeconds;
    m_framesPerChunk = static_cast<std::int32_t>(std::ceil(chunkFrames));
    m_framesPerChunkWithFuture = static_cast<std::int32_t>(std::ceil((general.chunkLen + general.future) / m_frameSeconds));
    // A chunk between whole output frames would give consecutive chunks a shared row.
    if (std::fabs(chunkFrames - std::nearbyint(chunkFrames)) > 1e-3F * std::max(1.0F, chunkFrames))
        throw VmsInvalidConfigurationException("ASR::Processor: chunkLen " + std::to_string(general.chunkLen) +
                                               " is not a whole number of output frames.");
    // The language model settings carry the row counts as well, so they must be set before these
    // settings are handed on.
    m_params.lm.chunkOutputFrames = m_framesPerChunk;
    m_params.lm.chunkFutureOutputFrames = m_framesPerChunkWithFuture;
    m_windowSamples =
        static_cast<std::uint64_t>(static_cast<float>(m_rate) * (general.chunkLen + general.past + general.future));

    if (m_config.enableVad) {
        VadCfg& vad = m_params.vad;
        vad.sampleRate = kVoiceRate;
        vad.frameDurationMs = kVoiceFrameMs;
        // About 66.7 voice frames make a second, and the products below are cut to whole frames: a
        // past of 1 s gives 66, not 67.
        const float perSecond = 1000.0F / static_cast<float>(kVoiceFrameMs);
        vad.pastFrames = static_cast<std::uint64_t>(general.past * perSecond);
        // Counted from the start of the window, so this is where the chunk ends and the future
        // begins, not the length of the chunk.
        vad.pastChunkFrames = static_cast<std::uint64_t>((general.past + general.chunkLen) * perSecond);
        vad.windowFrames = static_cast<std::uint64_t>((general.past + general.chunkLen + general.future) * perSecond);
    }
}

void RecognitionCore::completeFeatureSettings() {
    // The transform is built from the completed settings, so this call has to come first.
    completeMelSettings(m_params.audioModel, m_params.mfcc);
    m_stft = makeMelStft(m_params.mfcc);
}

// Finds the input tensors by name and checks types and counts once, so that the per-chunk code can
// cast the data pointers without looking again.
void RecognitionCore::checkNetwork() {
    // A reference, not a copy: the pointers kept below must lead to the network's own tensors,
    // whose data is filled before each run.
    auto& inputs = m_network->getInputTensors();
    const auto find = [&inputs](const char* name) -> INFER::Tensor* {
        for (INFER::Tensor& tensor : inputs)
            if (tensor.name == name)
                return &tensor;
        return nullptr;
    };
    m_audioSignal = find("audio_signal");
    if (m_audioSignal == nullptr)
        COMMON::handleAssert("Tensor \"audio_signal\" not found.", kSourceFile, __LINE__, "Processor");
    // With a single input there is no length to set, and m_length stays null.
    if (inputs.size() > 1) {
        m_length = find("length");
        if (m_length == nullptr)
            COMMON::handleAssert("Tensor \"length\" not found.", kSourceFile, __LINE__, "Processor");
        if (m_length->elementType != INFER::InferElementType::I64)
            COMMON::handleAssert("Wrong precision of length tensor.", kSourceFile, __LINE__, "Processor");
    }
    if (m_audioSignal->elementType != INFER::InferElementType::FP32)
        COMMON::handleAssert("Wrong precision of input tensor.", kSourceFile, __LINE__, "Processor");
    // Copied now because prepareAcousticInput reshapes the live tensor, after which a shape
    // declared dynamic could no longer be recognised as such.
    m_inputShape = *m_audioSignal;
    // The front output holds the sound event rows and the back one the token rows; decodeChunk and
    // warmUpSilence pick them by position.
    if (m_network->getOutputTensors().size() != 2)
        COMMON::handleAssert("Wrong number of output tensors.", kSourceFile, __LINE__, "Processor");
    // The rows are copied out as floats.
    for (const INFER::Tensor& output : m_network->getOutputTensors())
        if (output.elementType != INFER::InferElementType::FP32)
            COMMON::handleAssert("Wrong precision of output tensor.", kSourceFile, __LINE__, "Processor");
    // One label per token: "<unk>", the vocabulary and the blank. A dynamic width is
    // checked by the decoder at the first chunk.
    const std::vector<std::int64_t>& labels = m_network->getOutputTensors().back().shape;
    // A vocabulary of 1022 entries needs a network of 1024 labels, for "<unk>" and the blank. A
    // mismatch would shift or cut the labels, so it stops the construction.
    if (labels.size() == 3 && labels[2] > 0 && static_cast<std::uint64_t>(labels[2]) != m_tokens.size())
        throw VmsInvalidConfigurationException("ASR::Processor: the vocabulary gives " +
                                               std::to_string(m_tokens.size()) +
                                               " labels with \"<unk>\" and the blank, the network " +
                                               std::to_string(labels[2]) + ".");
}

// The decoder is built once, on the first call, from settings that hold for both streams; what
// differs per stream lives in the state appended at the end.
void RecognitionCore::createStreamDecoder(std::uint16_t stream) {
    if (!m_decoder) {
        const LmCfg& lm = m_params.lm;
        AsrStreamDecoderSettings settings;
        settings.labels = m_alphabet;
        settings.tokens = m_tokens;
        settings.beamSize = static_cast<std::size_t>(m_params.decoder.beamSize);
        settings.cutoffProb = lm.cutoffProb;
        settings.cutoffTopN = static_cast<std::size_t>(lm.cutoffTopN);
        settings.logInput = lm.logInput;
        settings.numProcesses = static_cast<std::size_t>(lm.numProcesses);
        settings.resetEvery = m_params.decoder.resetEvery;
        settings.contextChunks = m_params.general.contextFrameSize;
        // One scorer per distinct model for the whole process, kept while any stream holds it.
        settings.scorer = CTC::sharedScorer(m_params.decoder.alpha, m_params.decoder.beta,
                                            reinterpret_cast<const char*>(m_lmBytes->data()), m_lmBytes->size(),
                                            m_alphabet);
        if (!settings.scorer)
            COMMON::handleAssert("ASR LM scorer is not initialized.", kSourceFile, __LINE__, "operator ()");
        // User phrases reach the decoder twice: as a set in these shared settings and as weights
        // in the trie below.
        if (m_customVocabulary) {
            const auto& lines = m_customVocabulary->getUserLines();
            settings.phrases.insert(lines.begin(), lines.end());
        }
        m_decoder = std::make_unique<AsrStreamDecoder>(std::move(settings));
    }
    // Stays null without a custom vocabulary, and the state and decoder state are then made
    // without boosting.
    std::shared_ptr<CTC::WordBoostTrie> trie;
    if (m_customVocabulary) {
        const auto& weights = m_customVocabulary->getBoostWeights();
        const CvCfg& cv = m_params.cv;
        // Each stream gets a trie of its own, built from the same weights, so the two streams do
        // not share one.
        trie = std::make_shared<CTC::WordBoostTrie>(std::map<std::string, double>(weights.begin(), weights.end()),
                                                    cv.gamma, cv.adaptive, cv.allWeightsAreConstant);
    }
    // The recogniser's state and the decoder's state inside it are given the same trie and scorer
    // settings, so both must be created from one call.
    m_states.emplace_back(stream, m_params.decoder.resetEvery, m_decoder->settings().scorer, trie,
                          m_decoder->newDecoderState(trie));
}

// Runs at construction and again whenever the input format changes. Only the parts that depend on
// a changed value are rebuilt, so a stream whose format is unchanged keeps its samples and its
// resampler.
void RecognitionCore::setStreamDescriptor(const Audio::MultiStreamDescriptor& descriptor) {
    const std::array<std::pair<std::int32_t, std::int32_t>, 2> formats{
        std::pair{descriptor.frameDurationMs0, descriptor.samplingRate0},
        std::pair{descriptor.frameDurationMs1, descriptor.samplingRate1}};
    for (std::size_t s = 0; s < m_streams.size(); ++s) {
        Stream& stream = m_streams[s];
        const auto [durationMs, rate] = formats[s];
        const auto chunkStep =
            static_cast<std::uint64_t>(static_cast<float>(rate) * m_params.general.chunkLen);
        // Whole samples only: 10 ms at 11025 Hz is 110.25 and gives 110, and processStream then
        // expects exactly 110.
        const auto frameSamples = static_cast<std::uint64_t>(durationMs) * static_cast<std::uint64_t>(rate) / 1000;
        // The ring holds two chunks: a frame longer than one could not be taken whole.
        if (frameSamples > chunkStep)
            throw VmsInvalidConfigurationException("ASR::Processor: a frame of stream " + std::to_string(s) +
                                                   " is longer than a chunk.");
        // The resampler carries samples from one call to the next, so it is replaced only for a
        // new rate; rebuilding it each time would break the signal at the seam.
        if (rate != stream.rate) {
            stream.resample = FrameManipulator(makeResampleManipulatorData(static_cast<std::uint64_t>(rate),
                                                                           static_cast<std::uint64_t>(m_rate)));
        }
        stream.rate = rate;
        stream.frameSamples = frameSamples;
        // A new chunk size drops samples not yet taken, as they were recorded for the old one. The
        // ring has room for two chunks and one sample more, which appendToRing relies on.
        if (chunkStep != stream.chunkStep) {
            stream.chunkStep = chunkStep;
            stream.ring.assign(chunkStep * 2 + 1, 0.0F);
            stream.readPosition = stream.writePosition = 0;
        }
        // The window is at the model rate, so a change of the stream's rate leaves its audio in
        // place.
        if (stream.window.size() != m_windowSamples)
            stream.window.assign(m_windowSamples, 0.0F);
    }
}

// Feeds both streams and reports only when at least one of them ends. Words recognised before that
// stay in the stream states.
void RecognitionCore::process(Audio::CompositeFrame<float>& frame) {
    // Asked once per frame; both flags come from this one answer.
    const auto flags = (*m_supplier)();
    const std::array<bool, 2> last{flags.lastFrameStream0, flags.lastFrameStream1};
    const std::array<const std::vector<float>*, 2> samples{&frame.stream0, &frame.stream1};
    // The last-frame rules are checked for both streams before either takes samples, so a call
    // refused here changes nothing.
    for (std::size_t s = 0; s < 2; ++s) {
        if (!last[s])
            continue;
        if (m_streams[s].lastFrameDone)
            throw VmsInvalidParameterException("Last frame was already processed for stream" + std::to_string(s) + ".");
        if (samples[s]->empty())
            throw VmsInvalidParameterException("Empty last frame pushed for stream" + std::to_string(s) + ".");
    }
    // An empty frame that is not the last is passed over, which lets one stream go on while the
    // other has nothing to give.
    for (std::size_t s = 0; s < 2; ++s)
        if (!samples[s]->empty())
            processStream(s, samples[s]->data(), samples[s]->size(), last[s]);
    if (!last[0] && !last[1])
        return;
    // A stream that has not ended returns from this at once, so its part of the result is left
    // alone.
    finishStream(0, last[0]);
    finishStream(1, last[1]);
    if (m_handler)
        (*m_handler)(m_result);
}

// Despite its name the buffer does not wrap: unread samples stay in one piece and move to the
// front when the tail is too short. Fewer than one chunk is unread before each call and at most
// one chunk is added, so the two-chunk size is enough. With chunks of 4 samples the ring holds 9,
// and 3 unread plus 4 new ones fit.
void RecognitionCore::appendToRing(Stream& stream, const float* samples, std::size_t count) {
    if (stream.ring.size() - stream.writePosition < count) {
        std::copy(stream.ring.begin() + static_cast<std::ptrdiff_t>(stream.readPosition),
                  stream.ring.begin() + static_cast<std::ptrdiff_t>(stream.writePosition), stream.ring.begin());
        stream.writePosition -= stream.readPosition;
        stream.readPosition = 0;
    }
    // A non-finite sample becomes silence here, before the resampler's delay line could
    // carry it into every later sample.
    float* const appended = stream.ring.data() + stream.writePosition;
    std::copy(samples, samples + count, appended);
    Audio::replaceNonFiniteSamples(appended, count);
    stream.writePosition += count;
}

// Ordinary frames must have the agreed size; a last frame may have another length, shorter or
// longer.
void RecognitionCore::processStream(std::size_t s, const float* samples, std::size_t count, bool last) {
    Stream& stream = m_streams[s];
    if (!last && count != stream.frameSamples)
        throw VmsInvalidParameterException("Wrong input size.");
    // The samples go into the ring as they are: no copy per frame.
    if (!last) {
        appendToRing(stream, samples, count);
        // A frame is no longer than a chunk and less than a chunk was waiting, so a single test
        // suffices. With 320-sample frames and 32000-sample chunks, every hundredth frame
        // completes one.
        if (stream.writePosition - stream.readPosition >= stream.chunkStep)
            takeChunk(s, static_cast<std::size_t>(stream.chunkStep), false);
        return;
    }
    // A last frame may be longer than a chunk: it goes into the ring a chunk at a time,
    // and whole chunks are taken as ordinary ones while the rest would not fit the window.
    const std::size_t step = static_cast<std::size_t>(stream.chunkStep);
    // With chunks of 32000 samples and nothing waiting, a last frame of 70000 goes in as 32000,
    // 32000 and 6000. The first two are taken as ordinary chunks and the 6000 are left for the
    // final call.
    for (std::size_t offset = 0; offset < count;) {
        const std::size_t piece = std::min(step, count - offset);
        appendToRing(stream, samples + offset, piece);
        offset += piece;
        const std::size_t unread = stream.writePosition - stream.readPosition;
        const bool more = offset < count;
        // An estimate of the resampled size, rounded up with two samples to spare. takeChunk would
        // drop the oldest samples of a last chunk larger than the window, so such a rest gives up
        // one ordinary chunk first.
        const double modelSamples =
            std::ceil(static_cast<double>(unread) * m_rate / static_cast<double>(stream.rate)) + 2.0;
        // The last chunk keeps at least one sample.
        if (unread >= step && (more || (unread > step && modelSamples > static_cast<double>(m_windowSamples))))
            takeChunk(s, step, false);
    }
    // Whatever is left goes in one piece, even if it is shorter or longer than an ordinary chunk.
    takeChunk(s, stream.writePosition - stream.readPosition, true);
}

// Carries one chunk from the ring to the decoder: resample, clamp, shift the window, gate, infer,
// decode. Both streams use the same network and scratch tensors, so the steps from the input to
// decodeChunk must not be interleaved between streams.
void RecognitionCore::takeChunk(std::size_t s, std::size_t count, bool last) {
    Stream& stream = m_streams[s];
    // Copied out because the resampler takes ownership of its input, while the ring goes on being
    // used.
    std::vector<float> taken(stream.ring.begin() + static_cast<std::ptrdiff_t>(stream.readPosition),
                             stream.ring.begin() + static_cast<std::ptrdiff_t>(stream.readPosition + count));
    stream.readPosition += count;
    std::optional<std::vector<float>> resampled = stream.resample(std::move(taken));
    // A last fragment of a sample or two may give no sample at the model rate: the
    // stream then ends on the window as it stands, its look-ahead still to decode.
    const bool nothing = !resampled || resampled->empty();
    // An ordinary chunk must produce samples, or the window would lose its timing.
    if (nothing && !last)
        throw COMMON::VmsRuntimeErrorException("Failed to resample input audio frame.");
    std::vector<float> chunk = nothing ? std::vector<float>{} : *m_clamp(std::move(*resampled));

    // Shift the window by a chunk (or by what the last one holds) and put the new
    // samples behind the kept part; never more than the window holds.
    std::vector<float>& window = stream.window;
    const std::size_t size = window.size();
    // An ordinary chunk moves the window by the nominal size, even if the resampler gave a few
    // samples more or less, so the rows stay on a fixed grid. A last one moves it by what it
    // really holds, which may be zero.
    const std::size_t shift = std::min<std::size_t>(last ? chunk.size() : m_params.general.chunkSamples, size);
    // In a window of 64000 with a shift of 32000, a chunk of 31998 lands at 32000 and the final 2
    // samples are zeroed; a chunk of 32002 loses its 2 oldest samples.
    const std::size_t fresh = std::min(chunk.size(), shift);
    std::copy(window.begin() + static_cast<std::ptrdiff_t>(shift), window.end(), window.begin());
    std::copy(chunk.end() - static_cast<std::ptrdiff_t>(fresh), chunk.end(),
              window.begin() + static_cast<std::ptrdiff_t>(size - shift));
    std::fill(window.begin() + static_cast<std::ptrdiff_t>(size - shift + fresh), window.end(), 0.0F);

    // The diarizer gets the chunk as resampled, before it is trimmed to the window's shift.
    if (stream.diarized)
        stream.diarizationChunk = chunk;
    // Cleared for each chunk, because voiceGate is not called for a last one and old decisions
    // would otherwise be paired with new audio.
    stream.voiceDecisions.clear();
    std::size_t begin = 0;
    std::size_t end = size;
    bool skipped = false;
    // The last chunk always runs through the network: its number of rows depends on its length,
    // and the stored silent rows cover an ordinary chunk only.
    if (m_config.enableVad && !last)
        skipped = !voiceGate(stream, chunk, begin, end);
    if (!skipped) {
        // Only [begin, end) is fed in; without gating this is the whole window.
        prepareAcousticInput(window.data() + begin, end - begin);
        m_network->infer();
    }
    decodeChunk(s, skipped, last, shift);
}

// Decides whether the window is worth a network run and how much silence can be cut from its ends.
// Returns false if the chunk can be skipped; begin and end change only when it returns true.
bool RecognitionCore::voiceGate(Stream& stream, const std::vector<float>& chunk, std::size_t& begin, std::size_t& end) {
    // Assumed until a test below finds the look-ahead silent, so a value from the previous chunk
    // does not linger.
    stream.speech = true;
    std::vector<float> scaled(chunk.size());
    std::transform(chunk.begin(), chunk.end(), scaled.begin(), [](float x) { return x * 32768.0F; });
    const std::vector<std::int16_t> decisions = stream.vad->process(scaled);
    stream.voiceDecisions = decisions;
    std::vector<float>& history = stream.voiceHistory;
    // The newest decisions enter at the end and as many old ones leave at the front; a batch
    // longer than the history leaves only its latest part.
    const std::size_t entering = std::min(decisions.size(), history.size());
    std::copy(history.begin() + static_cast<std::ptrdiff_t>(entering), history.end(), history.begin());
    std::transform(decisions.end() - static_cast<std::ptrdiff_t>(entering), decisions.end(),
                   history.end() - static_cast<std::ptrdiff_t>(entering),
                   [](std::int16_t d) { return static_cast<float>(d); });

    const auto T = static_cast<std::int64_t>(history.size());
    // Without a length input the network cannot be told of a shorter window, so it gets the whole
    // window or is not run at all. One voiced frame anywhere in the history is enough to run it.
    if (m_length == nullptr) {
        const bool any = std::any_of(history.begin(), history.end(),
                                     [](float v) { return static_cast<std::int16_t>(v) != 0; });
        if (!any)
            stream.speech = false;
        return any;
    }
    // Sums over ranges cut to the history.
    const auto sum = [&history, T](std::int64_t from, std::int64_t to) {
        // Callers subtract or add margins freely, so a range may start below zero or end past the
        // history; an empty range sums to zero and counts as silence.
        from = std::clamp<std::int64_t>(from, 0, T);
        to = std::clamp<std::int64_t>(to, 0, T);
        std::int64_t total = 0;
        for (std::int64_t i = from; i < to; ++i)
            total = static_cast<std::int64_t>(static_cast<float>(total) + history[static_cast<std::size_t>(i)]);
        return total;
    };
    // In the history, [0, P) is the past, [P, Q) the chunk and [Q, T) the future.
    const auto P = static_cast<std::int64_t>(m_params.vad.pastFrames);
    const auto Q = static_cast<std::int64_t>(m_params.vad.pastChunkFrames);
    // The margin of 20 frames is 300 ms on both sides of the chunk, so a word starting just before
    // or ending just after it still counts as speech.
    if (sum(P - 20, Q + 20) == 0)
        return false;
    const GeneralCfg& general = m_params.general;
    const auto size = static_cast<std::size_t>(m_windowSamples);
    end = size;
    // If the future and the chunk's last 300 ms are silent, the look-ahead is cut off. The flag
    // cleared here tells decodeChunk that the output now ends with the chunk's own rows; without
    // it the wrong rows would be read.
    if (sum(Q - 20, T) == 0) {
        end -= std::min(size, static_cast<std::size_t>(static_cast<float>(m_rate) * general.future));
        stream.speech = false;
    }
    begin = 0;
    // The past can be dropped entirely only if the chunk's first 300 ms are silent too, so speech
    // does not begin right at the cut.
    if (sum(0, P + 20) == 0) {
        begin = static_cast<std::size_t>(static_cast<float>(m_rate) * general.past);
    } else {
        // Otherwise the latest 100 frames of the past, 1.5 s, are kept and only silence before
        // them goes. With P = 200 and the first 100 frames silent, the input starts at 100 * 240 =
        // 24000 samples.
        const std::int64_t silentPast = std::max<std::int64_t>(P - 100, 0);
        if (silentPast > 0 && sum(0, silentPast) == 0)
            begin = static_cast<std::size_t>(silentPast * kVoiceFrameSamples);
    }
    // Leaves at least one sample between begin and end when the cuts from both sides meet.
    begin = std::min(begin, end > 0 ? end - 1 : 0);
    return true;
}

// Fills the network's input from samples: mel features, then each row scaled to zero mean and unit
// deviation. The result stays in the tensors until the caller runs the network.
void RecognitionCore::prepareAcousticInput(const float* samples, std::size_t count) {
    // The same tensor goes in as samples and comes back as features, so its dimensions must be set
    // to one before the call.
    m_features.data.assign(samples, samples + count);
    m_features.dimensions = {static_cast<std::uint64_t>(count)};
    computeMelFeatures(true, m_params.audioModel, m_params.mfcc, *m_stft, m_features);
    if (m_features.dimensions.size() != 3)
        throw VmsInvalidParameterException("ASR::Processor: the features are not a {1, rows, columns} tensor.");
    const std::uint64_t rows = m_features.dimensions[1];
    const std::uint64_t columns = m_features.dimensions[2];
    // A network of variable input length takes the window's shape; a fixed one must
    // already have it.
    if (m_length != nullptr || INFER::isDynamicTensor(m_inputShape)) {
        m_network->reshapeTensor(*m_audioSignal, {1, static_cast<std::int64_t>(rows), static_cast<std::int64_t>(columns)});
    } else if (INFER::getTensorElementCount(*m_audioSignal) != static_cast<std::int64_t>(rows * columns)) {
        throw VmsInvalidParameterException("ASR::Processor: the window's features do not fit the network input.");
    }
    if (m_length != nullptr) {
        // The length counts feature columns, not samples, since the columns are the time steps.
        m_network->reshapeTensor(*m_length, {1});
        *static_cast<std::int64_t*>(m_length->data) = static_cast<std::int64_t>(columns);
    }
    // Read after the reshape, which may give the tensor other storage; a pointer taken earlier
    // could be stale.
    auto* input = static_cast<float*>(m_audioSignal->data);
    std::vector<float> row(static_cast<std::size_t>(columns));
    for (std::uint64_t r = 0; r < rows; ++r) {
        const float* values = m_features.data.data() + r * columns;
        row.assign(values, values + columns);
        const auto [deviation, mean] = meanAndStd(row);
        // The small term keeps the division finite for a constant row, such as digital silence:
        // the deviation is 0, each value equals the mean, and the row becomes zeros.
        const double scale = static_cast<double>(deviation) + 1e-5;
        for (std::uint64_t c = 0; c < columns; ++c)
            input[r * columns + c] = static_cast<float>((values[c] - mean) / scale);
    }
}

// Runs a full window of zeros and keeps the rows of its chunk part. It overwrites the shared input
// and features, which does no harm here because no chunk has been processed yet.
void RecognitionCore::warmUpSilence() {
    const std::vector<float> silence(static_cast<std::size_t>(m_windowSamples), 0.0F);
    prepareAcousticInput(silence.data(), silence.size());
    m_network->infer();
    // The first count goes back from the end of the output and the second says how many rows to
    // take: 12 and 8 skip the past, take the chunk's 8 rows and leave the 4 of the future.
    copyFramesToTensor(m_network->getOutputTensors().back(), m_framesPerChunkWithFuture, m_framesPerChunk,
                       m_silentTokens);
    if (m_config.enableSoundEvents)
        copyFramesToTensor(m_network->getOutputTensors().front(), m_framesPerChunkWithFuture, m_framesPerChunk,
                           m_silentSoundEvents);
}

// Picks the rows that belong to the new chunk, decodes them and then runs the per-chunk optional
// stages. Rows are counted from the end of the output, so a cut at the front of the input does not
// matter.
void RecognitionCore::decodeChunk(std::size_t s, bool skipped, bool last, std::uint64_t shift) {
    Stream& stream = m_streams[s];
    std::int32_t before = m_framesPerChunkWithFuture;
    std::int32_t count = m_framesPerChunk;
    if (last) {
        // On the last chunk the look-ahead is decoded too, as no later chunk will bring it. A
        // shift of 16000 samples at 16000 Hz plus 1 s of future makes 2 s, or 8 rows of 0.25 s,
        // reaching to the end of the output.
        const float seconds = static_cast<float>(shift) / static_cast<float>(m_rate) + m_params.general.future;
        before = count = static_cast<std::int32_t>(std::ceil(seconds / m_frameSeconds));
    } else if (m_config.enableVad && !stream.speech) {
        // The future was cut off the input.
        before = count;
    }
    // Stands for a skipped chunk, so decoding still advances by a chunk of rows and later words
    // keep their times.
    const FrameBlock* block = &m_silentTokens;
    if (!skipped) {
        copyFramesToTensor(m_network->getOutputTensors().back(), before, count, m_block);
        block = &m_block;
    }
    // A skipped chunk adds rows here as well, so the sound events stay on the same frame count as
    // the tokens.
    if (m_config.enableSoundEvents) {
        if (!skipped)
            copyFramesToTensor(m_network->getOutputTensors().front(), before, count, m_soundEvents);
        m_states[s].appendAuxiliaryOutput(skipped ? m_silentSoundEvents : m_soundEvents);
    }
    m_decoder->decodeStep(m_states[s], *block, last);
    // The counter counts the chunks decoded before this one: chunks 2, 2 + N, ... and the last.
    if (m_punctuator && !stream.punctuationFailed &&
        (stream.chunkCounter % m_params.general.pcPunctuateEvery == 1 || last)) {
        const bool punctuated = optionalStage(s, "the punctuation", "failed",
                                              [this, s] { m_punctuator->punctuateWordsForOneStream(m_states[s]); });
        // The stage is not tried again on this stream, and finishWords leaves out the text stages,
        // which depend on it.
        if (!punctuated)
            stream.punctuationFailed = true;
    }
    // Comes after decoding because the diarizer is given the stream state along with the audio.
    if (stream.diarized)
        diarizeChunk(s, last);
    ++stream.chunkCounter;
}

// The two handlers cover standard exceptions and the assertion type; anything else passes through
// to the caller. Changes the stage made before it failed are not undone, so a caller that needs
// the old values must keep a copy, as finishWords does.
template <typename Stage>
bool RecognitionCore::optionalStage(std::size_t s, const char* stage, const char* outcome, Stage run) {
    std::string what;
    try {
        run();
        return true;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (const COMMON::VmsAssertException& e) {
        what = e.what();
    }
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Error, std::string("ASR::Processor: ") + stage +
                                                                        " of stream " + std::to_string(s) + " " +
                                                                        outcome + ": " + what);
    return false;
}

// Adds the new chunk's speaker embeddings to the stream state; who speaks is decided only at
// flush, over the whole stream.
void RecognitionCore::diarizeChunk(std::size_t s, bool last) {
    Stream& stream = m_streams[s];
    if (stream.diarizationFailed)
        return;
    AsrStreamState& state = m_states[s];
    const bool diarized = optionalStage(s, "the speakers", "could not be found", [&] {
        const auto [main, auxiliary] = m_diarizer->processFrame(stream.diarizationChunk, stream.voiceDecisions, state,
                                                                s, last, static_cast<float>(kVoiceFrameMs));
        // No embeddings for this chunk is a normal outcome, not a failure, so the stream stays
        // diarised.
        if (main.timestamps.empty())
            return;
        state.addStreamEmbeddings(main, auxiliary);
        // Clustering reads the refined rows; without a refinement they are the main ones.
        state.addEmbeddings(main.embeddings, main.timestamps, m_refinement.get());
    });
    if (!diarized)
        diarizationFailed(s);
}

void RecognitionCore::diarizationFailed(std::size_t s) {
    m_streams[s].diarizationFailed = true;
    // Labels that may be half made are dropped, and an empty list makes the later stages treat the
    // words as having no speakers.
    m_states[s].wordSpeakers.clear();
}

// Turns a finished stream's tokens into result words. With diarization it stops at provisional
// words; otherwise all remaining stages run here and flush has nothing to add.
void RecognitionCore::finishStream(std::size_t s, bool last) {
    if (!last)
        return;
    AsrStreamState& state = m_states[s];
    const auto tokens = state.getTokens();
    state.words = convertWordsToSeconds(tokens, static_cast<std::int32_t>(m_params.general.decoderDelay),
                                        m_params.general.tokenDurationInSec);
    m_streams[s].lastFrameDone = true;
    // A diarised stream's words are provisional until flush gives them their speakers
    // and the text stages; they carry seconds like every other result, and with
    // masking on they go out masked whole, as no text stage has run on them yet.
    if (m_streams[s].diarized) {
        // A copy, so that masking touches only what goes out now; the words in the state stay as
        // recognised.
        std::vector<WordTs> provisional = state.words;
        if (m_config.enablePiiFiltering)
            maskWhole(provisional);
        toResultWords(provisional, m_result.streams[s].words);
        return;
    }
    const std::vector<WordTs> soundEvents = soundEventStep(s, tokens);
    // Noted sound events remain in the result even when the stream has no words.
    if (state.words.empty())
        return;
    // An empty list means no speakers are known, and the later stages then work on the text as a
    // whole.
    std::vector<std::string> noSpeakers;
    finishWords(s, soundEvents, noSpeakers);
    toResultWords(state.words, m_result.streams[s].words);
}

// Returns the events as timed words for merging later, or nothing if the feature is off, no event
// is found or the search fails.
std::vector<WordTs> RecognitionCore::soundEventStep(std::size_t s, const std::vector<FrameWordTs>& tokens) {
    if (!m_config.enableSoundEvents)
        return {};
    // Like the other optional stages, sound events that cannot be found never cost the
    // stream its words.
    std::vector<FrameWordTs> events;
    if (!optionalStage(s, "the sound events", "could not be found", [&] {
            events = SoundEventDetector::getTimestamps(m_states[s].auxiliaryOutput, m_params.sed);
        }))
        return {};
    if (events.empty())
        return {};
    // Each stream comes here once, from finishStream without diarization or from finalizeStream
    // with it, so the tag is not added twice.
    m_result.streams[s].soundEvents.push_back(LAUGHTER_TAG);
    // Timed among the tokens, so that an event gives way to the word it overlaps.
    std::vector<FrameWordTs> merged;
    merged.reserve(tokens.size() + events.size());
    // std::merge passes the event first, so an event goes ahead only if it starts strictly
    // earlier; on equal start frames the token comes first.
    std::merge(tokens.begin(), tokens.end(), events.begin(), events.end(), std::back_inserter(merged),
               [](const FrameWordTs& event, const FrameWordTs& token) { return event.startFrame < token.startFrame; });
    std::vector<WordTs> timed = convertWordsToSeconds(merged, static_cast<std::int32_t>(m_params.general.decoderDelay),
                                                      m_params.general.tokenDurationInSec);
    // The tokens were needed only for the timing, so just the event words are kept.
    timed.erase(std::remove_if(timed.begin(), timed.end(), [](const WordTs& word) { return word.text != LAUGHTER_TAG; }),
                timed.end());
    return timed;
}

// Works on state.words and the speakers in place. They end either fully processed or as recognised
// with masking applied if asked for, but not half processed.
void RecognitionCore::finishWords(std::size_t s, const std::vector<WordTs>& soundEvents,
                                  std::vector<std::string>& speakers) {
    AsrStreamState& state = m_states[s];
    // Done before the copies below, so the fallback also gets the smoothed speakers.
    if (!speakers.empty())
        smoothSingleOccurrenceSpeakers(speakers, state.words);
    // The text stages change both lists as they go, so a failure halfway could leave them
    // different in length or partly masked.
    const std::vector<WordTs> recognised = state.words;
    const std::vector<std::string> recognisedSpeakers = speakers;
    // After a punctuation failure the text stages are not started at all.
    if (!m_streams[s].punctuationFailed &&
        optionalStage(s, "the text stages", "failed", [&] { textStages(s, soundEvents, speakers); }))
        return;
    state.words = recognised;
    speakers = recognisedSpeakers;
    // Masking normally happens in the text stages, so the restored words are unmasked and must not
    // go out as they are.
    if (m_config.enablePiiFiltering) {
        maskWhole(state.words);
        COMMON::Logger::getInstance().log(
            COMMON::Logger::Level::Error,
            "ASR::Processor: the words of stream " + std::to_string(s) + " are masked whole: its " +
                (m_streams[s].punctuationFailed ? "punctuation" : "text stages") + " failed");
    }
    std::vector<SpeakerSegment>& segments = m_result.streams[s].speakers;
    // The failed attempt may already have written segments that belong to the discarded words.
    segments.clear();
    if (!optionalStage(s, "the speaker turns", "failed", [&] {
            splitIntoSpeakerSegments(speakers, state.words, state.embeddings, state.embeddingTimes,
                                     state.auxEmbeddings, state.auxEmbeddingTimes, segments, false);
        }))
        segments.clear();
}

// The order matters: tags first, while words and tags still match one to one, then sound events,
// filler removal, speaker turns and beautification. A throw from here makes finishWords restore
// the words.
void RecognitionCore::textStages(std::size_t s, const std::vector<WordTs>& soundEvents,
                                 std::vector<std::string>& speakers) {
    AsrStreamState& state = m_states[s];
    std::vector<WfstSpanTs> spans =
        toWfstSpansTs(state.wfstSpans, state.words, static_cast<std::int32_t>(m_params.general.decoderDelay),
                      m_params.general.tokenDurationInSec);
    m_textTags->apply(state.wordItnTags, spans, state.words, state.pcTags, speakers);
    if (!soundEvents.empty()) {
        // Adds words that have no tags or speakers yet; the calls below bring those lists back
        // into step with the longer word list.
        mergeWordsByTime(soundEvents, state.words);
        if (speakers.empty())
            assignTagsToSoundEvents(state.words, state.pcTags);
        else
            assignSpeakerLabelsToSoundEvents(state.words, speakers, state.pcTags);
    }
    if (m_beautification) {
        if (speakers.empty() && !state.words.empty()) {
            // With no speaker turns the text is one piece, so its first word gets the capital and
            // its last the sentence end.
            capitalizeFirstLetter(state.words.front().text);
            ensureSentenceEnd(state.words.back().text);
        }
        // Words go together with their tags and speakers, so the three lists keep matching; the
        // turns are split only after that.
        removeFillerWordsAndRepetitions(m_params.beautification.fillerWords, m_config.enableRepetitionRemoval,
                                        state.words, state.pcTags, speakers);
    }
    // Without speakers there are no turns, and beautification works on the whole text.
    std::vector<SpeakerSegment>& segments = m_result.streams[s].speakers;
    splitIntoSpeakerSegments(speakers, state.words, state.embeddings, state.embeddingTimes, state.auxEmbeddings,
                             state.auxEmbeddingTimes, segments, m_beautification != nullptr);
    if (m_beautification) {
        std::vector<SpeakerSegment> wholeText;
        m_beautification->beautify(m_params.diarization.realignment.silenceThreshold, state.words,
                                   speakers.empty() ? wholeText : segments);
    }
}

// Does the work left at the end of a diarised stream and returns true if the result changed.
// Before the last frame it returns false without marking the stream, so an early flush does not
// spoil a later one.
bool RecognitionCore::finalizeStream(std::size_t s) {
    Stream& stream = m_streams[s];
    if (!stream.lastFrameDone || stream.finalized)
        return false;
    // Set before the work starts, so a failure further down does not lead to a second run on a
    // half-changed state.
    stream.finalized = true;
    // Only a diarised stream has work left at its end.
    if (!stream.diarized)
        return false;
    AsrStreamState& state = m_states[s];
    const GeneralCfg& general = m_params.general;
    const auto tokens = state.getTokens();
    const std::vector<WordTs> soundEvents = soundEventStep(s, tokens);
    // The words must exist before the speakers are aligned, because speakers are matched to them
    // by time.
    state.words = convertWordsToSeconds(tokens, static_cast<std::int32_t>(general.decoderDelay),
                                        general.tokenDurationInSec);
    // Speakers that cannot be found never cost the stream its words.
    if (!stream.diarizationFailed &&
        !optionalStage(s, "the speakers", "could not be found", [&] {
            // Clustering sees the embeddings of the whole stream at once, which is why speakers
            // cannot be final any earlier.
            alignSpeakers(state, m_diarizer->getClusterer().predict(state.refinedEmbeddings,
                                                                    state.refinedEmbeddingTimes, state.speechItems));
        }))
        diarizationFailed(s);
    // The state's own speaker list is passed and changed in place; after a diarization failure it
    // is empty.
    if (!state.words.empty())
        finishWords(s, soundEvents, state.wordSpeakers);
    // Replaces the provisional words sent at the last frame, also when there are none.
    toResultWords(state.words, m_result.streams[s].words);
    return true;
}

// Gives each word the speaker whose turn overlaps it most, then lets the realignments correct the
// labels. Without turns the words stay without speakers.
void RecognitionCore::alignSpeakers(AsrStreamState& state, const std::vector<SpeakerTurn>& turns) {
    state.wordSpeakers.clear();
    if (turns.empty())
        return;
    std::vector<std::string> speakers = alignWordsWithSpeakersWithMaxOverlap(state.words, turns);
    const RealignmentCfg& realignment = m_params.diarization.realignment;
    // Realignment by language model goes first, and the one by punctuation works on its output
    // when both are on.
    if (realignment.realignWordsWithLm)
        m_realigner->realignWordsWithLm(state.words, speakers);
    if (realignment.realignWordsWithPc)
        speakers = m_realigner->realignWordsWithPc(state.pcTags, speakers);
    // Stored only when every step has succeeded; if one throws, the list stays empty from the
    // clear above.
    state.wordSpeakers = std::move(speakers);
}

void RecognitionCore::flush() {
    // Both calls are made before the test, since putting them into the condition would skip stream
    // 1 whenever stream 0 had changed. The handler then gets one result with both streams.
    const bool first = finalizeStream(0);
    const bool second = finalizeStream(1);
    if ((first || second) && m_handler)
        (*m_handler)(m_result);
}

// The base class takes the descriptor and the core does all the work, so a throw from the core's
// constructor leaves no processor behind.
template <typename F, typename D>
Processor<F, D>::Processor(const D& descriptor, const AsrConfig& config,
                           std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
                           std::shared_ptr<SpeechToText::ASR::ResultHandler> handler)
    : FrameProcessorWithStreamDescriptor<F, D>(descriptor),
      m_core(std::make_unique<RecognitionCore>(descriptor, config, std::move(supplier), std::move(handler))) {}

// The constructor's body is visible only in this source, so the one combination in use is
// instantiated here for other sources to link against.
template Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>::Processor(
    const Audio::MultiStreamDescriptor&, const AsrConfig&,
    std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier>, std::shared_ptr<SpeechToText::ASR::ResultHandler>);

// Returns a ready processor, with its models loaded, or throws what the construction threw.
std::shared_ptr<Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>> makeAsrProcessor(
    const SDK::ProcessorContext& context, const Audio::MultiStreamDescriptor& descriptor, const AsrConfig& config,
    std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<SpeechToText::ASR::ResultHandler> handler) {
    static_cast<void>(context);
    return std::make_shared<Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>>(
        descriptor, config, std::move(supplier), std::move(handler));
}

}  // namespace NIVRA::ASR
