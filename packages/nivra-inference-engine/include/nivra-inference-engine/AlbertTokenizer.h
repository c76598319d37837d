#pragma once
// Word pieces for the punctuation, text-normalisation and speller networks: a thin
// owner of a SentencePiece processor whose model is the serialised vocabulary of
// the model container ("pcTokenizer", "cvAspTokenizer").
//
// Threading: a tokenizer belongs to the one recognition thread that owns it.
#include <sentencepiece_processor.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

class AlbertTokenizer {
public:
    // The blob is read during the call and not kept. A vocabulary that the processor
    // refuses throws VmsException with the processor's status.
    explicit AlbertTokenizer(const std::vector<unsigned char>& vocabulary)
        : m_processor(std::make_unique<sentencepiece::SentencePieceProcessor>()) {
        const std::string_view serialized(reinterpret_cast<const char*>(vocabulary.data()), vocabulary.size());
        const auto status = m_processor->LoadFromSerializedProto(serialized);
        if (!status.ok()) {
            throw COMMON::VmsException(
                "AlbertTokenizer::AlbertTokenizer: Unable to load albert vocabulary\nDetails: " + status.ToString(),
                "nivra_infer_albert_tokenizer", 29, "AlbertTokenizer");
        }
    }

    // The ids of the whole text as the model cuts it: no case folding and no framing
    // ids. A failed call leaves what the processor produced (nothing, usually).
    std::vector<int> encode(const std::string& text) const {
        std::vector<int> ids;
        (void)m_processor->Encode(text, &ids);
        return ids;
    }

    // The id of pieces the vocabulary does not hold.
    int unknownId() const { return m_processor->unk_id(); }

    std::string decode(const std::vector<int>& ids) const {
        std::string text;
        (void)m_processor->Decode(ids, &text);
        return text;
    }

private:
    std::unique_ptr<sentencepiece::SentencePieceProcessor> m_processor;
};

}  // namespace NIVRA::INFER
