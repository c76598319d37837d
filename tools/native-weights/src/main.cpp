// native-weights: writes a native weight blob from a JSON description, for tests and
// sample models.
#include <exception>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "native-weights/NativeWeightsDescription.h"
#include "tool-support/ToolMain.h"

namespace {

// A raw string, so the JSON quotes need no escapes. The same text serves the help command and the
// argument given to runTool.
constexpr const char* kUsage = R"(Usage:
  native-weights DESCRIPTION OUTPUT   write the weight blob OUTPUT from DESCRIPTION
  native-weights help                 print this text

DESCRIPTION is a JSON array of entries, written in the order given:
  [
    { "key": "Version", "type": "STRING", "values": "0.0.5" },
    { "key": "gain", "type": "FLOAT", "values": 0.5 },
    { "key": "frames", "type": "INT", "values": 3 },
    { "key": "bias", "type": "FLOAT_VECTOR", "values": [0.1, 0.2] },
    { "key": "W", "type": "MATRIX", "rows": 2, "cols": 2, "values": [1, 2, 3, 4] },
    { "key": "biases", "type": "FLOAT_VECTOR_VECTOR", "values": [[1], [2, 3]] },
    { "key": "Ws", "type": "MATRIX_VECTOR", "values": [{ "rows": 1, "cols": 2, "values": [1, 2] }] },
    { "key": "T", "type": "TENSOR", "shape": [2, 1], "values": [1, 2] },
    { "key": "Ts", "type": "TENSOR_VECTOR", "values": [{ "shape": [2], "values": [1, 2] }] }
  ]
Matrices are given row by row, tensors in row-major order.

Exit status: 0 on success, 1 when the work fails, 2 for a wrong command line.
)";

}  // namespace

int main(int argc, char** argv) {
    // Only a lone "help" is the command; with a second argument, "help" is taken as the name of a
    // description file.
    if (argc == 2 && std::string(argv[1]) == "help") {
        std::cout << kUsage;
        return 0;
    }
    return NIVRA::Tools::runTool(
        "native-weights",
        [&] {
            if (argc != 3) {
                throw NIVRA::Tools::UsageError("expected DESCRIPTION and OUTPUT");
            }
            std::ifstream in(argv[1]);
            // Checked here so that an unreadable path is named in the error, instead of failing
            // later as a syntax error on empty input.
            if (!in) {
                throw std::runtime_error(std::string("cannot read ") + argv[1]);
            }
            const nlohmann::json description = nlohmann::json::parse(in);
            // toWriter finishes the whole blob before write opens the output, so a refused
            // description neither creates the file nor truncates one that is already there.
            NIVRA::INFER::NativeWeightsDescription::toWriter(description).write(argv[2]);
            return 0;
        },
        std::string("\n") + kUsage);
}
