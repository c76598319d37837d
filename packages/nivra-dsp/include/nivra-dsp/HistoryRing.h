#pragma once
// A fixed-length history: pushing drops the oldest entry and appends the newest, with
// no allocation after construction.
#include <cstddef>
#include <vector>

namespace NIVRA::DSP {

template <typename T>
class HistoryRing {
public:
    HistoryRing(std::size_t length, T initial) : m_values(length, initial) {}

    // Returns the dropped entry; a history of length 0 drops the value itself.
    T push(T value) {
        if (m_values.empty()) {
            return value;
        }
        T dropped = m_values[m_front];
        m_values[m_front] = value;
        m_front = m_front + 1 == m_values.size() ? 0 : m_front + 1;
        return dropped;
    }

    std::size_t size() const { return m_values.size(); }

    // Entry i counted from the oldest.
    const T& operator[](std::size_t i) const {
        const std::size_t index = m_front + i;
        return m_values[index < m_values.size() ? index : index - m_values.size()];
    }

private:
    std::vector<T> m_values;
    std::size_t m_front = 0;
};

}  // namespace NIVRA::DSP
