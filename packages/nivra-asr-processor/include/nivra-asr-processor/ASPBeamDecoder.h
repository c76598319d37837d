#pragma once
// The custom-vocabulary speller: for each word, a ranked list of other spellings
// under which the recogniser may write it. The word is cut into word pieces, the
// encoder reads them once, and the decoder writes new pieces one at a time under a
// beam search with length-normalised ordering.
//
// Threading: one caller; the networks' bound buffers make concurrent calls unsafe.
// Nothing is kept between calls.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "nivra-asr-processor/AspDecoderNetwork.h"
#include "nivra-asr-processor/AspEmbeddingNetwork.h"
#include "nivra-asr-processor/AspEncoderNetwork.h"
#include "nivra-asr-processor/AspSpelling.h"
#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/PositionalEncoding.h"
#include "nivra-inference-engine/AlbertTokenizer.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"

namespace NIVRA::ASR {

// One beam entry. A hypothesis is finished when its sequence ends with the end id.
struct AspBeamHypothesis {
    // Sum of the natural-log probabilities of the ids appended after the start id.
    float score = 0.0f;
    // Always one sequence (a batch of one), beginning with the start id.
    std::vector<std::vector<std::int64_t>> tokens;
    // Ids appended after the start id.
    std::uint64_t length = 0;
};

class ASPBeamDecoder {
public:
    // Loads the embedding network, builds the position table (an odd dModel is refused),
    // loads the encoder and the decoder and the tokenizer. The common words are kept
    // only when cfg.filterBeams is set.
    ASPBeamDecoder(const CvCfg& cfg, std::shared_ptr<const WordSet> commonWords,
                   const std::vector<unsigned char>& tokenizerBlob,
                   const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& embeddingConfiguration,
                   const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& encoderConfiguration,
                   const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& decoderConfiguration);

    // One list per word, in the words' order; filtered when filterBeams is set.
    std::vector<std::vector<AspSpelling>> decode(const std::vector<std::string>& words, std::uint64_t scoreDigits);
    // The start id, the word's piece ids, the end id, per word.
    std::vector<std::vector<std::int64_t>> encodeInputs(const std::vector<std::string>& words) const;
    // The spellings of the final beam list, in its order. A source longer than maxLen
    // has no rows in the position table: it is logged and gets no spelling. Network
    // outputs of another shape than documented are refused with an exception.
    std::vector<AspSpelling> decodeGivenInput(const std::vector<std::int64_t>& source, std::uint64_t scoreDigits);
    // Stops at the first spelling that lies more than beamThreshold below the one just
    // before it, and drops those that hold a common word.
    std::vector<AspSpelling> filterDecodedBeams(const std::vector<AspSpelling>& spellings) const;

private:
    // Embeds the ids, scales by the square root of dModel and adds the position rows,
    // in the embedding network's output buffer.
    INFER::Tensor& embed(const std::vector<std::int64_t>& ids);

    AspEmbeddingNetwork embedding;
    PositionalEncoding positionalEncoding;
    AspEncoderNetwork encoder;
    AspDecoderNetwork decoder;
    INFER::AlbertTokenizer tokenizer;
    std::uint64_t beamWidth;
    float alpha;
    std::uint64_t maxLen;
    bool filterBeams;
    float beamThreshold;
    std::shared_ptr<const WordSet> commonWords;
    std::int64_t sosId;
    std::int64_t eosId;
    std::int64_t padId;
};

}  // namespace NIVRA::ASR
