#include "nivra-inference-engine/Weight.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "native/WeightBlobReader.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/WeightValueType.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_weight";
}  // namespace

namespace NIVRA::INFER {

namespace {

using BLAS::Tensor;
using Containers::Matrix;

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "tensor extents are read as 64-bit sizes");

// Smallest encodings, so that a claimed count reserves no more elements than the
// remaining bytes could hold.
constexpr std::size_t kFloatSize = 4;
constexpr std::size_t kCountSize = 4;
constexpr std::size_t kExtentSize = 8;
constexpr std::size_t kMinMatrixSize = 2 * kCountSize;
constexpr std::size_t kMinTensorSize = kCountSize + kExtentSize;

// The reported line of a missing version is part of the message callers see, so it
// stays fixed whatever this file looks like.
constexpr int kMissingVersionLine = 267;

std::size_t checkedCount(std::int32_t count) {
    if (count < 0) {
        throw std::length_error("Weight::loadFromBlob: negative size in a weight value.");
    }
    return static_cast<std::size_t>(count);
}

// False, with the reader cut, when the blob holds fewer floats than claimed.
bool readFloats(WeightBlobReader& reader, std::uint64_t count, std::vector<float>& out) {
    if (count > reader.remaining() / kFloatSize) {
        reader.cut();
        return false;
    }
    out.resize(static_cast<std::size_t>(count));
    for (float& value : out) {
        value = reader.readFloat();
    }
    return true;
}

std::optional<std::string> readString(WeightBlobReader& reader) {
    const std::int32_t length = reader.readInt32();
    if (reader.isCut()) {
        return std::nullopt;
    }
    std::string text = reader.readBytes(checkedCount(length));
    if (reader.isCut()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::vector<float>> readFloatVector(WeightBlobReader& reader) {
    const std::int32_t count = reader.readInt32();
    if (reader.isCut()) {
        return std::nullopt;
    }
    std::vector<float> values;
    if (!readFloats(reader, checkedCount(count), values)) {
        return std::nullopt;
    }
    return values;
}

std::optional<Matrix> readMatrix(WeightBlobReader& reader) {
    // A dimension that is not there reads as 0, so a cut between a non-zero row count
    // and the column count meets the matrix's shape check below.
    const std::int32_t rows = reader.readInt32();
    const std::int32_t cols = reader.readInt32();
    // Two negative dimensions would give a positive element count for a shape no
    // matrix can have.
    if (rows < 0 || cols < 0) {
        throw std::length_error("Weight::loadFromBlob: negative matrix dimension.");
    }
    std::vector<float> values;
    if (!readFloats(reader, static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols), values)) {
        return std::nullopt;
    }
    Matrix matrix(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols), std::move(values));
    if (reader.isCut()) {
        return std::nullopt;
    }
    return matrix;
}

std::optional<Tensor> readTensor(WeightBlobReader& reader) {
    const std::size_t rank = checkedCount(reader.readInt32());
    Tensor::ShapeType shape;
    const std::size_t present = std::min(rank, reader.remaining() / kExtentSize);
    shape.reserve(std::min(rank, present + 2));
    for (std::size_t i = 0; i < present; ++i) {
        shape.push_back(reader.readUInt64());
    }
    if (present < rank) {
        // The extents that are not there read as 0. Two of them stand for any number:
        // the shape check refuses a zero among several extents either way.
        reader.cut();
        shape.resize(std::min(rank, present + 2), 0);
    }
    // A rank of 0, a rank cut away, or a zero among several extents is refused here.
    Tensor::validateShape(shape);
    if (reader.isCut()) {
        return std::nullopt;
    }
    std::uint64_t count = 1;
    for (const std::size_t extent : shape) {
        if (extent != 0 && count > std::numeric_limits<std::uint64_t>::max() / extent) {
            // No blob holds that many floats.
            reader.cut();
            return std::nullopt;
        }
        count *= extent;
    }
    std::vector<float> values;
    if (!readFloats(reader, count, values)) {
        return std::nullopt;
    }
    return Tensor(std::move(values), shape);
}

template <typename T, typename ReadOne>
std::optional<std::vector<T>> readVector(WeightBlobReader& reader, std::size_t minElementSize, ReadOne readOne) {
    const std::int32_t claimed = reader.readInt32();
    if (reader.isCut()) {
        return std::nullopt;
    }
    const std::size_t count = checkedCount(claimed);
    std::vector<T> values;
    values.reserve(std::min(count, reader.remaining() / minElementSize));
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<T> value = readOne(reader);
        if (!value) {
            if constexpr (std::is_same_v<T, Tensor>) {
                // The tensors after a cut one have their ranks cut away too, which the
                // shape check refuses.
                if (i + 1 < count) {
                    Tensor::validateShape({});
                }
            }
            return std::nullopt;
        }
        values.push_back(std::move(*value));
    }
    return values;
}

