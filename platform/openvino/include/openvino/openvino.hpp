#pragma once
// The inference runtime's C++ surface that the inference engine calls: the core,
// models read from the IR format (XML description and binary weights), compiled
// models, inference requests, tensors, element types, shapes and properties.
//
// Behind it is a small interpreter of the IR operations our own networks use,
// executed on the processor. Which devices exist, what they report and how they fail
// is set through openvino/sim/devices.hpp.
//
// Threading: a Core may be used from several threads; a compiled model may create
// requests on several threads; one request belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace ov {

// Every failure of the runtime.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace element {

enum class Type_t {
    undefined,
    dynamic,
    boolean,
    bf16,
    f16,
    f32,
    f64,
    i4,
    i8,
    i16,
    i32,
    i64,
    u1,
    u4,
    u8,
    u16,
    u32,
    u64
};

class Type {
public:
    Type() = default;
    constexpr Type(Type_t type) : m_type(type) {}
    operator Type_t() const { return m_type; }
    bool operator==(const Type& other) const = default;
    // Bytes per element; the 4-bit and 1-bit types round up to one.
    std::size_t size() const;
    std::string get_type_name() const;

private:
    Type_t m_type = Type_t::undefined;
};

inline constexpr Type boolean{Type_t::boolean};
inline constexpr Type bf16{Type_t::bf16};
inline constexpr Type f16{Type_t::f16};
inline constexpr Type f32{Type_t::f32};
inline constexpr Type f64{Type_t::f64};
inline constexpr Type i4{Type_t::i4};
inline constexpr Type i8{Type_t::i8};
inline constexpr Type i16{Type_t::i16};
inline constexpr Type i32{Type_t::i32};
inline constexpr Type i64{Type_t::i64};
inline constexpr Type u1{Type_t::u1};
inline constexpr Type u4{Type_t::u4};
inline constexpr Type u8{Type_t::u8};
inline constexpr Type u16{Type_t::u16};
inline constexpr Type u32{Type_t::u32};
inline constexpr Type u64{Type_t::u64};

}  // namespace element

using Shape = std::vector<std::size_t>;

class Dimension {
public:
    Dimension() = default;  // dynamic
    Dimension(std::int64_t length) : m_length(length) {}
    bool is_static() const { return m_length >= 0; }
    bool is_dynamic() const { return m_length < 0; }
    // Throws ov::Exception for a dynamic dimension.
    std::int64_t get_length() const;

private:
    std::int64_t m_length = -1;
};

class Rank {
public:
    explicit Rank(bool isStatic) : m_static(isStatic) {}
    bool is_static() const { return m_static; }
    bool is_dynamic() const { return !m_static; }

private:
    bool m_static;
};

class PartialShape {
public:
    PartialShape() = default;
    PartialShape(std::vector<Dimension> dimensions) : m_dimensions(std::move(dimensions)), m_rankStatic(true) {}
    static PartialShape dynamic();

    Rank rank() const { return Rank(m_rankStatic); }
    bool is_static() const;
    bool is_dynamic() const { return !is_static(); }
    // Throws ov::Exception "rank().is_static()" for a shape of dynamic rank.
    std::size_t size() const;
    const Dimension& operator[](std::size_t index) const;
    // Throws ov::Exception for a dynamic shape.
    Shape to_shape() const;

private:
    std::vector<Dimension> m_dimensions;
    bool m_rankStatic = true;
};

// A tensor: an element buffer with its type and shape. Copies share the buffer. A
// tensor made over a caller's pointer does not own it.
class Tensor {
public:
    Tensor() = default;
    Tensor(const element::Type& type, const Shape& shape);
    Tensor(const element::Type& type, const Shape& shape, void* hostPointer);

