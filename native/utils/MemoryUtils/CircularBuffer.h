#pragma once
// A fixed-capacity ring whose writer never waits: data that does not fit overwrites
// the oldest data. A reader takes exactly what it asks for or nothing. Counts of
// writes, overwrites, reads and failed reads cover the buffer's whole life.
//
// Threads: every operation holds the buffer's mutex for its whole duration, so any
// number of threads may share one buffer; owners wake their reader themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>

namespace Nivra::Utils {

// A snapshot of a buffer's counters. Lengths are in elements (bytes for the byte
// buffer).
struct CircularBufferStatistics {
    std::uint64_t length = 0;      // the capacity
    std::uint64_t sizeSum = 0;     // the size after each write, summed
    std::uint32_t writeCount = 0;  // zero-length writes included
    std::uint64_t writtenBytes = 0;
    std::uint32_t overwriteCount = 0;    // writes that overwrote old data
    std::uint64_t overwrittenBytes = 0;  // the full lengths of those writes
    std::uint32_t readCount = 0;         // failed reads included
    std::uint64_t readBytes = 0;         // requested lengths
    std::uint32_t emptyCount = 0;        // reads that found too little data
    std::uint64_t emptyBytes = 0;
};

// Writes the counters and their integer averages (0 when a count is 0).
std::ostream& operator<<(std::ostream& os, const CircularBufferStatistics& statistics);

template <typename T>
class CircularBuffer {
public:
    explicit CircularBuffer(std::size_t capacity);

    // A null source writes `count` zero elements. A write of at least the capacity
    // keeps its last `capacity` elements and leaves the buffer full; a buffer of
    // capacity 0 stores nothing.
    void Write(const T* source, std::size_t count);
    // False, with nothing copied or consumed, when fewer than `count` are stored.
    bool Read(T* destination, std::size_t count);
    std::size_t Size();
    std::size_t Capacity() const { return m_maxSize; }
    CircularBufferStatistics GetStatistics();

private:
    std::size_t SizeLocked() const;
    // Copies `count` elements (or zeros) to the storage at `at`, which must fit.
    void Put(std::size_t at, const T* source, std::size_t count);

    std::mutex m_mutex;
    const std::unique_ptr<T[]> m_storage;
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    const std::size_t m_maxSize;
    // Tells a full buffer from an empty one when head equals tail.
    bool m_full = false;
    CircularBufferStatistics m_statistics;
};

extern template class CircularBuffer<unsigned char>;

}  // namespace Nivra::Utils
