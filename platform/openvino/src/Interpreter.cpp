/*
 * Checks and runs a model's graph layer by layer in float arithmetic. checkShapes works with
 * extents that may still be unknown and compares what each layer computes with what its ports
 * declare; interpret does the same walk with real values. Both read earlier results by layer
 * index, so a producer has to stand before its users in the layer list. Each of the two matches
 * operation types by name, so a new operation needs a branch in both, with shape rules that agree.
 * Variables carry state between runs and are stored after the last layer.
 */
#include "Interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov {

namespace {

// An empty shape counts 1, the single value of a scalar, and a zero extent anywhere makes the
// count 0.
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
    // The shorter shape is padded with ones at the front so that the last dimensions line up: [3]
    // against [2,3] is treated as [1,3].
    const std::size_t rank = std::max(a.shape.size(), b.shape.size());
    Shape shapeA(rank - a.shape.size(), 1), shapeB(rank - b.shape.size(), 1), out(rank);
    shapeA.insert(shapeA.end(), a.shape.begin(), a.shape.end());
    shapeB.insert(shapeB.end(), b.shape.begin(), b.shape.end());
    for (std::size_t i = 0; i < rank; ++i) {
        if (shapeA[i] != shapeB[i] && shapeA[i] != 1 && shapeB[i] != 1) {
            throw Exception("Eltwise: shapes " + shapeText(a.shape) + " and " + shapeText(b.shape) +
                            " do not broadcast");
        }
        // An extent of 1 gives way to the other one, even to 0: 1 against 0 gives 0 and so an
        // empty result.
        out[i] = shapeA[i] == 1 ? shapeB[i] : shapeA[i];
    }
    Value result{out, std::vector<float>(countOf(out))};
    std::vector<std::size_t> index(rank, 0);
    for (std::size_t flat = 0; flat < result.values.size(); ++flat) {
        std::size_t ia = 0, ib = 0;
        for (std::size_t d = 0; d < rank; ++d) {
            // Builds the row-major offset one dimension at a time. An extent of 1 stays at
            // position 0, which repeats its values: for shape [1,3] at index (1,2) the offset goes
            // from 0 to 0*3+2 = 2.
            ia = ia * shapeA[d] + (shapeA[d] == 1 ? 0 : index[d]);
            ib = ib * shapeB[d] + (shapeB[d] == 1 ? 0 : index[d]);
        }
        result.values[flat] = op(a.values[ia], b.values[ib]);
        // Steps the index with the last dimension fastest: in [2,3], (0,2) rolls over to (1,0).
        // This has to match the order of flat.
        for (std::size_t d = rank; d-- > 0;) {
            if (++index[d] < out[d]) {
                break;
            }
            index[d] = 0;
        }
    }
    return result;
}

// Works on a copy, because other layers may still read the operand.
template <typename Op>
Value unary(const Value& a, Op op) {
    Value result = a;
    for (float& value : result.values) {
        value = op(value);
    }
    return result;
}

// A missing attribute counts as false, and so does any text other than exactly "true", such as
// "1".
bool flag(const Layer& layer, const char* name) {
    const auto it = layer.data.find(name);
    return it != layer.data.end() && it->second == "true";
}

Value matMul(const Layer& layer, const Value& a, const Value& b) {
    if (a.shape.size() != 2 || b.shape.size() != 2) {
        throw Exception("MatMul " + layer.name + ": only two-dimensional operands are supported");
    }
    const bool ta = flag(layer, "transpose_a"), tb = flag(layer, "transpose_b");
    // Sizes after transposition: with transpose_a, a stored [3,2] acts as [2,3], so m is 2 and k
    // is 3.
    const std::size_t m = ta ? a.shape[1] : a.shape[0], k = ta ? a.shape[0] : a.shape[1];
    const std::size_t kb = tb ? b.shape[1] : b.shape[0], n = tb ? b.shape[0] : b.shape[1];
    if (k != kb) {
        throw Exception("MatMul " + layer.name + ": shapes " + shapeText(a.shape) + " and " + shapeText(b.shape) +
                        " do not match");
    }
    Value result{{m, n}, std::vector<float>(m * n, 0.0f)};
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // With k equal to 0 the inner loop does not run and the element stays 0.
            float sum = 0.0f;
            for (std::size_t p = 0; p < k; ++p) {
                // The data is not transposed; the two indices trade places instead. The stride
                // remains the stored row length, shape[1], in both cases.
                const float x = ta ? a.values[p * a.shape[1] + i] : a.values[i * a.shape[1] + p];
                const float y = tb ? b.values[j * b.shape[1] + p] : b.values[p * b.shape[1] + j];
                sum += x * y;
            }
            result.values[i * n + j] = sum;
        }
    }
    return result;
}

