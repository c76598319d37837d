/*
 * Pins how a Tensor keeps its shape, flat data and strides in agreement through construction,
 * indexing, reshaping, copying and moving. The tests change a tensor and then read these three
 * parts back, so an operation that updates one and forgets another shows up. Refused calls go
 * through two helpers that compare the exception type and the exact message, and several tests
 * then confirm that the tensor kept its earlier state.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nivra-blas/Tensor.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::BLAS::Tensor;
using NIVRA::COMMON::VmsException;
using NIVRA::COMMON::VmsInvalidParameterException;
using Shape = Tensor::ShapeType;
using Data = Tensor::DataContainerType;
using Strides = std::deque<std::size_t>;

template <typename Exception>
void expectThrowWithMessage(const std::function<void()>& f, const std::string& message) {
    // The handler also accepts classes derived from Exception, so this helper cannot tell a base
    // exception from a derived one; expectBaseVmsException can.
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Only the base class, not one of its subclasses.
void expectBaseVmsException(const std::function<void()>& f, const std::string& message) {
    // The parameter handler has to stand first: the base handler would catch a parameter exception
    // too and let it pass.
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const VmsInvalidParameterException& e) {
        ADD_FAILURE() << "a parameter exception instead of the base: " << e.what();
    } catch (const VmsException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Each element equals its flat offset, so (1, 2) holds 5 and a value read back tells its position.
Tensor iota2x3() {
    return Tensor(Data{0, 1, 2, 3, 4, 5}, Shape{2, 3});
}

TEST(TensorTest, Construction) {
    const Tensor empty;
    EXPECT_EQ(empty.getShape(), Shape{0});
    EXPECT_EQ(empty.getShape(), Tensor::emptyShape);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getStrides(), Strides{1});

    const Tensor zeros(Shape{2, 3});
    EXPECT_EQ(zeros.getData(), Data(6, 0.0f));
    EXPECT_EQ(zeros.getStrides(), (Strides{3, 1}));
    EXPECT_FALSE(zeros.isEmpty());

    const Tensor filled(Shape{2, 3}, 1.5f);
    EXPECT_EQ(filled.getData(), Data(6, 1.5f));

    // Strides are row-major and built from the last dimension: 1, then 4, then 3 * 4 = 12. The
    // first extent enters none of them.
    EXPECT_EQ(Tensor(Shape{2, 3, 4}).getStrides(), (Strides{12, 4, 1}));
    EXPECT_TRUE(Tensor(Shape{0}).isEmpty());

    const Data values{1, 2, 3, 4, 5, 6};
    const Tensor copied(values, Shape{3, 2});
    EXPECT_EQ(copied.getData(), values);
    EXPECT_EQ(copied.getStrides(), (Strides{2, 1}));
}

TEST(TensorTest, InvalidShapesAndData) {
    const std::string zeroDim = "Tensor::validateShape: One of multidimensional tensor dimensions is zero.";
    const std::string noDims = "Tensor::validateShape: Tensor shape must be non empty.";
    const std::string mismatch = "Tensor::Tensor: Tensor data doesn't correspond to it's shape.";
    // A zero extent is refused beside other dimensions, while the one-dimensional {0} is the valid
    // empty tensor.
    expectThrowWithMessage<VmsInvalidParameterException>([] { Tensor t(Shape{0, 3}); }, zeroDim);
    expectThrowWithMessage<VmsInvalidParameterException>([] { Tensor t(Shape{}); }, noDims);
    expectThrowWithMessage<VmsInvalidParameterException>([] { Tensor t(Data{1, 2, 3, 4, 5}, Shape{2, 3}); }, mismatch);
    const Data five{1, 2, 3, 4, 5};
    expectThrowWithMessage<VmsInvalidParameterException>([&] { Tensor t(five, Shape{2, 3}); }, mismatch);
    // Shape {3, 0} has product 0 and so matches the empty data; the refusal must come from the
    // shape check.
    expectThrowWithMessage<VmsInvalidParameterException>([] { Tensor t(Data{}, Shape{3, 0}); }, zeroDim);
}

TEST(TensorTest, OffsetsAndIndexes) {
    Tensor t = iota2x3();
    // Missing trailing indices count as 0: {1} gives 1 * 3 = 3 and {1, 2} gives 3 + 2 = 5.
    EXPECT_EQ(t.calcOffset({1}), 3u);
    EXPECT_EQ(t.calcOffset({1, 2}), 5u);
    EXPECT_EQ(t.calcOffset({2}), 6u) << "an entry equal to its extent addresses the end";
    expectBaseVmsException([&] { (void)t.calcOffset({3}); }, "Tensor::calcOffset: out of range access.");
    // Offset 4 would lie inside the data, but the entry is checked against its own extent of 3.
    // Too many indices, tested next, give the same text with the parameter exception type.
    expectBaseVmsException([&] { (void)t.calcOffset({0, 4}); }, "Tensor::calcOffset: out of range access.");
    expectThrowWithMessage<VmsInvalidParameterException>(
        [&] {
            (void)t.calcOffset({0, 0, 0});
        },
        "Tensor::calcOffset: out of range access.");
    expectThrowWithMessage<VmsInvalidParameterException>([&] { (void)t.calcOffset({}); },
                                                         "Tensor::calcOffset: access by empty indices.");

    EXPECT_EQ(t.getIndex(5), (Tensor::IndexType{1, 2}));
    EXPECT_EQ(t.getIndex(0), (Tensor::IndexType{0, 0}));
    // With strides {12, 4, 1}, 17 = 1 * 12 + 1 * 4 + 1. Unlike calcOffset, getIndex refuses the
    // end position, as the call with 6 shows.
    EXPECT_EQ(Tensor(Shape{2, 3, 4}).getIndex(17), (Tensor::IndexType{1, 1, 1}));
    expectThrowWithMessage<VmsInvalidParameterException>([&] { (void)t.getIndex(6); },
                                                         "Tensor::IndexType::getIndex out of range index access.");

    EXPECT_EQ(*t.at({1, 1}), 4.0f);
    EXPECT_EQ(t.begin({1}), t.at({1}));
    // end(index) lies one past the block the index names: end({0}) is offset 3, where row 1
    // begins, and end({1}) is offset 6.
    EXPECT_EQ(t.end({0}), t.begin({1}));
    EXPECT_EQ(t.end({1}), t.end());
    EXPECT_EQ(t.end() - t.begin(), 6);
    const Tensor& ct = t;
    EXPECT_EQ(*ct.at({0, 2}), 2.0f);
    EXPECT_EQ(ct.end({1}), ct.end());
    expectThrowWithMessage<VmsInvalidParameterException>([&] { (void)t.end({}); },
                                                         "Tensor::calcOffset: access by empty indices.");
}

TEST(TensorTest, ShapeOperations) {
    Tensor row(Shape{1, 3});
    row.squeeze(0);
    EXPECT_EQ(row.getShape(), Shape{3});
    EXPECT_EQ(row.getStrides(), Strides{1});

    Tensor unchanged(Shape{1, 3});
    // Dimension 1 has extent 3, so squeeze leaves the shape alone without an error; a dimension
    // beyond the rank throws.
    unchanged.squeeze(1);
    EXPECT_EQ(unchanged.getShape(), (Shape{1, 3}));
    expectThrowWithMessage<VmsInvalidParameterException>([&] { unchanged.squeeze(2); },
                                                         "Tensor::squeeze: invalid squeeze dimension specified.");

    Tensor t = iota2x3();
    // A position equal to the rank is allowed and appends a dimension. At rank 2, position 3 is
    // the first one refused.
    t.unsqueeze(2);
    EXPECT_EQ(t.getShape(), (Shape{2, 3, 1}));
    EXPECT_EQ(t.getStrides(), (Strides{3, 1, 1}));
    t.squeeze(2);
    t.unsqueeze(0);
    EXPECT_EQ(t.getShape(), (Shape{1, 2, 3}));
    t.squeeze(0);
    expectThrowWithMessage<VmsInvalidParameterException>([&] { t.unsqueeze(3); },
                                                         "Tensor::unsqueeze: invalid unsqueeze dimension specified.");

    // Reshape keeps the flat order and needs an equal element count. With two columns, element (2,
    // 0) is offset 2 * 2 = 4.
    t.reshape({3, 2});
    EXPECT_EQ(t.getShape(), (Shape{3, 2}));
    EXPECT_EQ(t.getData(), (Data{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(*t.at({2, 0}), 4.0f);
    expectThrowWithMessage<VmsInvalidParameterException>(
        [&] { t.reshape({4}); }, "Tensor::reshape: invalid shape provided to `reshape()` function.");
    EXPECT_EQ(t.getShape(), (Shape{3, 2}));

    Tensor pair(Data{7, 8}, Shape{2});
    pair.resize({4});
    EXPECT_EQ(pair.getData(), (Data{7, 8, 0, 0}));
    // Resize keeps values by flat position, not by index: the four old ones stay in front and the
    // two new ones take the fill value, which is 0 when none is given.
    pair.resize({2, 3}, 9.0f);
    EXPECT_EQ(pair.getData(), (Data{7, 8, 0, 0, 9, 9}));
    EXPECT_EQ(pair.getStrides(), (Strides{3, 1}));
}

TEST(TensorTest, RefusedShapeLeavesTensorIntact) {
    Tensor one(Data{4}, Shape{1});
    // Removing the one dimension would leave an empty shape, so a squeeze that is normally valid
    // for extent 1 is refused here.
    expectThrowWithMessage<VmsInvalidParameterException>([&] { one.squeeze(0); },
                                                         "Tensor::validateShape: Tensor shape must be non empty.");
    EXPECT_EQ(one.getShape(), Shape{1});
    EXPECT_EQ(one.size(), 1u);

    Tensor t = iota2x3();
    expectThrowWithMessage<VmsInvalidParameterException>(
        [&] {
            // The shape must be checked before the data is resized: 0 * 3 = 0 elements would
            // otherwise drop all six values.
            t.resize({0, 3});
        },
        "Tensor::validateShape: One of multidimensional tensor dimensions is zero.");
    EXPECT_EQ(t.getShape(), (Shape{2, 3}));
    EXPECT_EQ(t.getData().size(), 6u);
    EXPECT_EQ(t.getStrides(), (Strides{3, 1}));
}

TEST(TensorTest, CopyAndMove) {
    Tensor source = iota2x3();
    Tensor copy(source);
    copy.getData()[0] = 42.0f;
    EXPECT_EQ(source.getData()[0], 0.0f);

    Tensor moved(std::move(source));
    // A moved-from tensor returns to the default-constructed state, so its shape agrees with its
    // emptied data.
    EXPECT_EQ(source.getShape(), Shape{0});
    EXPECT_TRUE(source.getData().empty());
    EXPECT_EQ(source.getStrides(), Strides{1});
    EXPECT_EQ(moved.getShape(), (Shape{2, 3}));
    EXPECT_EQ(moved.getData(), (Data{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(moved.getStrides(), (Strides{3, 1}));

    Tensor assigned(Shape{5});
    assigned = std::move(moved);
    EXPECT_EQ(moved.getShape(), Shape{0});
    EXPECT_TRUE(moved.getData().empty());
    EXPECT_EQ(moved.getStrides(), Strides{1});
    EXPECT_EQ(assigned.getShape(), (Shape{2, 3}));
    EXPECT_EQ(assigned.getStrides(), (Strides{3, 1}));

    // The target has another rank, so its stride list must shrink from three entries to two along
    // with the shape and data.
    Tensor copyAssigned(Shape{4, 4, 4});
    copyAssigned = assigned;
    EXPECT_EQ(copyAssigned.getShape(), (Shape{2, 3}));
    EXPECT_EQ(copyAssigned.getStrides(), (Strides{3, 1}));
    EXPECT_EQ(copyAssigned.getData(), assigned.getData());

    // Moved-from tensors are valid values, so containers may move them freely.
    std::vector<Tensor> tensors;
    // No capacity is reserved, so growth relocates the stored tensors, and tensor 7 must come
    // through with its contents.
    for (int i = 0; i < 20; ++i)
        tensors.emplace_back(Shape{2}, static_cast<float>(i));
    EXPECT_EQ(tensors[7].getData(), (Data{7, 7}));
}

}  // namespace
