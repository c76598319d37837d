/*
 * Decodes numbers and byte strings from a weight blob, moving one shared position forward. Each
 * read checks the remaining bytes first, and a short one jumps to the end, so later non-empty
 * reads fail too.
 */
#include "native/WeightBlobReader.h"

#include <bit>
#include <cmath>

namespace NIVRA::INFER {

std::uint64_t WeightBlobReader::readLittleEndian(std::size_t width) {
    if (remaining() < width) {
        cut();
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Widened before the shift, since an int could not take the shifts of 32 and more in an
        // 8-byte read. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
        value |= static_cast<std::uint64_t>(m_data[m_position + i]) << (8 * i);
    }
    m_position += width;
    return value;
}

std::int32_t WeightBlobReader::readInt32() {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(readLittleEndian(4)));
}

std::uint64_t WeightBlobReader::readUInt64() {
    return readLittleEndian(8);
}

float WeightBlobReader::readFloat() {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(readLittleEndian(4)));
    m_nonFinite = m_nonFinite || !std::isfinite(value);
    return value;
}

std::string WeightBlobReader::readBytes(std::size_t count) {
    // Compared with what remains, because position plus a huge count could wrap.
    if (remaining() < count) {
        cut();
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(m_data + m_position), count);
    m_position += count;
    return bytes;
}

void WeightBlobReader::cut() {
    m_position = m_size;
    m_cut = true;
}

}  // namespace NIVRA::INFER
