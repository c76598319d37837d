#pragma once
// Little-endian reads from a weight blob, with the blob's end handled the way the
// weight file wants it: a number that is not there in full reads as 0 and marks the
// reader cut, and a cut reader is at its end. Nothing here allocates; callers check
// sizes against remaining() before they do.
//
// Threading: one reader belongs to one parse.
#include <cstddef>
#include <cstdint>
#include <string>

namespace NIVRA::INFER {

class WeightBlobReader {
public:
    WeightBlobReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_position == m_size; }
    // True once a read ran out of data.
    bool isCut() const { return m_cut; }
    // True once a float read was NaN or infinite: no network computes with those.
    bool sawNonFinite() const { return m_nonFinite; }
    std::size_t remaining() const { return m_size - m_position; }

    std::int32_t readInt32();
    std::uint64_t readUInt64();
    float readFloat();
    // Reads count bytes; a count beyond what remains cuts the reader and yields "".
    std::string readBytes(std::size_t count);
    // The data ran out inside a value: the rest is consumed and the reader is cut.
    void cut();

private:
    // The next width bytes as a little-endian number, or 0 and a cut when they are
    // not all there.
    std::uint64_t readLittleEndian(std::size_t width);

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_cut = false;
    bool m_nonFinite = false;
};

}  // namespace NIVRA::INFER
