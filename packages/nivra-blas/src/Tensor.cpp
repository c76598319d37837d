/*
 * Holds a dense float array in row-major order, with the shape and strides that turn a
 * multi-dimensional index into a flat offset. The constructors, resize and reshape keep these in
 * step: the data size equals the product of the extents, and the strides are derived from the
 * shape. Element access and getIndex rely on that, so code that changes the shape must also call
 * updateStrides. Reshape, squeeze and unsqueeze alter only shape and strides and leave the
 * elements where they are. An empty tensor has shape {0} and strides {1}.
 */
#include "nivra-blas/Tensor.h"

#include <utility>

#include "nivra-common/VmsException.h"

namespace NIVRA::BLAS {

using NIVRA::COMMON::VmsException;
using NIVRA::COMMON::VmsInvalidParameterException;

const Tensor::ShapeType Tensor::emptyShape{0};

// The constructors spell out {0} rather than copying emptyShape, so that tensors
// built during the static initialisation of other files never read it before it
// exists.
Tensor::Tensor() : m_shape{0}, m_strides{1} {}

Tensor::Tensor(const ShapeType& shape) {
    resize(shape, 0.0f);
}

Tensor::Tensor(const ShapeType& shape, float value) {
    resize(shape, value);
}

// Takes over the caller's buffer instead of copying it. The shape is checked before the size
// comparison, and a mismatch throws from the constructor, so no tensor with inconsistent members
// comes into being.
Tensor::Tensor(DataContainerType&& data, const ShapeType& shape) : m_shape(shape), m_data(std::move(data)) {
    validateShape(m_shape);
    checkDataMatchesShape();
    updateStrides();
}

Tensor::Tensor(const DataContainerType& data, const ShapeType& shape) : m_shape(shape), m_data(data) {
    validateShape(m_shape);
    checkDataMatchesShape();
    updateStrides();
}

Tensor::Tensor(const Tensor& other) : m_shape(other.m_shape), m_data(other.m_data) {
    validateShape(m_shape);
    updateStrides();
}

Tensor::Tensor(Tensor&& other) noexcept
    : m_shape(std::move(other.m_shape)), m_strides(std::move(other.m_strides)), m_data(std::move(other.m_data)) {
    // Puts the source back into the empty state of the default constructor, so it can still be
    // used and its size matches its data.
    other.m_shape.assign(1, 0);
    other.m_data.clear();
    other.m_strides.assign(1, 1);
}

Tensor& Tensor::operator=(const Tensor& other) {
    if (this != &other) {
        m_data = other.m_data;
        m_shape = other.m_shape;
        updateStrides();
    }
    return *this;
}

Tensor& Tensor::operator=(Tensor&& other) noexcept {
    if (this != &other) {
        m_data = std::move(other.m_data);
        m_shape = std::move(other.m_shape);
        other.m_shape.assign(1, 0);
        other.m_data.clear();
        updateStrides();
        other.updateStrides();
    }
    return *this;
}

// An empty shape gives 1, the empty product, so this count alone does not reject it; validateShape
// does.
std::size_t Tensor::elementCount(const ShapeType& shape) {
    std::size_t count = 1;
    for (const std::size_t extent : shape)
        count *= extent;
    return count;
}

std::size_t Tensor::size() const {
    return elementCount(m_shape);
}

void Tensor::validateShape(const ShapeType& shape) {
    if (shape.empty()) {
        throw VmsInvalidParameterException("Tensor::validateShape: Tensor shape must be non empty.");
    }
    // A zero extent is allowed only in a one-dimensional shape, where {0} stands for the empty
    // tensor. {0, 3} is refused.
    if (shape.size() > 1) {
        for (const std::size_t extent : shape) {
            if (extent == 0) {
                throw VmsInvalidParameterException(
                    "Tensor::validateShape: One of multidimensional tensor dimensions is zero.");
            }
        }
    }
}

void Tensor::checkDataMatchesShape() const {
    if (m_data.size() != size()) {
        throw VmsInvalidParameterException("Tensor::Tensor: Tensor data doesn't correspond to it's shape.");
    }
}

// Builds the strides from the last dimension backwards, each being the product of the extents
// after it. Shape {2, 3, 4} goes from {1} to {4, 1} to {12, 4, 1}. The first extent is not used.
void Tensor::updateStrides() {
    m_strides.clear();
    m_strides.push_back(1);
    for (std::size_t i = m_shape.size(); i-- > 1;)
        m_strides.push_front(m_strides.front() * m_shape[i]);
}

std::size_t Tensor::calcOffset(const IndexType& index) const {
    // An index shorter than the shape is accepted and addresses the start of a sub-block: in shape
    // {2, 3}, {1} gives offset 3.
    if (index.size() > m_shape.size()) {
        throw VmsInvalidParameterException("Tensor::calcOffset: out of range access.");
    }
    if (index.empty()) {
        throw VmsInvalidParameterException("Tensor::calcOffset: access by empty indices.");
    }
    std::size_t offset = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        // An entry equal to the extent passes, because end() needs the position just behind a
        // range.
        if (index[k] > m_shape[k])
            throw VmsException("Tensor::calcOffset: out of range access.");
        offset += index[k] * m_strides[k];
    }
    return offset;
}

