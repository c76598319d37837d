/*
 * Checks the free functions on Tensor records, which look a record up by name, multiply out its
 * shape and tell whether that shape is still open; record() builds tensors with only a name and a
 * shape, as no data is read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/Tensor.h"

namespace {

using NIVRA::INFER::Tensor;

Tensor record(const std::string& name, std::vector<std::int64_t> shape = {}) {
    Tensor tensor;
    tensor.name = name;
    tensor.shape = std::move(shape);
    return tensor;
}

TEST(TensorRecordTest, FindByNameReturnsTheFirstExactMatch) {
    const std::vector<Tensor> tensors{record("Input2"), record("Input"), record("Input")};
    // Input2 comes first but only starts with the name, so the match is at index 1, ahead of its
    // duplicate.
    EXPECT_EQ(NIVRA::INFER::findTensorByName("Input", tensors), &tensors[1]);
    try {
        NIVRA::INFER::findTensorByName("Input", {});
        ADD_FAILURE() << "found";
    } catch (const NIVRA::COMMON::VmsRuntimeErrorException& e) {
        EXPECT_STREQ(e.what(), "Tensor not found.");
    }
    EXPECT_THROW(NIVRA::INFER::findTensorByName("Inpu", tensors), NIVRA::COMMON::VmsRuntimeErrorException);
}

TEST(TensorRecordTest, ElementCountsAndDynamicShapes) {
    struct Case {
        std::vector<std::int64_t> shape;
        std::int64_t count;
        bool dynamic;
    };
    // The count is the plain product, so 2 * -1 * 3 gives -6 and an empty shape gives 1. A shape
    // is dynamic when a dimension is zero or negative, whatever the product: 2^62 * 4 is 2^64,
    // wraps to 0, and is still static.
    const Case cases[] = {
        {{2, 3, 4}, 24, false},
        {{}, 1, false},
        {{1, 1}, 1, false},
        {{1, -1}, -1, true},
        {{2, -1, 3}, -6, true},
        {{1, 0}, 0, true},
        // The product wraps in 64 bits.
        {{std::int64_t{1} << 62, 4}, 0, false},
    };
    for (const Case& c : cases) {
        const Tensor tensor = record("t", c.shape);
        SCOPED_TRACE(::testing::PrintToString(c.shape));
        EXPECT_EQ(NIVRA::INFER::getTensorElementCount(tensor), c.count);
        EXPECT_EQ(NIVRA::INFER::isDynamicTensor(tensor), c.dynamic);
    }
}

}  // namespace
