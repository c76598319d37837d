/*
 * Checks the weight blob reader and the typed store it fills. The reader tests write entries with
 * NativeWeightsWriter, read them back, and then cut or patch the bytes at computed offsets;
 * blobCases lists that damage and one test runs the whole table. Offsets follow the entry layout:
 * a 4-byte key length, the key, a 4-byte type code, then the value. The store tests call setValue,
 * getValue and requireValue directly, without a blob.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/Weight.h"

namespace {

using NIVRA::BLAS::Tensor;
using NIVRA::Containers::Matrix;
using NIVRA::INFER::NativeWeightsWriter;
using NIVRA::INFER::Weight;
using Bytes = std::vector<unsigned char>;

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Both iterators must point into one container, so this relies on bytes() returning a reference.
// The length must not exceed the writer's size.
Bytes prefix(const NativeWeightsWriter& writer, std::size_t length) {
    return Bytes(writer.bytes().begin(), writer.bytes().begin() + static_cast<std::ptrdiff_t>(length));
}

// The count must not exceed the size, or the unsigned subtraction wraps.
Bytes withoutLast(const NativeWeightsWriter& writer, std::size_t count) {
    return prefix(writer, writer.size() - count);
}

// Writes the value lowest byte first; -2 becomes FE FF FF FF. The blob is taken by value, so calls
// can be nested and the writer's own bytes stay intact for the next case. An offset past the end
// throws from at().
Bytes patchedInt32(Bytes bytes, std::size_t offset, std::int32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
    return bytes;
}

Bytes patchedUInt64(Bytes bytes, std::size_t offset, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
    }
    return bytes;
}

// Where an entry's value starts, given the offset of the entry and its key.
std::size_t valueOffset(std::size_t entryOffset, const std::string& key) {
    // For key "s" in an entry at offset 17 the value starts at 17 + 4 + 1 + 4 = 26. For strings,
    // vectors, matrices and tensors the first four bytes there are a length, count, row count or
    // rank, which is what the cases patch.
    return entryOffset + 4 + key.size() + 4;
}

TEST(WeightReaderTest, EveryValueTypeReadsBackAsWritten) {
    NativeWeightsWriter writer;
    writer.addFloat("float", -1.25f)
        .addInt("int", -7)
        .addString("string", std::string("a\0b", 3))
        .addString("emptyString", "")
        .addFloatVector("floats", {1.0f, 2.5f, -3.0f})
        .addFloatVector("noFloats", {})
        .addMatrix("matrix", {2, 3, {1, 2, 3, 4, 5, 6}})
        .addMatrix("emptyMatrix", {0, 0, {}})
        .addFloatVectorVector("floatVectors", {{1.0f}, {}, {2.0f, 3.0f}})
        .addMatrixVector("matrices", {{1, 2, {7, 8}}, {0, 0, {}}})
        .addTensor("tensor", {{2, 1, 3}, {1, 2, 3, 4, 5, 6}})
        .addTensor("emptyTensor", {{0}, {}})
        .addTensorVector("tensors", {{{2}, {5, 6}}, {{1, 1}, {9}}});

    Weight weight;
    ASSERT_TRUE(weight.loadFromBlob(writer.bytes()));
    EXPECT_EQ(weight.values().size(), 13u);
    EXPECT_TRUE(weight.errorText().empty());

    EXPECT_EQ(*weight.getValue<float>("float"), -1.25f);
    EXPECT_EQ(*weight.getValue<int>("int"), -7);
    EXPECT_EQ(*weight.getValue<std::string>("string"), std::string("a\0b", 3));
    EXPECT_EQ(*weight.getValue<std::string>("emptyString"), "");
    EXPECT_EQ(*weight.getValue<std::vector<float>>("floats"), (std::vector<float>{1.0f, 2.5f, -3.0f}));
    EXPECT_TRUE(weight.getValue<std::vector<float>>("noFloats")->empty());

    const Matrix& matrix = *weight.getValue<Matrix>("matrix");
    ASSERT_EQ(matrix.rows(), 2u);
    ASSERT_EQ(matrix.cols(), 3u);
    // Values are stored row by row: element [1][0] of a matrix with 3 columns is the fourth float.
    EXPECT_EQ(matrix[1][0], 4.0f);
    EXPECT_EQ(matrix[1][2], 6.0f);
    EXPECT_EQ(weight.getValue<Matrix>("emptyMatrix")->size(), 0u);

    EXPECT_EQ(*weight.getValue<std::vector<std::vector<float>>>("floatVectors"),
              (std::vector<std::vector<float>>{{1.0f}, {}, {2.0f, 3.0f}}));
    const auto& matrices = *weight.getValue<std::vector<Matrix>>("matrices");
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0].cols(), 2u);
    EXPECT_EQ(matrices[0][0][1], 8.0f);
    EXPECT_EQ(matrices[1].rows(), 0u);

    const Tensor& tensor = *weight.getValue<Tensor>("tensor");
    EXPECT_EQ(tensor.getShape(), (Tensor::ShapeType{2, 1, 3}));
    EXPECT_EQ(tensor.getData(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // A single extent of 0 is a valid empty tensor. Among several extents a zero is refused, as
    // blobCases shows.
    EXPECT_TRUE(weight.getValue<Tensor>("emptyTensor")->isEmpty());
    const auto& tensors = *weight.getValue<std::vector<Tensor>>("tensors");
    ASSERT_EQ(tensors.size(), 2u);
    EXPECT_EQ(tensors[0].getData(), (std::vector<float>{5, 6}));
    EXPECT_EQ(tensors[1].getShape(), (Tensor::ShapeType{1, 1}));
}

TEST(WeightReaderTest, ALengthReadsOnlyThatManyBytes) {
    NativeWeightsWriter writer;
    writer.addFloat("first", 1.0f);
    const std::size_t firstEnd = writer.size();
    writer.addFloat("second", 2.0f);

    Weight weight;
    // The limit falls exactly on the end of the first entry, so the load succeeds and the second
    // entry stays unread although its bytes are in the buffer.
    ASSERT_TRUE(weight.loadFromBlob(writer.bytes(), static_cast<int>(firstEnd)));
    EXPECT_TRUE(weight.getValue<float>("first"));
    EXPECT_FALSE(weight.getValue<float>("second"));
}

// The ways a load can end: it returns true, it returns false with an error text and no values, or
// it throws one of three exception types. Callers see a difference between these, so a change that
// turns one into another breaks the table.
enum class Outcome { kLoads, kCorrupt, kLengthError, kInvalidParameter, kVmsException };

struct BlobCase {
    std::string name;
    Bytes blob;
    Outcome outcome;
    // kLoads: keys that must be present and keys that must be missing. Otherwise the
    // error text: exact for kInvalidParameter, contained for kVmsException.
    std::vector<std::string> present;
    std::vector<std::string> missing;
    std::string error;
    // Optional further check on a loaded Weight; left empty, it is skipped.
    std::function<void(const Weight&)> check;
};

BlobCase loads(std::string name, Bytes blob, std::vector<std::string> present, std::vector<std::string> missing,
               std::function<void(const Weight&)> check = {}) {
    return BlobCase{std::move(name), std::move(blob), Outcome::kLoads, std::move(present), std::move(missing), "",
                    std::move(check)};
}

BlobCase refused(std::string name, Bytes blob, Outcome outcome, std::string error = "") {
    return BlobCase{std::move(name), std::move(blob), outcome, {}, {}, std::move(error), {}};
}

// Every blob starts with a complete entry "first", which must survive wherever the
// read stops after it.
NativeWeightsWriter startWithFirst() {
    NativeWeightsWriter writer;
    writer.addFloat("first", 1.0f);
    return writer;
}

std::vector<BlobCase> blobCases() {
    std::vector<BlobCase> cases;
    const std::string shapeEmpty = "Tensor::validateShape: Tensor shape must be non empty.";
    const std::string shapeZero = "Tensor::validateShape: One of multidimensional tensor dimensions is zero.";
    // Only part of the thrown text: a VmsException puts the file, line and function before its
    // message, so this is matched as a substring.
    const std::string matrixShape = "Matrix::initParams: assert(r * c != 0 || (r == 0 && c == 0))";

    cases.push_back(loads("empty blob", {}, {}, {"first"}));
    // No network computes anything but NaN or silence from a NaN or infinite weight.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        const std::string value = std::to_string(bad);
        auto scalar = startWithFirst();
        scalar.addFloat("bad", bad);
        cases.push_back(refused("a float of " + value, scalar.bytes(), Outcome::kCorrupt));
        auto vector = startWithFirst();
        // The bad value sits last in the second inner vector, so a check that looked only at the
        // first element or the first vector would miss it.
        vector.addFloatVectorVector("bad", {{1.0f}, {2.0f, bad}});
        cases.push_back(refused("a float vector holding " + value, vector.bytes(), Outcome::kCorrupt));
        auto matrix = startWithFirst();
        matrix.addMatrix("bad", {1, 2, {bad, 0.0f}});
        cases.push_back(refused("a matrix holding " + value, matrix.bytes(), Outcome::kCorrupt));
        auto tensor = startWithFirst();
        tensor.addTensor("bad", {{2}, {0.0f, bad}});
        cases.push_back(refused("a tensor holding " + value, tensor.bytes(), Outcome::kCorrupt));
    }
    {
        auto w = startWithFirst();
        w.addFloatVector("v", {1, 2, 3});
        // Three floats take 12 bytes and 6 remain, one and a half floats. The value is dropped as
        // a whole, not shortened.
        cases.push_back(loads("cut among the floats of a value", withoutLast(w, 6), {"first"}, {"v"}));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = w.size();
        w.addFloat("second", 2.0f);
        // The three cuts leave 2 of the 4 length bytes, 3 of the 6 letters of "second", and 2 of
        // the 4 type code bytes. Each counts as the end of the blob, not as corruption.
        cases.push_back(loads("cut inside a name length", prefix(w, at + 2), {"first"}, {"second"}));
        cases.push_back(loads("cut inside a name", prefix(w, at + 4 + 3), {"first"}, {"second"}));
        cases.push_back(loads("cut inside a type code", prefix(w, at + 4 + 6 + 2), {"first"}, {"second"}));
        cases.push_back(
            loads("name length beyond the blob", patchedInt32(w.bytes(), at, kInt32Max), {"first"}, {"second"}));
    }
    {
        auto w = startWithFirst();
        w.addEmptyEntry().addFloat("second", 2.0f);
        cases.push_back(loads("an empty entry between two entries is skipped", w.bytes(), {"first", "second"}, {}));
    }
    {
        auto w = startWithFirst();
        w.addFloat("twice", 1.0f).addFloat("twice", 2.0f);
        cases.push_back(loads("the first of two entries of one name stays", w.bytes(), {"twice"}, {},
                              [](const Weight& weight) { EXPECT_EQ(*weight.getValue<float>("twice"), 1.0f); }));
    }
    {
        auto w = startWithFirst();
        // The next entry follows the header directly, so "second" is found only if the reader
        // consumes nothing for a code it does not know.
        w.addHeader("odd", 9).addFloat("second", 2.0f);
        cases.push_back(loads("an unknown type code has no value bytes", w.bytes(), {"first", "second"}, {"odd"}));
    }
    {
        auto w = startWithFirst();
        // A negative name length makes the load return false and drops even "first", whereas a
        // negative length or count inside a value throws std::length_error.
        w.addRawInt32(-1);
        cases.push_back(refused("negative name length", w.bytes(), Outcome::kCorrupt));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = valueOffset(w.size(), "s");
        w.addString("s", "abc").addFloat("after", 2.0f);
        cases.push_back(refused("negative string length", patchedInt32(w.bytes(), at, -1), Outcome::kLengthError));
        // The claimed length also swallows the entry behind the string, so "after" is lost along
        // with "s".
        cases.push_back(
            loads("string length beyond the blob", patchedInt32(w.bytes(), at, kInt32Max), {"first"}, {"s", "after"}));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = valueOffset(w.size(), "v");
        w.addFloatVector("v", {1, 2}).addFloat("after", 2.0f);
        cases.push_back(refused("negative float count", patchedInt32(w.bytes(), at, -2), Outcome::kLengthError));
        cases.push_back(
            loads("float count beyond the blob", patchedInt32(w.bytes(), at, kInt32Max), {"first"}, {"v", "after"}));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = valueOffset(w.size(), "m");
        w.addMatrix("m", {2, 3, {1, 2, 3, 4, 5, 6}});
        cases.push_back(loads("cut before a matrix's row count", prefix(w, at), {"first"}, {"m"}));
        // The row count 2 is still there and the column count is gone. The expected message is the
        // one for a matrix with exactly one zero dimension, not the quiet stop of the cut four
        // bytes earlier.
        cases.push_back(refused("cut between a matrix's row and column counts", prefix(w, at + 4),
                                Outcome::kVmsException, matrixShape));
        cases.push_back(
            refused("matrix with one negative dimension", patchedInt32(w.bytes(), at, -2), Outcome::kLengthError));
        // The product of -2 and -3 is 6, just the number of floats stored, so a check of the
        // product alone would accept this matrix. The signs have to be tested one by one.
        cases.push_back(refused("matrix with two negative dimensions",
                                patchedInt32(patchedInt32(w.bytes(), at, -2), at + 4, -3), Outcome::kLengthError));
        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The element count must be computed
        // in a wider type to be seen as larger than the blob.
        cases.push_back(loads("matrix larger than the blob",
                              patchedInt32(patchedInt32(w.bytes(), at, 65536), at + 4, 65536), {"first"}, {"m"}));
    }
    {
        auto w = startWithFirst();
        // 0 rows by 5 columns is refused, while 0 by 0 is a valid empty matrix.
        w.addHeader("m", 4).addRawInt32(0).addRawInt32(5);
        cases.push_back(
            refused("matrix with exactly one zero dimension", w.bytes(), Outcome::kVmsException, matrixShape));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = valueOffset(w.size(), "t");
        w.addTensor("t", {{2, 3}, {1, 2, 3, 4, 5, 6}}).addFloat("after", 2.0f);
        cases.push_back(
            refused("cut right after a tensor's type code", prefix(w, at), Outcome::kInvalidParameter, shapeEmpty));
        // Leaves the 4-byte rank, the whole first extent and 3 of the 8 bytes of the second. The
        // cut extent is reported as a zero dimension.
        cases.push_back(refused("cut inside the extents of a rank-2 tensor", prefix(w, at + 4 + 8 + 3),
                                Outcome::kInvalidParameter, shapeZero));
        cases.push_back(refused("negative tensor rank", patchedInt32(w.bytes(), at, -1), Outcome::kLengthError));
        cases.push_back(refused("tensor rank beyond the blob", patchedInt32(w.bytes(), at, kInt32Max),
                                Outcome::kInvalidParameter, shapeZero));
        const std::uint64_t big = std::uint64_t{1} << 32;
        // Both extents are 2^32, so their product is 2^64 and wraps to 0 in 64 bits. Taken at face
        // value, that would look like a tensor without data that fits any blob. The extents lie 4
        // and 12 bytes into the value, behind the rank.
        cases.push_back(loads("tensor extents whose product overflows 64 bits",
                              patchedUInt64(patchedUInt64(w.bytes(), at + 4, big), at + 12, big), {"first"},
                              {"t", "after"}));
        // 2^40 * 3 floats do not overflow but are far more than the blob holds; the reader must
        // stop rather than allocate for them.
        cases.push_back(loads("tensor larger than the blob", patchedUInt64(w.bytes(), at + 4, std::uint64_t{1} << 40),
                              {"first"}, {"t", "after"}));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = valueOffset(w.size(), "t");
        w.addTensor("t", {{2}, {1, 2}});
        // Unlike the rank-2 case above, a cut single extent raises no shape error: the load
        // succeeds and the tensor is left out.
        cases.push_back(loads("cut inside the extent of a rank-1 tensor", prefix(w, at + 4 + 5), {"first"}, {"t"}));
    }
    {
        auto w = startWithFirst();
        w.addHeader("t", 7).addRawInt32(2).addRawUInt64(0).addRawUInt64(3);
        cases.push_back(
            refused("tensor with a zero among several extents", w.bytes(), Outcome::kInvalidParameter, shapeZero));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = valueOffset(w.size(), "vv");
        w.addFloatVectorVector("vv", {{1}, {2}});
        // The outer count is checked against the blob too: the two inner vectors that are present
        // are not kept under "vv".
        cases.push_back(loads("vector of vectors claiming more than the blob holds",
                              patchedInt32(w.bytes(), at, kInt32Max), {"first"}, {"vv"}));
    }
    {
        auto w = startWithFirst();
        const std::size_t at = valueOffset(w.size(), "mv");
        w.addMatrixVector("mv", {{1, 1, {1}}, {1, 2, {1, 2}}});
        // count, then the first matrix (two dimensions and one float), then the second.
        cases.push_back(refused("negative dimension inside a vector of matrices",
                                patchedInt32(w.bytes(), at + 4 + 12, -1), Outcome::kLengthError));
    }
    {
        auto w = startWithFirst();
        w.addTensorVector("tv", {{{2}, {1, 2}}, {{1}, {3}}});
        // Half of the last float is missing, and the whole vector is dropped, including its
        // complete first tensor.
        cases.push_back(loads("tensor vector cut inside its last tensor", withoutLast(w, 2), {"first"}, {"tv"}));
        // The count, then the first tensor: rank, extent, two floats.
        const std::size_t first = valueOffset(startWithFirst().size(), "tv") + 4;
        // 4 + 8 + 8 bytes are exactly the first tensor. The second has no rank left to read, which
        // is reported as an empty shape.
        cases.push_back(refused("tensor vector cut before the rank of its next tensor", prefix(w, first + 4 + 8 + 8),
                                Outcome::kInvalidParameter, shapeEmpty));
        // The next tensor's rank is cut away as well.
        cases.push_back(refused("tensor vector cut inside the first of two tensors", prefix(w, first + 4 + 8 + 6),
                                Outcome::kInvalidParameter, shapeEmpty));
    }
    return cases;
}

TEST(WeightReaderTest, DamagedBlobsLoadWhatPrecedesTheDamageOrAreRefused) {
    for (const BlobCase& c : blobCases()) {
        SCOPED_TRACE(c.name);
        // A new Weight for each case keeps the keys of one blob from satisfying the checks of the
        // next.
        Weight weight;
        switch (c.outcome) {
            case Outcome::kLoads:
                // ASSERT leaves the whole test, so the cases after a failed load do not run; the
                // EXPECT checks below let the loop go on.
                ASSERT_TRUE(weight.loadFromBlob(c.blob));
                for (const auto& key : c.present) {
                    EXPECT_EQ(weight.values().count(key), 1u) << key;
                }
                for (const auto& key : c.missing) {
                    EXPECT_EQ(weight.values().count(key), 0u) << key;
                }
                if (c.check) {
                    c.check(weight);
                }
                break;
            case Outcome::kCorrupt:
                EXPECT_FALSE(weight.loadFromBlob(c.blob));
                // Even the complete entry "first" must be gone: a corrupt blob leaves no partial
                // result.
                EXPECT_TRUE(weight.values().empty());
                EXPECT_EQ(weight.errorText(), "Corrupted weight file!");
                break;
            case Outcome::kLengthError:
                EXPECT_THROW(weight.loadFromBlob(c.blob), std::length_error);
                break;
            case Outcome::kInvalidParameter:
                try {
                    weight.loadFromBlob(c.blob);
                    // Without this line a load that throws nothing would pass unnoticed, since the
                    // comparison runs only in the handler.
                    ADD_FAILURE() << "loaded";
                } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
                    EXPECT_STREQ(e.what(), c.error.c_str());
                }
                break;
            case Outcome::kVmsException:
                try {
                    weight.loadFromBlob(c.blob);
                    ADD_FAILURE() << "loaded";
                } catch (const NIVRA::COMMON::VmsException& e) {
                    EXPECT_THAT(e.what(), ::testing::HasSubstr(c.error));
                }
                break;
        }
    }
}

TEST(WeightStoreTest, SetValueInsertsOnceAndOverwritesOnlyWhenAsked) {
    Weight weight;
    const auto stored = weight.setValue("gain", 1.5f, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, 1.5f);
    // A refused insert returns an empty pointer and leaves the old value in place.
    EXPECT_FALSE(weight.setValue("gain", 2.5f, false));
    EXPECT_EQ(*weight.getValue<float>("gain"), 1.5f);

    weight.setValue("count", 3, false);
    // Overwriting replaces the value and its type, yet the call returns an empty pointer just like
    // a refused insert. The result tells only whether the key was new; read the value back to see
    // what is stored.
    EXPECT_FALSE(weight.setValue("count", std::string("three"), true));
    EXPECT_FALSE(weight.getValue<int>("count"));
    EXPECT_EQ(*weight.getValue<std::string>("count"), "three");
}

TEST(WeightStoreTest, LookupsTestTheExactElementType) {
    Weight weight;
    weight.setValue("count", 3, false);
    weight.setValue("matrix", Matrix(1, 1), false);
    EXPECT_FALSE(weight.getValue<std::string>("count"));
    // Nothing is converted: a stored int is not found as a float.
    EXPECT_FALSE(weight.getValue<float>("count"));
    EXPECT_FALSE(weight.getValue<int>("missing"));
    EXPECT_EQ(NIVRA::INFER::requireValue<int>(weight, "count"), 3);
    try {
        // A value of the wrong type and a missing key both end in std::logic_error, so callers
        // cannot tell them apart by exception type.
        NIVRA::INFER::requireValue<Tensor>(weight, "matrix");
        ADD_FAILURE() << "found a tensor";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ERROR DATA With Key: matrixdoesn't exists");
    }
    EXPECT_THROW(NIVRA::INFER::requireValue<Tensor>(weight, "missing"), std::logic_error);
}

TEST(WeightStoreTest, ScalarsAreCopiedContainersMovedAndElementsOutliveTheStore) {
    std::shared_ptr<const std::vector<float>> kept;
    {
        // The inner block destroys the Weight before the last check, which leaves "kept" to hold
        // the vector alive by itself.
        Weight weight;
        float gain = 0.5f;
        std::string text = "text";
        std::vector<float> values{1.0f, 2.0f};
        weight.setValue("gain", gain, false);
        weight.setValue("text", text, false);
        weight.setValue("values", values, false);
        EXPECT_EQ(gain, 0.5f);
        EXPECT_EQ(text, "text");
        // setValue empties the caller's vector although it is passed without std::move. Code that
        // still needs the contents must copy them first or read them back from the store.
        EXPECT_TRUE(values.empty());
        kept = weight.getValue<std::vector<float>>("values");
    }
    EXPECT_EQ(*kept, (std::vector<float>{1.0f, 2.0f}));
}

}  // namespace