    explicit operator bool() const { return static_cast<bool>(m_impl); }
    element::Type get_element_type() const;
    const Shape& get_shape() const;
    // Reallocates when the new shape needs more bytes than the buffer holds.
    void set_shape(const Shape& shape);
    std::size_t get_size() const;
    std::size_t get_byte_size() const;
    void* data() const;
    template <typename T>
    T* data() const {
        return static_cast<T*>(data());
    }

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

class Node;

// An input or output port of a model.
template <typename NodeType>
class Output {
public:
    Output() = default;
    Output(std::shared_ptr<NodeType> node, std::size_t index) : m_node(std::move(node)), m_index(index) {}
    // Throws ov::Exception when the port has no name.
    const std::string& get_any_name() const;
    const std::unordered_set<std::string>& get_names() const;
    const element::Type& get_element_type() const;
    const PartialShape& get_partial_shape() const;
    std::shared_ptr<NodeType> get_node_shared_ptr() const { return m_node; }
    std::size_t get_index() const { return m_index; }

private:
    std::shared_ptr<NodeType> m_node;
    std::size_t m_index = 0;
};

// One operation of a model.
class Node {
public:
    virtual ~Node() = default;
    const std::string& get_friendly_name() const { return m_friendlyName; }
    const std::string& get_type_name() const { return m_typeName; }

    struct PortInfo {
        std::unordered_set<std::string> names;
        std::string anyName;
        element::Type type;
        PartialShape shape;
    };

protected:
    Node(std::string friendlyName, std::string typeName)
        : m_friendlyName(std::move(friendlyName)), m_typeName(std::move(typeName)) {}

private:
    template <typename>
    friend class Output;
    friend struct ModelAccess;

    std::string m_friendlyName;
    std::string m_typeName;
    std::vector<PortInfo> m_outputs;
};

template <typename NodeType>
const std::string& Output<NodeType>::get_any_name() const {
    const std::string& name = m_node->m_outputs.at(m_index).anyName;
    if (name.empty()) {
        throw Exception("Attempt to get a name for a Tensor without names");
    }
    return name;
}

template <typename NodeType>
const std::unordered_set<std::string>& Output<NodeType>::get_names() const {
    return m_node->m_outputs.at(m_index).names;
}

template <typename NodeType>
const element::Type& Output<NodeType>::get_element_type() const {
    return m_node->m_outputs.at(m_index).type;
}

template <typename NodeType>
const PartialShape& Output<NodeType>::get_partial_shape() const {
    return m_node->m_outputs.at(m_index).shape;
}

struct ModelData;

class Model {
public:
    explicit Model(std::shared_ptr<const ModelData> data);

    // Parameters and results, in the order of the description.
    std::vector<Output<const Node>> inputs() const;
    std::vector<Output<const Node>> outputs() const;
    // Every operation, in execution order.
    std::vector<std::shared_ptr<Node>> get_ops() const;
    bool is_dynamic() const;

    const std::shared_ptr<const ModelData>& data() const { return m_data; }

private:
    std::shared_ptr<const ModelData> m_data;
};

struct PropertyName : std::string {
    using std::string::string;
    PropertyName(std::string name) : std::string(std::move(name)) {}
};

// A property value.
class Any {
public:
    using Value = std::variant<std::monostate, bool, int, std::string, std::wstring, std::vector<std::string>,
                               std::vector<PropertyName>>;

    Any() = default;
    Any(bool value) : m_value(value) {}
    Any(int value) : m_value(value) {}
    Any(const char* value) : m_value(std::string(value)) {}
    Any(std::string value) : m_value(std::move(value)) {}
    Any(std::wstring value) : m_value(std::move(value)) {}
    Any(std::vector<std::string> value) : m_value(std::move(value)) {}
    Any(std::vector<PropertyName> value) : m_value(std::move(value)) {}

    // Throws ov::Exception when the value holds another type.
    template <typename T>
    const T& as() const {
        if (const T* held = std::get_if<T>(&m_value)) {
            return *held;
        }
        throw Exception("Bad cast from the property's type");
    }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(m_value);
    }
    const Value& value() const { return m_value; }

private:
    Value m_value;
};

using AnyMap = std::map<std::string, Any>;
using SupportedOpsMap = std::map<std::string, std::string>;

