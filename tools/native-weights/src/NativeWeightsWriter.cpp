/*
 * Builds a blob of keyed entries in one growing byte buffer, with numbers in little-endian order.
 * The typed add methods run inside append, which cuts the buffer back to its earlier length when
 * anything throws, so a refused value leaves no partial entry. An entry is a key length, the key's
 * bytes and a type code, then the payload; vectors, matrices and tensors have helpers that the
 * nested types reuse. The raw methods append directly, without that rollback. Nothing reaches disk
 * until write.
 */
#include "native-weights/NativeWeightsWriter.h"

#include <bit>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace NIVRA::INFER {

namespace {

// Taking bytes by shifting keeps the result independent of the host's byte order: 0x01020304 with
// width 4 becomes 04 03 02 01. The width must not exceed 8, because shifting a 64-bit value by 64
// is undefined.
void appendLittleEndian(std::vector<unsigned char>& bytes, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

}  // namespace

template <typename Write>
NativeWeightsWriter& NativeWeightsWriter::append(Write&& write) {
    // A length stays valid when the vector reallocates, which a saved iterator would not.
    const std::size_t mark = m_bytes.size();
    try {
        write();
    } catch (...) {
        // Shrinking needs no allocation, so the rollback also works when the exception was a
        // failed allocation.
        m_bytes.resize(mark);
        throw;
    }
    return *this;
}

NativeWeightsWriter& NativeWeightsWriter::addFloat(const std::string& key, float value) {
    return append([&] {
        header(key, WeightValueType::FLOAT);
        addRawFloat(value);
    });
}

NativeWeightsWriter& NativeWeightsWriter::addInt(const std::string& key, std::int32_t value) {
    return append([&] {
        header(key, WeightValueType::INT);
        addRawInt32(value);
    });
}

NativeWeightsWriter& NativeWeightsWriter::addString(const std::string& key, const std::string& value) {
    return append([&] {
        header(key, WeightValueType::STRING);
        // Unlike a key, a string value may be empty; it is then just four zero bytes.
        count(value.size());
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    });
}

NativeWeightsWriter& NativeWeightsWriter::addFloatVector(const std::string& key, const std::vector<float>& values) {
    return append([&] {
        header(key, WeightValueType::FLOAT_VECTOR);
        floats(values);
    });
}

NativeWeightsWriter& NativeWeightsWriter::addMatrix(const std::string& key, const MatrixValue& value) {
    return append([&] {
        header(key, WeightValueType::MATRIX);
        matrix(value);
    });
}

NativeWeightsWriter& NativeWeightsWriter::addFloatVectorVector(const std::string& key,
                                                               const std::vector<std::vector<float>>& values) {
    return append([&] {
        header(key, WeightValueType::FLOAT_VECTOR_VECTOR);
        // The outer count comes first, then each inner vector with its own: {{1}, {2, 3}} writes
        // counts 2, 1 and 2 and takes 4 + 8 + 12 = 24 payload bytes.
        count(values.size());
        for (const auto& vector : values) {
            floats(vector);
        }
    });
}

NativeWeightsWriter& NativeWeightsWriter::addMatrixVector(const std::string& key,
                                                          const std::vector<MatrixValue>& matrices) {
    return append([&] {
        header(key, WeightValueType::MATRIX_VECTOR);
        count(matrices.size());
        for (const auto& value : matrices) {
            // A bad matrix late in the list throws when earlier ones are already in the buffer;
            // append removes those too.
            matrix(value);
        }
    });
}

NativeWeightsWriter& NativeWeightsWriter::addTensor(const std::string& key, const TensorValue& value) {
    return append([&] {
        header(key, WeightValueType::TENSOR);
        tensor(value);
    });
}

NativeWeightsWriter& NativeWeightsWriter::addTensorVector(const std::string& key,
                                                          const std::vector<TensorValue>& tensors) {
    return append([&] {
        header(key, WeightValueType::TENSOR_VECTOR);
        count(tensors.size());
        for (const auto& value : tensors) {
            tensor(value);
        }
    });
}

// An empty entry is a lone zero key length, with no type code or payload after it.
NativeWeightsWriter& NativeWeightsWriter::addEmptyEntry() {
    return addRawInt32(0);
}

// Takes any type code and, unlike header, an empty key. Key "W" with code 5 becomes 01 00 00 00 57
// 05 00 00 00.
NativeWeightsWriter& NativeWeightsWriter::addHeader(const std::string& key, std::int32_t typeCode) {
    count(key.size());
    m_bytes.insert(m_bytes.end(), key.begin(), key.end());
    return addRawInt32(typeCode);
}

NativeWeightsWriter& NativeWeightsWriter::addRawInt32(std::int32_t value) {
    // Conversion to unsigned wraps modulo 2^32, so -3 is written in two's complement as FD FF FF
    // FF.
    appendLittleEndian(m_bytes, static_cast<std::uint32_t>(value), 4);
    return *this;
}

NativeWeightsWriter& NativeWeightsWriter::addRawUInt64(std::uint64_t value) {
    appendLittleEndian(m_bytes, value, 8);
    return *this;
}

NativeWeightsWriter& NativeWeightsWriter::addRawFloat(float value) {
    // Copies the bit pattern, where a numeric cast would drop the fraction: 1.0f is written as 00
    // 00 80 3F.
    appendLittleEndian(m_bytes, std::bit_cast<std::uint32_t>(value), 4);
    return *this;
}

NativeWeightsWriter& NativeWeightsWriter::addRawBytes(const std::vector<unsigned char>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

void NativeWeightsWriter::write(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    // Closing flushes what is still buffered, so a late failure such as a full disk shows in the
    // check below; the destructor would hide it. Stream errors stick, so that one check also
    // covers opening and writing.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void NativeWeightsWriter::header(const std::string& key, WeightValueType type) {
    // An empty name would read back as an empty entry, and the value as entries.
    if (key.empty()) {
        throw std::invalid_argument("an entry needs a non-empty key");
    }
    addHeader(key, static_cast<std::int32_t>(type));
}

void NativeWeightsWriter::count(std::size_t value) {
    // Compared before narrowing, since a larger size would turn into a wrong or negative count.
    // The largest accepted is 2147483647.
    if (value > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("a count or length does not fit 32 bits");
    }
    addRawInt32(static_cast<std::int32_t>(value));
}

void NativeWeightsWriter::floats(const std::vector<float>& values) {
    count(values.size());
    for (const float value : values) {
        addRawFloat(value);
    }
}

void NativeWeightsWriter::matrix(const MatrixValue& value) {
    // The sign tests must come first, as a negative dimension would become a huge unsigned one.
    // Two 31-bit dimensions cannot overflow the 64-bit product. A 0 by 3 matrix multiplies to 0
    // and would match an empty value list, hence the separate test that both or neither are 0.
    if (value.rows < 0 || value.cols < 0 || (value.rows == 0) != (value.cols == 0) ||
        static_cast<std::uint64_t>(value.rows) * static_cast<std::uint64_t>(value.cols) != value.values.size()) {
        throw std::invalid_argument(
            "a matrix needs two non-negative dimensions, both 0 or neither, and rows * cols values");
    }
    addRawInt32(value.rows);
    addRawInt32(value.cols);
    for (const float element : value.values) {
        addRawFloat(element);
    }
}

void NativeWeightsWriter::tensor(const TensorValue& value) {
    std::uint64_t elements = 1;
    for (const std::uint64_t extent : value.shape) {
        // Dividing the limit tests the product before it can wrap; a zero extent is let through to
        // avoid dividing by zero. For 2^32 by 2^32 the limit is 2^32 - 1, so the second extent is
        // refused.
        if (extent != 0 && elements > std::numeric_limits<std::uint64_t>::max() / extent) {
            throw std::invalid_argument("a tensor's extents overflow");
        }
        elements *= extent;
    }
    // The reader refuses a zero extent among several, as the tensor itself does.
    const bool zeroAmongSeveral = value.shape.size() > 1 && elements == 0;
    // The product of an empty shape stays 1, so one value would match it without the first test.
    // The single extent {0} passes with no values.
    if (value.shape.empty() || zeroAmongSeveral || elements != value.values.size()) {
        throw std::invalid_argument(
            "a tensor needs a shape without a zero among several extents, and as many values as they multiply to");
    }
    // Extents take 8 bytes each, where matrix dimensions take 4. The element count is not written,
    // as the shape implies it: shape {2, 1} takes 4 + 16 + 8 = 28 bytes.
    count(value.shape.size());
    for (const std::uint64_t extent : value.shape) {
        addRawUInt64(extent);
    }
    for (const float element : value.values) {
        addRawFloat(element);
    }
}

}  // namespace NIVRA::INFER
