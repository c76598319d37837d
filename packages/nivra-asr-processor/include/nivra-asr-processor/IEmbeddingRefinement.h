#pragma once
// What a stream's state needs of the embedding refinement: the transform of a
// block of embeddings, and how many stored rows to refine with each new block.
// One object serves every stream of a processor and is not changed after it is
// made, so it is called from the processor's thread without a lock.
#include <cstdint>

#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class IEmbeddingRefinement {
public:
    virtual ~IEmbeddingRefinement() = default;
    // The refined block, of the same shape as x.
    virtual Containers::Matrix transformEmbeddings(const Containers::Matrix& x) const = 0;
    virtual std::uint64_t contextSize() const = 0;
};

}  // namespace NIVRA::ASR
