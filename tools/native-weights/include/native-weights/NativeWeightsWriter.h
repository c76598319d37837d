#pragma once
// Builds native weight blobs, entry by entry, in exactly the layout the weight reader
// reads (see nivra-inference-engine/WeightValueType.h): the core of the
// native-weights tool, and the way tests make weight fixtures in-process.
//
// The typed add calls refuse, with std::invalid_argument and without writing
// anything, what would not read back as written: an empty key, a count beyond 32
// bits, a matrix or tensor whose values do not fill its shape, and shapes the reader
// refuses (a matrix with exactly one zero dimension, a tensor with no extents or a
// zero among several). The raw calls write single fields as they
// are given, so that tests can craft damaged blobs; offsets for patching are the
// size() before an add.
//
// Threading: one writer belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nivra-inference-engine/WeightValueType.h"

namespace NIVRA::INFER {

class NativeWeightsWriter {
public:
    struct MatrixValue {
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        // Row by row, rows * cols of them.
        std::vector<float> values;
    };

    struct TensorValue {
        std::vector<std::uint64_t> shape;
        // Row-major, as many as the extents multiply to.
        std::vector<float> values;
    };

    NativeWeightsWriter& addFloat(const std::string& key, float value);
    NativeWeightsWriter& addInt(const std::string& key, std::int32_t value);
    NativeWeightsWriter& addString(const std::string& key, const std::string& value);
    NativeWeightsWriter& addFloatVector(const std::string& key, const std::vector<float>& values);
    NativeWeightsWriter& addMatrix(const std::string& key, const MatrixValue& matrix);
    NativeWeightsWriter& addFloatVectorVector(const std::string& key, const std::vector<std::vector<float>>& values);
    NativeWeightsWriter& addMatrixVector(const std::string& key, const std::vector<MatrixValue>& matrices);
    NativeWeightsWriter& addTensor(const std::string& key, const TensorValue& tensor);
    NativeWeightsWriter& addTensorVector(const std::string& key, const std::vector<TensorValue>& tensors);
    // Four zero bytes: an entry without a name, which the reader skips.
    NativeWeightsWriter& addEmptyEntry();

    // An entry's name and type code with no value after them.
    NativeWeightsWriter& addHeader(const std::string& key, std::int32_t typeCode);
    NativeWeightsWriter& addRawInt32(std::int32_t value);
    NativeWeightsWriter& addRawUInt64(std::uint64_t value);
    NativeWeightsWriter& addRawFloat(float value);
    NativeWeightsWriter& addRawBytes(const std::vector<unsigned char>& bytes);

    const std::vector<unsigned char>& bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }
    // Throws std::runtime_error when the file cannot be written.
    void write(const std::filesystem::path& path) const;

private:
    // Runs the writes of one entry; when one throws, the entry's bytes are taken back.
    template <typename Write>
    NativeWeightsWriter& append(Write&& write);
    void header(const std::string& key, WeightValueType type);
    void count(std::size_t value);
    void floats(const std::vector<float>& values);
    void matrix(const MatrixValue& value);
    void tensor(const TensorValue& value);

    std::vector<unsigned char> m_bytes;
};

}  // namespace NIVRA::INFER
