/*
 * Turns a JSON array into a weights writer, with one add call for each entry in array order. An
 * entry goes through a dispatcher that picks a branch by its type string, checks the field names
 * and converts the values with small helpers. The helpers throw std::invalid_argument with the
 * bare reason, and the outer loop catches it and puts the entry's position and key in front. The
 * writer is local to the call and is returned only when every entry has been added.
 */
#include "native-weights/NativeWeightsDescription.h"

#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace NIVRA::INFER {

namespace {

using nlohmann::json;

// The result refers into the object, which must outlive it.
const json& field(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) {
        throw std::invalid_argument(std::string("missing \"") + name + "\"");
    }
    return *it;
}

// Refuses extra fields only. An absent one passes here and is reported when field() looks it up.
void allowOnly(const json& object, std::set<std::string> names) {
    if (!object.is_object()) {
        throw std::invalid_argument("expected an object");
    }
    for (const auto& [name, value] : object.items()) {
        if (names.count(name) == 0) {
            throw std::invalid_argument("unexpected field \"" + name + "\"");
        }
    }
}

float toFloat(const json& value) {
    if (!value.is_number()) {
        throw std::invalid_argument("expected a number, got " + value.dump());
    }
    // Integers are accepted too. The value is narrowed to the nearest float, so 0.1 is not kept to
    // double precision.
    return value.get<float>();
}

std::int64_t toInteger(const json& value, std::int64_t low, std::int64_t high) {
    // A number written as 3.0 is a floating-point value to the parser and is refused.
    if (!value.is_number_integer()) {
        throw std::invalid_argument("expected an integer, got " + value.dump());
    }
    // The value is compared in the type it is stored in. Read as signed, 18446744073709551615
    // would become -1 and pass as an INT. The unsigned branch does not test the lower bound, so
    // low must not be above zero, nor high below it.
    if (value.is_number_unsigned() ? value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)
                                   : value.get<std::int64_t>() < low || value.get<std::int64_t>() > high) {
        throw std::invalid_argument("integer out of range: " + value.dump());
    }
    return value.get<std::int64_t>();
}

std::int32_t toInt32(const json& value) {
    return static_cast<std::int32_t>(
        toInteger(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Extents may use the full unsigned 64-bit range, which toInteger() cannot express with its signed
// limits.
std::uint64_t toExtent(const json& value) {
    if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)) {
        throw std::invalid_argument("expected a non-negative integer extent, got " + value.dump());
    }
    return value.get<std::uint64_t>();
}

// Needed before iterating, because the JSON library lets a loop run over a plain number as if it
// were one element. Without it, a FLOAT_VECTOR given as 0.5 would become a vector of one.
const json& array(const json& value) {
    if (!value.is_array()) {
        throw std::invalid_argument("expected an array, got " + value.dump());
    }
    return value;
}

std::vector<float> floats(const json& value) {
    std::vector<float> result;
    for (const json& element : array(value)) {
        result.push_back(toFloat(element));
    }
    return result;
}

NativeWeightsWriter::MatrixValue matrix(const json& object) {
    // Braced initialisers are evaluated left to right, so missing rows are reported before missing
    // cols. Whether the values fill the shape is left to the writer.
    return {toInt32(field(object, "rows")), toInt32(field(object, "cols")), floats(field(object, "values"))};
}

NativeWeightsWriter::TensorValue tensor(const json& object) {
    NativeWeightsWriter::TensorValue result;
    for (const json& extent : array(field(object, "shape"))) {
        result.shape.push_back(toExtent(extent));
    }
    result.values = floats(field(object, "values"));
    return result;
}

void addEntry(NativeWeightsWriter& writer, const json& entry) {
    if (!entry.is_object()) {
        throw std::invalid_argument("an entry must be an object");
    }
    const json& keyField = field(entry, "key");
    if (!keyField.is_string()) {
        throw std::invalid_argument("\"key\" must be a string");
    }
    const std::string key = keyField.get<std::string>();
    const json& typeField = field(entry, "type");
    // A type that is not a string is kept as its JSON text, so a type of 5 ends as "unknown type
    // 5".
    const std::string type = typeField.is_string() ? typeField.get<std::string>() : typeField.dump();
    const json& values = field(entry, "values");

    if (type == "MATRIX") {
        allowOnly(entry, {"key", "type", "rows", "cols", "values"});
        writer.addMatrix(key, matrix(entry));
        return;
    }
    if (type == "TENSOR") {
        allowOnly(entry, {"key", "type", "shape", "values"});
        writer.addTensor(key, tensor(entry));
        return;
    }
    // The two types with shape fields have returned by now, and the rest share one field set. An
    // unknown type with an extra field is therefore refused for the field first.
    allowOnly(entry, {"key", "type", "values"});
    if (type == "FLOAT") {
        writer.addFloat(key, toFloat(values));
    } else if (type == "INT") {
        writer.addInt(key, toInt32(values));
    } else if (type == "STRING") {
        if (!values.is_string()) {
            throw std::invalid_argument("expected a string, got " + values.dump());
        }
        writer.addString(key, values.get<std::string>());
    } else if (type == "FLOAT_VECTOR") {
        writer.addFloatVector(key, floats(values));
    } else if (type == "FLOAT_VECTOR_VECTOR") {
        // All elements are converted before the add call, so a bad one stops the entry before the
        // writer is touched.
        std::vector<std::vector<float>> vectors;
        for (const json& vector : array(values)) {
            vectors.push_back(floats(vector));
        }
        writer.addFloatVectorVector(key, vectors);
    } else if (type == "MATRIX_VECTOR") {
        std::vector<NativeWeightsWriter::MatrixValue> matrices;
        for (const json& object : array(values)) {
            allowOnly(object, {"rows", "cols", "values"});
            matrices.push_back(matrix(object));
        }
        writer.addMatrixVector(key, matrices);
    } else if (type == "TENSOR_VECTOR") {
        std::vector<NativeWeightsWriter::TensorValue> tensors;
        for (const json& object : array(values)) {
            allowOnly(object, {"shape", "values"});
            tensors.push_back(tensor(object));
        }
        writer.addTensorVector(key, tensors);
    } else {
        throw std::invalid_argument("unknown type " + type);
    }
}

}  // namespace

NativeWeightsWriter NativeWeightsDescription::toWriter(const nlohmann::json& description) {
    // An empty array is accepted and gives a writer without entries.
    if (!description.is_array()) {
        throw std::invalid_argument("the description must be an array of entries");
    }
    NativeWeightsWriter writer;
    for (std::size_t i = 0; i < description.size(); ++i) {
        const json& entry = description[i];
        try {
            addEntry(writer, entry);
        } catch (const std::exception& e) {
            std::string where = "entry " + std::to_string(i);
            // The key may itself be what was wrong, so it is checked again before it is quoted. A
            // matrix without rows in third place gives: entry 2 ("W"): missing "rows".
            if (entry.is_object() && entry.contains("key") && entry["key"].is_string()) {
                where += " (\"" + entry["key"].get<std::string>() + "\")";
            }
            // Refusals by the writer and errors of the JSON library are caught as well, so callers
            // see one exception type for them all.
            throw std::invalid_argument(where + ": " + e.what());
        }
    }
    return writer;
}

}  // namespace NIVRA::INFER