// Inverse of calcOffset for full indices. With shape {2, 3, 4}, position 17 gives 17 / 12 = 1 rest
// 5, then 5 / 4 = 1 rest 1, so {1, 1, 1}. The last stride is 1, so the final rest is the last
// entry.
Tensor::IndexType Tensor::getIndex(std::size_t position) const {
    if (position >= size()) {
        throw VmsInvalidParameterException("Tensor::IndexType::getIndex out of range index access.");
    }
    IndexType index(m_shape.size());
    std::size_t rest = position;
    for (std::size_t k = 0; k + 1 < m_shape.size(); ++k) {
        index[k] = rest / m_strides[k];
        rest %= m_strides[k];
    }
    index.back() = rest;
    return index;
}

float* Tensor::at(const IndexType& index) {
    return m_data.data() + calcOffset(index);
}

const float* Tensor::at(const IndexType& index) const {
    return m_data.data() + calcOffset(index);
}

// Returns the pointer just behind the element or sub-block that the index names, by stepping its
// last entry. In shape {2, 3}, end({0}) is offset 3, the end of the first row, and end({1, 2}) is
// offset 6, the end of the data.
float* Tensor::end(const IndexType& index) {
    if (index.empty())
        return at(index);  // throws the empty-index error
    IndexType next = index;
    ++next.back();
    return m_data.data() + calcOffset(next);
}

const float* Tensor::end(const IndexType& index) const {
    if (index.empty())
        return at(index);
    IndexType next = index;
    ++next.back();
    return m_data.data() + calcOffset(next);
}

void Tensor::resize(const ShapeType& shape, float value) {
    // Validated before anything changes, so a refused shape leaves the tensor intact.
    validateShape(shape);
    const std::size_t count = elementCount(shape);
    m_data.resize(count, value);
    // The caller may pass this tensor's own shape, in which case there is nothing to copy.
    if (&shape != &m_shape)
        m_shape = shape;
    updateStrides();
}

void Tensor::reshape(const ShapeType& shape) {
    // Both checks come before the assignment, so a refused shape leaves the tensor as it was.
    if (elementCount(shape) != size()) {
        throw VmsInvalidParameterException("Tensor::reshape: invalid shape provided to `reshape()` function.");
    }
    validateShape(shape);
    if (&shape != &m_shape)
        m_shape = shape;
    updateStrides();
}

void Tensor::squeeze(std::size_t dimension) {
    if (dimension >= m_shape.size()) {
        throw VmsInvalidParameterException("Tensor::squeeze: invalid squeeze dimension specified.");
    }
    // A dimension with an extent other than 1 is left alone without an error. For shape {1},
    // removing the only dimension leaves an empty shape, which reshape refuses.
    if (m_shape[dimension] != 1)
        return;
    ShapeType squeezed = m_shape;
    squeezed.erase(squeezed.begin() + static_cast<std::ptrdiff_t>(dimension));
    reshape(squeezed);
}

void Tensor::unsqueeze(std::size_t position) {
    // A position equal to the number of dimensions is valid and appends the new extent of 1 at the
    // end.
    if (position > m_shape.size()) {
        throw VmsInvalidParameterException("Tensor::unsqueeze: invalid unsqueeze dimension specified.");
    }
    ShapeType unsqueezed = m_shape;
    unsqueezed.insert(unsqueezed.begin() + static_cast<std::ptrdiff_t>(position), 1);
    reshape(unsqueezed);
}

}  // namespace NIVRA::BLAS
