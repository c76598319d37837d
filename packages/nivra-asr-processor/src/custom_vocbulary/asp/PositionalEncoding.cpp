/*
 * Adds sine and cosine position signals to an embedding tensor. The constructor computes the whole
 * table once, one row per position, and addTo adds its leading rows to the tensor in place, so the
 * first embedding row always gets position 0.
 */
#include "nivra-asr-processor/PositionalEncoding.h"

#include <cmath>
#include <string>

#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferElementType.h"

namespace NIVRA::ASR {

PositionalEncoding::PositionalEncoding(std::uint64_t dModel, std::uint64_t maxLen)
    : m_dModel(dModel), m_maxLen(maxLen), m_blas(BLAS::NivraBlas::create()) {
    // Columns are filled in pairs; an odd width would make row[j + 1] write past the end of the
    // last row.
    if (dModel % 2 != 0) {
        throw COMMON::VmsInvalidParameterException("PositionalEncoding: dModel must be even, it is " +
                                                   std::to_string(dModel));
    }
    m_table.assign(static_cast<std::size_t>(maxLen * dModel), 0.0f);
    for (std::uint64_t p = 0; p < maxLen; ++p) {
        float* row = m_table.data() + p * dModel;
        for (std::uint64_t j = 0; j < dModel; j += 2) {
            // With dModel 4 the factors are 1 for j = 0 and 0.01 for j = 2, so row 1 holds sin 1,
            // cos 1, sin 0.01, cos 0.01.
            const auto f =
                static_cast<float>(std::exp(-std::log(10000.0) / static_cast<double>(dModel) * static_cast<double>(j)));
            const float a = static_cast<float>(p) * f;
            row[j] = std::sin(a);
            row[j + 1] = std::cos(a);
        }
    }
}

void PositionalEncoding::addTo(INFER::Tensor& embedding) const {
    const auto& shape = embedding.shape;
    if (embedding.elementType != INFER::InferElementType::FP32 || shape.size() != 3 || shape[0] != 1 || shape[1] < 0 ||
        shape[2] != static_cast<std::int64_t>(m_dModel) || embedding.data == nullptr) {
        throw COMMON::VmsInvalidParameterException(
            "PositionalEncoding::addTo: the embedding is not a float tensor of shape {1, n, dModel}");
    }
    const auto rows = static_cast<std::uint64_t>(shape[1]);
    if (rows > m_maxLen) {
        throw COMMON::VmsInvalidParameterException("PositionalEncoding::addTo: " + std::to_string(rows) +
                                                   " positions, the table has " + std::to_string(m_maxLen));
    }
    // Rows lie back to back in both buffers, so one flat addition covers them all.
    const auto count = static_cast<std::size_t>(rows * m_dModel);
    if (count == 0)
        return;
    auto* data = static_cast<float*>(embedding.data);
    m_blas->vectorPlusVector(data, count, m_table.data(), count, data, count);
}

}  // namespace NIVRA::ASR
