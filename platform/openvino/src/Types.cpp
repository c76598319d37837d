/*
 * Measures element types, guards access to shapes that may be partly unknown, and holds tensor
 * data. A PartialShape turns into a Shape through to_shape, which first requires a known rank and
 * known extents. A tensor keeps its type, shape and bytes in one Impl; byte counts are the product
 * of the extents times the element size. The bytes are either owned, and can then grow, or lie in
 * a caller's buffer of fixed size.
 */
#include <cstring>

#include "openvino/openvino.hpp"

namespace ov {

namespace element {

std::size_t Type::size() const {
    switch (m_type) {
        case Type_t::f64:
        case Type_t::i64:
        case Type_t::u64:
            return 8;
        case Type_t::f32:
        case Type_t::i32:
        case Type_t::u32:
            return 4;
        case Type_t::f16:
        case Type_t::bf16:
        case Type_t::i16:
        case Type_t::u16:
            return 2;
        // A zero size gives a tensor of these types no bytes, whatever its shape.
        case Type_t::undefined:
        case Type_t::dynamic:
            return 0;
        // One byte per element also for u1, u4 and i4, which are not counted as packed.
        default:
            return 1;
    }
}

std::string Type::get_type_name() const {
    // Indexed by the enumerator's value, so the order must follow the declaration of Type_t.
    static const char* const names[] = {"undefined", "dynamic", "boolean", "bf16", "f16", "f32", "f64", "i4",  "i8",
                                        "i16",       "i32",     "i64",     "u1",   "u4",  "u8",  "u16", "u32", "u64"};
    return names[static_cast<int>(m_type)];
}

}  // namespace element

std::int64_t Dimension::get_length() const {
    if (is_dynamic()) {
        throw Exception("Cannot get length of dynamic dimension");
    }
    return m_length;
}

PartialShape PartialShape::dynamic() {
    // Unknown rank is not rank 0: a shape with known rank and no dimensions is static.
    PartialShape shape;
    shape.m_rankStatic = false;
    return shape;
}

bool PartialShape::is_static() const {
    if (!m_rankStatic) {
        return false;
    }
    for (const Dimension& dimension : m_dimensions) {
        if (dimension.is_dynamic()) {
            return false;
        }
    }
    return true;
}

std::size_t PartialShape::size() const {
    if (!m_rankStatic) {
        throw Exception("rank().is_static()");
    }
    return m_dimensions.size();
}

const Dimension& PartialShape::operator[](std::size_t index) const {
    if (!m_rankStatic) {
        throw Exception("rank().is_static()");
    }
    // An index past the rank gives std::out_of_range from at(), not ov::Exception.
    return m_dimensions.at(index);
}

Shape PartialShape::to_shape() const {
    if (!is_static()) {
        throw Exception("to_shape was called on a dynamic shape.");
    }
    Shape shape;
    for (const Dimension& dimension : m_dimensions) {
        shape.push_back(static_cast<std::size_t>(dimension.get_length()));
    }
    return shape;
}

struct Tensor::Impl {
    element::Type type;
    Shape shape;
    // Owned storage, empty for a tensor over a caller's buffer.
    std::vector<unsigned char> storage;
    void* external = nullptr;
    std::size_t capacity = 0;

    std::size_t elementCount() const {
        // Starting at 1 makes an empty shape a scalar of one element; a zero extent makes the
        // count 0.
        std::size_t count = 1;
        for (const std::size_t extent : shape) {
            count *= extent;
        }
        return count;
    }
};

Tensor::Tensor(const element::Type& type, const Shape& shape) : m_impl(std::make_shared<Impl>()) {
    m_impl->type = type;
    m_impl->shape = shape;
    m_impl->capacity = m_impl->elementCount() * type.size();
    m_impl->storage.assign(m_impl->capacity, 0);
}

Tensor::Tensor(const element::Type& type, const Shape& shape, void* hostPointer) : m_impl(std::make_shared<Impl>()) {
    m_impl->type = type;
    m_impl->shape = shape;
    m_impl->external = hostPointer;
    m_impl->capacity = m_impl->elementCount() * type.size();
}

element::Type Tensor::get_element_type() const {
    return m_impl ? m_impl->type : element::Type{};
}

const Shape& Tensor::get_shape() const {
    if (!m_impl) {
        throw Exception("Tensor was not initialized.");
    }
    return m_impl->shape;
}

void Tensor::set_shape(const Shape& shape) {
    if (!m_impl) {
        throw Exception("Tensor was not initialized.");
    }
    m_impl->shape = shape;
    const std::size_t needed = m_impl->elementCount() * m_impl->type.size();
    // Shrinking keeps buffer and capacity, so a later return to the old size needs no allocation.
    if (needed <= m_impl->capacity) {
        return;
    }
    if (m_impl->external != nullptr) {
        throw Exception("Could set new shape: the tensor is over a buffer it does not own");
    }
    // Growth zeroes the contents and may move them, so pointers taken from data() earlier are no
    // longer valid.
    m_impl->storage.assign(needed, 0);
    m_impl->capacity = needed;
}

std::size_t Tensor::get_size() const {
    return m_impl ? m_impl->elementCount() : 0;
}

std::size_t Tensor::get_byte_size() const {
    return m_impl ? m_impl->elementCount() * m_impl->type.size() : 0;
}

void* Tensor::data() const {
    if (!m_impl) {
        throw Exception("Tensor was not initialized.");
    }
    if (m_impl->external != nullptr) {
        return m_impl->external;
    }
    // An owned tensor without bytes, such as f32 of {0,3}, gives null.
    return m_impl->capacity == 0 ? nullptr : m_impl->storage.data();
}

}  // namespace ov
