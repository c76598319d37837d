#include "Interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov {

namespace {

std::size_t countOf(const Shape& shape) {
    std::size_t count = 1;
    for (const std::size_t extent : shape) {
        count *= extent;
    }
    return count;
}

std::string shapeText(const Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i ? "," : "") + std::to_string(shape[i]);
    }
    return text + "]";
}

// Numpy broadcasting of two operands.
template <typename Op>
Value elementwise(const Value& a, const Value& b, Op op) {
    const std::size_t rank = std::max(a.shape.size(), b.shape.size());
    Shape shapeA(rank - a.shape.size(), 1), shapeB(rank - b.shape.size(), 1), out(rank);
    shapeA.insert(shapeA.end(), a.shape.begin(), a.shape.end());
    shapeB.insert(shapeB.end(), b.shape.begin(), b.shape.end());
    for (std::size_t i = 0; i < rank; ++i) {
        if (shapeA[i] != shapeB[i] && shapeA[i] != 1 && shapeB[i] != 1) {
            throw Exception("Eltwise: shapes " + shapeText(a.shape) + " and " + shapeText(b.shape) +
                            " do not broadcast");
        }
        out[i] = shapeA[i] == 1 ? shapeB[i] : shapeA[i];
    }
    Value result{out, std::vector<float>(countOf(out))};
    std::vector<std::size_t> index(rank, 0);
    for (std::size_t flat = 0; flat < result.values.size(); ++flat) {
        std::size_t ia = 0, ib = 0;
        for (std::size_t d = 0; d < rank; ++d) {
            ia = ia * shapeA[d] + (shapeA[d] == 1 ? 0 : index[d]);
            ib = ib * shapeB[d] + (shapeB[d] == 1 ? 0 : index[d]);
        }
        result.values[flat] = op(a.values[ia], b.values[ib]);
        for (std::size_t d = rank; d-- > 0;) {
            if (++index[d] < out[d]) {
                break;
            }
            index[d] = 0;
        }
    }
    return result;
}

template <typename Op>
Value unary(const Value& a, Op op) {
    Value result = a;
    for (float& value : result.values) {
        value = op(value);
    }
    return result;
}

bool flag(const Layer& layer, const char* name) {
    const auto it = layer.data.find(name);
    return it != layer.data.end() && it->second == "true";
}

Value matMul(const Layer& layer, const Value& a, const Value& b) {
    if (a.shape.size() != 2 || b.shape.size() != 2) {
        throw Exception("MatMul " + layer.name + ": only two-dimensional operands are supported");
    }
    const bool ta = flag(layer, "transpose_a"), tb = flag(layer, "transpose_b");
    const std::size_t m = ta ? a.shape[1] : a.shape[0], k = ta ? a.shape[0] : a.shape[1];
    const std::size_t kb = tb ? b.shape[1] : b.shape[0], n = tb ? b.shape[0] : b.shape[1];
    if (k != kb) {
        throw Exception("MatMul " + layer.name + ": shapes " + shapeText(a.shape) + " and " + shapeText(b.shape) +
                        " do not match");
    }
    Value result{{m, n}, std::vector<float>(m * n, 0.0f)};
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            float sum = 0.0f;
            for (std::size_t p = 0; p < k; ++p) {
                const float x = ta ? a.values[p * a.shape[1] + i] : a.values[i * a.shape[1] + p];
                const float y = tb ? b.values[j * b.shape[1] + p] : b.values[p * b.shape[1] + j];
                sum += x * y;
            }
            result.values[i * n + j] = sum;
        }
    }
    return result;
}

Value concat(const Layer& layer, const std::vector<const Value*>& parts) {
    const std::size_t rank = parts.at(0)->shape.size();
    long long axis = std::stoll(layer.data.at("axis"));
    if (axis < 0) {
        axis += static_cast<long long>(rank);
    }
    if (axis < 0 || static_cast<std::size_t>(axis) >= rank) {
        throw Exception("Concat " + layer.name + ": axis out of range");
    }
    const auto ax = static_cast<std::size_t>(axis);
    Shape out = parts[0]->shape;
    out[ax] = 0;
    for (const Value* part : parts) {
        for (std::size_t d = 0; d < rank; ++d) {
            if (part->shape.size() != rank || (d != ax && part->shape[d] != out[d])) {
                throw Exception("Concat " + layer.name + ": shapes do not match");
            }
        }
        out[ax] += part->shape[ax];
    }
    std::size_t outer = 1;
    for (std::size_t d = 0; d < ax; ++d) {
        outer *= out[d];
    }
    Value result{out, {}};
    result.values.reserve(countOf(out));
    for (std::size_t o = 0; o < outer; ++o) {
        for (const Value* part : parts) {
            const std::size_t block = countOf(part->shape) / std::max<std::size_t>(outer, 1);
            result.values.insert(result.values.end(), part->values.begin() + static_cast<std::ptrdiff_t>(o * block),
                                 part->values.begin() + static_cast<std::ptrdiff_t>((o + 1) * block));
        }
    }
    return result;
}

