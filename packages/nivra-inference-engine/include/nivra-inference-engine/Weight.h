#pragma once
// A parsed native weight blob: named values of nine element types (float, int,
// std::string, vector of float, Matrix, vector of vectors of float, vector of Matrix,
// BLAS Tensor, vector of Tensor). Blobs come from the model container and are outside
// input; see WeightValueType.h for the layout.
//
// Weights are obtained through loadWeight, which parses each blob once per process
// and keeps every parsed Weight until the process ends. Runtimes and layers therefore
// keep plain pointers and references into a Weight.
//
// Threading: filled by one thread before it is published, then read-only; readers
// need no lock.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "nivra-blas/Tensor.h"
#include "nivra-common/Matrix.h"
#include "nivra-inference-engine/Any.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/MapObject.h"

namespace NIVRA::INFER {

class Weight {
public:
    using ValueMap = std::map<std::string, std::shared_ptr<Containers::MapObject>>;

    // Scalars and strings are copied in; the container types are moved in, leaving
    // the caller's value empty.
    template <typename V>
    static constexpr bool isMovedIn =
        std::is_same_v<V, std::vector<float>> || std::is_same_v<V, Containers::Matrix> ||
        std::is_same_v<V, std::vector<std::vector<float>>> || std::is_same_v<V, std::vector<Containers::Matrix>> ||
        std::is_same_v<V, BLAS::Tensor> || std::is_same_v<V, std::vector<BLAS::Tensor>>;
    template <typename V>
    static constexpr bool isElementType =
        isMovedIn<V> || std::is_same_v<V, float> || std::is_same_v<V, int> || std::is_same_v<V, std::string>;

    // Reads the first length bytes of the blob (all of it when length is negative).
    // Returns false, with no values left and errorText "Corrupted weight file!", for a
    // blob that is not a sequence of entries (a negative name length) or that holds a
    // NaN or infinite float in any value. Data that runs
    // out, between entries or inside one, ends the read successfully with the entries
    // completed before. Throws for a value that cannot be built: std::length_error
    // for a negative count, length or dimension, and the shape errors of Matrix and
    // Tensor. Counts and sizes are checked against the bytes that remain before
    // anything is allocated.
    bool loadFromBlob(const std::vector<unsigned char>& blob, int length = -1);

    // Inserts under a new name and returns the stored element. Under a name already
    // present it returns an empty pointer and, when overwrite is set, replaces the
    // value whatever type it held; otherwise the earlier value stays.
    template <typename V>
    std::shared_ptr<std::remove_cvref_t<V>> setValue(const std::string& name, V&& value, bool overwrite) {
        using T = std::remove_cvref_t<V>;
        static_assert(isElementType<T>, "not an element type of the weight store");
        std::shared_ptr<Containers::Any<T>> any;
        if constexpr (isMovedIn<T>) {
            static_assert(!std::is_const_v<std::remove_reference_t<V>>, "containers are moved into the store");
            any = std::make_shared<Containers::Any<T>>(std::move(value));
        } else {
            any = std::make_shared<Containers::Any<T>>(static_cast<const T&>(value));
        }
        auto [it, inserted] = m_values.try_emplace(name, any);
        if (inserted) {
            return any->value();
        }
        if (overwrite) {
            it->second = std::move(any);
        }
        return {};
    }

    // The element stored under the name, or an empty pointer when the name is absent
    // or holds another element type (an exact type test, no conversion).
    template <typename T>
    std::shared_ptr<const T> getValue(const std::string& name) const {
        const auto it = m_values.find(name);
        if (it == m_values.end()) {
            return {};
        }
        if (const auto* any = dynamic_cast<const Containers::Any<T>*>(it->second.get())) {
            return any->value();
        }
        return {};
    }

    const ValueMap& values() const { return m_values; }
    const std::string& errorText() const { return m_errorText; }

private:
    ValueMap m_values;
    std::string m_errorText;
};

// The stored element, which stays valid as long as the Weight. Throws
// std::logic_error "ERROR DATA With Key: " + name + "doesn't exists" when the name is
// absent or holds another element type.
template <typename T>
const T& requireValue(const Weight& weights, const std::string& name) {
    const auto value = weights.getValue<T>(name);
    if (!value) {
        throw std::logic_error("ERROR DATA With Key: " + name + "doesn't exists");
    }
    return *value;
}

// The parsed weights of the configuration's model blob. A blob is parsed once per
// name, device and content: a later load of the same bytes under the same name and
// device returns the very same Weight, and different bytes are parsed on their own.
// Throws VmsModelLoadingException "loadWeight(): Model blob is empty." without a
// blob pointer, "loadWeight(): Failed to load the weight." for a corrupt blob, and
// passes on what the reader throws; nothing is cached then.
//
// Threading: any thread. The cache lock is not held while a blob is parsed, so two
// first loads of one blob may both parse it; the first result stored is kept and
// every caller gets that one, so all runtimes of one blob share one Weight.
std::shared_ptr<Weight> loadWeight(const ExecutableNetworkConfiguration& configuration);

// A copy of the "Version" string, the architecture identifier of the blob. Throws
// VmsException "there are no Weight version in Weight " (with the source location)
// when there is none, or it is not a string.
std::string getWeightVersion(const Weight& weights);

}  // namespace NIVRA::INFER
