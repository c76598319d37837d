#include "MemoryUtils/CircularBuffer.h"

#include <algorithm>

namespace Nivra::Utils {

namespace {

std::uint64_t Average(std::uint64_t sum, std::uint32_t count) {
    return count == 0 ? 0 : sum / count;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const CircularBufferStatistics& s) {
    os << "\n  Len: " << s.length << " Avg: " << Average(s.sizeSum, s.writeCount)           //
       << "\n  Write - Cnt: " << s.writeCount << ", Sz: " << s.writtenBytes                 //
       << ", Avg: " << Average(s.writtenBytes, s.writeCount)                                //
       << "\n  Overwrite - Cnt: " << s.overwriteCount << ", Bytes: " << s.overwrittenBytes  //
       << ", Avg: " << Average(s.overwrittenBytes, s.overwriteCount)                        //
       << "\n  Read - Cnt: " << s.readCount << ", Sz: " << s.readBytes                      //
       << ", Avg: " << Average(s.readBytes, s.readCount)                                    //
       << "\n  Empty - Cnt: " << s.emptyCount << ", Sz: " << s.emptyBytes                   //
       << ", Avg: " << Average(s.emptyBytes, s.emptyCount);
    return os;
}

template <typename T>
CircularBuffer<T>::CircularBuffer(std::size_t capacity) : m_storage(new T[capacity]()), m_maxSize(capacity) {
    m_statistics.length = capacity;
}

template <typename T>
std::size_t CircularBuffer<T>::SizeLocked() const {
    if (m_full) {
        return m_maxSize;
    }
    return m_head >= m_tail ? m_head - m_tail : m_head + m_maxSize - m_tail;
}

template <typename T>
void CircularBuffer<T>::Put(std::size_t at, const T* source, std::size_t count) {
    if (source != nullptr) {
        std::copy_n(source, count, m_storage.get() + at);
    } else {
        std::fill_n(m_storage.get() + at, count, T{});
    }
}

template <typename T>
void CircularBuffer<T>::Write(const T* source, std::size_t count) {
    std::lock_guard lock(m_mutex);
    if (count == 0) {
        ++m_statistics.writeCount;
        m_statistics.sizeSum += SizeLocked();
        return;
    }
    const bool overwrite = m_full || SizeLocked() + count > m_maxSize;
    if (count >= m_maxSize) {
        // Only the newest `capacity` elements can be kept; they fill the buffer.
        if (m_maxSize > 0) {
            Put(0, source != nullptr ? source + (count - m_maxSize) : nullptr, m_maxSize);
            m_full = true;
        }
        m_head = 0;
        m_tail = 0;
    } else {
        const std::size_t first = std::min(count, m_maxSize - m_head);
        Put(m_head, source, first);
        m_head = (m_head + first) % m_maxSize;
        if (first < count) {
            Put(m_head, source != nullptr ? source + first : nullptr, count - first);
            m_head += count - first;
        }
        if (overwrite) {
            // The buffer now holds the newest `capacity` elements.
            m_tail = m_head;
        }
        m_full = m_head == m_tail;
    }
    ++m_statistics.writeCount;
    m_statistics.sizeSum += SizeLocked();
    m_statistics.writtenBytes += count;
    if (overwrite) {
        ++m_statistics.overwriteCount;
        m_statistics.overwrittenBytes += count;
    }
}

template <typename T>
bool CircularBuffer<T>::Read(T* destination, std::size_t count) {
    std::lock_guard lock(m_mutex);
    ++m_statistics.readCount;
    m_statistics.readBytes += count;
    if (SizeLocked() < count) {
        ++m_statistics.emptyCount;
        m_statistics.emptyBytes += count;
        return false;
    }
    if (count == 0) {
        // Consumes nothing: a full buffer stays full.
        return true;
    }
    const std::size_t first = std::min(count, m_maxSize - m_tail);
    std::copy_n(m_storage.get() + m_tail, first, destination);
    std::copy_n(m_storage.get(), count - first, destination + first);
    m_tail = (m_tail + count) % m_maxSize;
    m_full = false;
    return true;
}

template <typename T>
std::size_t CircularBuffer<T>::Size() {
    std::lock_guard lock(m_mutex);
    return SizeLocked();
}

template <typename T>
CircularBufferStatistics CircularBuffer<T>::GetStatistics() {
    std::lock_guard lock(m_mutex);
    return m_statistics;
}

template class CircularBuffer<unsigned char>;

}  // namespace Nivra::Utils
