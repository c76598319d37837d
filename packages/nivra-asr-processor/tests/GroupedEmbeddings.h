#pragma once
// Embeddings whose cosine distances are exact in float arithmetic whatever the
// summation order: every row has four entries of one scale (a power of two) and
// zeros elsewhere, so a normalised row holds only 0 and 0.5 and every dot product
// is a sum of quarters. Row r belongs to group groups[r]: three fixed dimensions
// of the group's eight plus one of its other five, so rows of one group are at
// distance 0 or 0.25 and rows of different groups at distance 1.
#include <cstdint>
#include <vector>

#include "nivra-common/Matrix.h"

struct GroupedEmbeddings {
    static constexpr std::uint64_t kGroups = 4;
    static constexpr std::uint64_t kDims = 8 * kGroups;

    explicit GroupedEmbeddings(std::uint64_t rows) : embeddings(rows, kDims), groups(rows) {
        std::uint32_t state = 12345;
        auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return state >> 16;
        };
        const float scales[] = {1.0f, 2.0f, 0.5f};
        for (std::uint64_t r = 0; r < rows; ++r) {
            const std::uint64_t g = next() % kGroups;
            const std::uint64_t extra = 3 + next() % 5;
            const float scale = scales[next() % 3];
            groups[r] = g;
            for (std::uint64_t c : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, extra})
                embeddings[r][8 * g + c] = scale;
        }
    }

    // 1 - cosine similarity, computed exactly.
    double distance(std::uint64_t a, std::uint64_t b) const {
        if (groups[a] != groups[b])
            return 1.0;
        std::uint64_t common = 0;
        for (std::uint64_t c = 0; c < kDims; ++c)
            common += (embeddings[a][c] != 0.0f && embeddings[b][c] != 0.0f) ? 1 : 0;
        return 1.0 - static_cast<double>(common) / 4.0;
    }

    NIVRA::Containers::Matrix embeddings;
    std::vector<std::uint64_t> groups;
};
