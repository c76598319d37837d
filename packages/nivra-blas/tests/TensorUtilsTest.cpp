/*
 * Tests the tensor helpers that shift and append, split, tile and step through indices, using
 * small inputs whose results can be followed by hand. Inputs usually hold consecutive numbers, so
 * an element in a result reveals where it came from. shiftAppend is also compared with a slow
 * reference written directly from its definition, for each dimension and append length of a
 * four-dimensional shape. Two helpers separate the kinds of refusal: parameter exceptions,
 * compared by exact message, and assertions, searched for message and source name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nivra-blas/Tensor.h"
#include "nivra-blas/TensorUtils.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::BLAS::chunk;
using NIVRA::BLAS::chunk2DSecondDim;
using NIVRA::BLAS::incrementIndex;
using NIVRA::BLAS::repeat;
using NIVRA::BLAS::repeatInShape;
using NIVRA::BLAS::shiftAppend;
using NIVRA::BLAS::shiftAppendMultidim;
using NIVRA::BLAS::Tensor;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsInvalidParameterException;
using Shape = Tensor::ShapeType;
using Data = Tensor::DataContainerType;
using Index = Tensor::IndexType;

void expectParameterError(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The report names the message and, on its "File: " line, the fixed source:
// shiftAppend's own, or that of the other tensor utilities.
void expectAssert(const std::function<void()>& f, const std::string& message) {
    // rfind with position 0 is a prefix test: "shiftAppendMultidim: ..." selects nivra_tensor,
    // while "chunk2DSecondDim: ..." selects nivra_tensor_utils.
    const std::string source = message.rfind("shiftAppend", 0) == 0 ? "nivra_tensor" : "nivra_tensor_utils";
    try {
        f();
        ADD_FAILURE() << "no assertion, expected: " << message;
    } catch (const VmsAssertException& e) {
        // Searching for a substring leaves whatever the report says after the File line unchecked.
        EXPECT_NE(std::string(e.what()).find("Assertion failed: " + message + "\nFile: " + source + "\n"),
                  std::string::npos)
            << e.what();
    }
}

// Fills in flat order, so an element's value is first plus its offset.
Tensor iota(const Shape& shape, float first = 0.0f) {
    Tensor t(shape);
    for (float& x : t.getData())
        x = first++;
    return t;
}

// The reference of shiftAppend: the last S slices along dim of target ++ appended.
Tensor naiveShiftAppend(const Tensor& target, const Tensor& appended, std::size_t dim) {
    Tensor result(target.getShape());
    const std::size_t extent = target.getShape()[dim];
    const std::size_t appendedExtent = appended.getShape()[dim];
    // joined is the position along dim in target followed by appended, after skipping the slices
    // that fall off the front. For target {1, 2, 3, 4} and appended {5, 6}, p = 1 gives joined 3,
    // still in the target, so 4; p = 2 gives joined 4, which is entry 0 of appended, so 5.
    for (std::size_t p = 0; p < result.size(); ++p) {
        Index index = result.getIndex(p);
        const std::size_t joined = index[dim] + appendedExtent;
        if (joined < extent) {
            index[dim] = joined;
            result.getData()[p] = *target.at(index);
        } else {
            index[dim] = joined - extent;
            result.getData()[p] = *appended.at(index);
        }
    }
    return result;
}

TEST(TensorUtilsTest, ShiftAppendWorkedCases) {
    struct Case {
        const char* name;
        Tensor target;
        Tensor appended;
        std::size_t dim;
        Data expected;
    };
    // In the first case each row loses its first value and gains one at the end: 1 2 3 4 with 9
    // becomes 2 3 4 9. In the last case nothing of the target remains.
    const std::vector<Case> cases = {
        {"rows along dim 1",
         Tensor(Data{1, 2, 3, 4, 5, 6, 7, 8}, Shape{2, 4}),
         Tensor(Data{9, 10}, Shape{2, 1}),
         1,
         {2, 3, 4, 9, 6, 7, 8, 10}},
        {"vector along dim 0", Tensor(Data{1, 2, 3, 4}, Shape{4}), Tensor(Data{5, 6}, Shape{2}), 0, {3, 4, 5, 6}},
        {"innermost along dim 2", Tensor(Data{1, 2, 3}, Shape{1, 1, 3}), Tensor(Data{4}, Shape{1, 1, 1}), 2, {2, 3, 4}},
        {"whole extent replaced",
         Tensor(Data{1, 2, 3, 4}, Shape{2, 2}),
         Tensor(Data{5, 6, 7, 8}, Shape{2, 2}),
         1,
         {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // shiftAppend writes into its target, so it works on a copy and the case keeps the
        // original shape for comparison.
        Tensor target = c.target;
        shiftAppend(target, c.appended, c.dim);
        EXPECT_EQ(target.getData(), c.expected);
        EXPECT_EQ(target.getShape(), c.target.getShape());
    }
}

// Every block path (dims 0 and 1) and the element-wise one (dim 2 and above) against
// the definition, including appends of the whole extent.
TEST(TensorUtilsTest, ShiftAppendMatchesConcatenateAndKeepTheEnd) {
    // The fixed seed gives the same fill values on each run.
    std::mt19937 random(7);
    const Shape shape{3, 4, 5, 2};
    for (std::size_t dim = 0; dim < shape.size(); ++dim) {
        for (std::size_t appendedExtent = 1; appendedExtent <= shape[dim]; ++appendedExtent) {
            SCOPED_TRACE("dim " + std::to_string(dim) + ", appended extent " + std::to_string(appendedExtent));
            Shape appendedShape = shape;
            appendedShape[dim] = appendedExtent;
            Tensor target = iota(shape);
            // The target holds 0 to 119 and the appended values start at 1000 or above, so a
            // mismatch shows which tensor an element came from.
            const Tensor appended = iota(appendedShape, 1000.0f + static_cast<float>(random() % 100));
            // The reference must be computed first, because shiftAppend overwrites the target it
            // reads.
            const Tensor expected = naiveShiftAppend(target, appended, dim);
            shiftAppend(target, appended, dim);
            EXPECT_EQ(target.getData(), expected.getData());
        }
    }
}

TEST(TensorUtilsTest, ShiftAppendRefusals) {
    const std::string badShape = "validateShiftAppendInputs: invalid tensor shape to append.";
    struct Case {
        const char* name;
        Shape target;
        Shape appended;
        std::size_t dim;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"dimension beyond the rank",
         {2, 3},
         {2, 3},
         2,
         "validateShiftAppendInputs: invalid append dimension specified."},
        {"other rank",
         {2, 3},
         {2, 3, 1},
         1,
         "validateShiftAppendInput: the tensors don't have the same number of dimensions"},
        {"other extent off the append dimension", {2, 3}, {3, 1}, 1, badShape},
        // More appended slices than the target holds would be written past its end.
        {"longer than the target along dim 0", {4}, {5}, 0, badShape},
        {"longer than the target along dim 1", {2, 3}, {2, 4}, 1, badShape},
        {"longer than the target along dim 2", {1, 2, 3}, {1, 2, 4}, 2, badShape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tensor target = iota(c.target);
        const Tensor before = target;
        expectParameterError([&] { shiftAppend(target, iota(c.appended), c.dim); }, c.message);
        // Validation has to finish before any element moves, so a refused append leaves the data
        // as it was.
        EXPECT_EQ(target.getData(), before.getData());
    }
    Tensor target = iota({1, 1, 3});
    // Called directly, the element-wise routine does not accept dimension 1, and it reports this
    // by assertion instead of a parameter exception.
    expectAssert([&] { shiftAppendMultidim(target, iota({1, 1, 1}), 1); }, "shiftAppendMultidim: incorrect dimension.");
}

TEST(TensorUtilsTest, ChunkSplitsAlongADimension) {
    // The second argument is the number of chunks, not their width: 6 columns in 3 chunks make
    // width 2. The rows are 0..5 and 6..11, so the first chunk takes 0, 1 and 6, 7.
    const std::vector<Tensor> columns = chunk(iota({2, 6}), 3, 1);
    // ASSERT stops the test here, since indexing a shorter vector below would be out of range.
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].getData(), (Data{0, 1, 6, 7}));
    EXPECT_EQ(columns[1].getData(), (Data{2, 3, 8, 9}));
    EXPECT_EQ(columns[2].getData(), (Data{4, 5, 10, 11}));
    for (const Tensor& c : columns)
        EXPECT_EQ(c.getShape(), (Shape{2, 2}));

    const std::vector<Tensor> rows = chunk(iota({4, 2}), 2, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].getData(), (Data{0, 1, 2, 3}));
    EXPECT_EQ(rows[1].getData(), (Data{4, 5, 6, 7}));

    // The general path: a middle dimension of a 3-D tensor.
    const std::vector<Tensor> planes = chunk(iota({2, 4, 3}), 2, 1);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].getShape(), (Shape{2, 2, 3}));
    // The strides are {12, 3, 1}. Middle indices 0 and 1 cover offsets 0..5 in the first outer
    // block and 12..17 in the second, so a chunk is gathered from two separate runs.
    EXPECT_EQ(planes[0].getData(), (Data{0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(planes[1].getData(), (Data{6, 7, 8, 9, 10, 11, 18, 19, 20, 21, 22, 23}));

    // An empty tensor yields no chunks at all, not three empty ones.
    EXPECT_TRUE(chunk(Tensor(), 3, 0).empty());
}

TEST(TensorUtilsTest, ChunkRefusals) {
    const std::string message = "chunk: invalid chunk size or dimension specified.";
    // Refused in turn: 6 columns do not divide into 4, a count of zero, and a dimension equal to
    // the rank.
    expectParameterError([] { chunk(iota({2, 6}), 4, 1); }, message);
    expectParameterError([] { chunk(iota({2, 6}), 0, 1); }, message);
    expectParameterError([] { chunk(iota({2, 6}), 2, 2); }, message);

    std::vector<Tensor> none;
    expectAssert([&] { chunk2DSecondDim(iota({2, 6}), none); }, "chunk2DSecondDim: chunks is empty.");
    // The caller supplies the chunks and their number sets the split; 6 columns cannot be shared
    // evenly among four.
    std::vector<Tensor> four(4, Tensor(Shape{2, 1}));
    expectAssert([&] { chunk2DSecondDim(iota({2, 6}), four); }, "chunk2DSecondDim: incorrect parameters.");
    // Chunks too small for their share would be written past their end.
    std::vector<Tensor> small(3, Tensor(Shape{1, 2}));
    expectAssert([&] { chunk2DSecondDim(iota({2, 6}), small); }, "chunk2DSecondDim: incorrect parameters.");
}

TEST(TensorUtilsTest, IncrementIndex) {
    const Shape shape{2, 3};
    struct Case {
        Index start;
        std::vector<std::size_t> order;
        Index expected;
    };
    // Without an order the last dimension runs fastest: {0, 2} carries to {1, 0}, and the last
    // index {1, 2} wraps to {0, 0}. With an order its last entry runs fastest, so {1, 0} steps
    // dimension 0 first and {1, 0} as an index carries to {0, 1}.
    const std::vector<Case> cases = {
        {{0, 2}, {}, {1, 0}},     {{1, 2}, {}, {0, 0}},     {{0, 0}, {1, 0}, {1, 0}},
        {{1, 0}, {1, 0}, {0, 1}}, {{1, 2}, {1, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        Index index = c.start;
        // An empty order in the table stands for the overload without one; passing an empty order
        // explicitly is refused, as tested below.
        if (c.order.empty())
            incrementIndex(index, shape);
        else
            incrementIndex(index, shape, c.order);
        EXPECT_EQ(index, c.expected);
    }
    const std::string sizes = "incrementIndex: index and shape sizes are not the same.";
    const std::string order = "incrementIndex: Rearrange order is invalid.";
    Index shortIndex{0};
    expectParameterError([&] { incrementIndex(shortIndex, shape); }, sizes);
    expectParameterError([&] { incrementIndex(shortIndex, shape, {1, 0}); }, sizes);
    Index index{0, 0};
    expectParameterError([&] { incrementIndex(index, shape, {}); }, order);
    // The order has the right length but names dimension 2, which a two-dimensional shape does not
    // have.
    expectParameterError([&] { incrementIndex(index, shape, {2, 0}); }, order);
}

TEST(TensorUtilsTest, RepeatTilesTheInput) {
    EXPECT_EQ(repeat(Tensor(Data{1, 2}, Shape{2}), {3}).getData(), (Data{1, 2, 1, 2, 1, 2}));

    const Tensor rows = repeat(Tensor(Data{1, 2}, Shape{1, 2}), {2, 1});
    EXPECT_EQ(rows.getShape(), (Shape{2, 2}));
    EXPECT_EQ(rows.getData(), (Data{1, 2, 1, 2}));

    // Columns tile within a row and the block of rows then tiles downwards: 1 2 becomes 1 2 1 2 1
    // 2, and the 2 x 2 input grows to 2 * 2 by 2 * 3.
    const Tensor both = repeat(Tensor(Data{1, 2, 3, 4}, Shape{2, 2}), {2, 3});
    EXPECT_EQ(both.getShape(), (Shape{4, 6}));
    EXPECT_EQ(both.getData(), (Data{1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4, 1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4}));

    EXPECT_EQ(repeat(Tensor(), {3}).getShape(), Shape{0});
    // One repetition count is needed per dimension, so two counts for a vector are refused.
    expectParameterError(
        [] {
            repeat(Tensor(Data{1, 2}, Shape{2}), {2, 1});
        },
        "repeat: invalid repetition size specified.");
}

TEST(TensorUtilsTest, RepeatInShapeAlignsTheTilingToTheEnd) {
    const float a = 1, b = 2, c = 3;
    const Tensor abc(Data{a, b, c}, Shape{3});
    // The second argument is the final shape, and the last output element is the last input
    // element. For length 5, 5 mod 3 = 2 elements are left over, so the output opens with the last
    // two, b and c, before one whole copy. Length 2 keeps just that tail.
    EXPECT_EQ(repeatInShape(abc, {5}).getData(), (Data{b, c, a, b, c}));
    EXPECT_EQ(repeatInShape(abc, {6}).getData(), (Data{a, b, c, a, b, c}));
    EXPECT_EQ(repeatInShape(abc, {2}).getData(), (Data{b, c}));

    // Per dimension: rows [x y] to 3 rows gives [y x y]; columns as above.
    const Tensor grid = repeatInShape(Tensor(Data{1, 2, 3, 4, 5, 6}, Shape{2, 3}), {3, 4});
    EXPECT_EQ(grid.getShape(), (Shape{3, 4}));
    // Three rows from two start at the second row, and four columns from three start at the third,
    // so the first output row is 4 5 6 turned into 6 4 5 6.
    EXPECT_EQ(grid.getData(), (Data{6, 4, 5, 6, 3, 1, 2, 3, 6, 4, 5, 6}));

    // Empty input stays empty whatever shape is requested, while for other input the requested
    // rank must match.
    EXPECT_EQ(repeatInShape(Tensor(), {4}).getShape(), Shape{0});
    expectParameterError([&] { repeatInShape(abc, {2, 3}); }, "repeatInShape: invalid repetition shape specified.");
}

}  // namespace