template <typename T>
void store(Weight& weight, const std::string& name, std::optional<T>&& value) {
    if (value) {
        weight.setValue(name, std::move(*value), false);
    }
}

}  // namespace

bool Weight::loadFromBlob(const std::vector<unsigned char>& blob, int length) {
    const std::size_t size = length < 0 ? blob.size() : std::min(blob.size(), static_cast<std::size_t>(length));
    WeightBlobReader reader(blob.data(), size);
    while (!reader.atEnd()) {
        const std::int32_t nameLength = reader.readInt32();
        if (reader.isCut()) {
            return true;
        }
        if (nameLength < 0) {
            m_values.clear();
            m_errorText = "Corrupted weight file!";
            return false;
        }
        const std::string name = reader.readBytes(static_cast<std::size_t>(nameLength));
        if (reader.isCut()) {
            return true;
        }
        if (name.empty()) {
            continue;
        }
        const std::int32_t type = reader.readInt32();
        if (reader.isCut()) {
            return true;
        }
        // Only completed values are stored, and never over an earlier one of the same
        // name. An unknown type code has no value bytes.
        switch (static_cast<WeightValueType>(type)) {
            case WeightValueType::FLOAT: {
                const float value = reader.readFloat();
                store(*this, name, reader.isCut() ? std::nullopt : std::optional<float>(value));
                break;
            }
            case WeightValueType::INT: {
                const int value = reader.readInt32();
                store(*this, name, reader.isCut() ? std::nullopt : std::optional<int>(value));
                break;
            }
            case WeightValueType::STRING:
                store(*this, name, readString(reader));
                break;
            case WeightValueType::FLOAT_VECTOR:
                store(*this, name, readFloatVector(reader));
                break;
            case WeightValueType::MATRIX:
                store(*this, name, readMatrix(reader));
                break;
            case WeightValueType::FLOAT_VECTOR_VECTOR:
                store(*this, name, readVector<std::vector<float>>(reader, kCountSize, readFloatVector));
                break;
            case WeightValueType::MATRIX_VECTOR:
                store(*this, name, readVector<Matrix>(reader, kMinMatrixSize, readMatrix));
                break;
            case WeightValueType::TENSOR:
                store(*this, name, readTensor(reader));
                break;
            case WeightValueType::TENSOR_VECTOR:
                store(*this, name, readVector<Tensor>(reader, kMinTensorSize, readTensor));
                break;
            default:
                break;
        }
        if (reader.sawNonFinite()) {
            // NaN or infinite weights load but compute nothing but NaN or silence.
            m_values.clear();
            m_errorText = "Corrupted weight file!";
            return false;
        }
    }
    return true;
}

std::string getWeightVersion(const Weight& weights) {
    const auto version = weights.getValue<std::string>("Version");
    if (!version) {
        throw COMMON::VmsException("there are no Weight version in Weight ", kSource, kMissingVersionLine,
                                   "getWeightVersion");
    }
    return *version;
}

}  // namespace NIVRA::INFER
