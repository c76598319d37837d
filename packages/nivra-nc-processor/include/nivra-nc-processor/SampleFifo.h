#pragma once
// A linear first-in first-out buffer of samples that the engines cut into
// overlapping windows: frames go in at the write index, windows are read at the read
// index, and the read index moves on by one hop at a time.
//
// The storage is allocated once with capacity + 1 slots and never grows. A push that
// would run past the end of the storage first moves the unread samples to the front,
// so a push of k samples succeeds as long as the unread samples plus k stay within
// the capacity.
//
// Threading: one stream, one thread at a time; no locks. Nothing is allocated after
// construction.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace NIVRA::Audio {

class SampleFifo {
public:
    explicit SampleFifo(std::size_t capacity);

    // Appends count samples, which must not lie inside this FIFO. Throws
    // COMMON::VmsException and changes nothing when the unread samples plus count
    // would exceed the capacity.
    void push(const float* samples, std::size_t count);
    void push(const std::vector<float>& samples);
    // Appends count zeros, refused like push.
    void pushZeros(std::size_t count);

    // The oldest unread sample; unreadCount() samples follow it. Engines overlap-add
    // into the unread samples through the mutable form. Valid until the next push.
    const float* readPointer() const;
    float* readPointer();
    // Drops the count oldest unread samples. Throws COMMON::VmsException and changes
    // nothing when fewer than count samples are unread, since the read index would
    // otherwise pass the write index and expose samples that were never written.
    void advance(std::size_t count);

    std::size_t unreadCount() const;
    std::size_t capacity() const;
    std::uint64_t readIndex() const;
    std::uint64_t writeIndex() const;

private:
    // Makes room for count more samples at the write index, or throws.
    void reserveForPush(std::size_t count, const char* function);

    std::vector<float> m_storage;
    std::uint64_t m_readIndex = 0;
    std::uint64_t m_writeIndex = 0;
};

}  // namespace NIVRA::Audio
