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

// Inputs by parameter, outputs by result (resized to their shapes). Variables are
// read by ReadValue and written by Assign when the run has finished. Throws
// ov::Exception when an input does not fit the model or an operation cannot run.
void interpret(const ModelData& model, const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs,
               std::map<std::string, Value>& variables);

}  // namespace ov
