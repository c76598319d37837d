/*
 * Proposes other spellings for a word with a transformer encoder and decoder driven by a beam
 * search. A word becomes token ids between a start and an end id, passes through the embedding and
 * the encoder once, and is then respelled token by token, with the decoder run anew for each
 * unfinished hypothesis. One embedding network serves source and target alike and its output is
 * changed in place, so a result of embed has to be used before the next call. The surviving
 * hypotheses are turned back into text with rounded scores and, if so configured, thinned out by
 * score gap and common words.
 */
#include "nivra-asr-processor/ASPBeamDecoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// The source unit that the decoder's failure reports name.
constexpr const char* kSourceUnit = "audio\\frame_processors\\asr\\src\\custom_vocbulary\\asp\\nivra_asraspbeamdecoder";

// Shape {1, 5, 256} gives 1280. An extent of zero or below makes the count 0, so that a negative
// one cannot turn into a huge unsigned size.
std::size_t elementCount(const std::vector<std::int64_t>& shape) {
    std::size_t count = 1;
    for (const std::int64_t extent : shape)
        count *= extent > 0 ? static_cast<std::size_t>(extent) : 0;
    return count;
}

std::vector<std::string> whitespaceWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!word.empty())
                words.push_back(std::move(word));
            // The move leaves word in an unspecified state; clear makes it an empty string again.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

}  // namespace

// The common words are kept only when beams are filtered. Otherwise the member is null, which
// filterDecodedBeams takes as no common words.
ASPBeamDecoder::ASPBeamDecoder(const CvCfg& cfg, std::shared_ptr<const WordSet> commonWords,
                               const std::vector<unsigned char>& tokenizerBlob,
                               const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& embeddingConfiguration,
                               const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& encoderConfiguration,
                               const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& decoderConfiguration)
    : embedding(embeddingConfiguration),
      positionalEncoding(cfg.dModel, cfg.maxLen),
      encoder(encoderConfiguration),
      decoder(decoderConfiguration),
      tokenizer(tokenizerBlob),
      beamWidth(cfg.aspDecoderBeamWidth),
      alpha(cfg.aspAlpha),
      maxLen(cfg.maxLen),
      filterBeams(cfg.filterBeams),
      beamThreshold(cfg.beamThreshold),
      commonWords(cfg.filterBeams ? std::move(commonWords) : nullptr),
      sosId(cfg.sosId),
      eosId(cfg.eosId),
      padId(cfg.padId) {}

// Gives one list per word, in the order of the words. A word without spellings still gets an empty
// list, so callers can rely on equal sizes.
std::vector<std::vector<AspSpelling>> ASPBeamDecoder::decode(const std::vector<std::string>& words,
                                                             std::uint64_t scoreDigits) {
    std::vector<std::vector<AspSpelling>> lists;
    for (const auto& source : encodeInputs(words)) {
        auto spellings = decodeGivenInput(source, scoreDigits);
        lists.push_back(filterBeams ? filterDecodedBeams(spellings) : std::move(spellings));
    }
    return lists;
}

std::vector<std::vector<std::int64_t>> ASPBeamDecoder::encodeInputs(const std::vector<std::string>& words) const {
    std::vector<std::vector<std::int64_t>> sources;
    sources.reserve(words.size());
    for (const auto& word : words) {
        std::vector<std::int64_t> source{sosId};
        for (const int id : tokenizer.encode(word))
            source.push_back(id);
        source.push_back(eosId);
        sources.push_back(std::move(source));
    }
    return sources;
}

// Returns the network's own output tensor after scaling it and adding the positions in place. The
// shape is checked first, since the loop and addTo write through it.
INFER::Tensor& ASPBeamDecoder::embed(const std::vector<std::int64_t>& ids) {
    INFER::Tensor& output = embedding.run(ids, {1, static_cast<std::int64_t>(ids.size())});
    if (output.shape.size() != 3 || output.shape[1] != static_cast<std::int64_t>(ids.size())) {
        throw COMMON::VmsInvalidParameterException("ASPBeamDecoder: the embedding of " + std::to_string(ids.size()) +
                                                   " ids is not of shape {1, " + std::to_string(ids.size()) +
                                                   ", dModel}");
    }
    // Scaling has to come before addTo, or the positions would be scaled as well. A dModel of 256
    // gives a factor of 16.
    const double scale = std::sqrt(static_cast<double>(positionalEncoding.dModel()));
    auto* data = static_cast<float*>(output.data);
    const std::size_t count = elementCount(output.shape);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<float>(data[i] * scale);
    positionalEncoding.addTo(output);
    return output;
}