// The concatenation axis of a layer over inputs of this rank, negative counting from the end.
std::size_t concatAxis(const Layer& layer, std::size_t rank) {
    long long axis = std::stoll(layer.data.at("axis"));
    // With rank 3, -1 becomes 2, while -4 becomes -1 and is refused below.
    if (axis < 0) {
        axis += static_cast<long long>(rank);
    }
    // The sign is tested first, since the cast would turn a negative axis into a huge positive
    // number.
    if (axis < 0 || static_cast<std::size_t>(axis) >= rank) {
        throw Exception("Concat " + layer.name + ": axis out of range");
    }
    return static_cast<std::size_t>(axis);
}

// Joins the parts in row-major order: for each position before the axis, every part adds one
// contiguous block. Joining [2,1] and [2,2] on axis 1 gives outer 2 and blocks of 1 and 2, so the
// values come out as a0 b0 b1 a1 b2 b3.
Value concat(const Layer& layer, const std::vector<const Value*>& parts) {
    const std::size_t rank = parts.at(0)->shape.size();
    const std::size_t ax = concatAxis(layer, rank);
    Shape out = parts[0]->shape;
    out[ax] = 0;
    for (const Value* part : parts) {
        for (std::size_t d = 0; d < rank; ++d) {
            // The rank is compared first, so a shorter shape is not read past its end. concatAxis
            // has already refused rank 0, so this loop runs for each part.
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

// Copies the input into a Value, so later layers do not depend on the caller's memory. A wrong
// type, rank or extent throws.
Value fromTensor(const Layer& layer, const Node::PortInfo& port, const Tensor& tensor) {
    if (!tensor || tensor.get_element_type() != element::f32) {
        throw Exception("Parameter " + layer.name + ": the input tensor is not an f32 tensor");
    }
    const Shape& shape = tensor.get_shape();
    bool fits = shape.size() == port.shape.size();
    for (std::size_t d = 0; fits && d < shape.size(); ++d) {
        // An unknown extent takes any size: a port of [?,3] accepts [5,3] and [0,3] but not [5,4].
        fits = port.shape[d].is_dynamic() || static_cast<std::size_t>(port.shape[d].get_length()) == shape[d];
    }
    // A null data pointer is accepted only for a tensor without elements.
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

// Shapes at compile time: -1 is an extent known only when the model runs.
using Dims = std::vector<std::int64_t>;

std::string dimsText(const Dims& dims) {
    std::string text = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) {
        text += (i ? "," : "") + (dims[i] < 0 ? std::string("?") : std::to_string(dims[i]));
    }
    return text + "]";
}

Dims dimsOf(const PartialShape& shape) {
    Dims dims;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        dims.push_back(shape[d].is_static() ? shape[d].get_length() : -1);
    }
    return dims;
}

Dims dimsOf(const Shape& shape) {
    return Dims(shape.begin(), shape.end());
}

// An unknown extent matches any.
bool fits(const Dims& computed, const Dims& declared) {
    // Ranks must be equal even where extents are unknown: [?,3] fits [5,3], but not [3], and not
    // [5,4].
    if (computed.size() != declared.size()) {
        return false;
    }
    for (std::size_t d = 0; d < computed.size(); ++d) {
        if (computed[d] >= 0 && declared[d] >= 0 && computed[d] != declared[d]) {
            return false;
        }
    }
    return true;
}

// Counterpart of elementwise for shapes that may be partly unknown. It pads in the same way, and a
// pair it cannot decide is left for elementwise to refuse at run time.
Dims broadcastDims(const Layer& layer, const Dims& a, const Dims& b) {
    const std::size_t rank = std::max(a.size(), b.size());
    Dims padA(rank - a.size(), 1), padB(rank - b.size(), 1), out(rank);
    padA.insert(padA.end(), a.begin(), a.end());
    padB.insert(padB.end(), b.begin(), b.end());
    for (std::size_t d = 0; d < rank; ++d) {
        const std::int64_t x = padA[d], y = padB[d];
        // Two unknown extents compare equal and stay unknown. An unknown against 1 stays unknown
        // too, as the 1 stretches to whatever size turns up. An unknown against 4 reaches the
        // third case and gives 4.
        if (x == y || y == 1) {
            out[d] = x;
        } else if (x == 1) {
            out[d] = y;
        } else if (x < 0 || y < 0) {
            // The unknown one must be 1 or the other.
            out[d] = std::max(x, y);
        } else {
            throw Exception(layer.type + " " + layer.name + ": shapes " + dimsText(a) + " and " + dimsText(b) +
                            " do not broadcast");
        }
    }
    return out;
}

Dims matMulDims(const Layer& layer, const Dims& a, const Dims& b) {
    if (a.size() != 2 || b.size() != 2) {
        throw Exception("MatMul " + layer.name + ": only two-dimensional operands are supported");
    }
    const bool ta = flag(layer, "transpose_a"), tb = flag(layer, "transpose_b");
    const std::int64_t m = ta ? a[1] : a[0], k = ta ? a[0] : a[1];
    const std::int64_t kb = tb ? b[1] : b[0], n = tb ? b[0] : b[1];
    // Inner extents are compared only when both are known; otherwise matMul settles it during the
    // run. [?,3] times [3,4] gives [?,4].
    if (k >= 0 && kb >= 0 && k != kb) {
        throw Exception("MatMul " + layer.name + ": shapes " + dimsText(a) + " and " + dimsText(b) + " do not match");
    }
    return {m, n};
}

Dims concatDims(const Layer& layer, const std::vector<const Dims*>& parts) {
    const std::size_t rank = parts.at(0)->size();
    const std::size_t ax = concatAxis(layer, rank);
    Dims out = *parts[0];
    out[ax] = 0;
    for (const Dims* part : parts) {
        // Compared before the loop, which indexes each part up to the first part's rank.
        if (part->size() != rank) {
            throw Exception("Concat " + layer.name + ": shapes do not match");
        }
        for (std::size_t d = 0; d < rank; ++d) {
            const std::int64_t extent = (*part)[d];
            if (d == ax) {
                // One unknown part makes the whole sum unknown, and it stays so: 2, ? and 3 give
                // ?, not 5.
                out[d] = out[d] < 0 || extent < 0 ? -1 : out[d] + extent;
            } else if (extent >= 0 && out[d] >= 0 && extent != out[d]) {
                throw Exception("Concat " + layer.name + ": shapes do not match");
            } else if (out[d] < 0) {
                // A later part fills in an extent the earlier ones left unknown, and the parts
                // after it are held to that number. [?,2] and [4,2] joined on axis 1 give [4,4].
                out[d] = extent;
            }
        }
    }
    return out;
}

}  // namespace

// Throws at the first layer that does not fit. compile_model calls it before it looks for a cached
// blob, so shape errors that can be known early appear at compilation and not in infer.
void checkShapes(const ModelData& model) {
    // Every operation of the set has at most one output.
    std::vector<Dims> computed(model.layers.size());
    for (std::size_t i = 0; i < model.layers.size(); ++i) {
        const Layer& layer = model.layers[i];
        std::vector<const Dims*> in;
        for (std::size_t p = 0; p < layer.sources.size(); ++p) {
            const auto [producer, port] = layer.sources[p];
            if (port != 0) {
                throw Exception("IR: layer " + model.layers[producer].name + " has one output");
            }
            const PartialShape& declared = layer.inputShapes.at(p);
            // An input port of unknown rank declares nothing to compare, so it is passed over.
            if (declared.rank().is_static() && !fits(computed[producer], dimsOf(declared))) {
                throw Exception("IR: an input of layer " + layer.name + " declares " + dimsText(dimsOf(declared)) +
                                " where " + model.layers[producer].name + " computes " +
                                dimsText(computed[producer]));
            }
            // The pointer stays valid because computed has its full size from the start and does
            // not grow.
            in.push_back(&computed[producer]);
        }
        const std::string& type = layer.type;
        Dims& out = computed[i];
        if (type == "Parameter") {
            // Nothing computes a parameter, so its declared shape is the starting point, and
            // unknown extents spread through the graph from here.
            out = dimsOf(ModelAccess::outputs(*model.nodes[i]).at(0).shape);
        } else if (type == "Const") {
            out = dimsOf(layer.constShape);
        } else if (type == "Result" || type == "Assign") {
            // These two hand no value to other layers, so they skip the output port checks after
            // the chain.
            continue;
        } else if (type == "MatMul") {
            out = matMulDims(layer, *in.at(0), *in.at(1));
        } else if (type == "Add" || type == "Subtract" || type == "Multiply") {
            out = broadcastDims(layer, *in.at(0), *in.at(1));
        } else if (type == "Sigmoid" || type == "Relu" || type == "Tanh" || type == "ReadValue") {
            // The output keeps the input's shape; for ReadValue that is the shape of the initial
            // value.
            out = *in.at(0);
        } else if (type == "Concat") {
            out = concatDims(layer, in);
        } else {
            throw Exception("Operation " + type + " cannot run");
        }
        const auto& ports = ModelAccess::outputs(*model.nodes[i]);
        if (ports.empty()) {
            throw Exception("IR: layer " + layer.name + " has no output port");
        }
        // The declaration is compared but not adopted: where the port says 4 and the layer
        // computes an unknown extent, later layers still see it as unknown.
        if (!fits(out, dimsOf(ports[0].shape))) {
            throw Exception("IR: layer " + layer.name + " computes " + dimsText(out) + " where its port declares " +
                            dimsText(dimsOf(ports[0].shape)));
        }
    }
}

// Keeps each layer's output until the end of the run, since any later layer may read it. If a
// layer throws, variables is unchanged, but outputs whose Result layer has already run keep their
// new content.
void interpret(const ModelData& model, const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs,
               std::map<std::string, Value>& variables) {
    // Sized once, so the pointers gathered in the input list stay valid while later entries are
    // filled.
    std::vector<std::vector<Value>> produced(model.layers.size());
    std::map<std::string, Value> assigned;
    for (std::size_t i = 0; i < model.layers.size(); ++i) {
        const Layer& layer = model.layers[i];
        std::vector<const Value*> in;
        for (const auto& [producer, port] : layer.sources) {
            in.push_back(&produced[producer].at(port));
        }
        std::vector<Value>& out = produced[i];
        const std::string& type = layer.type;
        if (type == "Parameter") {
            // layer.port is the parameter's position among the request's input tensors; a Result
            // uses its own in the same way for the outputs.
            out.push_back(fromTensor(layer, ModelAccess::outputs(*model.nodes[i]).at(0), inputs.at(layer.port)));
        } else if (type == "Const") {
            out.push_back(Value{layer.constShape, layer.constValues});
        } else if (type == "Result") {
            Tensor& tensor = outputs.at(layer.port);
            if (ModelAccess::outputs(*model.nodes[i]).at(0).shape.is_static()) {
                // Bound for the request's whole life: never reshaped, so never moved.
                if (tensor.get_shape() != in[0]->shape) {
                    throw Exception("Result " + layer.name + ": the graph computed " + shapeText(in[0]->shape) +
                                    " for an output of shape " + shapeText(tensor.get_shape()));
                }
            } else {
                // The shape may differ from run to run, so callers have to ask for the shape and
                // data again after each infer.
                tensor.set_shape(in[0]->shape);
            }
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
                // For a very negative x the exponential overflows to infinity and the quotient
                // becomes 0, so -1000 gives 0 and not NaN.
                return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x))));
            }));
        } else if (type == "Relu") {
            // A NaN fails the comparison and comes out as 0.
            out.push_back(unary(*in.at(0), [](float x) { return x > 0.0f ? x : 0.0f; }));
        } else if (type == "Tanh") {
            out.push_back(unary(*in.at(0), [](float x) { return std::tanh(x); }));
        } else if (type == "Concat") {
            out.push_back(concat(layer, in));
        } else if (type == "ReadValue") {
            const auto it = variables.find(layer.data.at("variable_id"));
            // Until the variable has been stored once, the input serves as its initial value. The
            // lookup goes to variables and not to assigned, so an Assign earlier in the same run
            // is not seen here.
            out.push_back(it != variables.end() ? it->second : *in.at(0));
        } else if (type == "Assign") {
            // Held back until the loop ends. If two layers assign the same variable, the later one
            // wins.
            assigned[layer.data.at("variable_id")] = *in.at(0);
        } else {
            throw Exception("Operation " + type + " cannot run");
        }
    }
    // State changes only once the whole step has run.
    for (auto& [id, value] : assigned) {
        // Variables that this run did not assign keep their earlier value.
        variables[id] = std::move(value);
    }
}

}  // namespace ov
