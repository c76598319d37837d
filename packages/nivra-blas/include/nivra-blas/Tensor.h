#pragma once
// The n-dimensional float tensor of the layers and native networks: a shape, the
// row-major strides derived from it and one contiguous buffer, so that rows and
// blocks go to the BLAS as raw pointers.
//
// Invariants after every successful constructor or shape operation: the shape is
// not empty; an extent of 0 appears only in the one-dimensional empty tensor {0};
// there is one stride per dimension. Constructors and resize make the data match
// the shape; reshape, squeeze and unsqueeze change only shape and strides. A shape
// operation that fails leaves the tensor as it was.
//
// Threading: a plain value; concurrent readers are safe, a writer needs exclusive
// access.
#include <cstddef>
#include <deque>
#include <vector>

namespace NIVRA::BLAS {

class Tensor {
public:
    using ShapeType = std::vector<std::size_t>;
    // Indexes per dimension, outermost first; may be shorter than the rank, and then
    // addresses the start of a sub-block (a row, a plane).
    using IndexType = std::vector<std::size_t>;
    using DataContainerType = std::vector<float>;

    // The shape of the empty tensor, {0}: a default tensor and a moved-from tensor
    // have it.
    static const ShapeType emptyShape;

    Tensor();
    explicit Tensor(const ShapeType& shape);
    Tensor(const ShapeType& shape, float value);
    // The data must hold exactly as many elements as the shape counts.
    Tensor(DataContainerType&& data, const ShapeType& shape);
    Tensor(const DataContainerType& data, const ShapeType& shape);

    Tensor(const Tensor& other);
    Tensor(Tensor&& other) noexcept;
    Tensor& operator=(const Tensor& other);
    Tensor& operator=(Tensor&& other) noexcept;
    ~Tensor() = default;

    const ShapeType& getShape() const { return m_shape; }
    const std::deque<std::size_t>& getStrides() const { return m_strides; }
    // The kernels write through the returned vector; they must keep its size.
    DataContainerType& getData() { return m_data; }
    const DataContainerType& getData() const { return m_data; }

    // Product of the extents; 0 for the empty tensor.
    std::size_t size() const;
    bool isEmpty() const { return size() == 0; }

    float* begin() { return m_data.data(); }
    const float* begin() const { return m_data.data(); }
    float* end() { return m_data.data() + m_data.size(); }
    const float* end() const { return m_data.data() + m_data.size(); }

    // Start of the element or sub-block an index list addresses. An entry may equal
    // its extent (see calcOffset); such a pointer lies at the end of a block and is
    // not to be read.
    float* at(const IndexType& index);
    const float* at(const IndexType& index) const;
    float* begin(const IndexType& index) { return at(index); }
    const float* begin(const IndexType& index) const { return at(index); }
    // Just past the sub-block an index list addresses: for a 2-D tensor, begin({r})
    // and end({r}) bound row r.
    float* end(const IndexType& index);
    const float* end(const IndexType& index) const;

    // Flat offset of an index list. An entry equal to its extent is admitted so that
    // end() can address the position just past the last block.
    std::size_t calcOffset(const IndexType& index) const;
    // The full index list of a flat position below size().
    IndexType getIndex(std::size_t position) const;

    // New elements get the fill value; existing ones keep theirs.
    void resize(const ShapeType& shape, float value = 0.0f);
    // Same element count, new shape; the data is untouched.
    void reshape(const ShapeType& shape);
    // Removes the dimension if its extent is 1; otherwise changes nothing.
    void squeeze(std::size_t dimension);
    // Inserts an extent of 1 before the position, which may equal the rank.
    void unsqueeze(std::size_t position);
    // Throws for a shape that breaks the invariants; changes nothing.
    static void validateShape(const ShapeType& shape);

private:
    static std::size_t elementCount(const ShapeType& shape);
    void updateStrides();
    void checkDataMatchesShape() const;

    ShapeType m_shape;
    std::deque<std::size_t> m_strides;
    DataContainerType m_data;
};

}  // namespace NIVRA::BLAS