std::vector<AspSpelling> ASPBeamDecoder::decodeGivenInput(const std::vector<std::int64_t>& source,
                                                          std::uint64_t scoreDigits) {
    // The size includes the start and end ids, so a word may have at most maxLen - 2 ids of its
    // own.
    if (source.size() > maxLen) {
        COMMON::Logger::getInstance().log(COMMON::Logger::Level::Error,
                                          "ASPBeamDecoder: a word of " + std::to_string(source.size()) +
                                              " ids is longer than maxLen " + std::to_string(maxLen) +
                                              " and gets no spellings");
        return {};
    }
    const INFER::Tensor& sourceVectors = embed(source);
    const INFER::Tensor& encoded = encoder.run(
        {static_cast<const float*>(sourceVectors.data), elementCount(sourceVectors.shape), sourceVectors.shape});
    const auto* encodedData = static_cast<const float*>(encoded.data);
    // A copy of the encoder output, so that memory stays valid through all decoder runs of the
    // search whatever happens to the network's buffer.
    const std::vector<float> memoryData(encodedData, encodedData + elementCount(encoded.shape));
    const AspFloats memory{memoryData.data(), memoryData.size(), encoded.shape};

    std::vector<AspBeamHypothesis> beams{{0.0f, {{sosId}}, 0}};
    // A hypothesis starts with one id and gains at most one per step, so maxLen - 1 steps keep it
    // within maxLen ids.
    const std::uint64_t steps = maxLen < 2 ? 0 : maxLen - 1;
    for (std::uint64_t step = 0; step < steps; ++step) {
        std::vector<AspBeamHypothesis> candidates;
        std::uint64_t finished = 0;
        for (const auto& hypothesis : beams) {
            if (hypothesis.tokens.size() != 1) {
                throw COMMON::VmsException("ASPBeamDecoder: tokens.size() != 1", kSourceUnit, 150, "decodeGivenInput");
            }
            const auto& sequence = hypothesis.tokens.front();
            // A finished hypothesis is carried over unchanged and keeps competing with the ones
            // still growing.
            if (sequence.back() == eosId) {
                candidates.push_back(hypothesis);
                ++finished;
                continue;
            }
            const std::size_t t = sequence.size();
            // Causal mask, added so that a position sees itself and earlier ones. For t = 3 the
            // first row is 0, -inf, -inf and the last row is all 0.
            std::vector<float> mask(t * t, 0.0f);
            for (std::size_t r = 0; r < t; ++r)
                for (std::size_t c = r + 1; c < t; ++c)
                    mask[r * t + c] = -std::numeric_limits<float>::infinity();
            const INFER::Tensor& target = embed(sequence);
            const INFER::Tensor& logits =
                decoder.run({static_cast<const float*>(target.data), elementCount(target.shape), target.shape}, memory,
                            {mask.data(), mask.size(), {static_cast<std::int64_t>(t), static_cast<std::int64_t>(t)}});
            if (logits.shape.size() != 3) {
                throw COMMON::VmsInvalidParameterException("ASPBeamDecoder: the logits have " +
                                                           std::to_string(logits.shape.size()) + " dimensions, not 3");
            }
            if (logits.shape[0] != 1) {
                throw COMMON::VmsException("ASPBeamDecoder: logits->info.dims[0] != 1", kSourceUnit, 182,
                                           "decodeGivenInput");
            }
            if (logits.shape[1] < 1 || logits.shape[2] < 0) {
                throw COMMON::VmsInvalidParameterException("ASPBeamDecoder: the logits hold no position");
            }
            const auto vocabulary = static_cast<std::size_t>(logits.shape[2]);
            // Only the last position predicts the next id; the rows before it belong to ids
            // already chosen.
            const float* row =
                static_cast<const float*>(logits.data) + static_cast<std::size_t>(logits.shape[1] - 1) * vocabulary;
            // Log-softmax in double precision: each logit minus the log of the summed
            // exponentials. Two equal logits of 0 give a sum of 2 and about -0.693 each.
            double sum = 0.0;
            for (std::size_t v = 0; v < vocabulary; ++v)
                sum += std::exp(static_cast<double>(row[v]));
            const double logSum = std::log(sum);
            std::vector<std::pair<float, std::int64_t>> pairs(vocabulary);
            for (std::size_t v = 0; v < vocabulary; ++v) {
                pairs[v] = {static_cast<float>(static_cast<double>(row[v]) - logSum), static_cast<std::int64_t>(v)};
            }
            // Highest first; of equal log-probabilities the larger id.
            std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a > b; });
            // More than beamWidth extensions of one hypothesis could never survive the cut below,
            // since they share a length and rank by log-probability alone.
            const std::size_t extensions = static_cast<std::size_t>(std::min<std::uint64_t>(beamWidth, vocabulary));
            for (std::size_t i = 0; i < extensions; ++i) {
                const auto [logProbability, id] = pairs[i];
                // A spelling never ends right after the start id.
                if (hypothesis.length == 0 && id == eosId)
                    continue;
                // The score stays a plain sum; the length counts the ids added after the start id,
                // the end id included.
                AspBeamHypothesis extended{hypothesis.score + logProbability, {sequence}, hypothesis.length + 1};
                extended.tokens.front().push_back(id);
                candidates.push_back(std::move(extended));
            }
        }
        // With a full beam of finished hypotheses, candidates would merely repeat beams, so beams
        // can stay as it is.
        if (finished == beamWidth)
            break;
        // Only the start hypothesis has length 0 (when the start id is the end id).
        const auto normalized = [this](const AspBeamHypothesis& h) {
            if (h.length == 0)
                return static_cast<double>(h.score);
            // Scores are not above 0, so with a positive alpha the division offsets the penalty
            // that longer spellings collect. With alpha 0.5, a score of -2 at length 4 counts as
            // -1 and beats -1.5 at length 1.
            return static_cast<double>(h.score) / std::pow(static_cast<double>(h.length), static_cast<double>(alpha));
        };
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](const auto& a, const auto& b) { return normalized(a) > normalized(b); });
        if (candidates.size() > beamWidth)
            candidates.resize(static_cast<std::size_t>(beamWidth));
        beams = std::move(candidates);
    }

    // For scoreDigits 3, q is 1000 and -1.23456 becomes -1.235. The reported score is the raw sum,
    // not the length-adjusted value used for ranking, so the list need not be in descending score
    // order.
    const double q = std::pow(10.0, static_cast<double>(scoreDigits));
    std::vector<AspSpelling> spellings;
    spellings.reserve(beams.size());
    for (const auto& hypothesis : beams) {
        const auto& sequence = hypothesis.tokens.front();
        std::vector<int> ids;
        // The first id is the start id; the last is dropped, end id or not.
        for (std::size_t i = 1; i + 1 < sequence.size(); ++i) {
            const std::int64_t id = sequence[i];
            if (id != sosId && id != eosId && id != padId)
                ids.push_back(static_cast<int>(id));
        }
        // A hypothesis left with no ids gets an empty text without a call to the tokenizer.
        spellings.push_back({ids.empty() ? std::string() : tokenizer.decode(ids),
                             static_cast<float>(std::round(static_cast<double>(hypothesis.score) * q) / q)});
    }
    return spellings;
}

std::vector<AspSpelling> ASPBeamDecoder::filterDecodedBeams(const std::vector<AspSpelling>& spellings) const {
    std::vector<AspSpelling> kept;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        // The gap is measured to the direct neighbour, even if that one was dropped as common, and
        // the first wide gap ends the list. With a threshold of 1, scores of -0.5, -1.2 and -2.5
        // have gaps of 0.7 and 1.3, so the third and all after it go.
        if (i > 0 && spellings[i - 1].score - spellings[i].score > beamThreshold)
            break;
        const auto words = whitespaceWords(spellings[i].text);
        // One common word is enough to drop a spelling of several words. The result may be empty,
        // which applyAspOnSingleWord makes up for when addWord is set.
        const bool common = commonWords && std::any_of(words.begin(), words.end(), [this](const std::string& w) {
                                return commonWords->count(w) != 0;
                            });
        if (!common)
            kept.push_back(spellings[i]);
    }
    return kept;
}

}  // namespace NIVRA::ASR
