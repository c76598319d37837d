#pragma once
// A value of one element type in a typed value store. The element is held through
// its own shared pointer, so that a lookup can hand it out and the element outlives
// the holder for as long as someone keeps it.
//
// Threading: immutable once made.
#include <memory>
#include <utility>

#include "nivra-inference-engine/MapObject.h"

namespace NIVRA::Containers {

template <typename T>
class Any : public MapObject {
public:
    explicit Any(const T& value) : m_value(std::make_shared<T>(value)) {}
    // Containers are moved in; the argument is left in its moved-from state.
    explicit Any(T&& value) : m_value(std::make_shared<T>(std::move(value))) {}
    ~Any() override = default;

    const std::shared_ptr<T>& value() const { return m_value; }

private:
    std::shared_ptr<T> m_value;
};

}  // namespace NIVRA::Containers
