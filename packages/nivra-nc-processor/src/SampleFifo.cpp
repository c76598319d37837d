#include "nivra-nc-processor/SampleFifo.h"

#include <algorithm>

#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "audio/frame_processors/nc/src/nivra_sample_fifo";
}  // namespace

namespace NIVRA::Audio {

SampleFifo::SampleFifo(std::size_t capacity) : m_storage(capacity + 1, 0.0f) {}

void SampleFifo::reserveForPush(std::size_t count, const char* function) {
    const std::size_t unread = unreadCount();
    if (count > capacity() || unread > capacity() - count) {
        throw COMMON::VmsException("Sample FIFO capacity exceeded", kSource, __LINE__, function);
    }
    // With the capacity check above, running out of storage implies some samples were
    // already read, so the move goes strictly towards the front.
    if (m_storage.size() < m_writeIndex + count) {
        std::copy(m_storage.begin() + static_cast<std::ptrdiff_t>(m_readIndex),
                  m_storage.begin() + static_cast<std::ptrdiff_t>(m_writeIndex), m_storage.begin());
        m_writeIndex -= m_readIndex;
        m_readIndex = 0;
    }
}

void SampleFifo::push(const float* samples, std::size_t count) {
    reserveForPush(count, "push");
    std::copy(samples, samples + count, m_storage.begin() + static_cast<std::ptrdiff_t>(m_writeIndex));
    m_writeIndex += count;
}

void SampleFifo::push(const std::vector<float>& samples) {
    push(samples.data(), samples.size());
}

void SampleFifo::pushZeros(std::size_t count) {
    reserveForPush(count, "pushZeros");
    std::fill_n(m_storage.begin() + static_cast<std::ptrdiff_t>(m_writeIndex), count, 0.0f);
    m_writeIndex += count;
}

const float* SampleFifo::readPointer() const {
    return m_storage.data() + m_readIndex;
}

float* SampleFifo::readPointer() {
    return m_storage.data() + m_readIndex;
}

void SampleFifo::advance(std::size_t count) {
    if (count > unreadCount()) {
        throw COMMON::VmsException("Sample FIFO advanced past its unread samples", kSource, __LINE__, "advance");
    }
    m_readIndex += count;
}

std::size_t SampleFifo::unreadCount() const {
    return static_cast<std::size_t>(m_writeIndex - m_readIndex);
}

std::size_t SampleFifo::capacity() const {
    return m_storage.size() - 1;
}

std::uint64_t SampleFifo::readIndex() const {
    return m_readIndex;
}

std::uint64_t SampleFifo::writeIndex() const {
    return m_writeIndex;
}

}  // namespace NIVRA::Audio