Value fromTensor(const Layer& layer, const Node::PortInfo& port, const Tensor& tensor) {
    if (!tensor || tensor.get_element_type() != element::f32) {
        throw Exception("Parameter " + layer.name + ": the input tensor is not an f32 tensor");
    }
    const Shape& shape = tensor.get_shape();
    bool fits = shape.size() == port.shape.size();
    for (std::size_t d = 0; fits && d < shape.size(); ++d) {
        fits = port.shape[d].is_dynamic() || static_cast<std::size_t>(port.shape[d].get_length()) == shape[d];
    }
    if (!fits || (countOf(shape) != 0 && tensor.data() == nullptr)) {
        throw Exception("Parameter " + layer.name + ": the input tensor of shape " + shapeText(shape) +
                        " does not fit the model");
    }
    Value value{shape, std::vector<float>(countOf(shape))};
    if (!value.values.empty()) {
        std::memcpy(value.values.data(), tensor.data(), value.values.size() * sizeof(float));
    }
    return value;
}

}  // namespace

void interpret(const ModelData& model, const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs,
               std::map<std::string, Value>& variables) {
    std::vector<std::vector<Value>> produced(model.layers.size());
    std::map<std::string, Value> assigned;
    std::size_t parameter = 0, result = 0;
    for (std::size_t i = 0; i < model.layers.size(); ++i) {
        const Layer& layer = model.layers[i];
        std::vector<const Value*> in;
        for (const auto& [producer, port] : layer.sources) {
            in.push_back(&produced[producer].at(port));
        }
        std::vector<Value>& out = produced[i];
        const std::string& type = layer.type;
        if (type == "Parameter") {
            out.push_back(fromTensor(layer, ModelAccess::outputs(*model.nodes[i]).at(0), inputs.at(parameter++)));
        } else if (type == "Const") {
            out.push_back(Value{layer.constShape, layer.constValues});
        } else if (type == "Result") {
            Tensor& tensor = outputs.at(result++);
            tensor.set_shape(in[0]->shape);
            if (!in[0]->values.empty()) {
                std::memcpy(tensor.data(), in[0]->values.data(), in[0]->values.size() * sizeof(float));
            }
        } else if (type == "MatMul") {
            out.push_back(matMul(layer, *in.at(0), *in.at(1)));
        } else if (type == "Add") {
            out.push_back(elementwise(*in.at(0), *in.at(1), [](float x, float y) { return x + y; }));
        } else if (type == "Subtract") {
            out.push_back(elementwise(*in.at(0), *in.at(1), [](float x, float y) { return x - y; }));
        } else if (type == "Multiply") {
            out.push_back(elementwise(*in.at(0), *in.at(1), [](float x, float y) { return x * y; }));
        } else if (type == "Sigmoid") {
            // In double, like the native engine, so that the back ends agree closely.
            out.push_back(unary(*in.at(0), [](float x) {
                return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x))));
            }));
        } else if (type == "Relu") {
            out.push_back(unary(*in.at(0), [](float x) { return x > 0.0f ? x : 0.0f; }));
        } else if (type == "Tanh") {
            out.push_back(unary(*in.at(0), [](float x) { return std::tanh(x); }));
        } else if (type == "Concat") {
            out.push_back(concat(layer, in));
        } else if (type == "ReadValue") {
            const auto it = variables.find(layer.data.at("variable_id"));
            out.push_back(it != variables.end() ? it->second : *in.at(0));
        } else if (type == "Assign") {
            assigned[layer.data.at("variable_id")] = *in.at(0);
        } else {
            throw Exception("Operation " + type + " cannot run");
        }
    }
    // State changes only once the whole step has run.
    for (auto& [id, value] : assigned) {
        variables[id] = std::move(value);
    }
}

}  // namespace ov