// A property key with its value type.
template <typename T>
class Property {
public:
    explicit constexpr Property(const char* name) : m_name(name) {}
    const char* name() const { return m_name; }
    operator std::string() const { return m_name; }
    std::pair<std::string, Any> operator()(T value) const { return {m_name, Any(std::move(value))}; }

private:
    const char* m_name;
};

inline constexpr Property<std::vector<PropertyName>> supported_properties{"SUPPORTED_PROPERTIES"};
inline constexpr Property<std::vector<std::string>> available_devices{"AVAILABLE_DEVICES"};
inline constexpr Property<std::string> cache_dir{"CACHE_DIR"};
inline constexpr Property<int> compilation_num_threads{"COMPILATION_NUM_THREADS"};
namespace device {
inline constexpr Property<std::string> full_name{"FULL_DEVICE_NAME"};
inline constexpr Property<std::string> type{"DEVICE_TYPE"};
inline constexpr Property<std::vector<std::string>> capabilities{"OPTIMIZATION_CAPABILITIES"};
}  // namespace device

class CompiledModel;

// One inference request: its own input and output tensors and its own variable state.
class InferRequest {
public:
    InferRequest() = default;
    explicit operator bool() const { return static_cast<bool>(m_impl); }

    // Throws ov::Exception for an empty request or an unknown name.
    Tensor get_tensor(const std::string& name);
    Tensor get_tensor(const Output<const Node>& port);
    Tensor get_input_tensor(std::size_t index);
    Tensor get_output_tensor(std::size_t index);
    void set_tensor(const std::string& name, const Tensor& tensor);
    // Synchronous. Throws ov::Exception for an empty request, a failing device, or
    // inputs that do not fit the model.
    void infer();

    struct Impl;

private:
    friend class CompiledModel;
    explicit InferRequest(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<Impl> m_impl;
};

class CompiledModel {
public:
    CompiledModel() = default;
    explicit operator bool() const { return static_cast<bool>(m_impl); }
    // Throws ov::Exception for an empty compiled model.
    InferRequest create_infer_request() const;
    std::vector<Output<const Node>> inputs() const;
    std::vector<Output<const Node>> outputs() const;

    struct Impl;

private:
    friend class Core;
    explicit CompiledModel(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<Impl> m_impl;
};

class Core {
public:
    // The configuration file is not read.
    explicit Core(const std::string& xmlConfigFile = {});
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Reads an IR description and its weights; throws ov::Exception when either is
    // not a readable model.
    std::shared_ptr<Model> read_model(const std::string& model, const Tensor& weights) const;

    // Core-wide (every device) or per device.
    void set_property(const AnyMap& properties);
    void set_property(const std::string& deviceName, const AnyMap& properties);
    template <typename... Pairs>
    void set_property(std::pair<std::string, Any> first, Pairs&&... rest) {
        set_property(AnyMap{std::move(first), std::forward<Pairs>(rest)...});
    }
    template <typename... Pairs>
    void set_property(const std::string& deviceName, std::pair<std::string, Any> first, Pairs&&... rest) {
        set_property(deviceName, AnyMap{std::move(first), std::forward<Pairs>(rest)...});
    }

    // Throws ov::Exception for an unknown device or a property it does not report.
    Any get_property(const std::string& deviceName, const std::string& name) const;
    template <typename T>
    T get_property(const std::string& deviceName, const Property<T>& property) const {
        return get_property(deviceName, std::string(property.name())).template as<T>();
    }

    std::vector<std::string> get_available_devices() const;
    // Operation friendly names that the device supports, each mapped to the device.
    SupportedOpsMap query_model(const std::shared_ptr<const Model>& model, const std::string& deviceName,
                                const AnyMap& config = {}) const;
    // With "CACHE_DIR" set, a compiled model is written to the folder and a later
    // compilation of the same model for the same device reads it back.
    CompiledModel compile_model(const std::shared_ptr<const Model>& model, const std::string& deviceName,
                                const AnyMap& config = {}) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ov
