#pragma once
// Refinement of a block of speaker embeddings before clustering: every row is
// replaced by an affinity-weighted average of the block's rows, so that rows that
// resemble each other are pulled together.
//
// Threading: the object holds only its settings and never changes after it is made,
// so one object serves every stream of a processor from the processor's thread.
#include <cstdint>
#include <memory>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/IEmbeddingRefinement.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class EmbeddingRefinement : public IEmbeddingRefinement {
public:
    EmbeddingRefinement(bool refineAffinity, std::uint64_t pValue, float temp, float multiplier,
                        std::uint64_t contextSize);

    // A block of at most 3 rows comes back unchanged; a larger one becomes the
    // row-normalised product of its affinity and its raw rows.
    Containers::Matrix transformEmbeddings(const Containers::Matrix& x) const override;
    // How many stored rows the stream state refines together with each new block.
    std::uint64_t contextSize() const override { return m_contextSize; }

private:
    bool m_refineAffinity;
    std::uint64_t m_pValue;
    float m_temp;
    float m_multiplier;
    std::uint64_t m_contextSize;
};

// The refinement that the settings ask for, or none when "apply" is off.
std::unique_ptr<EmbeddingRefinement> makeEmbeddingRefinement(const EmbeddingRefinementCfg& cfg);

// The row-stochastic affinity (rows x rows) of x: cosine affinity, optionally
// refined and symmetrised with a unit diagonal, scaled by temp, softmax per row.
Containers::Matrix aa(const Containers::Matrix& x, bool refineAffinity, std::uint64_t pValue, float temp,
                      float multiplier);

// In every row the up to pValue largest positive entries keep their value (the
// earlier column wins among equals) and all others are multiplied by multiplier.
// A matrix that is not square throws COMMON::VmsInvalidParameterException.
void refineAffinityRows(Containers::Matrix& aff, std::uint64_t pValue, float multiplier);

// Softmax of [begin, end) into output (which may be begin); the maximum is taken
// off first so that large affinities times temp do not overflow.
void softmaxRow(const float* begin, const float* end, float* output);

}  // namespace NIVRA::ASR
