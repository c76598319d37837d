#pragma once
// Runs a parsed model once on the processor.
#include <map>
#include <string>
#include <vector>

#include "ModelData.h"

namespace ov {

struct Value {
    Shape shape;
    std::vector<float> values;
};

// Infers every layer's shape from the parameters' declared shapes (a dynamic extent
// stays unknown) and compares it with what the layer's ports declare. Throws
// ov::Exception when an operation cannot take its operands' shapes or computes a
// shape that its port does not declare; a model that passes writes into its static
// outputs without reshaping them.
void checkShapes(const ModelData& model);

// Inputs by parameter, outputs by result: a static output is written in place, a
// dynamic one is given the computed shape. Variables are
// read by ReadValue and written by Assign when the run has finished. Throws
// ov::Exception when an input does not fit the model or an operation cannot run.
void interpret(const ModelData& model, const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs,
               std::map<std::string, Value>& variables);

}  // namespace ov
