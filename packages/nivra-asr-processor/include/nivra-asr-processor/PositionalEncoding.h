#pragma once
// The speller's sinusoidal position table: row p holds, for each even column j and
// the odd column after it, sin and cos of p * exp(-ln(10000) / dModel * j). Added to
// the scaled piece embeddings of the source and of every target prefix.
//
// Threading: immutable after construction.
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-blas/NivraBlas.h"
#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::ASR {

class PositionalEncoding {
public:
    // An odd dModel has no cosine partner for its last column: refused with
    // VmsInvalidParameterException.
    PositionalEncoding(std::uint64_t dModel, std::uint64_t maxLen);

    // Adds rows 0 to n - 1 to an embedding output of shape {1, n, dModel}, in place.
    // Any other shape, and n above maxLen, is refused (VmsInvalidParameterException)
    // before anything is written.
    void addTo(INFER::Tensor& embedding) const;

    std::uint64_t dModel() const { return m_dModel; }
    const std::vector<float>& table() const { return m_table; }

private:
    std::uint64_t m_dModel;
    std::uint64_t m_maxLen;
    std::vector<float> m_table;
    std::shared_ptr<BLAS::NivraBlas> m_blas;
};

}  // namespace NIVRA::ASR
