#pragma once
// The stand-in's parsed IR: layers in execution order with their attributes, their
// input sources and their output ports, and the constants taken out of the weights.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "openvino/openvino.hpp"

namespace ov {

struct Layer {
    std::string name;
    std::string type;
    std::map<std::string, std::string> data;
    // Producer of each input port, in port order: index into layers, output index.
    std::vector<std::pair<std::size_t, std::size_t>> sources;
    // The shape each input port declares; of dynamic rank where the port gives no dims.
    std::vector<PartialShape> inputShapes;
    // Parameters and results: the model's input or output port this layer is.
    std::size_t port = 0;
    // Constants: the values, as floats for f32 and as raw bytes otherwise.
    element::Type constType;
    Shape constShape;
    std::vector<float> constValues;
};

struct ModelData {
    // The description and weights the model was read from, kept to write the cache.
    std::string xml;
    std::vector<unsigned char> weights;
    std::vector<Layer> layers;
    std::vector<std::shared_ptr<Node>> nodes;
    // Indices into layers, in the description's order: the model's input and output ports.
    std::vector<std::size_t> parameters;
    std::vector<std::size_t> results;
};

struct ModelAccess {
    static std::vector<Node::PortInfo>& outputs(Node& node) { return node.m_outputs; }
};

// Throws ov::Exception when the text or the weights are not a model the stand-in runs.
std::shared_ptr<const ModelData> parseModel(std::string xml, std::vector<unsigned char> weights);

}  // namespace ov
